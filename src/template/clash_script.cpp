/*
 * Builds the Clash rule script from the providers' facts. scriptData turns the facts into a JSON
 * data tree that holds only strings: flags become "true" or "false", and every text is escaped by
 * starlarkStringText. A ScriptEngine, shared by the whole process and built on first use, renders
 * the fixed script template, which includes group_template once per rule and keyword_template for
 * a rule with keywords. writeClashRuleProviders first writes the provider entries. In script mode
 * it then stores the rendered code under script.code and turns a rendering exception into a logged
 * error and -1.
 */
#include "template/clash_script.h"

#include "common/log.h"
#include "common/string_utils.h"
#include "generator/clash/yaml_text.h"
#include "template/dotted_key.h"
#include "template/template_engine.h"

#include <memory>

namespace {

using nlohmann::json;

// The line texts are joined with "\n" between them, so the template has no trailing line break.
std::string joinLines(std::initializer_list<std::string> lines)
{
    return join(std::vector<std::string>(lines), "\n");
}

// The engine with the two included templates registered and the script
// parsed, built once: default settings, no callbacks.
struct ScriptEngine
{
    TemplateEnvironment environment;
    std::shared_ptr<const Template> script;

    // The two included templates must be registered before the script is parsed, because the
    // engine resolves includes while parsing.
    ScriptEngine()
    {
        environment.addTemplate("keyword_template", clashKeywordTemplate);
        environment.addTemplate("group_template", clashGroupTemplate);
        script = environment.parse(clashScriptTemplate);
    }
};

// Flags are stored as strings because the templates compare them with string literals
// (rule.has_domain == "false"). A JSON boolean would never equal those strings.
const char *flagText(bool value)
{
    return value ? "true" : "false";
}

// Texts each in double quotes, escaped, joined by "," (the keyword list).
std::string quotedList(const std::vector<std::string> &texts)
{
    // Example: the texts a"b and c give "a\"b","c". An empty list gives the empty string, and the
    // group template reads that as no keywords.
    std::vector<std::string> quoted;
    for (const std::string &text : texts)
        quoted.push_back('"' + starlarkStringText(text) + '"');
    return join(quoted, ",");
}

// The entries of the GeoIP table: "code": "group", joined by ",".
std::string geoipEntries(const std::vector<ClashGeoipRoute> &routes)
{
    // Example: a route with code cn and group g gives the entry "cn": "g". The script writes the
    // entries between braces as a dictionary literal.
    std::vector<std::string> entries;
    for (const ClashGeoipRoute &route : routes)
        entries.push_back('"' + starlarkStringText(route.code) + "\": \"" + starlarkStringText(route.group) + '"');
    return join(entries, ",");
}

json scriptData(const ClashScriptFacts &facts)
{
    json data = json::object();
    // Always a list, also without providers: the script then still tests
    // the GeoIP table and ends in the match group.
    data["rules"] = json::array();
    // "rules" is already an array and i equals its current size, so each "rules.i." key appends
    // one element. The element's first piece after the index turns that new null into an object.
    for (size_t i = 0; i < facts.rules.size(); ++i) {
        const ClashScriptRule &rule = facts.rules[i];
        const std::string prefix = "rules." + std::to_string(i) + ".";
        setByDottedKey(data, prefix + "has_domain", flagText(rule.has_domain));
        setByDottedKey(data, prefix + "has_ipcidr", flagText(rule.has_ipcidr));
        setByDottedKey(data, prefix + "name", starlarkStringText(rule.name));
        setByDottedKey(data, prefix + "group", starlarkStringText(rule.group));
        // The group template renders a rule only when set equals "true". It is set for each rule
        // written here.
        setByDottedKey(data, prefix + "set", "true");
        setByDottedKey(data, prefix + "keyword", quotedList(rule.keywords));
        setByDottedKey(data, prefix + "original", flagText(rule.original));
    }
    // geoips is left out when there are no routes, so exists("geoips") in the script skips the
    // whole DNS and GeoIP block, and the script falls through to the match group.
    if (!facts.geoips.empty())
        setByDottedKey(data, "geoips", geoipEntries(facts.geoips));
    // The match group appears both in double-quoted literals and inside the single-quoted ctx.log
    // text. starlarkStringText escapes both kinds of quote, so the escaping holds in both places.
    setByDottedKey(data, "match_group", starlarkStringText(facts.match_group));
    return data;
}

} // namespace

// The engine runs with default settings and no block trimming, so each statement tag's line leaves
// its line break in the output as a blank line. When dst_ip is empty the script resolves host
// itself, and if that fails it logs and returns the match group.
const std::string clashScriptTemplate = joinLines({
    "def main(ctx, md):",
    "  host = md[\"host\"]",
    "{% for rule in rules %}",
    "{% if rule.set == \"true\" %}{% include \"group_template\" %}{% endif %}",
    "{% endfor %}",
    "",
    "{% if exists(\"geoips\") %}  geoips = { {{ geoips }} }",
    "  ip = md[\"dst_ip\"]",
    "  if ip == \"\":",
    "    ip = ctx.resolve_ip(host)",
    "    if ip == \"\":",
    "      ctx.log('[Script] dns lookup error use {{ match_group }}')",
    "      return \"{{ match_group }}\"",
    "  for key in geoips:",
    "    if ctx.geoip(ip) == key:",
    "      return geoips[key]{% endif %}",
    "  return \"{{ match_group }}\"",
});

// A rule with neither domain nor IP entries, or one marked original, is tested as a single
// provider named rule.name. Otherwise the tests run in order: "<name>_domain", the keywords, then
// "<name>_ipcidr". "not rule.keyword == """ parses as not (a == b).
const std::string clashGroupTemplate = joinLines({
    "{% if (rule.has_domain == \"false\" and rule.has_ipcidr == \"false\") or rule.original == \"true\" %}  if "
    "ctx.rule_providers[\"{{ rule.name }}\"].match(md):",
    "    ctx.log('[Script] matched {{ rule.group }} rule')",
    "    return \"{{ rule.group }}\"{% else %}{% if rule.has_domain == \"true\" %}  if "
    "ctx.rule_providers[\"{{ rule.name }}_domain\"].match(md):",
    "    ctx.log('[Script] matched {{ rule.group }} DOMAIN rule')",
    "    return \"{{ rule.group }}\"{% endif %}",
    "{% if not rule.keyword == \"\" %}{% include \"keyword_template\" %}{% endif %}",
    "{% if rule.has_ipcidr == \"true\" %}  if ctx.rule_providers[\"{{ rule.name }}_ipcidr\"].match(md):",
    "    ctx.log('[Script] matched {{ rule.group }} IP rule')",
    "    return \"{{ rule.group }}\"{% endif %}{% endif %}",
});

// The keywords are tested as substrings of the request's host, in list order.
const std::string clashKeywordTemplate = joinLines({
    "  keywords = [{{ rule.keyword }}]",
    "  for keyword in keywords:",
    "    if keyword in host:",
    "      ctx.log('[Script] matched {{ rule.group }} DOMAIN-KEYWORD rule')",
    "      return \"{{ rule.group }}\"",
});

// switch tests the char, but the range test uses the unsigned byte because char may be signed.
// Bytes of 0x80 and above pass unchanged, so UTF-8 text survives.
std::string starlarkStringText(const std::string &text)
{
    static const char hexDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                // Example: byte 0x1B gives "\x1b". The high nibble 1 and the low nibble 0x0B each
                // index hexDigits.
                out += hexDigits[byte >> 4];
                out += hexDigits[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string renderClashScript(const ClashScriptFacts &facts)
{
    // A function-local static is initialised once, even when calls race. If the constructor
    // throws, the next call tries to initialise it again.
    static const ScriptEngine engine;
    json data = scriptData(facts);
    std::string code;
    // render appends to code, which starts empty, so on success code holds only the script.
    engine.environment.render(*engine.script, data, code);
    return code;
}

int writeClashRuleProviders(YAML::Node &document, const std::vector<RulesetContent> &rulesets,
                            std::string managed_prefix, bool script_mode, bool overwrite_original_rules, bool classic)
{
    // The providers are written before the mode check, so they stay in the document even when
    // rendering later fails.
    const ClashScriptFacts facts =
        writeClashProviderEntries(document, rulesets, managed_prefix, script_mode, overwrite_original_rules, classic);
    if (!script_mode)
        return 0;
    try {
        const std::string code = renderClashScript(facts);
        setYamlText(document["script"]["code"], code);
    } catch (const std::exception &error) {
        // The exception's own text follows the fixed prefix, so a TemplateError's message reaches
        // the log.
        logMessage(0, std::string("Error when rendering: ") + error.what(), LOG_LEVEL_ERROR);
        return -1;
    }
    return 0;
}
