// The four text-line forms of configuration lists (rule sets, proxy groups,
// match rules, scheduled tasks) and their converters. Every settings reader,
// the external configurations and the conversion request build their
// records through these. Pure functions: safe for concurrent use.
#pragma once

#include "config/settings.h"

#include <string>
#include <vector>

// "group,url[,interval]": the group is the text before the first comma; an
// inline rule ("group,[]RULE,...") keeps every further comma in its url and
// gets 86400; with one comma the url is the rest and the interval 86400;
// otherwise the url lies between the first and the last comma and the
// interval is the number after the last one (0 when it is not a number).
// Returns the records in line order; a line without a comma is skipped.
std::vector<RulesetConfig> parseRulesetLines(const std::vector<std::string> &lines);

// "name`kind`member...`[url`interval,timeout,tolerance]", fields split at
// backquotes with empty fields dropped. The kind word is exact lower case;
// the testing kinds (url-test, fallback, load-balance) need five fields and
// take the url and the numbers from the last two. A member field starting
// with "!!PROVIDER=" adds its comma-separated names to `use`. Returns the
// records in line order; lines that do not fit are skipped silently.
std::vector<ProxyGroupSpec> parseGroupLines(const std::vector<std::string> &lines);

// "script:CODE" gives a script rule; any other line is cut at the last
// delimiter into match and replace (no delimiter: match alone). Every line
// gives one rule, an empty line an empty one.
std::vector<RegexRule> parseRegexRuleLines(const std::vector<std::string> &lines, const std::string &delimiter);

// "name`cron`path[`timeout]", split like group lines; fewer than three
// fields skips the line, a missing or non-numeric timeout is 0.
std::vector<ScheduledTask> parseTaskLines(const std::vector<std::string> &lines);
