// Runs a Python script with Debian's /usr/bin/python3 on a document written
// to a fresh temporary file, for reading writer output back with an
// independent parser.
#pragma once

#include <string>

// What the script prints to standard output. The script gets the document's
// path as its first argument, then arguments (blank-separated, may be
// empty). A failed start gives "popen failed"; a non-zero exit fails the
// calling test.
std::string pythonOutput(const std::string &script, const std::string &document, const std::string &arguments = "");
