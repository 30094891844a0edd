// Reads YAML text with an independent reader, Debian's python3-yaml
// (yaml.safe_load), and gives back what it read as JSON: mappings keep their
// key order, and the JSON shows each value's type (443 against "443", true
// against "true", null). A value JSON cannot hold, such as a date, prints as
// "<date>". A document the reader refuses gives "ERROR: " and its message.
// jsonString and jsonList spell expected strings the way that JSON does.
#pragma once

#include "common/file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The JSON text Python's json.dumps(ensure_ascii=False) writes for a string.
inline std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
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
    TempDir dir;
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
    EXPECT_EQ(fileWrite(dir.file("read.py"), script, true), 0);
    EXPECT_EQ(fileWrite(dir.file("doc.yaml"), yaml, true), 0);
    const std::string command =
        "/usr/bin/python3 " + dir.file("read.py") + " " + dir.file("doc.yaml") + " " + std::to_string(indent);
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "popen failed";
    std::string output;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    EXPECT_EQ(pclose(pipe), 0) << output;
    return output;
}
