/*
 * Tests the node filter. dropFilteredNodes drops nodes from one source's list using exclude and
 * include rule lists, keeps the survivors in their order, renumbers their Id from zero and stamps
 * every survivor with the group id it is given. isNodeFilteredOut and the single-rule matchers
 * decide for one node at a time. A rule may begin with !!TYPE= or !!GROUP= selectors and go on
 * with a regular expression on the remark. At verbose level the filter logs a line for each node
 * and a closing line.
 */
#include "nodes/node_filter.h"

#include "common/log.h"
#include "support/capture_stderr.h"
#include "support/log_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets Id and GroupId to 99, so a test that later sees other values proves that dropFilteredNodes
// overwrote them.
Proxy named(const std::string &remark, ProxyKind type = ProxyKind::SS, const std::string &group = "G")
{
    Proxy node;
    node.Type = type;
    node.Remark = remark;
    node.Group = group;
    node.Id = 99;
    node.GroupId = 99;
    return node;
}

std::vector<std::string> remarksOf(const std::vector<Proxy> &nodes)
{
    std::vector<std::string> remarks;
    for (const Proxy &node : nodes)
        remarks.push_back(node.Remark);
    return remarks;
}

TEST(DropFilteredNodes, KeepsOrderAndNumbersTheKeptNodesOfOneSource)
{
    struct Case
    {
        std::vector<std::string> exclude;
        std::vector<std::string> include;
        std::vector<std::string> kept;
    };
    const std::vector<Proxy> source = {named("HK 01"), named("US 01", ProxyKind::SSR), named("HK 02 expired"),
                                       named("JP 01", ProxyKind::VMess, "Other")};
    // The four nodes differ in type and group, so that selectors split the list in ways the
    // remarks alone would not. '!!TYPE=SS' drops only the two SS nodes, because US 01 is SSR and
    // the whole type name must match. In the last case the broken exclude expression drops
    // nothing, but the second rule '01' still drops the three nodes whose remark holds 01.
    const Case cases[] = {
        {{}, {}, {"HK 01", "US 01", "HK 02 expired", "JP 01"}},
        {{"expired"}, {}, {"HK 01", "US 01", "JP 01"}},
        {{"^HK"}, {}, {"US 01", "JP 01"}},
        {{}, {"HK", "JP"}, {"HK 01", "HK 02 expired", "JP 01"}},
        {{}, {"nothing matches"}, {}},
        // Excluded wins over included.
        {{"expired"}, {"HK"}, {"HK 01"}},
        // Selectors only: every node that passes them.
        {{"!!TYPE=SS"}, {}, {"US 01", "JP 01"}},
        {{"!!GROUP=Other"}, {}, {"HK 01", "US 01", "HK 02 expired"}},
        {{}, {"!!TYPE=SSR|VMESS!!01"}, {"US 01", "JP 01"}},
        // An empty rule matches every node; a broken expression none.
        {{""}, {}, {}},
        {{}, {""}, {"HK 01", "US 01", "HK 02 expired", "JP 01"}},
        {{"(unclosed"}, {}, {"HK 01", "US 01", "HK 02 expired", "JP 01"}},
        {{}, {"(unclosed"}, {}},
        {{"(unclosed", "01"}, {}, {"HK 02 expired"}},
    };
    for (const Case &c : cases) {
        // Each case filters a fresh copy, so no case sees the result of an earlier one.
        std::vector<Proxy> nodes = source;
        // The kept nodes get their new index as Id and group id 4. In the 'expired' case, HK 01,
        // US 01 and JP 01 get Ids 0, 1 and 2.
        dropFilteredNodes(nodes, c.exclude, c.include, 4);
        // Prints both rule lists, so that a failure names the case that caused it.
        EXPECT_EQ(remarksOf(nodes), c.kept) << testing::PrintToString(c.exclude) << testing::PrintToString(c.include);
        for (size_t index = 0; index < nodes.size(); ++index) {
            EXPECT_EQ(nodes[index].Id, index);
            EXPECT_EQ(nodes[index].GroupId, 4);
        }
    }
}

TEST(DropFilteredNodes, IdsRestartForEverySource)
{
    std::vector<Proxy> first = {named("a"), named("b")};
    std::vector<Proxy> second = {named("drop"), named("c")};
    // Numbering starts again on each call. The second list loses 'drop', so c becomes Id 0 and
    // takes the negative group id -1 as given.
    dropFilteredNodes(first, {"drop"}, {}, 0);
    dropFilteredNodes(second, {"drop"}, {}, -1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[1].Id, 1u);
    EXPECT_EQ(second[0].Id, 0u);
    EXPECT_EQ(second[0].GroupId, -1);
}

TEST(DropFilteredNodes, LogsEveryNodeAndTheEndAtVerboseLevel)
{
    ScopedLogLevel verbose(LOG_LEVEL_VERBOSE);
    std::vector<Proxy> nodes = {named("HK 01", ProxyKind::SS, "Prov"), named("US 01", ProxyKind::SS, "Prov")};
    CaptureStderr capture;
    dropFilteredNodes(nodes, {"US"}, {}, 0);
    // Each node gets one line, added or ignored, showing its group and its remark in list order,
    // and Filter done closes the pass.
    EXPECT_EQ(logTexts(capture.text()), (std::vector<std::string>{
                                            "[VERB] Node  Prov - HK 01  has been added.",
                                            "[VERB] Node  Prov - US 01  has been ignored and will not be added.",
                                            "[VERB] Filter done.",
                                        }));
}

TEST(DropFilteredNodes, EmptyListStillLogsFilterDone)
{
    ScopedLogLevel verbose(LOG_LEVEL_VERBOSE);
    std::vector<Proxy> nodes;
    CaptureStderr capture;
    dropFilteredNodes(nodes, {}, {}, 0);
    EXPECT_EQ(logTexts(capture.text()), std::vector<std::string>{"[VERB] Filter done."});
}

TEST(IsNodeFilteredOut, IncludeListDecidesOnlyWhenNotEmpty)
{
    const Proxy node = named("HK 01");
    // The exclude list comes first and the include list second. With both lists empty, the node is
    // kept.
    EXPECT_FALSE(isNodeFilteredOut(node, {}, {}));
    EXPECT_TRUE(isNodeFilteredOut(node, {"HK"}, {}));
    // A non-empty include list that the node does not match filters the node out.
    EXPECT_TRUE(isNodeFilteredOut(node, {}, {"US"}));
    // The exclude rule US does not match, and HK matches one include rule, so the node stays.
    EXPECT_FALSE(isNodeFilteredOut(node, {"US"}, {"US", "HK"}));
    // The node is SS and 'HK 01' ends in 01, so the exclude rule matches. With TYPE=SSR the
    // include rule fails on the type.
    EXPECT_TRUE(matchesExcludeRule(node, "!!TYPE=SS!!01$"));
    EXPECT_FALSE(matchesIncludeRule(node, "!!TYPE=SSR!!01$"));
}

} // namespace
