// The rules a writer generates from the loaded rule sets, walked once for
// every client: the Clash rules block and the INI-style rule sections call
// forEachGeneratedRule and only turn each rule into their client's syntax.
// Runs on the request's thread; waits on the rule-set texts.
#pragma once

#include "generator/rules/ruleset.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One generated rule as the walk hands it over: the rule text without a
// group, the rule set it came from (whose group the writer appends), and
// whether it is an inline rule (its text after the "[]", unchanged: the
// writer turns FINAL into MATCH or back as its client needs) or a line of
// an expanded rule set.
struct GeneratedRule
{
    std::string text;
    const RulesetContent *ruleset = nullptr;
    bool is_inline = false;
};

// What the writer does with one rule: writes it and returns true, which
// counts it towards the limit, or drops it and returns false.
using GeneratedRuleWriter = std::function<bool(GeneratedRule &rule)>;

// Called for each rule set before its text is waited for: false when the
// writer has dealt with the rule set itself (written a line that points its
// client at the rule set) and no rules are generated from it.
using RulesetExpansionTest = std::function<bool(const RulesetContent &ruleset)>;

// How one client reads the rule sets.
struct GeneratedRuleOptions
{
    // The client's keyword list (ruleset_text.h): an expanded line that does
    // not begin with one of them is dropped. Required.
    const std::vector<std::string> *rule_types = nullptr;
    // The settings' max_allowed_rules; 0 for no limit.
    uint32_t max_allowed_rules = 0;
    // How an inline rule is told from a rule set to expand: false, by its
    // text beginning with "[]" (the Clash rules, which read a downloaded text
    // that begins with "[]" as one inline rule); true, by its empty
    // fetch_path (the INI-style rules, which expand every downloaded text; an
    // entry with an empty fetch_path whose text does not begin with "[]",
    // as a url made of a format prefix alone gives, is skipped silently).
    bool inline_by_fetch_path = false;
    // Empty: every rule set is expanded.
    RulesetExpansionTest expand;
};

// Walks the rule sets in order and hands every generated rule to write:
// - before each rule set, the walk ends when the limit is not 0 and more
//   rules than the limit were counted; then options.expand, when given,
//   may pass the rule set over;
// - an empty text logs "Failed to fetch ruleset or ruleset is empty:
//   '<fetch_path>'!" at level 2 and gives nothing;
// - an inline rule gives one rule, its text after the "[]" (no keyword
//   test);
// - any other text is normalised (normalizeRuleset with the rule set's
//   format) and split into lines at LF, or at CR when it holds no LF. For
//   each line: the walk ends when the limit is not 0 and more rules than the
//   limit were counted; the line is trimmed of white space at both ends;
//   empty lines and lines beginning with "#", ";" or "//" are dropped, and
//   so is a line that fails the keyword test with options.rule_types; a
//   "//" comment after the rule is cut off with the white space before it
//   (cutRuleComment); the line is handed over.
// Each rule for which write returns true counts once: so at most
// max_allowed_rules + 1 rules are written. Throws what a rule-set future
// holds and what write throws.
void forEachGeneratedRule(const std::vector<RulesetContent> &rulesets, const GeneratedRuleOptions &options,
                          const GeneratedRuleWriter &write);
