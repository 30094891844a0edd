/*
 * Builds a Clash profile from a base YAML text. The base is loaded, ClashLists places the proxies
 * and groups, and the rules are added one of two ways before ClashLists emits the document. With a
 * managed prefix or script mode, the handed-in writer adds providers or the script into the tree;
 * otherwise a rules text is built and appended after the emitted document.
 */
#include "generator/clash/clash_writer.h"

#include "common/log.h"
#include "generator/clash/clash_lists.h"
#include "generator/rules/clash_rules.h"

void fillClashYaml(std::vector<Proxy> &nodes, YAML::Node &document, const std::vector<ProxyGroupSpec> &groups,
                   bool clashR, const WriterOptions &options)
{
    // Here the lists always go into the tree, as place is passed true.
    ClashLists lists(nodes, groups, clashR, options);
    lists.place(document, true);
}

std::string buildClashConfig(std::vector<Proxy> &nodes, const std::string &base,
                             const std::vector<RulesetContent> &rulesets, const std::vector<ProxyGroupSpec> &groups,
                             bool clashR, const WriterOptions &options,
                             const ClashRuleProviderWriter &writeRuleProviders, ClashListWriting listWriting)
{
    YAML::Node document;
    try {
        document = YAML::Load(base);
    } catch (const YAML::Exception &error) {
        logMessage(0, std::string("Clash base loader failed with error: ") + error.what(), LOG_LEVEL_ERROR);
        return "";
    }
    ClashLists lists(nodes, groups, clashR, options);
    lists.place(document, listWriting == ClashListWriting::Tree);
    // Only the lists are emitted; any rules the base holds stay as they are.
    if (options.nodes_only || !options.enable_rule_generator)
        return lists.emit(document);

    const bool newNames = options.clash_use_new_field_name;
    if (!options.managed_config_prefix.empty() || options.script_mode) {
        // Read through a const handle so a missing "mode" is not added; only an existing one is
        // rewritten.
        const YAML::Node &reader = document;
        if (reader["mode"]) {
            if (options.script_mode)
                document["mode"] = newNames ? "script" : "Script";
            else
                document["mode"] = newNames ? "rule" : "Rule";
        }
        writeRuleProviders(document, rulesets, options.managed_config_prefix, options.script_mode,
                           options.overwrite_original_rules, options.classic_rules);
        return lists.emit(document);
    }
    const std::string rules =
        buildClashRulesText(document, rulesets, options.overwrite_original_rules, newNames, options.max_allowed_rules);
    // A base written as one flow map (a JSON base) would end in "}" and
    // leave the appended block outside the document.
    document.SetStyle(YAML::EmitterStyle::Block);
    return lists.emit(document, rules);
}
