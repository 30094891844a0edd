// Reads YAML text with an independent reader, Debian's python3-yaml
// (yaml.safe_load), and gives back what it read as JSON: mappings keep their
// key order, and the JSON shows each value's type (443 against "443", true
// against "true", null). A value JSON cannot hold, such as a date, prints as
// "<date>". A document the reader refuses gives "ERROR: " and its message.
// jsonString and jsonList spell expected strings the way that JSON does.
#pragma once

#include "support/python_run.h"
#include "support/quoted_text.h"

#include <string>
#include <vector>

// The JSON text Python's json.dumps(ensure_ascii=False) writes for a string.
inline std::string jsonString(const std::string &text)
{
    return quotedText(text, QuoteStyle::Json);
}

inline std::string jsonList(const std::vector<std::string> &texts)
{
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i)
        out += (i ? "," : "") + jsonString(texts[i]);
    return out + "]";
}

// indent: 0 for one compact line, else the JSON indentation.
inline std::string yamlReadBackAsJson(const std::string &yaml, int indent = 0)
{
    const std::string script = "import json, sys, yaml\n"
                               "try:\n"
                               "    doc = yaml.safe_load(open(sys.argv[1], encoding='utf-8').read())\n"
                               "except yaml.YAMLError as error:\n"
                               "    print('ERROR: ' + str(error).replace('\\n', ' '), end='')\n"
                               "    sys.exit(0)\n"
                               "indent = int(sys.argv[2]) or None\n"
                               "separators = (',', ': ') if indent else (',', ':')\n"
                               "print(json.dumps(doc, ensure_ascii=False, indent=indent, separators=separators,\n"
                               "                 default=lambda o: '<' + type(o).__name__ + '>'), end='')\n";
    return pythonOutput(script, yaml, std::to_string(indent));
}
