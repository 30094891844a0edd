/*
 * Turns the configured rule sets into Clash "rule-providers" entries and, outside script mode, a
 * "rules" list that refers to them. writeClashProviderEntries hands each rule set, in order, to
 * one ProviderBuilder. The builder's add sorts each set into an inline rule, a Clash-format
 * provider linked to its own location, or a provider converted through "/getruleset", and collects
 * providers, rule texts and script facts as it goes. Then writeEntries writes the entries, "rules"
 * is set from builder.rules(), and scriptFacts moves the facts out last. Names stay unique through
 * the set of entry names kept so far.
 */
#include "generator/clash/clash_rule_providers.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "common/utf8_text.h"
#include "generator/clash/yaml_text.h"
#include "generator/rules/base_rules.h"
#include "generator/rules/ruleset_text.h"

#include <algorithm>
#include <set>

namespace {

// A provider in the making.
struct Provider
{
    ClashScriptRule rule;
    // "*" + a location the client fetches itself, or the url the service's
    // "/getruleset" is to convert.
    std::string link_source;
    // The rule set's format; a ClashDomain or ClashIpcidr provider keeps the plain name for its
    // one entry in writeEntries.
    RulesetFormat format = RulesetFormat::Surge;
    // The rule set's refresh interval; 0 writes no "interval" key.
    int32_t interval = 0;
    // Converted by the service, it may write entries of its name with
    // "_domain" and "_ipcidr" appended.
    bool split = false;
};

// The entry names a provider of this name may write.
std::vector<std::string> entryNamesOf(const std::string &name, bool split)
{
    // A split provider reserves all three names even when its scan finds only one kind, so no
    // later provider can take a name its other entry might write.
    if (!split)
        return {name};
    // Example: "lan" gives "lan", "lan_domain" and "lan_ipcidr".
    return {name, name + "_domain", name + "_ipcidr"};
}

// The three formats written as entries linked to the rule set's own location, with no conversion
// link.
bool isClashFormat(RulesetFormat format)
{
    return format == RulesetFormat::ClashDomain || format == RulesetFormat::ClashIpcidr ||
           format == RulesetFormat::ClashClassic;
}

// The name of a provider whose path has no file name of its own.
const char *const fallbackProviderName = "ruleset";

// Builds providers and rules in the order add is called. The prefix is held by reference, so the
// builder must not outlive the caller's string.
class ProviderBuilder
{
  public:
    ProviderBuilder(const std::string &managedPrefix, bool scriptMode, bool classic)
        : prefix_(managedPrefix), script_(scriptMode), classic_(classic)
    {
    }

    void add(const RulesetContent &ruleset)
    {
        // An empty fetch path marks an inline rule. A non-Clash set with no managed prefix, or one
        // needsGetrulesetLink rejects, matches no branch and adds nothing.
        if (ruleset.fetch_path.empty())
            addInline(ruleset);
        else if (isClashFormat(ruleset.format))
            addClashFormat(ruleset);
        else if (!prefix_.empty() && needsGetrulesetLink(ruleset))
            addConverted(ruleset);
    }

    void writeEntries(YAML::Node &document) const
    {
        if (providers_.empty())
            return;
        // Through a non-const handle this creates the key when it is absent, as an undefined node
        // that the IsMap test then replaces with a map.
        YAML::Node entries = document["rule-providers"];
        // A base's "rule-providers" that is no map (a text, a list) has no
        // entry a client could use: the service's own replace it. The
        // handle refers to the document's value, so this sets that value.
        if (!entries.IsMap())
            entries = YAML::Node(YAML::NodeType::Map);
        for (const Provider &provider : providers_) {
            const ClashScriptRule &rule = provider.rule;
            // Example: a converted "lan" set with DOMAIN and IP-CIDR lines writes "lan_domain"
            // (type 3) and "lan_ipcidr" (type 4); a ClashDomain set "lan" writes just "lan" with
            // behavior domain.
            if (rule.has_domain)
                writeEntry(entries, provider,
                           provider.format == RulesetFormat::ClashDomain ? rule.name : rule.name + "_domain", "domain",
                           "/getruleset?type=3&url=");
            if (rule.has_ipcidr)
                writeEntry(entries, provider,
                           provider.format == RulesetFormat::ClashIpcidr ? rule.name : rule.name + "_ipcidr", "ipcidr",
                           "/getruleset?type=4&url=");
            // With neither flag set, a classic converted set, a scanned set with no domain or IP
            // lines, or a ClashClassic set gets one classical entry under the plain name.
            if (!rule.has_domain && !rule.has_ipcidr)
                writeEntry(entries, provider, rule.name, "classical", "/getruleset?type=6&url=");
        }
    }

    // Moves the rules, geoips and match group out, so call it once and only after writeEntries,
    // which still reads the providers' rules.
    ClashScriptFacts scriptFacts()
    {
        ClashScriptFacts facts;
        for (Provider &provider : providers_)
            facts.rules.push_back(std::move(provider.rule));
        facts.geoips = std::move(geoips_);
        facts.match_group = std::move(matchGroup_);
        return facts;
    }

    // Returned by reference so the caller can seed it with the base's rules before any add appends
    // to it.
    std::vector<std::string> &rules() { return rules_; }

  private:
    void addInline(const RulesetContent &ruleset)
    {
        std::string rule = ruleset.text.get();
        // Only the text after its first two characters is read as the rule.
        rule.erase(0, 2);
        if (!script_) {
            if (startsWith(rule, "FINAL"))
                rule.replace(0, 5, "MATCH");
            appendRuleGroup(rule, ruleset.group, false);
            rules_.push_back(std::move(rule));
            return;
        }
        // In script mode an inline rule makes no rule text: a later MATCH or FINAL overwrites an
        // earlier one's group, and kinds other than GEOIP are dropped.
        if (startsWith(rule, "MATCH") || startsWith(rule, "FINAL")) {
            matchGroup_ = ruleset.group;
        } else if (startsWith(rule, "GEOIP")) {
            // Example: "GEOIP,CN" gives code "CN" with the rule set's group; a GEOIP with no comma
            // adds nothing.
            const std::vector<std::string> pieces = split(rule, ",");
            if (pieces.size() > 1)
                geoips_.push_back({pieces[1], ruleset.group});
        }
    }

    void addClashFormat(const RulesetContent &ruleset)
    {
        // The leading "*" marks a link the client fetches as given; writeEntry strips it instead
        // of building a "/getruleset" link.
        Provider provider = newProvider(ruleset, "*" + ruleset.fetch_path);
        provider.rule.has_domain = ruleset.format == RulesetFormat::ClashDomain;
        provider.rule.has_ipcidr = ruleset.format == RulesetFormat::ClashIpcidr;
        provider.rule.original = provider.rule.has_domain || provider.rule.has_ipcidr;
        if (!script_)
            rules_.push_back("RULE-SET," + provider.rule.name + "," + ruleset.group);
        keep(std::move(provider));
    }

    void addConverted(const RulesetContent &ruleset)
    {
        // Classic mode makes one classical entry with no scan, so the text is never read.
        if (classic_) {
            Provider provider = newProvider(ruleset, ruleset.configured_url);
            if (!script_)
                rules_.push_back("RULE-SET," + provider.rule.name + "," + ruleset.group);
            keep(std::move(provider));
            return;
        }
        const std::string &text = ruleset.text.get();
        // Without a text the scan cannot tell which entries are needed, so the set is left out
        // with a warning.
        if (text.empty()) {
            logMessage(0, "Failed to fetch ruleset or ruleset is empty: '" + ruleset.fetch_path + "'!",
                       LOG_LEVEL_WARNING);
            return;
        }
        // Split, because the service may write the "_domain" and "_ipcidr" entries, so all three
        // names are reserved.
        Provider provider = newProvider(ruleset, ruleset.configured_url, true);
        scan(normalizeRuleset(text, ruleset.format), provider);
        const ClashScriptRule &rule = provider.rule;
        // Only the entries the scan found get a RULE-SET rule here.
        if (!script_ && rule.has_domain)
            rules_.push_back("RULE-SET," + rule.name + "_domain," + rule.group);
        if (!script_ && rule.has_ipcidr)
            rules_.push_back("RULE-SET," + rule.name + "_ipcidr," + rule.group);
        keep(std::move(provider));
    }

    // Which entries the rule set needs, and its keyword rules.
    void scan(const std::string &text, Provider &provider)
    {
        ClashScriptRule &rule = provider.rule;
        LineReader lines(text);
        std::string line;
        while (lines.next(line)) {
            // A CRLF text leaves "\r" at each line end, which would otherwise stay in a keyword
            // value.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (isCommentLine(line))
                continue;
            // The writers' comment rule: "//" after a blank, never inside a
            // URL-REGEX pattern.
            line = cutRuleComment(line);
            // DOMAIN-KEYWORD is tested on every line; each flag test stops matching once its flag
            // is set.
            if (startsWith(line, "DOMAIN-KEYWORD,")) {
                addKeyword(line, rule);
            } else if (!rule.has_domain && (startsWith(line, "DOMAIN,") || startsWith(line, "DOMAIN-SUFFIX,"))) {
                rule.has_domain = true;
            } else if (!rule.has_ipcidr && (startsWith(line, "IP-CIDR,") || startsWith(line, "IP-CIDR6,"))) {
                rule.has_ipcidr = true;
            }
        }
    }

    void addKeyword(const std::string &line, ClashScriptRule &rule)
    {
        // Outside script mode each keyword line becomes its own rule with the group appended, in
        // the order of the lines.
        if (!script_) {
            std::string withGroup = line;
            appendRuleGroup(withGroup, rule.group, false);
            rules_.push_back(std::move(withGroup));
            return;
        }
        // Example: "DOMAIN-KEYWORD,google" gives the keyword "google"; any options after a second
        // comma are dropped.
        const std::vector<std::string> pieces = split(line, ",");
        // The script is one YAML text: bytes that are not UTF-8 would spoil
        // it.
        if (pieces.size() > 1 && isStrictUtf8(pieces[1]))
            rule.keywords.push_back(pieces[1]);
    }

    Provider newProvider(const RulesetContent &ruleset, const std::string &linkSource, bool split = false)
    {
        Provider provider;
        provider.split = split;
        // Example: "rules/lan.list" gives "lan"; a path ending in "/" gives "" and so the fallback
        // name.
        const std::string baseName = fileBaseName(ruleset.fetch_path);
        provider.rule.name = uniqueName(baseName.empty() ? fallbackProviderName : baseName, split);
        provider.rule.group = ruleset.group;
        provider.link_source = linkSource;
        provider.format = ruleset.format;
        provider.interval = ruleset.refresh_interval;
        return provider;
    }

    // The candidate, or the first candidate + "_2", "_3", ... none of whose
    // entry names another provider may write: two entries of one name would
    // leave one of them.
    std::string uniqueName(const std::string &candidate, bool split) const
    {
        // Example: with a plain provider "lan" kept, a split candidate "lan" collides on "lan", so
        // "lan_2" is tried; it is free when none of "lan_2", "lan_2_domain" and "lan_2_ipcidr" is
        // taken.
        const auto isFree = [&](const std::string &name) {
            const std::vector<std::string> entries = entryNamesOf(name, split);
            return std::none_of(entries.begin(), entries.end(),
                                [&](const std::string &entry) { return names_.count(entry) != 0; });
        };
        if (isFree(candidate))
            return candidate;
        // This ends because names_ is finite and each number gives a new candidate.
        for (size_t number = 2;; ++number) {
            std::string name = candidate + "_" + std::to_string(number);
            if (isFree(name))
                return name;
        }
    }

    // Names go into names_ before the next uniqueName, so the order of add calls decides which set
    // keeps the plain name.
    void keep(Provider provider)
    {
        for (std::string &entry : entryNamesOf(provider.rule.name, provider.split))
            names_.insert(std::move(entry));
        providers_.push_back(std::move(provider));
    }

    void writeEntry(YAML::Node &entries, const Provider &provider, const std::string &entryName,
                    const std::string &behavior, const std::string &linkPath) const
    {
        const std::string &source = provider.link_source;
        const std::string link =
            startsWith(source, "*") ? source.substr(1) : prefix_ + linkPath + base64UrlEncode(source);
        // Creates the entry, or reuses an existing one of that name and keeps its other keys.
        YAML::Node entry = entries[entryName];
        setYamlText(entry["type"], "http");
        setYamlText(entry["behavior"], behavior);
        setYamlText(entry["url"], link);
        // The local path follows the entry name, which is unique among this builder's entries.
        setYamlText(entry["path"], "./providers/rule-provider_" + entryName + ".yaml");
        if (provider.interval != 0)
            setYamlNumber(entry["interval"], provider.interval);
    }

    const std::string &prefix_;
    const bool script_;
    const bool classic_;
    std::vector<Provider> providers_;
    // Every entry name that any kept provider may write.
    std::set<std::string> names_;
    std::vector<std::string> rules_;
    std::vector<ClashGeoipRoute> geoips_;
    std::string matchGroup_;
};

} // namespace

// Example: "x/.hidden" has its dot at the name's start, so the result is "", which newProvider
// turns into the fallback name.
std::string fileBaseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        slash = path.rfind('\\');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    const size_t end = dot != std::string::npos && dot >= start ? dot : path.size();
    return path.substr(start, end - start);
}

bool needsGetrulesetLink(const RulesetContent &ruleset)
{
    if (ruleset.fetch_path.empty() || isClashFormat(ruleset.format))
        return false;
    // A set that is neither a fetchable url nor a regular file gets no provider.
    return isFetchableUrl(ruleset.fetch_path) || isRegularFile(ruleset.fetch_path, true);
}

ClashScriptFacts writeClashProviderEntries(YAML::Node &document, const std::vector<RulesetContent> &rulesets,
                                           const std::string &managedPrefix, bool scriptMode,
                                           bool overwriteOriginalRules, bool classic)
{
    ProviderBuilder builder(managedPrefix, scriptMode, classic);
    std::vector<std::string> &rules = builder.rules();
    // The base's rules come first only outside script mode and when they are kept; the builder
    // appends after them.
    if (!scriptMode && !overwriteOriginalRules) {
        // Read through a const handle: the other one would add the key.
        const YAML::Node &reader = document;
        rules = baseRuleTexts(reader["rules"]);
    }
    for (const RulesetContent &ruleset : rulesets)
        builder.add(ruleset);
    // Written after every add, so every provider name is settled.
    builder.writeEntries(document);
    if (!scriptMode) {
        YAML::Node list(YAML::NodeType::Sequence);
        for (const std::string &rule : rules) {
            // No YAML reader takes bytes that are not UTF-8: such a rule,
            // from a downloaded rule set or the base, would spoil the
            // whole profile.
            if (!isStrictUtf8(rule))
                continue;
            YAML::Node item(YAML::NodeType::Scalar);
            setYamlText(item, rule);
            list.push_back(item);
        }
        // Replaces the document's "rules" with the whole list, base rules included, in order.
        document["rules"] = list;
    }
    // Called last: it moves the providers' rules out of the builder.
    return builder.scriptFacts();
}
