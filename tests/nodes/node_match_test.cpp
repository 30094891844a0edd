/*
 * Table tests for matchNodeRule and numberInRanges. matchNodeRule reads a leading !!NAME=value
 * selector such as GROUP, TYPE, PORT, GROUPID, INSERT or SERVER, tests it against the node and
 * passes the rest of the rule back through its out parameter. A rule without a known selector
 * passes whole and unchanged. numberInRanges reads comma-separated terms in order: single numbers,
 * a-b ranges, n+ and n- bounds, and ! negations. The PORT and GROUPID selectors take range text of
 * this form.
 */
#include "nodes/node_match.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Every node has the remark HK 01. The cases show that the answer does not depend on the remark:
// '!!FOO=bar' passes although it matches no remark.
Proxy makeNode(ProxyKind type, const std::string &group, int32_t groupId, uint16_t port, const std::string &server)
{
    Proxy node;
    node.Type = type;
    node.Group = group;
    node.GroupId = groupId;
    node.Port = port;
    node.Hostname = server;
    node.Remark = "HK 01";
    return node;
}

struct MatchCase
{
    std::string rule;
    Proxy node;
    bool passes;
    std::string remainder;
};

// Lets gtest name a failing parameter by its rule rather than by raw bytes.
void PrintTo(const MatchCase &c, std::ostream *out)
{
    *out << c.rule;
}

class MatchNodeRuleTable : public testing::TestWithParam<MatchCase>
{
};

TEST_P(MatchNodeRuleTable, DecidesSelectorAndHandsBackRemainder)
{
    const MatchCase &c = GetParam();
    // Starts non-empty, so each case shows that the remainder is always written, even to empty.
    std::string remainder = "stale";
    EXPECT_EQ(matchNodeRule(c.rule, remainder, c.node), c.passes);
    EXPECT_EQ(remainder, c.remainder);
}

const Proxy ss443 = makeNode(ProxyKind::SS, "MyProvider", 0, 443, "10.0.0.1");
const Proxy ssr8080 = makeNode(ProxyKind::SSR, "Other", 2, 8080, "example.org");
const Proxy vmess = makeNode(ProxyKind::VMess, "Other", 1, 1024, "a.test");
const Proxy unknown = makeNode(ProxyKind::Unknown, "MyProvider", 0, 0, "");
// An inserted node carries the negative group id -1, which the GROUPID and INSERT cases match.
const Proxy inserted = makeNode(ProxyKind::Trojan, "Ins", -1, 0, "b.test");
// Port 0 lies outside 1-1023, so this node passes '!!PORT=!1-1023'.
const Proxy port0 = makeNode(ProxyKind::SS, "x", 0, 0, "c.test");

// A remainder comes back even when the selector fails. In the My case, the second selector after
// the separator is handed back unread. TYPE compares the whole upper-case name, so SS does not
// match SSR and VMess must be written VMESS. A broken type expression fails. 'n+' means at least
// n, and 'n-' means at most n.
INSTANTIATE_TEST_SUITE_P(
    Forms, MatchNodeRuleTable,
    testing::Values(MatchCase{"HK", ss443, true, "HK"}, MatchCase{"", ss443, true, ""},
                    MatchCase{"!!FOO=bar", ss443, true, "!!FOO=bar"},
                    // Group: searched anywhere in the group name.
                    MatchCase{"!!GROUP=Provider", ss443, true, ""}, MatchCase{"!!GROUP=Provider", ssr8080, false, ""},
                    MatchCase{"!!GROUP=Provider!!HK", ss443, true, "HK"},
                    MatchCase{"!!GROUP=Provider!!HK", ssr8080, false, "HK"},
                    MatchCase{"!!GROUP=A!!B!!C", ss443, false, "B!!C"},
                    MatchCase{"!!GROUP=My!!!!TYPE=SS", ss443, true, "!!TYPE=SS"},
                    // A selector without a value captures nothing: an empty group
                    // expression finds a match everywhere, empty ranges hold nowhere.
                    MatchCase{"!!GROUP=", ssr8080, true, ""}, MatchCase{"!!PORT=", ss443, false, ""},
                    MatchCase{"!!TYPE=", ss443, false, ""},
                    // Type: the whole upper-case name, never Unknown.
                    MatchCase{"!!TYPE=SS", ss443, true, ""}, MatchCase{"!!TYPE=SS", ssr8080, false, ""},
                    MatchCase{"!!TYPE=SS|SSR", ssr8080, true, ""}, MatchCase{"!!TYPE=VMess", vmess, false, ""},
                    MatchCase{"!!TYPE=VMESS", vmess, true, ""}, MatchCase{"!!TYPE=.*", unknown, false, ""},
                    MatchCase{"!!TYPE=SS!!^HK", ss443, true, "^HK"}, MatchCase{"!!TYPE=(", ss443, false, ""},
                    // Port ranges.
                    MatchCase{"!!PORT=443", ss443, true, ""}, MatchCase{"!!PORT=8000-9000", ssr8080, true, ""},
                    MatchCase{"!!PORT=1024+", vmess, true, ""}, MatchCase{"!!PORT=1024+", ss443, false, ""},
                    MatchCase{"!!PORT=1023-", ss443, true, ""}, MatchCase{"!!PORT=1023-", vmess, false, ""},
                    MatchCase{"!!PORT=!1-1023", port0, true, ""}, MatchCase{"!!PORT=!1-1023", ss443, false, ""},
                    MatchCase{"!!PORT=!1-1023", vmess, true, ""}, MatchCase{"!!PORT=443,x,8443", ss443, true, ""},
                    // Group ids, inserted links by their turned sign.
                    MatchCase{"!!GROUPID=0,2", ss443, true, ""}, MatchCase{"!!GROUPID=0,2", ssr8080, true, ""},
                    MatchCase{"!!GROUPID=0,2", vmess, false, ""}, MatchCase{"!!GROUPID=-1", inserted, true, ""},
                    MatchCase{"!!INSERT=1", inserted, true, ""}, MatchCase{"!!INSERT=1", vmess, false, ""},
                    MatchCase{"!!GROUPID=!0", inserted, true, ""}, MatchCase{"!!GROUPID=!0", ss443, false, ""},
                    MatchCase{"!!GROUPID=!-1", inserted, true, ""}, MatchCase{"!!GROUPID=!-1", vmess, false, ""},
                    MatchCase{"!!GROUPID=1,x,3", vmess, false, ""}, MatchCase{"!!GROUPID=abc", ss443, false, ""},
                    MatchCase{"!!GROUPID=1!!HK", vmess, true, "HK"},
                    // Server: searched anywhere in the host name.
                    MatchCase{R"(!!SERVER=^10\.)", ss443, true, ""}, MatchCase{R"(!!SERVER=^10\.)", ssr8080, false, ""},
                    MatchCase{"!!SERVER=example!!HK", ssr8080, true, "HK"}));

struct RangeCase
{
    // Range text in the form numberInRanges reads.
    std::string ranges;
    int32_t value;
    bool inside;
};

// Prints both the ranges and the value, so a failing row can be identified.
void PrintTo(const RangeCase &c, std::ostream *out)
{
    *out << c.ranges << " @ " << c.value;
}

class NumberInRangesTable : public testing::TestWithParam<RangeCase>
{
};

TEST_P(NumberInRangesTable, ReadsTermsInOrder)
{
    EXPECT_EQ(numberInRanges(GetParam().ranges, GetParam().value), GetParam().inside);
}

// A reversed range such as 7-3 holds nothing. A positive term can only set the result to true. A
// negated term sets it to whether the value lies outside, so the last applicable term decides:
// '1,!1' gives false and '!2,2' gives true. Empty text or non-numeric terms give false, and '1x'
// is not read as 1. -727379969 is what 999999999999 becomes when wrapped to 32 bits, so the false
// result shows the number is clamped to 2147483647 instead.
INSTANTIATE_TEST_SUITE_P(
    Terms, NumberInRangesTable,
    testing::Values(RangeCase{"5", 5, true}, RangeCase{"5", 6, false}, RangeCase{"-5", -5, true},
                    RangeCase{"-5", 5, false}, RangeCase{"3-7", 3, true}, RangeCase{"3-7", 7, true},
                    RangeCase{"3-7", 8, false}, RangeCase{"7-3", 5, false}, RangeCase{"!3", 3, false},
                    RangeCase{"!3", 4, true}, RangeCase{"!-3", 3, false}, RangeCase{"!-3", -3, true},
                    RangeCase{"!3-7", 2, true}, RangeCase{"!3-7", 5, false}, RangeCase{"10-", 10, true},
                    RangeCase{"10-", 11, false}, RangeCase{"10+", 10, true}, RangeCase{"10+", 9, false},
                    // Positive terms only set; negated terms overwrite.
                    RangeCase{"1,!2", 1, true}, RangeCase{"1,!1", 1, false}, RangeCase{"!2,2", 2, true},
                    RangeCase{"2,!2", 2, false}, RangeCase{"", 0, false}, RangeCase{",,", 0, false},
                    RangeCase{"x,y", 0, false}, RangeCase{"1x", 1, false}, RangeCase{"5,,7", 7, true},
                    // Numbers past 32 bits are clamped, never wrapped.
                    RangeCase{"999999999999", 2147483647, true}, RangeCase{"999999999999", -727379969, false}));

} // namespace
