/*
 * Tests node preparation. prepareNodes can strip leading emoji and trim blanks, then apply rename
 * rules, then prefix the emoji from the first emoji rule that yields one, then sort. RegexRule
 * holds a match expression with optional !! selectors, a replacement, and a script: inline
 * JavaScript defining rename or getEmoji, or 'path:' naming a file inside the working directory.
 * Scripts run only with a context. That context is either a shared pair from giveSharedScripts, or
 * one made per use when a clean context is set and the request may run scripts. Without one,
 * script rules change nothing.
 */
#include "nodes/node_prepare.h"

#include "common/file.h"
#include "common/log.h"
#include "nodes/node_lists.h"
#include "nodes/script_options.h"
#include "support/capture_stderr.h"
#include "support/log_texts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// hkFlag is two four-byte sequences and grinning is one, each starting F0 9F. airplane is three
// bytes, so the stripper never treats it as emoji.
const std::string hkFlag = "\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0";
const std::string grinning = "\xF0\x9F\x98\x80";
const std::string airplane = "\xE2\x9C\x88";

TEST(StripLeadingEmoji, RemovesOnlyLeadingFourByteSequences)
{
    // Stripping removes every leading four-byte sequence, so both halves of a doubled flag go. A
    // blank or text before the first sequence stops it. A remark made only of emoji stays whole.
    const std::pair<std::string, std::string> cases[] = {
        {hkFlag + " HK 01", " HK 01"},
        {grinning + "x", "x"},
        // Nothing would be left: unchanged.
        {hkFlag, hkFlag},
        {"", ""},
        {"\xF0\x9F", "\xF0\x9F"},
        {grinning + "\xF0\x9F", grinning + "\xF0\x9F"},
        // Only F0 9F is tested; the next two bytes go whatever they hold.
        {"\xF0\x9F"
         "abHK",
         "HK"},
        {airplane + " HK", airplane + " HK"},
        {"HK " + hkFlag, "HK " + hkFlag},
        {" " + hkFlag, " " + hkFlag},
    };
    for (const auto &[remark, expected] : cases)
        EXPECT_EQ(stripLeadingEmoji(remark), expected) << remark;
}

TEST(PrepareNodes, RemoveEmojiAlsoTrimsBlanks)
{
    NodeOptions options;
    // A blank-only remark and a lone flag stay as they are, because trimming or stripping would
    // leave them empty.
    std::vector<Proxy> nodes = {node(hkFlag + hkFlag + " HK 01"), node("  US 01  "), node("   "), node(hkFlag)};
    std::vector<Proxy> untouched = nodes;
    // Without remove_emoji, neither emoji nor blanks are touched.
    prepareNodes(untouched, options);
    EXPECT_EQ(remarksOf(untouched), remarksOf(nodes));

    options.remove_emoji = true;
    prepareNodes(nodes, options);
    EXPECT_EQ(remarksOf(nodes), (std::vector<std::string>{"HK 01", "US 01", "   ", hkFlag}));
}

TEST(ApplyRenameRules, RegularExpressionRulesInOrder)
{
    struct Case
    {
        std::vector<RegexRule> rules;
        Proxy node;
        std::string remark;
    };
    // Each rule replaces every match, with $1 naming the group: '(\\d+)' turns 'HK 01 02' into 'HK
    // #01 #02'. Later rules see the results of earlier ones. A rule with selectors uses its
    // expression only when the selectors pass. A broken expression changes nothing.
    const Case cases[] = {
        {{{"HK", "Hong Kong", ""}}, node("HK 01"), "Hong Kong 01"},
        {{{"(\\d+)", "#$1", ""}}, node("HK 01 02"), "HK #01 #02"},
        {{{"HK", "Hong Kong", ""}, {"Hong Kong", "HKG", ""}}, node("HK 01"), "HKG 01"},
        {{{"!!TYPE=SSR!!HK", "X", ""}}, node("HK 01"), "HK 01"},
        {{{"!!TYPE=SS!!HK", "X", ""}}, node("HK 01"), "X 01"},
        // Selectors only, or nothing at all, change nothing.
        {{{"!!TYPE=SS", "X", ""}}, node("HK 01"), "HK 01"},
        {{{"", "X", ""}}, node("HK 01"), "HK 01"},
        {{{"(", "X", ""}}, node("HK 01"), "HK 01"},
        {{{" 01", "", ""}}, node("HK 01"), "HK"},
        // Emptied: later rules see the empty Remark, and an empty end
        // brings the first Remark back.
        {{{".*", "", ""}}, node("HK 01"), "HK 01"},
        {{{".*", "", ""}, {"^$", "Empty", ""}}, node("HK 01"), "Empty"},
    };
    const NodeOptions options;
    // The case is taken by value, because applyRenameRules changes the node it is given.
    for (Case c : cases) {
        applyRenameRules(c.node, c.rules, options);
        EXPECT_EQ(c.node.Remark, c.remark) << testing::PrintToString(c.rules.front().match);
    }
}

TEST(PrefixRemarkWithEmoji, FirstRuleThatYieldsAnEmojiWins)
{
    struct Case
    {
        std::vector<RegexRule> rules;
        Proxy node;
        std::string remark;
    };
    // The first rule whose selectors pass and whose expression matches gives its replacement as
    // the emoji, joined to the remark by a space. An empty replacement passes on to the next rule.
    // A flag that is already present is not checked for, so it is added again.
    const Case cases[] = {
        {{{"US", "U", ""}, {"HK", "H", ""}, {"01", "Z", ""}}, node("HK 01"), "H HK 01"},
        {{{"HK", "", ""}, {"HK", "H", ""}}, node("HK 01"), "H HK 01"},
        // Selectors alone never yield one.
        {{{"!!TYPE=SS", "S", ""}, {"!!TYPE=SS!!0", "T", ""}}, node("HK 01"), "T HK 01"},
        {{{"!!TYPE=SSR!!HK", "S", ""}}, node("HK 01"), "HK 01"},
        {{{"(", "S", ""}}, node("HK 01"), "HK 01"},
        {{}, node("HK 01"), "HK 01"},
        {{{"HK", hkFlag, ""}}, node(hkFlag + " HK 01"), hkFlag + " " + hkFlag + " HK 01"},
    };
    const NodeOptions options;
    for (const Case &c : cases)
        EXPECT_EQ(prefixRemarkWithEmoji(c.node, c.rules, options), c.remark) << c.node.Remark;
}

TEST(PrepareNodes, StripThenRenameThenEmojiThenSort)
{
    NodeOptions options;
    options.remove_emoji = true;
    options.add_emoji = true;
    options.sort_flag = true;
    options.rename_node = {{"^Hong Kong", "HK", ""}};
    options.emoji_rules = {{"^HK", hkFlag, ""}, {"^US", "U", ""}};
    std::vector<Proxy> nodes = {node(grinning + " US 01"), node(grinning + "Hong Kong 01")};
    // Trace: stripping leaves ' US 01' and 'Hong Kong 01'. Trimming gives 'US 01'. The rename rule
    // makes 'HK 01'. The emoji rules then prefix U and the flag.
    prepareNodes(nodes, options);
    EXPECT_EQ(remarksOf(nodes), (std::vector<std::string>{"U US 01", hkFlag + " HK 01"}));
}

// Script rules read their "path:" files within the working directory.
class ScriptRules : public testing::Test
{
  protected:
    // Starts with no clean context and no shared pair, so scripts have no context until a test
    // calls giveSharedScripts.
    ScriptRules() { useCleanContext(options_, false); }

    // Builds one node per remark, installs the rules as rename rules and runs the full
    // preparation.
    std::vector<std::string> renamed(std::vector<RegexRule> rules, std::vector<std::string> remarks)
    {
        std::vector<Proxy> nodes;
        for (const std::string &remark : remarks)
            nodes.push_back(node(remark));
        options_.rename_node = std::move(rules);
        prepareNodes(nodes, options_);
        return remarksOf(nodes);
    }

    TempDir scratch_;
    ScopedWorkingDirectory workdir_{scratch_.path()};
    NodeOptions options_;
    ScriptPair shared_;
};

TEST_F(ScriptRules, RenameAnswerReplacesTheRemarkUnlessEmpty)
{
    shared_ = giveSharedScripts(options_);
    struct Case
    {
        std::string script;
        std::vector<std::string> remarks;
    };
    // The answer is turned into text, so undefined and 42 become remarks. An empty answer keeps
    // the remark, and changing n.Remark inside the script has no effect.
    const Case cases[] = {
        {"function rename(n) { return n.Remark + '!'; }", {"A!", "B!"}},
        {"function rename(n) { return ''; }", {"A", "B"}},
        {"function rename(n) { }", {"undefined", "undefined"}},
        {"function rename(n) { return 42; }", {"42", "42"}},
        {"function rename(n) { n.Remark = 'changed'; return ''; }", {"A", "B"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(renamed({{"", "", c.script}}, {"A", "B"}), c.remarks) << c.script;
}

TEST_F(ScriptRules, ThrowingRenameIsReportedAndPassedOverForThatNode)
{
    shared_ = giveSharedScripts(options_);
    CaptureStderr capture;
    // The throw is printed and the script rule is skipped for A. The next rule, '^A$', still
    // renames A to 'a', and B gets 'ok'.
    EXPECT_EQ(renamed({{"", "", "function rename(n) { if (n.Remark === 'A') throw new Error('no A'); return 'ok'; }"},
                       {"^A$", "a", ""}},
                      {"A", "B"}),
              (std::vector<std::string>{"a", "ok"}));
    EXPECT_NE(capture.text().find("Error: no A\n"), std::string::npos) << capture.text();
}

TEST_F(ScriptRules, SharedContextKeepsGlobalsAcrossNodesCleanContextDoesNot)
{
    const std::string counting = "if (typeof counter === 'undefined') var counter = 0;\n"
                                 "function rename(n) { counter++; return n.Remark + counter; }";
    const std::string resetting = "var reset = 0;\nfunction rename(n) { reset++; return n.Remark + reset; }";
    // No context exists yet, so nothing changes.
    EXPECT_EQ(renamed({{"", "", counting}}, {"A", "B", "C"}), std::vector<std::string>({"A", "B", "C"}));
    useCleanContext(options_, true);
    options_.scripts.may_run_scripts = true;
    // A clean context is made for each node, so counter starts again and every remark gets 1.
    EXPECT_EQ(renamed({{"", "", counting}}, {"A", "B", "C"}), std::vector<std::string>({"A1", "B1", "C1"}));
    EXPECT_EQ(renamed({{"", "", resetting}}, {"A", "B"}), std::vector<std::string>({"A1", "B1"}));
    useCleanContext(options_, false);
    shared_ = giveSharedScripts(options_);
    // A fresh shared pair keeps globals from node to node, so counter climbs 1, 2, 3. The typeof
    // guard stops the top-level code from resetting it.
    EXPECT_EQ(renamed({{"", "", counting}}, {"A", "B", "C"}), std::vector<std::string>({"A1", "B2", "C3"}));
    // In the shared context, reset is set back to 0 before every node, so the top-level code runs
    // again for each one.
    EXPECT_EQ(renamed({{"", "", resetting}}, {"A", "B"}), std::vector<std::string>({"A1", "B1"}));
}

TEST_F(ScriptRules, EmojiScriptsAreTriedInOrderWithRegularRules)
{
    shared_ = giveSharedScripts(options_);
    fileWrite("emoji.js", "function getEmoji(n) { return n.Remark.startsWith('HK') ? 'H' : ''; }", true);
    options_.add_emoji = true;
    // Tried in order. The file script answers only for HK. Its empty answer for US lets the regex
    // rule give U. JP falls through to the last inline script.
    options_.emoji_rules = {
        {"", "", "path:emoji.js"}, {"US", "U", ""}, {"", "", "function getEmoji() { return 'Z'; }"}};
    std::vector<Proxy> nodes = {node("HK 01"), node("US 01"), node("JP 01")};
    prepareNodes(nodes, options_);
    EXPECT_EQ(remarksOf(nodes), (std::vector<std::string>{"H HK 01", "U US 01", "Z JP 01"}));
}

TEST_F(ScriptRules, PathScriptsStayWithinTheWorkingDirectory)
{
    fileWrite("rename.js", "function rename(n) { return 'in scope'; }", true);
    // No context is shared yet, so even a path inside the working directory changes nothing.
    EXPECT_EQ(renamed({{"", "", "path:rename.js"}}, {"A"}), std::vector<std::string>({"A"}));
    shared_ = giveSharedScripts(options_);
    // Both an absolute path and a path leading out through .. are refused. The script never loads,
    // so calling rename raises a ReferenceError and the remark stays.
    for (const std::string &outside : {"path:" + scratch_.file("rename.js"), std::string("path:../rename.js")}) {
        NodeOptions fresh;
        // A separate options object with its own shared pair, so the refusal does not depend on
        // the fixture's rules.
        const ScriptPair freshScripts = giveSharedScripts(fresh);
        fresh.rename_node = {{"", "", outside}};
        std::vector<Proxy> nodes = {node("A")};
        CaptureStderr capture;
        prepareNodes(nodes, fresh);
        EXPECT_EQ(nodes[0].Remark, "A");
        EXPECT_NE(capture.text().find("ReferenceError: 'rename' is not defined"), std::string::npos);
    }
    // With the shared pair in place, the path inside the working directory now loads and renames.
    EXPECT_EQ(renamed({{"", "", "path:rename.js"}}, {"A"}), std::vector<std::string>({"in scope"}));
}

TEST_F(ScriptRules, WithoutContextNothingChangesAndOnlyADeniedRequestIsWarned)
{
    struct Case
    {
        bool mayRunScripts;
        bool cleanContext;
        std::vector<std::string> logs;
    };
    // Without a shared pair, a request that may run scripts fails silently. A denied request gets
    // one warning, whether or not a clean context is set.
    const Case cases[] = {
        {true, false, {}},
        {false, false, {"[WARN] Rename and emoji scripts skipped: this request may not run scripts."}},
        {false, true, {"[WARN] Rename and emoji scripts skipped: this request may not run scripts."}},
    };
    for (const Case &c : cases) {
        options_.scripts.may_run_scripts = c.mayRunScripts;
        useCleanContext(options_, c.cleanContext);
        options_.add_emoji = true;
        options_.emoji_rules = {{"", "", "function getEmoji() { return 'E'; }"}};
        CaptureStderr capture;
        EXPECT_EQ(renamed({{"", "", "function rename() { return 'R'; }"}}, {"A", "B"}),
                  (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(logTexts(capture.text()), c.logs);
    }
}

} // namespace
