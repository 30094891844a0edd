// One stable text line per node for tests: every field of the record in its
// order, as name=value pairs separated by blanks. Texts are quoted, with
// backslash, quote and control characters escaped, so the line never breaks
// and an empty text is visible. Kinds and flags print as their enumerator
// names ("SS", "Undef", ...), any other value as its number.
#pragma once

#include "parser/proxy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// e.g. Type=SS Id=0 GroupId=0 Group="SSProvider" Remark="a" ... ServerName=""
std::string printNode(const Proxy &node);

// The printNode line of a default-constructed node with some fields given
// in the same notation, e.g. nodeLineWith("Type=SS Port=443 Remark=\"a b\""),
// so that a table row names only what a reader changed while the whole line
// is still compared. An empty text gives the line of an untouched node.
// Throws std::invalid_argument for a field name the line does not have or a
// quoted value without its closing quote.
std::string nodeLineWith(const std::string &fields);

// One row of a reader's table: a case name that says what happens, the input
// text and the expected node in nodeLineWith notation (empty: no node).
struct NodeCase
{
    const char *name;
    std::string input;
    std::string fields;
};

// gtest prints a row by its name, and names each instantiated case after it.
void PrintTo(const NodeCase &row, std::ostream *out);
std::string nodeCaseName(const testing::TestParamInfo<NodeCase> &info);

// The table fixture of the reader tests. Each reader's test names it, e.g.
// "using SSLinkTest = NodeTableTest;", and checks every row with
// expectReads(parseSSLink) or, for a reader of another form, expectRowNode.
class NodeTableTest : public testing::TestWithParam<NodeCase>
{
  protected:
    // The row's input read into a fresh node by read(input, node) gives the
    // row's node.
    template <typename Reader> void expectReads(Reader read)
    {
        Proxy node;
        read(GetParam().input, node);
        expectRowNode(node);
    }

    void expectRowNode(const Proxy &node) { EXPECT_EQ(printNode(node), nodeLineWith(GetParam().fields)); }
};
