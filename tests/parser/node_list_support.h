// Helpers of the document-reader tests: node lists compared line by line
// through printNode, document tables, and the parser fixtures.
#pragma once

#include "common/file.h"
#include "support/node_print.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

inline std::vector<std::string> printNodes(const std::vector<Proxy> &nodes)
{
    std::vector<std::string> lines;
    for (const Proxy &node : nodes)
        lines.push_back(printNode(node));
    return lines;
}

// nodeLineWith of every row.
inline std::vector<std::string> nodeLinesWith(const std::vector<std::string> &rows)
{
    std::vector<std::string> lines;
    for (const std::string &row : rows)
        lines.push_back(nodeLineWith(row));
    return lines;
}

// One row of a document reader's table: the case name, the document and the
// nodes it gives, in nodeLineWith notation.
struct DocumentCase
{
    const char *name;
    std::string input;
    std::vector<std::string> nodes;
};

inline void PrintTo(const DocumentCase &row, std::ostream *out)
{
    *out << row.name;
}

inline std::string documentCaseName(const testing::TestParamInfo<DocumentCase> &info)
{
    return info.param.name;
}

// The text of tests/fixtures/parser/<name> (the tests run in tests/).
inline std::string parserFixture(const std::string &name)
{
    return fileGet("fixtures/parser/" + name);
}
