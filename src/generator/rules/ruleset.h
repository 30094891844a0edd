// The records of configured and loaded rule sets, shared by the settings,
// rule-set loading and every rule writer.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <string>

// The text format of a rule set, chosen by the prefix of its url.
enum class RulesetFormat : int32_t
{
    Surge = 0,
    Quanx = 1,
    ClashDomain = 2,
    ClashIpcidr = 3,
    ClashClassic = 4
};

// The five url prefixes and their formats, ordered by prefix text; a url with
// none of them is Surge. Built before main runs, never changed.
extern const std::map<std::string, RulesetFormat> rulesetPrefixMap;

// One configured rule set: an inline rule ("[]" and the rule) or an optional
// format prefix and a path or link.
struct RulesetConfig
{
    std::string group;
    std::string url;
    int32_t interval = 86400;
};

// One loaded rule set. Copies share the text, which is produced once; an
// inline rule has an empty fetch_path and a text that begins with "[]".
struct RulesetContent
{
    std::string group;
    std::string fetch_path;
    std::string configured_url;
    RulesetFormat format = RulesetFormat::Surge;
    std::shared_future<std::string> text;
    int32_t refresh_interval = 0;
};
