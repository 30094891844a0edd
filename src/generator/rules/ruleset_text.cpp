/*
 * Brings rule-set texts into Surge rule lines and shapes single rules for the writers.
 * normalizeRuleset dispatches by format: payload documents go through the item regex and then,
 * except for ClashClassic, through payloadValueToRule line by line; other non-Surge texts go
 * through the Quantumult X rewrites. The served rule-set writer also uses cutRuleComment,
 * beginsWithRuleType and appendRuleGroup, which is built on reorderRuleFields.
 */
#include "generator/rules/ruleset_text.h"

#include "common/line_reader.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"

#include <algorithm>

const std::vector<std::string> clashRuleTypes = {
    "DOMAIN", "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "IP-CIDR",  "SRC-IP-CIDR", "GEOIP",
    "MATCH",  "FINAL",         "IP-CIDR6",       "SRC-PORT", "DST-PORT",    "PROCESS-NAME",
};

const std::vector<std::string> surge2RuleTypes = {
    "DOMAIN",   "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "IP-CIDR",      "SRC-IP-CIDR", "GEOIP",     "MATCH",  "FINAL",
    "IP-CIDR6", "USER-AGENT",    "URL-REGEX",      "PROCESS-NAME", "IN-PORT",     "DEST-PORT", "SRC-IP",
};

const std::vector<std::string> surge3RuleTypes = {
    "DOMAIN", "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "IP-CIDR",    "SRC-IP-CIDR", "GEOIP",
    "MATCH",  "FINAL",         "IP-CIDR6",       "USER-AGENT", "URL-REGEX",   "AND",
    "OR",     "NOT",           "PROCESS-NAME",   "IN-PORT",    "DEST-PORT",   "SRC-IP",
};

const std::vector<std::string> quantumultRuleTypes = {
    "DOMAIN", "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "IP-CIDR", "SRC-IP-CIDR", "GEOIP",
    "MATCH",  "FINAL",         "USER-AGENT",     "HOST",    "HOST-SUFFIX", "HOST-KEYWORD",
};

const std::vector<std::string> surfboardRuleTypes = {
    "DOMAIN", "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "IP-CIDR", "SRC-IP-CIDR", "GEOIP",  "MATCH",
    "FINAL",  "IP-CIDR6",      "PROCESS-NAME",   "IN-PORT", "DEST-PORT",   "SRC-IP",
};

namespace {

// One bare payload value as a Surge rule line.
std::string payloadValueToRule(std::string line)
{
    line = trim(line, true, true);
    // A CR left from a CRLF line break is dropped so it does not end up in the value.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // trim keeps a text made only of blanks; such a line is no rule.
    if (trimWhitespace(line, true, true).empty())
        line.clear();
    line = cutRuleComment(line);
    if (line.empty() || line[0] == '#' || line[0] == ';')
        return line;
    const size_t slash = line.find('/');
    if (slash != std::string::npos)
        return (isIPv4(line.substr(0, slash)) ? "IP-CIDR," : "IP-CIDR6,") + line;
    const bool plusDot = startsWith(line, "+.");
    // Every trailing ".*" is cut and makes the rule a keyword rule: "+.example.*" gives
    // "DOMAIN-KEYWORD,example", and ".example.com" gives "DOMAIN-SUFFIX,example.com".
    if (plusDot || line[0] == '.') {
        bool keyword = false;
        while (endsWith(line, ".*")) {
            line.resize(line.size() - 2);
            keyword = true;
        }
        // ".*" alone leaves nothing to cut; erase clamps the count.
        line.erase(0, plusDot ? 2 : 1);
        return (keyword ? "DOMAIN-KEYWORD," : "DOMAIN-SUFFIX,") + line;
    }
    return "DOMAIN," + line;
}

std::string convertPayloadLines(const std::string &text)
{
    LineReader lines(text);
    std::string line;
    std::string result;
    // Each line gains a keyword and a line feed, so half again the input size is reserved up
    // front.
    result.reserve(text.size() + text.size() / 2);
    while (lines.next(line)) {
        result += payloadValueToRule(line);
        result += '\n';
    }
    return result;
}

std::string convertQuantumultXList(std::string text)
{
    // The rewrites run in this order so the third pattern sees DOMAIN and IP-CIDR6 keywords. For
    // "host-suffix, example.com, proxy" the third pattern uppercases the keyword and drops the
    // blanks and the policy field, keeping any trailing ",no-resolve"; the result is
    // "DOMAIN-SUFFIX,example.com". A line with no field after the value does not match and stays
    // unchanged.
    text = regexReplace(text, "^(?i:host)", "DOMAIN");
    text = regexReplace(text, "^(?i:ip6-cidr)", "IP-CIDR6");
    return regexReplace(text,
                        "^((?i:DOMAIN(?:-(?:SUFFIX|KEYWORD))?|IP-CIDR6?|USER-AGENT),)\\s*?(\\S*?)"
                        "(?:,(?!no-resolve).*?)(,no-resolve)?$",
                        "\\U$1\\E$2${3:-}");
}

// One line without line breaks, reordered when it has three commas.
void reorderLine(const std::string &line, std::string &out)
{
    const size_t first = line.find(',');
    // Without a first comma the search would restart at position 0, because npos + 1 wraps to 0,
    // so npos is carried over instead.
    const size_t second = first == std::string::npos ? first : line.find(',', first + 1);
    const size_t last = line.rfind(',');
    if (second == std::string::npos || last <= second) {
        out += line;
        return;
    }
    // For "A,b,c,d,G" this appends the text up to the second comma, then ",G", then ",c,d", which
    // gives "A,b,G,c,d".
    out.append(line, 0, second);
    out.append(line, last, std::string::npos);
    out.append(line, second, last - second);
}

} // namespace

std::string normalizeRuleset(const std::string &text, RulesetFormat format)
{
    if (format == RulesetFormat::Surge)
        return text;
    if (!regexFind(text, "^payload:\\r?\\n"))
        return convertQuantumultXList(text);
    std::string items = regexReplace(text, "payload:\\r?\\n", "");
    // The blanks after an item's dash stay on its line: an item without a
    // value is an empty line, never the start of the next item's text.
    items = regexReplace(items, "\\s?^\\s*-(?:[ \\t]+('|\"?)(.*)\\1)?$", "\n$2");
    if (format == RulesetFormat::ClashClassic)
        return items;
    return convertPayloadLines(items);
}

bool beginsWithRuleType(const std::string &line, const std::vector<std::string> &types)
{
    return std::any_of(types.begin(), types.end(), [&](const std::string &type) { return startsWith(line, type); });
}

bool hasThreeCommas(const std::string &text)
{
    return std::count(text.begin(), text.end(), ',') >= 3;
}

std::string reorderRuleFields(const std::string &rule)
{
    // The pattern's "." stops at line feeds and its "^" and "$" hold at every
    // line, so the replacement works line by line.
    std::string out;
    out.reserve(rule.size());
    size_t start = 0;
    while (true) {
        // Splitting at '\n' and putting it back between the parts keeps the line count and any
        // final line feed. "a\n" splits into "a" and an empty part, so the output ends in '\n'
        // again.
        const size_t end = rule.find('\n', start);
        reorderLine(rule.substr(start, end == std::string::npos ? std::string::npos : end - start), out);
        if (end == std::string::npos)
            return out;
        out += '\n';
        start = end + 1;
    }
}

void appendRuleGroup(std::string &rule, const std::string &group, bool quantumultPair)
{
    rule += ',';
    rule += group;
    if (!hasThreeCommas(rule))
        return;
    if (!quantumultPair) {
        if (!startsWith(rule, "AND") && !startsWith(rule, "OR") && !startsWith(rule, "NOT"))
            rule = reorderRuleFields(rule);
        return;
    }
    // At least three commas are present here, so both positions exist and last lies past second.
    // Only an exact ",no-resolve" between the value and the group is kept, moved behind the group.
    // Anything else there is erased, so "DOMAIN,a.com,extra,G" becomes "DOMAIN,a.com,G".
    const size_t second = rule.find(',', rule.find(',') + 1);
    const size_t last = rule.rfind(',');
    if (rule.compare(second, last - second, ",no-resolve") == 0)
        rule = reorderRuleFields(rule);
    else
        rule.erase(second, last - second);
}

std::string cutRuleComment(const std::string &line)
{
    size_t position = line.find("//");
    while (position != std::string::npos && position != 0 && line[position - 1] != ' ' && line[position - 1] != '\t')
        position = line.find("//", position + 1);
    if (position == std::string::npos)
        return line;
    // A "//" at position 0 gives the empty line, and "DOMAIN,a.test // note" gives
    // "DOMAIN,a.test".
    return trimWhitespace(line.substr(0, position), false, true);
}
