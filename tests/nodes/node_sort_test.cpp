/*
 * Tests how a node list is ordered. Without a script, sortNodes orders by remark bytes and keeps
 * ties in input order. stableSortNodes must return every node exactly once whatever its comparator
 * answers, and must leave the list as it was when the comparator throws. When a script may run, a
 * sort script's compare(a, b) decides the order. The SortScript fixture sets sort_flag and lends
 * options_ a shared script pair, while tests that need a context of their own build fresh options
 * and pairs. A failing script must fall back to remark order and print one report on stderr, which
 * CaptureStderr collects.
 */
#include "nodes/node_sort.h"

#include "common/file.h"
#include "common/log.h"
#include "nodes/node_lists.h"
#include "nodes/node_prepare.h"
#include "nodes/script_options.h"
#include "support/capture_stderr.h"
#include "support/log_texts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Gives node i the remark "node i" and Id i, so isPermutation can check that a sort kept each of
// the count nodes exactly once.
std::vector<Proxy> numberedNodes(size_t count)
{
    std::vector<Proxy> nodes;
    for (size_t index = 0; index < count; ++index) {
        nodes.push_back(node("node " + std::to_string(index)));
        nodes.back().Id = static_cast<uint32_t>(index);
    }
    return nodes;
}

// Every Id of 0 .. count-1 exactly once.
bool isPermutation(const std::vector<Proxy> &nodes)
{
    // Once the Ids are sorted, ids[i] == i holds at every index only for a permutation: a lost
    // node leaves a gap and a duplicate shifts later Ids, so {0, 2, 2} fails at index 1.
    std::vector<uint32_t> ids;
    for (const Proxy &each : nodes)
        ids.push_back(each.Id);
    std::sort(ids.begin(), ids.end());
    for (size_t index = 0; index < ids.size(); ++index)
        if (ids[index] != index)
            return false;
    return true;
}

// Remarks compare as raw bytes: "B" (0x42) goes before "b" (0x62), "node" goes before "node 10"
// because it is a prefix, "node 10" goes before "node 2" because '1' < '2', and the remark whose
// first byte is above 0x7F goes last.
TEST(SortNodes, RemarkOrderIsByteOrderAndStable)
{
    NodeOptions options;
    options.sort_flag = true;
    std::vector<Proxy> nodes = {node("node 2"),
                                node("b"),
                                node("\xC3\xA9t\xC3\xA9"),
                                node("node 10"),
                                node("B"),
                                node("node", ProxyKind::SSR),
                                node("same", ProxyKind::SS),
                                node("same", ProxyKind::VMess)};
    sortNodes(nodes, options);
    EXPECT_EQ(remarksOf(nodes),
              (std::vector<std::string>{"B", "b", "node", "node 10", "node 2", "same", "same", "\xC3\xA9t\xC3\xA9"}));
    // Indexes 5 and 6 hold the tied "same" remarks, and their types show the sort kept the
    // SS-then-VMess input order.
    EXPECT_EQ(nodes[5].Type, ProxyKind::SS);
    EXPECT_EQ(nodes[6].Type, ProxyKind::VMess);
}

// Without sort_flag the list stays as given and no script runs: the compare that would throw
// prints nothing, even though a shared pair allows scripts.
TEST(SortNodes, NothingHappensWithoutTheSortFlag)
{
    NodeOptions options;
    // The pair must outlive the sortNodes call, because options only borrows it.
    const ScriptPair shared = giveSharedScripts(options);
    options.sort_script = "function compare() { throw new Error('never run'); }";
    std::vector<Proxy> nodes = {node("b"), node("a")};
    CaptureStderr capture;
    sortNodes(nodes, options);
    EXPECT_EQ(remarksOf(nodes), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(capture.text(), "");
}

// Each comparator breaks strict weak ordering: always true, always false, random answers, and >=
// (which puts every node before itself). stableSortNodes must still return all 10000 nodes, each
// once.
TEST(StableSortNodes, AnyAnswersGiveAPermutation)
{
    // A fixed seed gives the same random answers on every run.
    std::mt19937 random(7);
    const std::vector<NodeOrderTest> tests = {
        [](const Proxy &, const Proxy &) { return true; },
        [](const Proxy &, const Proxy &) { return false; },
        [&](const Proxy &, const Proxy &) { return random() % 2 == 0; },
        [](const Proxy &a, const Proxy &b) { return a.Id >= b.Id; },
    };
    for (const NodeOrderTest &test : tests) {
        std::vector<Proxy> nodes = numberedNodes(10000);
        stableSortNodes(nodes, test);
        ASSERT_EQ(nodes.size(), 10000u);
        EXPECT_TRUE(isPermutation(nodes));
    }
}

// The comparator throws on its 150th call, partway through sorting 100 nodes. The exception must
// reach the caller, and the remarks must still be in their starting order, so no half-sorted list
// is left behind.
TEST(StableSortNodes, ThrowingTestLeavesTheListAsItWas)
{
    std::vector<Proxy> nodes = numberedNodes(100);
    const std::vector<std::string> before = remarksOf(nodes);
    int calls = 0;
    EXPECT_THROW(stableSortNodes(nodes,
                                 [&](const Proxy &a, const Proxy &b) {
                                     if (++calls == 150)
                                         throw std::runtime_error("stop");
                                     // Descending order differs from the numbered start, so any
                                     // rearrangement that escaped the throw would show in the
                                     // comparison.
                                     return a.Remark > b.Remark;
                                 }),
                 std::runtime_error);
    EXPECT_EQ(remarksOf(nodes), before);
}

// Each test runs in a fresh temporary working directory, with sort_flag set and a shared script
// pair lent to options_.
class SortScript : public testing::Test
{
  protected:
    SortScript()
    {
        options_.sort_flag = true;
        shared_ = giveSharedScripts(options_);
    }

    // Takes nodes by value, so several scripts can sort the same list in turn, each starting from
    // the same order.
    std::vector<std::string> sorted(const std::string &script, std::vector<Proxy> nodes)
    {
        options_.sort_script = script;
        sortNodes(nodes, options_);
        return remarksOf(nodes);
    }

    // scratch_ is declared before workdir_, so the directory exists before the working directory
    // moves into it. Because members are destroyed in reverse order, the directory is removed only
    // after the working directory is restored.
    TempDir scratch_;
    ScopedWorkingDirectory workdir_{scratch_.path()};
    NodeOptions options_;
    // Keeps alive the pair that options_ borrows for as long as the tests use options_.
    ScriptPair shared_;
};

// compare returns whether a goes before b, and a truthy number counts as true. With ports 3, 1, 2,
// 2, ascending gives a, b1, b2, c and descending gives c, b1, b2, a. The tied b1 and b2 keep their
// input order in both.
TEST_F(SortScript, CompareSaysWhetherTheFirstGoesBefore)
{
    const std::vector<Proxy> nodes = {node("c", ProxyKind::SS, 3), node("a", ProxyKind::SS, 1),
                                      node("b1", ProxyKind::SS, 2), node("b2", ProxyKind::SS, 2)};
    EXPECT_EQ(sorted("function compare(a, b) { return a.Port < b.Port; }", nodes),
              (std::vector<std::string>{"a", "b1", "b2", "c"}));
    EXPECT_EQ(sorted("function compare(a, b) { return a.Port > b.Port ? 1 : 0; }", nodes),
              (std::vector<std::string>{"c", "b1", "b2", "a"}));
    // Nothing goes before anything: the order stays.
    EXPECT_EQ(sorted("function compare() { return false; }", nodes), (std::vector<std::string>{"c", "a", "b1", "b2"}));
}

// The script throws if either argument has Type 0, so an empty stderr shows the Unknown nodes
// never reached compare. They must come first, in either order, and the rest sort by remark, "a"
// before "z".
TEST_F(SortScript, UnknownNodesComeFirstAndAreNeverCompared)
{
    const std::vector<Proxy> nodes = {node("z"), node("u1", ProxyKind::Unknown), node("a"),
                                      node("u2", ProxyKind::Unknown)};
    CaptureStderr capture;
    const std::vector<std::string> result =
        sorted("function compare(a, b) {\n"
               "  if (a.Type === 0 || b.Type === 0) throw new Error('saw an unknown node');\n"
               "  return a.Remark < b.Remark;\n"
               "}",
               nodes);
    EXPECT_EQ(capture.text(), "");
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(result.begin() + 2, result.end()), (std::vector<std::string>{"a", "z"}));
    // The order between the two unknown nodes is not fixed, so only the pair's contents are
    // checked.
    EXPECT_TRUE(std::is_permutation(result.begin(), result.begin() + 2, std::vector<std::string>{"u1", "u2"}.begin()));
}

// Counts matches that may overlap, because the search resumes one byte after each hit: "aa" occurs
// twice in "aaa". Returns 0 when there is no match.
size_t occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Four kinds of failure are tried: a throw on the third compare call, a script without compare, a
// syntax error, and a compare that is not a function. Each must leave the nodes in remark order a,
// b, c, d and put its report on stderr exactly once.
TEST_F(SortScript, FailureIsReportedOnceAndGivesRemarkOrder)
{
    const std::pair<std::string, std::string> cases[] = {
        {"var calls = 0; function compare(a, b) { if (++calls === 3) throw new Error('compare failed'); return 1; }",
         "Error: compare failed"},
        {"var noCompareHere = 1;", "ReferenceError: 'compare' is not defined"},
        {"function compare( {", "SyntaxError"},
        {"var compare = 5;", "TypeError"},
    };
    for (const auto &[script, report] : cases) {
        // Fresh options and a fresh shared pair for each case keep globals such as compare or
        // calls from leaking into the next script. Otherwise the second case would still find the
        // first case's compare.
        NodeOptions fresh;
        fresh.sort_flag = true;
        const ScriptPair freshScripts = giveSharedScripts(fresh);
        fresh.sort_script = script;
        std::vector<Proxy> nodes = {node("c"), node("a"), node("b"), node("d")};
        CaptureStderr capture;
        sortNodes(nodes, fresh);
        // In the first case two compare calls succeed before the throw, yet the result is plain
        // remark order, so partial answers are discarded.
        EXPECT_EQ(remarksOf(nodes), (std::vector<std::string>{"a", "b", "c", "d"})) << script;
        EXPECT_EQ(occurrences(capture.text(), report), 1u) << capture.text();
    }
}

// A compare that returns random answers over 1000 nodes must report no error and must keep every
// node once.
TEST_F(SortScript, RandomCompareOverAThousandNodesKeepsEveryNode)
{
    std::vector<Proxy> nodes = numberedNodes(1000);
    options_.sort_script = "function compare() { return Math.random() < 0.5 ? 1 : 0; }";
    CaptureStderr capture;
    sortNodes(nodes, options_);
    EXPECT_EQ(capture.text(), "");
    ASSERT_EQ(nodes.size(), 1000u);
    EXPECT_TRUE(isPermutation(nodes));
}

// With one node the script is still evaluated but compare is never called, so the throwing compare
// stays silent. With an empty list the script is also evaluated, which the report of a missing
// compare shows.
TEST_F(SortScript, ScriptIsEvaluatedEvenForOneNodeButCompareIsNotCalled)
{
    {
        CaptureStderr capture;
        EXPECT_EQ(sorted("function compare() { throw new Error('called'); }", {node("x")}),
                  std::vector<std::string>{"x"});
        EXPECT_EQ(capture.text(), "");
    }
    // Fresh options give the empty-list case a context in which the block above never defined
    // compare.
    NodeOptions fresh;
    fresh.sort_flag = true;
    const ScriptPair freshScripts = giveSharedScripts(fresh);
    fresh.sort_script = "var nothing;";
    std::vector<Proxy> empty;
    CaptureStderr capture;
    sortNodes(empty, fresh);
    EXPECT_NE(capture.text().find("ReferenceError: 'compare' is not defined"), std::string::npos);
}

// A sort_script beginning "path:" names a file that holds the script. This one sorts descending,
// so a, b becomes b, a.
TEST_F(SortScript, PathIsReadWithoutTheScopeLimit)
{
    fileWrite("compare.js", "function compare(a, b) { return a.Remark > b.Remark; }", true);
    EXPECT_EQ(sorted("path:" + scratch_.file("compare.js"), {node("a"), node("b")}),
              (std::vector<std::string>{"b", "a"}));
}

// Each case sets whether a shared pair is lent, whether scripts may run, and whether a clean
// context is used. A result of b, a shows the script ran, and a, b is the remark-order fallback.
// The script is skipped silently when there is neither a shared pair nor a clean context, and with
// a warning whenever may_run_scripts is false.
TEST_F(SortScript, RemarkOrderWithoutContextOrPermission)
{
    const std::string descending = "function compare(a, b) { return a.Remark > b.Remark; }";
    struct Case
    {
        bool shared;
        bool mayRunScripts;
        bool cleanContext;
        std::vector<std::string> remarks;
        bool warned;
    };
    const Case cases[] = {
        {false, true, false, {"a", "b"}, false},
        {false, true, true, {"b", "a"}, false},
        {true, false, false, {"a", "b"}, true},
        {false, false, true, {"a", "b"}, true},
    };
    for (const Case &c : cases) {
        NodeOptions options;
        options.sort_flag = true;
        ScriptPair shared;
        if (c.shared)
            shared = giveSharedScripts(options);
        // This must come after giveSharedScripts, which turns may_run_scripts on; in the reverse
        // order the third case would run its script.
        options.scripts.may_run_scripts = c.mayRunScripts;
        useCleanContext(options, c.cleanContext);
        options.sort_script = descending;
        std::vector<Proxy> nodes = {node("a"), node("b")};
        CaptureStderr capture;
        sortNodes(nodes, options);
        EXPECT_EQ(remarksOf(nodes), c.remarks);
        EXPECT_EQ(logTexts(capture.text()),
                  c.warned ? std::vector<std::string>{"[WARN] Sort script skipped: this request may not run scripts."}
                           : std::vector<std::string>{});
    }
}

// A rename script's globals reach the sort only when both run in the shared context. There,
// compare finds fromRename and sorts b, a. With a clean context, compare throws "no rename
// globals", the report reaches stderr, and the nodes fall back to remark order a, b.
TEST_F(SortScript, RenameGlobalsReachTheSortOnlyInTheSharedContext)
{
    options_.rename_node = {{"", "", "var fromRename = 1; function rename() { return ''; }"}};
    options_.sort_script = "function compare(a, b) {\n"
                           "  if (typeof fromRename === 'undefined') throw new Error('no rename globals');\n"
                           "  return a.Remark > b.Remark;\n"
                           "}";
    std::vector<Proxy> nodes = {node("a"), node("b")};
    prepareNodes(nodes, options_);
    EXPECT_EQ(remarksOf(nodes), (std::vector<std::string>{"b", "a"}));

    // No shared pair is lent here, so only the clean context lets the scripts run.
    NodeOptions clean;
    clean.scripts.may_run_scripts = true;
    clean.sort_flag = true;
    useCleanContext(clean, true);
    clean.rename_node = options_.rename_node;
    clean.sort_script = options_.sort_script;
    CaptureStderr capture;
    prepareNodes(nodes, clean);
    EXPECT_EQ(remarksOf(nodes), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(capture.text().find("no rename globals"), std::string::npos);
}

} // namespace
