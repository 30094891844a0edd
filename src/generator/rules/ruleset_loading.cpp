/*
 * Turns configured rule sets into loaded ones. refreshRulesets chooses, for each entry, between an
 * inline rule, whose text is ready at once, and a fetched rule set, whose location and format come
 * from rulesetLocation before fetchFileAsync starts the download. The proxy is resolved once per
 * refresh and shared by all the fetches of that refresh.
 */
#include "generator/rules/ruleset_loading.h"

#include "common/log.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "net/file_fetch.h"

#include <future>

namespace {

// bracket is the position of the first "[]". The log shows the rule after it. The text keeps the
// "[]" so the writers can tell it from a fetched text, and the promise makes the future ready at
// once.
RulesetContent inlineRule(const RulesetConfig &config, size_t bracket)
{
    logMessage(0, "Adding rule '" + config.url.substr(bracket + 2) + "," + config.group + "'.", LOG_LEVEL_INFO);
    RulesetContent content;
    content.group = config.group;
    std::promise<std::string> text;
    text.set_value(config.url.substr(bracket));
    content.text = text.get_future().share();
    return content;
}

RulesetContent fetchedRuleset(const RulesetConfig &config, const std::string &proxy,
                              const RulesetLoadSettings &settings)
{
    RulesetContent content;
    content.group = config.group;
    content.configured_url = config.url;
    // Sets content.format through its out-parameter, so the format is known before the fetch
    // starts.
    content.fetch_path = rulesetLocation(config.url, content.format);
    logMessage(0, "Updating ruleset url '" + content.fetch_path + "' with group '" + config.group + "'.",
               LOG_LEVEL_INFO);
    content.text = fetchFileAsync(content.fetch_path, proxy, settings.cache_ruleset, settings.async_fetch_ruleset,
                                  settings.public_addresses_only);
    content.refresh_interval = config.interval;
    return content;
}

} // namespace

std::string rulesetLocation(const std::string &url, RulesetFormat &format)
{
    for (const auto &[prefix, prefixFormat] : rulesetPrefixMap) {
        if (startsWith(url, prefix)) {
            format = prefixFormat;
            return url.substr(prefix.size());
        }
    }
    format = RulesetFormat::Surge;
    return url;
}

bool isInlineRuleset(const RulesetConfig &config)
{
    return config.url.find("[]") != std::string::npos;
}

void refreshRulesets(const std::vector<RulesetConfig> &configs, std::vector<RulesetContent> &loaded,
                     const RulesetLoadSettings &settings)
{
    const std::string proxy = resolveProxySetting(settings.proxy_ruleset);
    std::vector<RulesetContent> fresh;
    fresh.reserve(configs.size());
    for (const RulesetConfig &config : configs) {
        if (isInlineRuleset(config))
            fresh.push_back(inlineRule(config, config.url.find("[]")));
        else
            fresh.push_back(fetchedRuleset(config, proxy, settings));
    }
    // The swap comes last, so loaded stays untouched when building a record throws.
    loaded.swap(fresh);
}
