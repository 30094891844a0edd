/*
 * Checks how the server reads a /sub query before conversion. settleTarget picks the target from
 * the target argument, or from the User-Agent for auto, and readSubArguments decodes each argument
 * its own way. Authorization and trust follow API mode and the configured token.
 * readRequestArguments decides whether the request has a source. buildRequestVariables keeps the
 * raw query pieces, and shouldReloadPreferences decides when a request reloads the file.
 */
#include "server/sub_arguments.h"

#include "common/base64.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct TargetCase
{
    std::string query;
    std::string agent;
    bool accepted;
    std::string target;
    int32_t surgeVersion;
    TriState newName;
};

TEST(SubTarget, TargetIsSettledByArgumentOrAgent)
{
    // With target=auto the agent decides: Surge/1419 gives version 4 and new_name False, despite
    // ver=2 and new_name=true. surge_version defaults to 3, and a ver that is not a number, such
    // as x4, gives 0. Names are exact, so Clash is refused, and a refused request keeps the target
    // text.
    const TargetCase cases[] = {
        {"target=clash", "", true, "clash", 3, TriState::Undef},
        {"target=clash&new_name=true", "", true, "clash", 3, TriState::True},
        {"target=surge&ver=4", "", true, "surge", 4, TriState::Undef},
        {"target=surge&ver=x4", "", true, "surge", 0, TriState::Undef},
        {"target=auto&ver=2&new_name=true", "Surge/1419", true, "surge", 4, TriState::False},
        {"target=auto&new_name=true", "Kitsunebi/1", true, "v2ray", 3, TriState::Undef},
        {"target=auto", "curl/8.0", false, "auto", 3, TriState::Undef},
        {"target=Clash", "", false, "Clash", 3, TriState::Undef},
        {"url=x", "", false, "", 3, TriState::Undef},
        {"target=sssub", "", true, "sssub", 3, TriState::Undef},
    };
    for (const TargetCase &c : cases) {
        SubRequest request;
        std::string error;
        EXPECT_EQ(settleTarget(c.query, c.agent, request, error), c.accepted) << c.query;
        EXPECT_EQ(error, c.accepted ? "" : "Invalid target!") << c.query;
        EXPECT_EQ(request.target, c.target) << c.query;
        EXPECT_EQ(request.surge_version, c.surgeVersion) << c.query;
        EXPECT_EQ(request.args.new_name, c.newName) << c.query;
    }
}

TEST(SubTarget, EveryTargetHasItsClass)
{
    // Only exact lowercase names are classified; anything else, auto included, is Unknown.
    for (const char *name : {"clash", "clashr", "surge", "surfboard", "mellow", "quan", "quanx", "loon"})
        EXPECT_EQ(classifyTarget(name), TargetClass::RuleBased) << name;
    for (const char *name : {"ss", "ssr", "v2ray", "trojan", "mixed", "ssd", "sssub"})
        EXPECT_EQ(classifyTarget(name), TargetClass::NodeList) << name;
    for (const char *name : {"", "auto", "Clash", "clash ", "sub"})
        EXPECT_EQ(classifyTarget(name), TargetClass::Unknown) << name;
}

TEST(SubArgumentsReading, EachArgumentIsDecodedAsTheEndpointWants)
{
    SubArguments args;
    // url, group and rename are URL-decoded (%7C gives '|', %40 gives '@'), while upload_path and
    // token stay raw. groups and ruleset are base64url, and profile_data is standard base64.
    // Tri-state values 1 and 7 read as True and false as False, and other words such as no stay
    // Undef.
    const std::string query =
        "url=a%7Cb&group=G%20x&upload_path=p%20q&groups=" + base64UrlEncode("g`select`.*") +
        "&ruleset=" + base64UrlEncode("R,rules.list") + "&interval=3600&strict=true" +
        "&rename=a%40b&emoji=1&list=false&sort=7&expand=no&token=t%20&profile_data=" + base64Encode("http://h/p?x=1");
    readSubArguments(query, args);
    EXPECT_EQ(args.url, "a|b");
    EXPECT_EQ(args.group, "G x");
    EXPECT_EQ(args.upload_path, "p%20q");
    EXPECT_EQ(args.groups, "g`select`.*");
    EXPECT_EQ(args.ruleset, "R,rules.list");
    EXPECT_EQ(args.interval, "3600");
    EXPECT_EQ(args.rename, "a@b");
    EXPECT_EQ(args.emoji, TriState::True);
    EXPECT_EQ(args.list, TriState::False);
    EXPECT_EQ(args.sort, TriState::True);
    EXPECT_EQ(args.expand, TriState::Undef);
    EXPECT_EQ(args.token, "t%20");
    EXPECT_EQ(args.profile_data, "http://h/p?x=1");
}

struct AccessCase
{
    bool apiMode;
    std::string configuredToken;
    std::string token;
    bool authorized;
    bool trusted;
};

TEST(SubAccess, AuthorizationAndTrustByModeAndToken)
{
    // With API mode off, every request is authorized and trusted whatever its token. With it on, a
    // configured token must match exactly for both. With no token configured, only an empty token
    // is authorized, and none is trusted.
    const AccessCase cases[] = {
        {false, "", "", true, true},
        {false, "secret", "wrong", true, true},
        {true, "", "", true, false},
        {true, "", " ", false, false},
        {true, "", "x", false, false},
        {true, "secret", "secret", true, true},
        {true, "secret", "secre", false, false},
        {true, "secret", "secret2", false, false},
        {true, "secret", "", false, false},
    };
    for (const AccessCase &c : cases) {
        PreferenceSettings settings;
        settings.api_mode = c.apiMode;
        settings.api_access_token = c.configuredToken;
        EXPECT_EQ(isRequestAuthorized(settings, c.token), c.authorized) << c.apiMode << c.token;
        EXPECT_EQ(isRequestTrusted(settings, c.token), c.trusted) << c.apiMode << c.token;
    }
}

struct SourceCase
{
    bool apiMode;
    std::string query;
    std::string insertUrl;
    TriState enableInsert;
    bool accepted;
    std::string url;
    bool useInsert;
};

TEST(SubSources, DefaultsAndInsertLinksDecideWhetherTheRequestGoesOn)
{
    // With API mode on, an empty query still gets default_url, but token=x alone gets no source
    // and is refused; with its own url it passes. The insert link is used when enable_insert or
    // insert=true asks for it and a link exists, and insert=false overrides enable_insert. An
    // include or exclude of (.*)*, encoded or not, is refused, while (.*) passes.
    const SourceCase cases[] = {
        {false, "", "", TriState::Undef, true, "http://default", false},
        {true, "", "", TriState::Undef, true, "http://default", false},
        {true, "token=x", "", TriState::Undef, false, "", false},
        {true, "token=x&url=http%3A%2F%2Fmine", "", TriState::Undef, true, "http://mine", false},
        {true, "token=x", "http://ins", TriState::True, true, "", true},
        {true, "token=x&insert=false", "http://ins", TriState::True, false, "", false},
        {true, "token=x&insert=true", "http://ins", TriState::Undef, true, "", true},
        {true, "token=x&insert=true", "", TriState::Undef, false, "", false},
        {true, "include=%28.%2A%29%2A&url=u", "", TriState::Undef, false, "u", false},
        {true, "exclude=(.*)*&url=u", "", TriState::Undef, false, "u", false},
        {true, "include=(.*)&url=u", "", TriState::Undef, true, "u", false},
    };
    for (const SourceCase &c : cases) {
        PreferenceSettings settings;
        settings.api_mode = c.apiMode;
        settings.default_url = "http://default";
        settings.insert_url = c.insertUrl;
        settings.enable_insert = c.enableInsert;
        SubRequest request;
        std::string error;
        EXPECT_EQ(readRequestArguments(c.query, settings, request, error), c.accepted) << c.query;
        EXPECT_EQ(error, c.accepted ? "" : "Invalid request!") << c.query;
        if (c.accepted) {
            EXPECT_EQ(request.args.url, c.url) << c.query;
            EXPECT_EQ(request.use_insert, c.useInsert) << c.query;
        }
    }
}

TEST(SubRequestVariables, RawPiecesLaterWinTokenLeftOut)
{
    // The query is split at '&' and each piece at its first '='. Empty pieces are dropped, a bare
    // name gets "", values stay encoded, and a repeated name keeps its last value. token is left
    // out, and target and ver carry the settled "surge" and 4.
    const std::map<std::string, std::string> expected = {
        {"flag", ""}, {"a", "2"}, {"b", "x%20y=z"}, {"target", "surge"}, {"ver", "4"}};
    EXPECT_EQ(buildRequestVariables("flag&a=1&&b=x%20y=z&token=secret&a=2&target=auto", "surge", 4), expected);
}

TEST(SubReload, OnlyOutsideGeneratorModeWithApiModeOffOrReloadSet)
{
    // The defaults give false. The reload flag or API mode off turns it on, and generator mode
    // turns it off again.
    PreferenceSettings settings;
    EXPECT_FALSE(shouldReloadPreferences(settings));
    settings.reload_pref_on_request = true;
    EXPECT_TRUE(shouldReloadPreferences(settings));
    settings.reload_pref_on_request = false;
    settings.api_mode = false;
    EXPECT_TRUE(shouldReloadPreferences(settings));
    settings.run_generator = true;
    EXPECT_FALSE(shouldReloadPreferences(settings));
}

} // namespace
