// Reads JSON writer output back with an independent parser, Python's json
// module, and prints what it read as compact JSON: members in their order,
// numbers in Python's own form (1.0, 1e+25). A member name that appears twice
// in one object, NaN or Infinity, or a text json refuses, prints "ERROR: " and the reason.
#pragma once

#include "support/python_run.h"

#include <string>

// prefix: a text the document starts with that is removed first; with
// base64, the rest is standard base64 of the document.
inline std::string jsonReadBack(const std::string &text, const std::string &prefix = "", bool base64 = false)
{
    const std::string script = R"(import base64, json, sys
def unique(pairs):
    names = [name for name, _ in pairs]
    duplicates = sorted({name for name in names if names.count(name) > 1})
    if duplicates:
        raise ValueError('duplicate member ' + ', '.join(duplicates))
    return dict(pairs)
def refuse(constant):
    raise ValueError('not JSON: ' + constant)
text = open(sys.argv[1], encoding='utf-8').read()
prefix = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] != '-' else ''
if not text.startswith(prefix):
    print('ERROR: no prefix', end='')
    sys.exit(0)
text = text[len(prefix):]
if len(sys.argv) > 3:
    text = base64.b64decode(text, validate=True).decode('utf-8')
try:
    document = json.loads(text, object_pairs_hook=unique, parse_constant=refuse)
except ValueError as error:
    print('ERROR: ' + str(error), end='')
    sys.exit(0)
print(json.dumps(document, ensure_ascii=False, separators=(',', ':')), end='')
)";
    return pythonOutput(script, text, (prefix.empty() ? "-" : prefix) + (base64 ? " base64" : ""));
}
