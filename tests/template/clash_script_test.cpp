/*
 * Emits profiles with writeClashRuleProviders and reads them back with Python, through
 * python3-yaml or Python's ast module, rather than the service's own reader. linked builds a
 * loaded ruleset with a configured URL, and readBack flattens the emitted document into one
 * comparable string. The hostile-text test compares the syntax tree of a script rendered with
 * marker words against one rendered with each hostile text.
 */
#include "template/clash_script.h"

#include "generator/clash/yaml_emit.h"
#include "support/capture_stderr.h"
#include "support/loaded_ruleset.h"
#include "support/log_texts.h"
#include "support/python_run.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const std::string prefix = "http://svc.test:25500";

RulesetContent linked(const std::string &group, const std::string &url, const std::string &text,
                      RulesetFormat format = RulesetFormat::Surge)
{
    const bool prefixed = format != RulesetFormat::Surge;
    RulesetContent ruleset = loadedRuleset(group, text, format, prefixed ? url.substr(url.find(':') + 1) : url);
    ruleset.configured_url = url;
    ruleset.refresh_interval = 86400;
    return ruleset;
}

// "script.code", the provider names and the rules of the emitted profile,
// as python3-yaml reads them.
std::string readBack(const YAML::Node &document)
{
    return pythonOutput("import sys, yaml\n"
                        "doc = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                        "print(doc['mode'] + '|' + ','.join(doc.get('rule-providers', {})) + '|' +\n"
                        "      ','.join(doc.get('rules') or []) + '|' + ','.join(k for k in doc['script'] if k != "
                        "'code'))\n"
                        "print(doc['script'].get('code', '<none>'), end='')\n",
                        emitYaml(document));
}

TEST(ClashScript, ScriptModeProfileCarriesProvidersAndTheScript)
{
    const std::vector<RulesetContent> rulesets = {
        linked("Media", "https://r.test/media.list",
               "DOMAIN-SUFFIX,media.test\nDOMAIN-KEYWORD,video\nDOMAIN-KEYWORD,tube\nIP-CIDR,10.1.0.0/16\n"),
        linked("Reject", "clash-domain:https://r.test/ads.yaml", "", RulesetFormat::ClashDomain),
        linked("Apps", "https://r.test/apps.list", "USER-AGENT,App*\n"),
        inlineRule("Direct", "GEOIP,CN"),
        inlineRule("Proxy", "FINAL"),
    };
    YAML::Node document = YAML::Load("mode: script\nscript:\n  shortcuts: {}\nrules:\n  - DOMAIN,own.test,DIRECT\n");
    // Media becomes a domain and an IP-CIDR provider, with its keywords inlined into the script;
    // GEOIP and FINAL add no provider, appearing as the geoips map and the final return, and rules
    // keep only the document's own rule.
    ASSERT_EQ(writeClashRuleProviders(document, rulesets, prefix, true, true, false), 0);

    // Every statement line of the templates leaves its line break.
    const std::string expected = R"(script|media_domain,media_ipcidr,ads,apps|DOMAIN,own.test,DIRECT|shortcuts
def main(ctx, md):
  host = md["host"]

  if ctx.rule_providers["media_domain"].match(md):
    ctx.log('[Script] matched Media DOMAIN rule')
    return "Media"
  keywords = ["video","tube"]
  for keyword in keywords:
    if keyword in host:
      ctx.log('[Script] matched Media DOMAIN-KEYWORD rule')
      return "Media"
  if ctx.rule_providers["media_ipcidr"].match(md):
    ctx.log('[Script] matched Media IP rule')
    return "Media"

  if ctx.rule_providers["ads"].match(md):
    ctx.log('[Script] matched Reject rule')
    return "Reject"

  if ctx.rule_providers["apps"].match(md):
    ctx.log('[Script] matched Apps rule')
    return "Apps"


  geoips = { "CN": "Direct" }
  ip = md["dst_ip"]
  if ip == "":
    ip = ctx.resolve_ip(host)
    if ip == "":
      ctx.log('[Script] dns lookup error use Proxy')
      return "Proxy"
  for key in geoips:
    if ctx.geoip(ip) == key:
      return geoips[key]
  return "Proxy")";
    EXPECT_EQ(readBack(document), expected);
}

TEST(ClashScript, StarlarkStringTextEscapesWhatCouldEndALiteral)
{
    // Input and expected pairs: quotes and backslash get a backslash, the three whitespace
    // controls get letters, and other control bytes become \xHH; the explicit length keeps the
    // leading NUL byte.
    const std::pair<std::string, std::string> cases[] = {
        {"Proxy", "Proxy"},
        {"\xF0\x9F\x9A\x80 \xE4\xBB\xA3\xE7\x90\x86", "\xF0\x9F\x9A\x80 \xE4\xBB\xA3\xE7\x90\x86"},
        {"", ""},
        {"a\"b'c\\", "a\\\"b\\'c\\\\"},
        {"x\n\r\ty", "x\\n\\r\\ty"},
        {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
    };
    for (const auto &[text, escaped] : cases)
        EXPECT_EQ(starlarkStringText(text), escaped) << text;
}

// Each hostile text, rendered as group, match group, provider name, keyword
// and GeoIP code, comes back from python3's parser of the script as exactly
// the literals the plain render has, with the same syntax tree and lines.
TEST(ClashScript, HostileTextsStayInsideTheirLiterals)
{
    // render puts the same text into every slot the template quotes: rule name, group, keyword,
    // GeoIP code and match group.
    const auto render = [](const std::string &name, const std::string &group, const std::string &keyword,
                           const std::string &code) {
        ClashScriptFacts facts;
        facts.rules.push_back({name, group, {}, false, false, false});
        facts.rules.push_back({name, group, {keyword, "plain"}, true, true, false});
        facts.geoips.push_back({code, group});
        facts.match_group = group;
        return renderClashScript(facts);
    };
    // Distinct markers let each literal of the plain render predict, by replacement, what the
    // hostile render's literal must read.
    const std::string plain = render("zznamezz", "zzgroupzz", "zzkeyzz", "zzcodezz");
    // Cases close a literal and add a statement, mix quote kinds, end in a backslash, carry
    // control bytes, hold template syntax, and hold non-ASCII bytes.
    const std::string hostile[] = {
        "x\"\n  return \"DIRECT",
        "it's",
        "'); ctx.log('x",
        "\"\"\"",
        "ends in a backslash\\",
        "\\\"",
        "tab\there\r\ncr",
        std::string("\0\x01\x1b\x1f\x7f", 5),
        "{{ match_group }}{% endif %}",
        "\xF0\x9F\x9A\x80 Proxy",
    };
    // shape blanks each string constant after collecting it, so the trees match only when literal
    // contents alone differ; the newline count catches a spilled line break.
    const std::string check = "import ast, json, sys\n"
                              "case = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                              "def shape(code):\n"
                              "    tree = ast.parse(code)\n"
                              "    texts = []\n"
                              "    for node in ast.walk(tree):\n"
                              "        if isinstance(node, ast.Constant) and isinstance(node.value, str):\n"
                              "            texts.append(node.value)\n"
                              "            node.value = ''\n"
                              "    return ast.dump(tree), texts, code.count('\\n')\n"
                              "plainTree, plainTexts, plainLines = shape(case['plain'])\n"
                              "tree, texts, lines = shape(case['hostile'])\n"
                              "expected = []\n"
                              "for text in plainTexts:\n"
                              "    for token in case['tokens']:\n"
                              "        text = text.replace(token, case['text'])\n"
                              "    expected.append(text)\n"
                              "print(tree == plainTree, lines == plainLines, texts == expected, ascii(texts))\n";
    for (const std::string &text : hostile) {
        // The case travels as JSON, so every byte, NUL included, arrives intact.
        const nlohmann::json input = {{"plain", plain},
                                      {"hostile", render(text, text, text, text)},
                                      {"tokens", {"zznamezz", "zzgroupzz", "zzkeyzz", "zzcodezz"}},
                                      {"text", text}};
        const std::string result = pythonOutput(check, input.dump());
        // Only the three booleans and the opening bracket are compared; the printed literals serve
        // the failure message.
        EXPECT_EQ(result.substr(0, 16), "True True True [") << text << "\n" << result;
    }
}

TEST(ClashScript, WithoutProvidersTheScriptStillEndsInTheMatchGroup)
{
    YAML::Node document = YAML::Load("mode: script\n");
    ASSERT_EQ(writeClashRuleProviders(document, {inlineRule("Proxy", "MATCH")}, "", true, true, false), 0);
    // The blank lines stand where the rule and GeoIP sections would go.
    EXPECT_EQ(readBack(document), "script|||\ndef main(ctx, md):\n  host = md[\"host\"]\n\n\n\n  return \"Proxy\"");
}

TEST(ClashScript, ScriptThatCannotBeStoredIsLoggedAndProvidersStay)
{
    CaptureStderr capture;
    // script holds a plain string here, so storing the code fails: -1, one logged error, and the
    // old string left as it was.
    YAML::Node document = YAML::Load("script: plain\n");
    EXPECT_EQ(writeClashRuleProviders(
                  document, {linked("P", "clash-classic:https://r.test/a.yaml", "", RulesetFormat::ClashClassic)},
                  prefix, true, true, false),
              -1);
    const std::vector<std::string> log = logTexts(capture.text());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("[ERRO] Error when rendering: ", 0), 0u) << log[0];
    // A const reference keeps operator[] from adding the keys it looks up.
    const YAML::Node &reader = document;
    EXPECT_TRUE(reader["rule-providers"]["a"]);
    EXPECT_EQ(reader["script"].as<std::string>(), "plain");
}

TEST(ClashScript, WithoutScriptModeOnlyProvidersAndRules)
{
    YAML::Node document = YAML::Load("mode: rule\n");
    // With script mode off, no script key is written and FINAL is written as MATCH,Proxy.
    ASSERT_EQ(writeClashRuleProviders(document, {inlineRule("Proxy", "FINAL")}, prefix, false, true, false), 0);
    const YAML::Node &reader = document;
    EXPECT_FALSE(reader["script"]);
    EXPECT_EQ(reader["rules"][0].as<std::string>(), "MATCH,Proxy");
}

} // namespace
