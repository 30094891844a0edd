/*
 * Turns configuration text lines into records: rule sets cut at commas, proxy groups and scheduled
 * tasks split at backquotes, and match rules cut at a delimiter. Each parser walks its lines once
 * and appends one record per line that fits. Group lines rely on the helpers above to identify
 * their kind, divide members between plain rules and provider names, and read the trailing number
 * triple.
 */
#include "config/config_lines.h"

#include "common/keyword_hash.h"
#include "common/string_utils.h"

#include <optional>

namespace {

// A member field with this prefix lists provider names instead of naming a rule.
const std::string providerMarker = "!!PROVIDER=";

// The word must match exactly in lower case; an unknown word returns nullopt, and the caller then
// skips the whole line.
std::optional<GroupKind> groupKindFromWord(const std::string &word)
{
    switch (hashKeyword(word)) {
    case "select"_hash:
        return GroupKind::Select;
    case "url-test"_hash:
        return GroupKind::UrlTest;
    case "fallback"_hash:
        return GroupKind::Fallback;
    case "load-balance"_hash:
        return GroupKind::LoadBalance;
    case "relay"_hash:
        return GroupKind::Relay;
    case "ssid"_hash:
        return GroupKind::Ssid;
    default:
        return std::nullopt;
    }
}

// Only these kinds end in a url field and a number field, so only they need the two extra fields.
bool isTestingKind(GroupKind kind)
{
    return kind == GroupKind::UrlTest || kind == GroupKind::Fallback || kind == GroupKind::LoadBalance;
}

// "!!PROVIDER=a,b" adds "a" and "b" to use; any other field is stored whole in rule.
void addGroupMember(ProxyGroupSpec &group, const std::string &field)
{
    if (!startsWith(field, providerMarker)) {
        group.rule.push_back(field);
        return;
    }
    for (std::string &provider : split(field.substr(providerMarker.size()), ","))
        group.use.push_back(std::move(provider));
}

// "interval,timeout,tolerance": pieces are cut at every comma, so an empty
// piece keeps its place and reads as 0.
void readGroupNumbers(const std::string &field, ProxyGroupSpec &group)
{
    // The targets are filled in order: "300,,50" gives 300, 0 and 50; "300" sets only interval and
    // leaves the other two as they were; a fourth piece is ignored.
    int32_t *const targets[] = {&group.interval, &group.timeout, &group.tolerance};
    size_t start = 0;
    for (int32_t *target : targets) {
        size_t comma = field.find(',', start);
        *target = toInt(field.substr(start, comma == std::string::npos ? std::string::npos : comma - start), 0);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

} // namespace

std::vector<RulesetConfig> parseRulesetLines(const std::vector<std::string> &lines)
{
    std::vector<RulesetConfig> rulesets;
    for (const std::string &line : lines) {
        size_t firstComma = line.find(',');
        if (firstComma == std::string::npos)
            continue;
        RulesetConfig ruleset;
        ruleset.group = line.substr(0, firstComma);
        size_t lastComma = line.rfind(',');
        if (line.compare(firstComma + 1, 2, "[]") == 0 || lastComma == firstComma) {
            ruleset.url = line.substr(firstComma + 1);
            ruleset.interval = 86400;
        } else {
            ruleset.url = line.substr(firstComma + 1, lastComma - firstComma - 1);
            ruleset.interval = toInt(line.substr(lastComma + 1), 0);
        }
        rulesets.push_back(std::move(ruleset));
    }
    return rulesets;
}

std::vector<ProxyGroupSpec> parseGroupLines(const std::vector<std::string> &lines)
{
    std::vector<ProxyGroupSpec> groups;
    for (const std::string &line : lines) {
        std::vector<std::string> fields = split(line, "`");
        // Fewer than three fields leaves no member after the name and the kind.
        if (fields.size() < 3)
            continue;
        std::optional<GroupKind> kind = groupKindFromWord(fields[1]);
        if (!kind)
            continue;
        size_t membersEnd = fields.size();
        ProxyGroupSpec group;
        if (isTestingKind(*kind)) {
            if (fields.size() < 5)
                continue;
            membersEnd = fields.size() - 2;
            group.url = fields[membersEnd];
            readGroupNumbers(fields.back(), group);
        }
        group.name = fields[0];
        group.type = *kind;
        for (size_t i = 2; i < membersEnd; ++i)
            addGroupMember(group, fields[i]);
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<RegexRule> parseRegexRuleLines(const std::vector<std::string> &lines, const std::string &delimiter)
{
    std::vector<RegexRule> rules;
    rules.reserve(lines.size());
    for (const std::string &line : lines) {
        RegexRule rule;
        if (startsWith(line, "script:")) {
            // 7 is the length of "script:", so the script is everything after the prefix.
            rule.script = line.substr(7);
        } else {
            // Only the first character of delimiter is used, and the last occurrence splits:
            // "a@b@c" with "@" gives the match "a@b" and the replacement "c".
            size_t cut = delimiter.empty() ? std::string::npos : line.rfind(delimiter[0]);
            rule.match = line.substr(0, cut);
            if (cut != std::string::npos)
                rule.replace = line.substr(cut + 1);
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

std::vector<ScheduledTask> parseTaskLines(const std::vector<std::string> &lines)
{
    std::vector<ScheduledTask> tasks;
    for (const std::string &line : lines) {
        std::vector<std::string> fields = split(line, "`");
        if (fields.size() < 3)
            continue;
        ScheduledTask task;
        task.name = fields[0];
        task.cronexp = fields[1];
        task.path = fields[2];
        // The timeout is read only when a fourth field exists; otherwise it keeps the record's
        // default.
        if (fields.size() > 3)
            task.timeout = toInt(fields[3], 0);
        tasks.push_back(std::move(task));
    }
    return tasks;
}
