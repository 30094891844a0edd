/*
 * Checks the server's pure access decisions. A query and the settings give a request its trusted
 * and public_addresses_only flags, from the token and the listen address. Only some links count as
 * non-local. The mayRead checks compare a source that a request without the flag names against the
 * preference file's own rule sets.
 */
#include "server/source_access.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AccessCase
{
    bool apiMode;
    std::string listen;
    std::string query;
    bool trusted;
    bool publicOnly;
};

TEST(SourceAccess, TrustByTokenAndAddressRuleByListenAddress)
{
    const AccessCase cases[] = {
        {false, "0.0.0.0", "url=x", true, false},
        {true, "127.0.0.1", "url=x", false, false},
        {true, "0.0.0.0", "url=x", false, true},
        {true, "0.0.0.0", "url=x&token=wrong", false, true},
        {true, "0.0.0.0", "token=secret&url=x", true, false},
    };
    for (const AccessCase &c : cases) {
        PreferenceSettings settings;
        settings.api_mode = c.apiMode;
        settings.api_access_token = "secret";
        settings.listen = c.listen;
        const SourceAccess access = sourceAccessOf(c.query, settings);
        EXPECT_EQ(access.trusted, c.trusted) << c.query;
        EXPECT_EQ(access.public_addresses_only, c.publicOnly) << c.query;
    }
}

TEST(SourceAccess, OnlyDownloadableLinksAreNotLocal)
{
    for (const char *link : {"http://a.example/x", "https://a.example/x", "data:text/plain,x"})
        EXPECT_FALSE(namesLocalFile(link)) << link;
    for (const char *path : {"pref.ini", "/etc/passwd", "file:///etc/passwd", "HTTP://a.example/x", ""})
        EXPECT_TRUE(namesLocalFile(path)) << path;

    ServerResponse response;
    EXPECT_EQ(refuseLocalFile(response), "Local files are not served to this request.");
    EXPECT_EQ(response.status, 403);
}

TEST(SourceAccess, UntrustedRuleSetsReadOnlyLinksInlineRulesAndTheConfiguredFiles)
{
    PreferenceSettings settings;
    settings.rulesets = {RulesetConfig{"A", "clash-domain:rules/own.yaml", 86400},
                         RulesetConfig{"B", "[]DOMAIN,inline.test", 86400}};
    struct Case
    {
        std::string url;
        bool untrusted;
    };
    // Without the flag, a source may be a link, an inline [] rule, or the configured file path
    // once its type prefix is set aside. So surge:rules/own.yaml matches, but ./ and .. spellings
    // do not, and DOMAIN,inline.test names an unconfigured file.
    const Case cases[] = {
        {"https://a.example/x.list", true},
        {"[]GEOIP,CN", true},
        {"rules/own.yaml", true},
        {"surge:rules/own.yaml", true},
        {"./rules/own.yaml", false},
        {"pref.ini", false},
        {"surge:pref.ini", false},
        {"clash-domain:rules/own.yaml/../../pref.ini", false},
        // The configured inline rule names no file.
        {"[]DOMAIN,inline.test", true},
        {"DOMAIN,inline.test", false},
    };
    for (const Case &c : cases) {
        const RulesetConfig config{"G", c.url, 86400};
        EXPECT_EQ(mayReadRuleset(config, false, settings), c.untrusted) << c.url;
        EXPECT_TRUE(mayReadRuleset(config, true, settings)) << c.url;
    }
    // mayReadLocation compares a bare path, so a path that still carries its type prefix does not
    // match.
    EXPECT_TRUE(mayReadLocation("rules/own.yaml", false, settings));
    EXPECT_FALSE(mayReadLocation("clash-domain:rules/own.yaml", false, settings));
}

} // namespace
