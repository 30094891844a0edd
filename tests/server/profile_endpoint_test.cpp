// The profile endpoint on the service's routes, served on 127.0.0.1, with
// profiles in a temporary working directory and the subscriptions on a
// loopback fixture server: a profile answers exactly what "/sub" answers
// for its arguments.
#include "server/profile_endpoint.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/url.h"
#include "config/settings.h"
#include "support/http_exchange.h"
#include "support/loopback_http_server.h"
#include "support/published_settings.h"
#include "support/service_routes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// Builds a subscription body that is base64 of one ss link, in which the remark is both the host
// prefix and the fragment. For example, "HK" gives a link to HK.example.net:8388 ending in "#HK"
// and a newline. A reply is then checked by searching for the remark, either directly or after
// base64Decode.
std::string ssList(const std::string &remark)
{
    return base64Encode("ss://" + base64UrlEncode("aes-256-gcm:pw") + "@" + remark + ".example.net:8388#" + remark +
                        "\n");
}

// Members are built in declaration order before the constructor body runs: defaults_, then
// fixtures_, then dir_, then inside_. So inside_ has already moved into the temporary directory
// when the body creates "profiles" and writes files through relative paths. Destruction runs in
// reverse, so the working directory is restored before the temporary directory goes away, and the
// default settings come back last.
class ProfileEndpoint : public testing::Test
{
  protected:
    ProfileEndpoint()
    {
        LoopbackResponse first;
        first.body = ssList("HK");
        // Only "/a" sends a subscription-userinfo header, so expectSameReply can see whether the
        // profile route passes that header through the way "/sub" does.
        first.headers.push_back({"subscription-userinfo", "upload=1; download=2; total=3"});
        fixtures_.on("/a", first);
        LoopbackResponse second;
        second.body = ssList("JP");
        fixtures_.on("/b", second);

        // The path is relative, so the folder is made inside the temporary directory that inside_
        // entered before this body ran.
        mkdir("profiles", 0755);
        profile("p.ini", "[Profile]\ntarget=clash\nurl=" + fixtures_.url("/a") + "\nemoji=false\n");
        profile("q.ini", "[Profile]\ntarget=ss\nurl=" + fixtures_.url("/b") + "\n");
        // These two profiles carry profile_token=mine, so the token "mine" is tested against them.
        // owndefault.ini has no url and can only succeed once a default source is published.
        profile("own.ini", "[Profile]\ntarget=ss\nprofile_token=mine\nurl=" + fixtures_.url("/a") + "\n");
        profile("nourl.ini", "[Profile]\ntarget=ss\n");
        profile("owndefault.ini", "[Profile]\ntarget=ss\nprofile_token=mine\n");
        profile("surf.ini", "[Profile]\ntarget=surfboard\nurl=" + fixtures_.url("/a") + "\n");
        // other.ini has no [Profile] section, and broken.ini puts its item before any section.
        // RefusesWhatItMayNotServe expects both to answer 500 "Broken profile!".
        profile("other.ini", "[Other]\ntarget=ss\n");
        profile("broken.ini", "target=ss\n[Other]\n");

        // API mode with the token "admin" makes every request need a token. The managed prefix is
        // the one ManagedLinePointsBackAtTheProfile expects to see in its first line.
        publishSettings(PreferenceSettings(), [](PreferenceSettings &settings) {
            settings.api_mode = true;
            settings.api_access_token = "admin";
            settings.managed_config_prefix = "http://tw.example";
            settings.write_managed_config = true;
        });
    }

    void profile(const std::string &name, const std::string &text) { fileWrite("profiles/" + name, text, true); }
    static HttpReply get(const std::string &target) { return httpGet(apiModeServiceRoutes().url(target)); }
    // URL-encodes a fixture link so it fits as the value of a url= argument for "/sub".
    std::string source(const std::string &path) const { return urlEncode(fixtures_.url(path)); }

    DefaultSettingsAtEnd defaults_;
    LoopbackHttpServer fixtures_;
    TempDir dir_;
    ScopedWorkingDirectory inside_{dir_.path()};
};

// Compares status, body and the two subscription headers with the "/sub" reply. Content-Type is
// checked on the profile reply alone, against a fixed value.
void expectSameReply(const HttpReply &profile, const HttpReply &sub, const std::string &what)
{
    EXPECT_EQ(profile.status, sub.status) << what;
    EXPECT_EQ(profile.body, sub.body) << what;
    EXPECT_EQ(profile.header("Subscription-UserInfo"), sub.header("Subscription-UserInfo")) << what;
    EXPECT_EQ(profile.header("profile-update-interval"), sub.header("profile-update-interval")) << what;
    EXPECT_EQ(profile.header("Content-Type"), "text/plain;charset=utf-8") << what;
}

TEST_F(ProfileEndpoint, AnswersWhatSubAnswersForItsArguments)
{
    // The name arrives with "/" encoded as %2F here and raw in the next request, and both must be
    // accepted.
    const HttpReply stored = get("/getprofile?name=profiles%2Fp.ini&token=admin");
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_NE(stored.body.find("HK"), std::string::npos);
    // p.ini's items (target=clash, emoji=false and its url) become exactly these "/sub" arguments,
    // with the admin token added.
    expectSameReply(stored, get("/sub?target=clash&emoji=false&token=admin&url=" + source("/a")), "single");

    // The request's own arguments outweigh the profile's.
    expectSameReply(get("/getprofile?name=profiles/p.ini&token=admin&target=ss"),
                    get("/sub?target=ss&emoji=false&token=admin&url=" + source("/a")), "overridden target");

    // Further profiles add their url; missing, out-of-scope and url-less
    // ones are skipped.
    expectSameReply(get("/getprofile?token=admin&name=" +
                        urlEncode("profiles/p.ini|profiles/missing.ini|profiles/nourl.ini|profiles/q.ini|" +
                                  dir_.file("profiles/q.ini") + "|profiles/../profiles/q.ini")),
                    get("/sub?target=clash&emoji=false&token=admin&url=" +
                        urlEncode(fixtures_.url("/a") + "|" + fixtures_.url("/b"))),
                    "combined");
}

TEST_F(ProfileEndpoint, ManagedLinePointsBackAtTheProfile)
{
    const std::string query = "name=profiles/surf.ini&token=admin";
    const HttpReply reply = get("/getprofile?" + query);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The first line of the body must be the managed prefix, then "/getprofile?" with the
    // request's own query repeated verbatim, then " strict=false".
    EXPECT_EQ(reply.body.substr(0, reply.body.find('\n')),
              "#!MANAGED-CONFIG http://tw.example/getprofile?" + query + " strict=false");
}

TEST_F(ProfileEndpoint, RefusesWhatItMayNotServe)
{
    // One request with the status and the exact body it must get back.
    struct Case
    {
        std::string query;
        long status;
        std::string body;
    };
    // The absolute path of a profile that does exist inside the working directory must still
    // answer 404.
    const std::string absolute = urlEncode(dir_.file("profiles/p.ini"));
    // A missing name, a missing token, a name made only of "|" (%7C) and a wrong token all answer
    // 403.
    const Case cases[] = {
        {"name=profiles/p.ini", 403, "Forbidden"},
        {"token=admin", 403, "Forbidden"},
        {"name=%7C&token=admin", 403, "Forbidden"},
        {"name=profiles/p.ini&token=wrong", 403, "Forbidden"},
        {"name=profiles/missing.ini&token=admin", 404, "Profile not found"},
        // Outside the working directory a profile is as missing as one that
        // does not exist, so the reply tells nothing about other files.
        {"name=" + absolute + "&token=admin", 404, "Profile not found"},
        {"name=%2Fetc%2Fpasswd&token=admin", 404, "Profile not found"},
        {"name=profiles/../profiles/p.ini&token=admin", 404, "Profile not found"},
        {"name=profiles/other.ini&token=admin", 500, "Broken profile!"},
        {"name=profiles/broken.ini&token=admin", 500, "Broken profile!"},
        // A profile token admits to its own profile only, alone.
        {"name=profiles/own.ini&token=admin", 403, "Forbidden"},
        {"name=profiles/own.ini%7Cprofiles/q.ini&token=mine", 403, "Forbidden"},
    };
    for (const Case &c : cases) {
        const HttpReply reply = get("/getprofile?" + c.query);
        EXPECT_EQ(reply.status, c.status) << c.query;
        EXPECT_EQ(reply.body, c.body) << c.query;
    }

    // With its own profile_token, own.ini alone is served, and its subscription from "/a" shows
    // "#HK" once decoded.
    const HttpReply own = get("/getprofile?name=profiles/own.ini&token=mine");
    EXPECT_EQ(own.status, 200) << own.body;
    EXPECT_NE(base64Decode(own.body).find("#HK"), std::string::npos) << own.body;
    // The conversion runs with the service's token: the default source,
    // given only to authorised requests, fills in the missing url.
    preferences.default_url = fixtures_.url("/a");
    // The edited default_url takes effect for the next request only after the preferences are
    // published.
    publishPreferences();
    // owndefault.ini has no url, so "#HK" can only come from the default source published just
    // above.
    const HttpReply ownDefault = get("/getprofile?name=profiles/owndefault.ini&token=mine");
    EXPECT_EQ(ownDefault.status, 200) << ownDefault.body;
    EXPECT_NE(base64Decode(ownDefault.body).find("#HK"), std::string::npos) << ownDefault.body;
}

// A configured token holding characters a query treats specially admits a
// caller that sends it encoded, and the conversion runs with it intact: the
// default source, given only to authorised requests, fills in the url.
TEST_F(ProfileEndpoint, TokenHoldingQueryCharactersWorksWhenEncoded)
{
    // Each of &, =, %, + and # has a meaning inside a query or URL.
    const std::string token = "a&b=c%d+e#f";
    preferences.api_access_token = token;
    preferences.default_url = fixtures_.url("/a");
    publishPreferences();
    // Sent raw, the query splits at "&", so the token reads as "a" and is refused. The "#f" part
    // is left off because it would start a URL fragment.
    const HttpReply raw = get("/getprofile?name=profiles/nourl.ini&token=a&b=c%d+e");
    EXPECT_EQ(raw.status, 403);
    EXPECT_EQ(raw.body, "Forbidden");
    // urlEncode escapes every special character, so the server decodes the whole token back to the
    // configured value.
    const HttpReply encoded = get("/getprofile?name=profiles/nourl.ini&token=" + urlEncode(token));
    ASSERT_EQ(encoded.status, 200) << encoded.body;
    EXPECT_NE(base64Decode(encoded.body).find("#HK"), std::string::npos) << encoded.body;
}

TEST(ProfileQuery, EncodesValuesInItemOrderAndLeavesOutNamedItems)
{
    const IniItems items = {{"url", "http://a/b?c=d|e"}, {"path", "out.txt"}, {"expand", "false"}, {"expand", "true"}};
    // The second argument names keys to leave out, so "path" is missing here but present in the
    // next call.
    EXPECT_EQ(queryFromItems(items, {"path"}), "expand=false&expand=true&url=http%3A%2F%2Fa%2Fb%3Fc%3Dd%7Ce");
    EXPECT_EQ(queryFromItems(items), "expand=false&expand=true&path=out.txt&url=http%3A%2F%2Fa%2Fb%3Fc%3Dd%7Ce");
}

} // namespace
