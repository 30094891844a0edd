// The node-matching rule language shared by the include and exclude lists,
// the group member rules and the match texts of rename and emoji rules. A
// rule is an optional selector ("!!GROUP=", "!!GROUPID=", "!!INSERT=",
// "!!TYPE=", "!!PORT=", "!!SERVER=") and then a regular expression for the
// Remark. The matcher decides the selector and hands the Remark expression
// back; each caller applies it in its own way. Pure functions of their
// arguments: safe for concurrent use.
#pragma once

#include "common/regex.h"
#include "parser/proxy.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether the node passes the rule's selector. Always writes remainder: the
// Remark expression after the selector (empty when the selector stands
// alone), or the whole rule when it has no selector, which passes every node.
// Only one selector is read; "!!" ends a selector's value.
bool matchNodeRule(const std::string &rule, std::string &remainder, const Proxy &node);

// One term of a range text, read once: what it does and its numbers.
struct RangeTerm
{
    enum class Form
    {
        Ignored,
        Equal,
        Between,
        NotEqual,
        NotBetween,
        AtMost,
        AtLeast
    };
    Form form = Form::Ignored;
    int32_t first = 0;
    int32_t last = 0;
};

// The terms of a range text, in order.
std::vector<RangeTerm> parseRanges(const std::string &ranges);
// numberInRanges for ranges read by parseRanges.
bool numberInRanges(const std::vector<RangeTerm> &ranges, int32_t value);

// A rule read once, for callers that test many nodes against it: the
// selector with its value, and the remainder matchNodeRule hands back, each
// compiled once where it is searched for, the ranges of the range selectors
// read once, and the type selector's answer decided for every type.
struct NodeRule
{
    enum class Selector
    {
        None,
        Group,
        GroupId,
        Insert,
        Type,
        Port,
        Server
    };
    Selector selector = Selector::None;
    std::string value;
    std::string remainder;
    // The value of the group and server selectors, which search with it.
    RegexPattern valuePattern;
    RegexPattern remainderPattern;
    // The value of the group id, insert and port selectors.
    std::vector<RangeTerm> ranges;
    // For the type selector, bit k is set when the type of ProxyKind k passes.
    uint32_t passingTypes = 0;
};

NodeRule parseNodeRule(const std::string &rule);
// matchNodeRule's result for the rule that was read.
bool passesSelector(const NodeRule &rule, const Proxy &node);
// The whole test of the filters and the group members, unlike
// matchNodeRule, which decides the selector only: the node passes the
// selector, and the remainder is empty or found in its Remark.
bool ruleSelectsNode(const NodeRule &rule, const Proxy &node);

// Whether value lies in the comma-separated ranges. Terms: n, -n, a-b, n-
// (at most n) and n+ (at least n) set the result when they hold; !n, !-n
// (both exclude n) and !a-b overwrite it with their own outcome. Terms of any
// other form are ignored; no usable term gives false.
bool numberInRanges(const std::string &ranges, int32_t value);
