/*
 * Tests how selectGroupMembers turns each group rule into member names over four sample nodes.
 * Rules can be literal names, expressions, type filters and script filters. Calls are chained over
 * one member list, so a rule sees what earlier rules added, and a script's answer replaces that
 * list. Script tests write their files into a fresh working directory and vary whether a shared
 * script pair or a clean context is available and whether the request may run scripts.
 */
#include "nodes/group_members.h"

#include "common/file.h"
#include "common/log.h"
#include "nodes/script_options.h"
#include "support/capture_stderr.h"
#include "support/log_texts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Nodes default to SS, so only the US and HK 02 nodes differ in type.
Proxy node(const std::string &remark, ProxyKind type = ProxyKind::SS)
{
    Proxy result;
    result.Remark = remark;
    result.Type = type;
    return result;
}

// Expression matches come out in this order.
const std::vector<Proxy> nodes = {node("HK 01"), node("US 01", ProxyKind::SSR), node("HK 02", ProxyKind::VMess),
                                  node("JP 01")};

// Feeds every rule into the same vector, so later rules see the members earlier ones added.
std::vector<std::string> membersOf(const std::vector<std::string> &rules, bool allowLiteral, const NodeOptions &options)
{
    std::vector<std::string> members;
    for (const std::string &rule : rules)
        selectGroupMembers(rule, nodes, members, allowLiteral, options);
    return members;
}

TEST(SelectGroupMembers, LiteralsAndMatchingRulesInRuleOrder)
{
    struct Case
    {
        std::vector<std::string> rules;
        bool allowLiteral;
        std::vector<std::string> members;
    };
    // Repeated expression matches are not added twice, but repeated literals are. "[]" with
    // literals on adds an empty name. "!!TYPE=SS|VMESS" leaves out the SSR node, so a type must
    // match whole. "(" compiles to nothing and adds nothing.
    const Case cases[] = {
        {{"[]DIRECT", ".*"}, true, {"DIRECT", "HK 01", "US 01", "HK 02", "JP 01"}},
        {{"HK", "HK"}, true, {"HK 01", "HK 02"}},
        {{"[]DIRECT", "[]DIRECT"}, true, {"DIRECT", "DIRECT"}},
        {{"[]"}, true, {""}},
        // A literal blocks a later node of the same name.
        {{"[]HK 01", "HK"}, true, {"HK 01", "HK 02"}},
        {{"JP", "HK"}, true, {"JP 01", "HK 01", "HK 02"}},
        // Without literals "[]DIRECT" is an expression, and this one does not compile.
        {{"[]DIRECT"}, false, {}},
        {{"[]", ".*"}, false, {"HK 01", "US 01", "HK 02", "JP 01"}},
        {{"!!TYPE=SS!!HK"}, true, {"HK 01"}},
        {{"!!TYPE=SS|VMESS"}, true, {"HK 01", "HK 02", "JP 01"}},
        {{"("}, true, {}},
    };
    const NodeOptions options;
    for (const Case &c : cases)
        EXPECT_EQ(membersOf(c.rules, c.allowLiteral, options), c.members) << testing::PrintToString(c.rules);
}

// Filter scripts are read within the working directory, so each test writes
// them into a fresh one.
class GroupFilterScript : public testing::Test
{
  protected:
    // Runs after the members are built, so the working directory is already the scratch directory
    // and the files land there. Each test starts with the clean context off, so a script runs only
    // through a shared pair the test asks for.
    GroupFilterScript()
    {
        fileWrite("two.js", "function filter(nodes) { return 'HK 02\\nJP 01'; }", true);
        fileWrite("blank_lines.js", "function filter() { return '\\n  A\\n\\n\\nB\\n  '; }", true);
        fileWrite("array.js", "function filter() { return ['A', 'B']; }", true);
        fileWrite("throws.js", "function filter() { throw new Error('filter failed'); }", true);
        // The script sees each node's Type as a number. The SS nodes show as 1 and their Id as 0.
        fileWrite("by_type.js",
                  "function filter(nodes) {\n"
                  "  return nodes.filter(n => n.Type === 1).map(n => n.Remark + '@' + n.Id).join('\\n');\n"
                  "}\n",
                  true);
        fileWrite("none.js", "var notAFilter = 1;", true);
        useCleanContext(options_, false);
    }

    TempDir scratch_;
    ScopedWorkingDirectory workdir_{scratch_.path()};
    NodeOptions options_;
    // Kept as a member so the pair a test obtains stays alive across its membersOf calls.
    ScriptPair shared_;
};

TEST_F(GroupFilterScript, AnswerLinesReplaceTheMembers)
{
    shared_ = giveSharedScripts(options_);
    struct Case
    {
        std::vector<std::string> rules;
        std::vector<std::string> members;
    };
    // A script's lines replace all earlier members. Padding and blank lines are dropped, an array
    // answer becomes one comma-joined name, and a literal after the script is still added.
    const Case cases[] = {
        {{".*", "script:two.js"}, {"HK 02", "JP 01"}},
        {{"script:blank_lines.js"}, {"A", "B"}},
        {{"script:array.js"}, {"A,B"}},
        {{"script:by_type.js", "[]DIRECT"}, {"HK 01@0", "JP 01@0", "DIRECT"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(membersOf(c.rules, true, options_), c.members) << testing::PrintToString(c.rules);
}

// A throwing script is reported on stderr, and the members from earlier rules stay.
TEST_F(GroupFilterScript, FailureIsReportedAndKeepsTheMembers)
{
    shared_ = giveSharedScripts(options_);
    CaptureStderr capture;
    EXPECT_EQ(membersOf({"JP", "script:throws.js"}, true, options_), std::vector<std::string>{"JP 01"});
    EXPECT_NE(capture.text().find("Error: filter failed\n"), std::string::npos) << capture.text();
}

// An absolute path, a parent-relative path and a file without a filter all end the same way:
// nothing defines filter and the lookup fails. Each case gets fresh options and a fresh pair, so
// no earlier filter survives.
TEST_F(GroupFilterScript, OutOfScopePathReadsEmptyAndTheLookupFails)
{
    const std::string absolute = scratch_.file("two.js");
    for (const std::string &rule :
         {"script:" + absolute, std::string("script:../two.js"), std::string("script:none.js")}) {
        NodeOptions options;
        const ScriptPair shared = giveSharedScripts(options);
        CaptureStderr capture;
        EXPECT_EQ(membersOf({"JP", rule}, true, options), std::vector<std::string>{"JP 01"}) << rule;
        EXPECT_NE(capture.text().find("ReferenceError: 'filter' is not defined"), std::string::npos) << capture.text();
    }
}

// none.js defines no filter, so the one two.js left in the shared context runs again.
TEST_F(GroupFilterScript, FilterLeftInTheSharedContextIsFoundAgain)
{
    shared_ = giveSharedScripts(options_);
    EXPECT_EQ(membersOf({"script:two.js"}, true, options_), (std::vector<std::string>{"HK 02", "JP 01"}));
    EXPECT_EQ(membersOf({"script:none.js"}, true, options_), (std::vector<std::string>{"HK 02", "JP 01"}));
}

TEST_F(GroupFilterScript, RunsOnlyWithAContextForRequestsThatMayRunScripts)
{
    struct Case
    {
        bool mayRunScripts;
        bool cleanContext;
        std::vector<std::string> members;
        bool warned;
    };
    // Warning only when scripts are forbidden; a missing context stays silent.
    const Case cases[] = {
        // No shared pair and no clean context: nothing happens, silently.
        {true, false, {"US 01"}, false},
        {true, true, {"HK 02", "JP 01"}, false},
        {false, true, {"US 01"}, true},
    };
    for (const Case &c : cases) {
        NodeOptions options;
        options.scripts.may_run_scripts = c.mayRunScripts;
        useCleanContext(options, c.cleanContext);
        CaptureStderr capture;
        EXPECT_EQ(membersOf({"US", "script:two.js"}, true, options), c.members);
        const std::vector<std::string> logs = logTexts(capture.text());
        const std::vector<std::string> expected = {"[WARN] Group filter script skipped: this request may not run "
                                                   "scripts."};
        EXPECT_EQ(logs, c.warned ? expected : std::vector<std::string>{});
    }
}

// A shared pair alone is not enough: the request is refused and one warning line is logged.
TEST_F(GroupFilterScript, SharedPairIsNotUsedWhenTheRequestMayNotRunScripts)
{
    shared_ = giveSharedScripts(options_);
    options_.scripts.may_run_scripts = false;
    CaptureStderr capture;
    EXPECT_EQ(membersOf({"US", "script:two.js"}, true, options_), std::vector<std::string>{"US 01"});
    EXPECT_EQ(logTexts(capture.text()).size(), 1u);
}

} // namespace
