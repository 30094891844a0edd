/*
 * Loads one external configuration for a request: fetches the text, renders it as a template, then
 * tries YAML, then TOML, and finally INI. Each reader stores only what the configuration names
 * into the caller's record. List entries are turned into the plain text line forms, their imports
 * are expanded, and the shared line parsers convert them, so both readers produce the same
 * records. The rule set limit is checked on the expanded lines before they are parsed, and a
 * failed check returns -1.
 */
#include "config/external_config.h"

#include "common/ini_document.h"
#include "common/log.h"
#include "common/url.h"
#include "config/config_lines.h"
#include "config/external_toml.h"
#include "config/template_settings.h"
#include "config/toml_values.h"
#include "config/yaml_lines.h"
#include "net/file_fetch.h"
#include "template/template_renderer.h"

namespace {

// The INI reader appends a space to this message, and the YAML reader logs it as it stands.
const std::string rulesetLimitMessage = "Ruleset count in external config has exceeded limit.";

// The eight base configurations, by key, in reading order.
std::vector<std::pair<const char *, std::string ExternalConfig::*>> baseFields()
{
    // Pointers to members let both readers walk the same keys and assign through record.*field.
    return {{"clash_rule_base", &ExternalConfig::clash_rule_base},
            {"surge_rule_base", &ExternalConfig::surge_rule_base},
            {"surfboard_rule_base", &ExternalConfig::surfboard_rule_base},
            {"mellow_rule_base", &ExternalConfig::mellow_rule_base},
            {"quan_rule_base", &ExternalConfig::quan_rule_base},
            {"quanx_rule_base", &ExternalConfig::quanx_rule_base},
            {"loon_rule_base", &ExternalConfig::loon_rule_base},
            {"sssub_rule_base", &ExternalConfig::sssub_rule_base}};
}

// Settings are copied so that only this render's address rule changes; without request variables
// an empty set is used, and a failed render returns the text unrendered.
std::string renderedText(const std::string &text, ExternalConfig &record, const PreferenceSettings &settings,
                         ImportAccess access)
{
    TemplateSettings templateSettings = templateSettingsOf(settings);
    templateSettings.public_addresses_only = access.public_addresses_only;
    const template_args noVariables;
    std::string output;
    if (render_template(text, record.tpl_args ? *record.tpl_args : noVariables, output, settings.template_path,
                        templateSettings) != 0)
        return text;
    return output;
}

// The values of every item of "custom" whose name begins with prefix, with
// their imports expanded.
std::vector<std::string> iniLines(IniDocument &document, const std::string &prefix, const PreferenceSettings &settings,
                                  ImportAccess access)
{
    std::vector<std::string> lines;
    document.getAllWithPrefix("custom", prefix, lines);
    // Import lines are expanded in place before parsing, under the request's access rule.
    expandImportLines(lines, access, settings);
    return lines;
}

int readExternalIni(const std::string &text, ExternalConfig &record, const PreferenceSettings &settings,
                    ImportAccess access)
{
    IniDocument document;
    // Items that appear before any section header are read as part of "custom", so a file without
    // headers still loads.
    document.tolerateIsolatedItems = true;
    document.isolatedSectionName = "custom";
    // A parse failure logs and returns -1 before any field of the record is touched.
    if (document.parse(text) != 0) {
        logMessage(0, "Load external configuration failed. Reason: " + document.lastErrorText(), LOG_LEVEL_ERROR);
        return -1;
    }
    if (document.hasItemWithPrefix("custom", "custom_proxy_group"))
        record.custom_proxy_group = parseGroupLines(iniLines(document, "custom_proxy_group", settings, access));
    // "ruleset" items take precedence; "surge_ruleset" is read only when no item starts with
    // "ruleset".
    const std::string rulesetPrefix = document.hasItemWithPrefix("custom", "ruleset") ? "ruleset" : "surge_ruleset";
    if (document.hasItemWithPrefix("custom", rulesetPrefix)) {
        const std::vector<std::string> lines = iniLines(document, rulesetPrefix, settings, access);
        // The limit applies to the count after expansion; on -1 the groups stored above remain
        // set, while the rule sets are left untouched.
        if (externalRulesetsExceedLimit(lines.size(), settings, rulesetLimitMessage + " "))
            return -1;
        record.rulesets = parseRulesetLines(lines);
    }
    // An empty item empties its field, unlike the YAML form.
    for (const auto &[key, field] : baseFields())
        document.tryGet("custom", key, record.*field);
    document.tryGetBool("custom", "overwrite_original_rules", record.overwrite_original_rules);
    document.tryGetBool("custom", "enable_rule_generator", record.enable_rule_generator);
    if (document.hasItemWithPrefix("custom", "rename"))
        record.rename_node = parseRegexRuleLines(iniLines(document, "rename", settings, access), "@");
    // Both emoji switches are assigned unconditionally, unlike the list fields, which change only
    // when their items exist.
    record.add_emoji = triStateFromText(document.get("custom", "add_emoji"));
    record.remove_old_emoji = triStateFromText(document.get("custom", "remove_old_emoji"));
    if (document.hasItemWithPrefix("custom", "emoji"))
        record.emoji_rules = parseRegexRuleLines(iniLines(document, "emoji", settings, access), ",");
    document.getAllWithPrefix("custom", "include_remarks", record.include_remarks);
    document.getAllWithPrefix("custom", "exclude_remarks", record.exclude_remarks);
    // Variables from the "template" section are added only when the request's variables are
    // attached, and they overwrite entries with the same names.
    IniItems variables;
    document.getSectionItems("template", variables);
    if (record.tpl_args) {
        for (const auto &[name, value] : variables)
            record.tpl_args->local_map[name] = value;
    }
    return 0;
}

// The list is taken by value, so the caller's copy is never expanded.
std::vector<std::string> expanded(std::vector<std::string> lines, const PreferenceSettings &settings,
                                  ImportAccess access)
{
    expandImportLines(lines, access, settings);
    return lines;
}

// A list of texts, replacing the field when given; anything but a sequence
// of scalars raises.
void readYamlTexts(const YAML::Node &node, std::vector<std::string> &field)
{
    if (!isYamlGiven(node))
        return;
    // A given value that is not a sequence throws BadConversion, leaving the field unchanged.
    if (!isYamlSequence(node))
        throw YAML::BadConversion(node.Mark());
    field = yamlTexts(node);
}

void readYamlTemplateArgs(const YAML::Node &entries, template_args &args)
{
    for (const YAML::Node &entry : entries) {
        // An entry without both members names no variable.
        if (!isYamlGiven(entry["key"]) || !isYamlGiven(entry["value"]))
            continue;
        args.local_map[yamlText(entry, "key")] = yamlText(entry, "value");
    }
}

} // namespace

bool externalRulesetsExceedLimit(size_t count, const PreferenceSettings &settings, const std::string &message)
{
    // A limit of 0 means no limit, and a count equal to the limit is allowed: with a limit of 10,
    // 10 passes and 11 logs a warning and returns true.
    if (settings.max_allowed_rulesets == 0 || count <= settings.max_allowed_rulesets)
        return false;
    logMessage(0, message, LOG_LEVEL_WARNING);
    return true;
}

int parseExternalYAML(const YAML::Node &root, ExternalConfig &record, const PreferenceSettings &settings,
                      ImportAccess access)
{
    const YAML::Node custom = root["custom"];
    for (const auto &[key, field] : baseFields()) {
        if (isYamlGiven(custom[key]))
            record.*field = custom[key].as<std::string>();
    }
    if (isYamlGiven(custom["enable_rule_generator"]))
        record.enable_rule_generator = custom["enable_rule_generator"].as<bool>();
    if (isYamlGiven(custom["overwrite_original_rules"]))
        record.overwrite_original_rules = custom["overwrite_original_rules"].as<bool>();

    const YAML::Node groups = yamlMemberOf(custom, "proxy_groups", "custom_proxy_group");
    if (yamlEntryCount(groups) > 0) {
        std::vector<std::string> lines;
        // Group maps are flattened into the backquote line form, so they pass through the same
        // import expansion and parser as INI lines.
        flattenYAMLGroups(groups, lines);
        record.custom_proxy_group = parseGroupLines(expanded(lines, settings, access));
    }
    const YAML::Node rulesets = yamlMemberOf(custom, "rulesets", "surge_ruleset");
    if (yamlEntryCount(rulesets) > 0) {
        std::vector<std::string> lines;
        flattenYAMLRulesets(rulesets, lines);
        lines = expanded(lines, settings, access);
        // As in the INI form, the count is checked after expansion and before parsing.
        if (externalRulesetsExceedLimit(lines.size(), settings, rulesetLimitMessage))
            return -1;
        record.rulesets = parseRulesetLines(lines);
    }
    if (yamlEntryCount(custom["rename_node"]) > 0) {
        std::vector<std::string> lines;
        flattenYAMLMatchRules(custom["rename_node"], "@", lines);
        record.rename_node = parseRegexRuleLines(expanded(lines, settings, access), "@");
    }
    record.add_emoji = triStateFromText(yamlText(custom, "add_emoji"));
    record.remove_old_emoji = triStateFromText(yamlText(custom, "remove_old_emoji"));
    const YAML::Node emoji = yamlMemberOf(custom, "emojis", "emoji");
    if (yamlEntryCount(emoji) > 0) {
        std::vector<std::string> lines;
        flattenYAMLEmojiRules(emoji, lines);
        record.emoji_rules = parseRegexRuleLines(expanded(lines, settings, access), ",");
    }
    readYamlTexts(custom["include_remarks"], record.include_remarks);
    readYamlTexts(custom["exclude_remarks"], record.exclude_remarks);
    // template_args is read only when it is a sequence and request variables are attached.
    if (isYamlSequence(root["template_args"]) && record.tpl_args)
        readYamlTemplateArgs(root["template_args"], *record.tpl_args);
    return 0;
}

int fetchExternalConfig(const std::string &path, ExternalConfig &record, const PreferenceSettings &settings,
                        ImportAccess access)
{
    // The proxy setting is first resolved, so "SYSTEM" uses the environment's proxy and "NONE"
    // uses none.
    const std::string text = fetchFileSync(path, resolveProxySetting(settings.proxy_config), settings.cache_config,
                                           access.public_addresses_only);
    // Rendering happens before the format is detected, so a template may produce any of the three
    // forms.
    const std::string document = renderedText(text, record, settings, access);
    // A YAML or TOML error leaves the text to the INI reader, over whatever
    // the abandoned reader stored.
    try {
        const YAML::Node root = YAML::Load(document);
        // YAML is chosen only when the root has entries and a "custom" member; any other YAML
        // document falls through to the TOML check.
        if (root.size() > 0 && root["custom"].IsDefined())
            return parseExternalYAML(root, record, settings, access);
        const toml::value parsed = parseTOMLText(document, path);
        if (isVersionedTOML(parsed))
            return loadExternalTOML(parsed, record, settings, access);
    } catch (const YAML::Exception &) {
    } catch (const toml::exception &) {
    }
    // Any other text, along with every text that raised a YAML or TOML exception above, is read as
    // INI.
    return readExternalIni(document, record, settings, access);
}
