/*
 * Tests the helpers that keep text scalars reading back as strings. plainScalarIsNotText picks out
 * the plain forms that YAML readers take as numbers, booleans, nulls, dates and the like.
 * setYamlText stores a text in a node so that the library's emitter writes it in a form that reads
 * back unchanged. yamlSequenceItemText gives the literal for a rule item in a hand-written list.
 * Each check reads the output back with the independent reader and compares JSON built by jsonList
 * and jsonString from the same strings.
 */
#include "generator/clash/yaml_text.h"

#include "support/yaml_read_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These look-alikes must all be classed as not text, whatever the reader's case or base rules.
const std::vector<std::string> lookAlikes = {
    "123",   "0123",  "1.5",  "-1.5", "1e5",   "1E+5", "0x1F",       "0o17",
    "0b101", "1_000", "1:20", ".inf", "-.Inf", ".NaN", "2024-01-02", "2024-1-2 10:00:00",
    "true",  "True",  "Yes",  "OFF",  "on",    "y",    "N",          "null",
    "~",     "=",     "<<",
};

const std::vector<std::string> plainTexts = {
    "1.2.3.4",     "10.0.0.1", "2001:db8::1", "abc",        "a1",         "1a",        "HK 01",
    "aes-128-gcm", "-x",       "truely",      "yes please", "8.8.8.8:53", "0.0.0.0/0",
};

TEST(YamlText, LookAlikesOfOtherTypesAreRecognised)
{
    // A plain empty scalar reads as null, so the empty text belongs to the same class.
    EXPECT_TRUE(plainScalarIsNotText(""));
    for (const std::string &text : lookAlikes)
        EXPECT_TRUE(plainScalarIsNotText(text)) << text;
    for (const std::string &text : plainTexts)
        EXPECT_FALSE(plainScalarIsNotText(text)) << text;
}

TEST(YamlText, EmittedTextsReadBackAsTheSameStrings)
{
    std::vector<std::string> texts = lookAlikes;
    texts.insert(texts.end(), plainTexts.begin(), plainTexts.end());
    for (const char *other : {"", "Proxy: US", "a #b", "'q", "\"dq", "- item", "tab\there", "line\nbreak", " lead"})
        texts.push_back(other);
    for (YAML::EmitterStyle::value style : {YAML::EmitterStyle::Block, YAML::EmitterStyle::Flow}) {
        YAML::Node list(YAML::NodeType::Sequence);
        YAML::Node map(YAML::NodeType::Map);
        for (size_t i = 0; i < texts.size(); ++i) {
            // Each list[i] extends the sequence by one, so the items keep the order of texts.
            setYamlText(list[i], texts[i]);
            setYamlText(map["k" + std::to_string(i)], texts[i]);
        }
        list.SetStyle(style);
        map.SetStyle(style);
        YAML::Emitter out;
        out << list;
        EXPECT_EQ(yamlReadBackAsJson(out.c_str()), jsonList(texts)) << out.c_str();
        YAML::Emitter mapOut;
        mapOut << map;
        const std::string json = yamlReadBackAsJson(mapOut.c_str());
        // Each "ki":text pair is searched for on its own, so the check does not depend on the
        // order of the map's keys.
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_NE(json.find("\"k" + std::to_string(i) + "\":" + jsonString(texts[i])), std::string::npos)
                << texts[i];
    }
}

TEST(YamlText, DigitOnlyTextCarriesTheCoreStringTag)
{
    YAML::Emitter out;
    YAML::Node map;
    setYamlText(map["password"], "123456");
    setYamlText(map["empty"], "");
    setYamlText(map["other"], "abc123");
    out << map;
    // Only the digit-only value carries the verbatim tag. The empty text is written as "", and the
    // mixed text stays plain.
    EXPECT_EQ(std::string(out.c_str()), "password: !<tag:yaml.org,2002:str> 123456\nempty: \"\"\nother: abc123");
}

// Each rule stays plain when it reads back unchanged. Commas, brackets, braces and quotes inside
// it are harmless. Rules are double-quoted when they contain ": ", " #", a trailing ":", control
// or break characters, blanks at either end, a leading "- " or "#", or a type look-alike.
TEST(YamlSequenceItemText, QuotesOnlyWhatWouldNotReadBack)
{
    const std::pair<std::string, std::string> cases[] = {
        {"DOMAIN,a.test,DIRECT", "DOMAIN,a.test,DIRECT"},
        {"IP-CIDR6,2001:db8::/32,DIRECT,no-resolve", "IP-CIDR6,2001:db8::/32,DIRECT,no-resolve"},
        {"DOMAIN-SUFFIX,a.test,\xf0\x9f\x9a\x80 Proxy", "DOMAIN-SUFFIX,a.test,\xf0\x9f\x9a\x80 Proxy"},
        {"GEOIP,CN,[x]{y}", "GEOIP,CN,[x]{y}"},
        {"MATCH,a\"b\\c", "MATCH,a\"b\\c"},
        {"DOMAIN,a.test,Proxy: US", "\"DOMAIN,a.test,Proxy: US\""},
        {"MATCH,A #1", "\"MATCH,A #1\""},
        {"'quoted,x", "\"'quoted,x\""},
        {"\"dq,x", "\"\\\"dq,x\""},
        {"MATCH,ends:", "\"MATCH,ends:\""},
        {"MATCH,tab\there", "\"MATCH,tab\\there\""},
        {"MATCH,line\nbreak", "\"MATCH,line\\nbreak\""},
        {"MATCH,bell\x07", "\"MATCH,bell\\x07\""},
        {"MATCH,next\xc2\x85line", "\"MATCH,next\\x85line\""},
        {"MATCH,sep\xe2\x80\xa8", "\"MATCH,sep\\L\""},
        {"MATCH,trailing ", "\"MATCH,trailing \""},
        {" MATCH,leading", "\" MATCH,leading\""},
        {"- MATCH", "\"- MATCH\""},
        {"#MATCH", "\"#MATCH\""},
        {"123", "\"123\""},
        {"true", "\"true\""},
        {"", "\"\""},
    };
    // The list is assembled by hand with " - " items and read back whole, so every literal must
    // parse back to its original rule.
    std::string document = "rules:\n";
    std::vector<std::string> rules;
    for (const auto &[rule, item] : cases) {
        EXPECT_EQ(yamlSequenceItemText(rule), item) << rule;
        document += " - " + yamlSequenceItemText(rule) + "\n";
        rules.push_back(rule);
    }
    const std::string expected = "{\"rules\":" + jsonList(rules) + "}";
    // Python writes U+0085 and U+2028 as they are, which the list above does too.
    EXPECT_EQ(yamlReadBackAsJson(document), expected);
}

} // namespace
