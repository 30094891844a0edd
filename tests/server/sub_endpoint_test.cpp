// The conversion endpoint end to end: the built service runs as a child
// process on 127.0.0.1 with a preference file of the test's own, and a
// separate loopback server holds the subscriptions (the service refuses
// requests that carry its own loop header, so it cannot serve them itself).
#include "common/base64.h"
#include "common/file.h"
#include "common/process.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "support/http_exchange.h"
#include "support/ini_read_back.h"
#include "support/loopback_http_server.h"
#include "support/profile_read_back.h"
#include "support/python_run.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// The built service's path, which the build supplies as TW_SERVICE_EXECUTABLE; every
// ConversionService starts this binary.
const std::string serviceExecutable = TW_SERVICE_EXECUTABLE;

// An ss link on port 8388: the method and password are base64url-encoded before '@' and the remark
// URL-encoded after '#', so "HK 01" reads back with its space.
std::string ssLink(const std::string &host, const std::string &remark)
{
    return "ss://" + base64UrlEncode("aes-256-gcm:ss-secret") + "@" + host + ":8388#" + urlEncode(remark);
}

// The whole host:port:protocol:method:obfs:password text, plus its remarks query, is
// base64url-encoded, and the password and remark are encoded once more inside it.
std::string ssrLink(const std::string &host, const std::string &remark)
{
    return "ssr://" + base64UrlEncode(host + ":9443:auth_aes128_md5:aes-128-cfb:tls1.2_ticket_auth:" +
                                      base64UrlEncode("ssr-secret") + "/?remarks=" + base64UrlEncode(remark));
}

// Standard base64 of a JSON object whose remark and host are pasted in unescaped, so they must
// hold no quote or backslash.
std::string vmessLink(const std::string &host, const std::string &remark)
{
    return "vmess://" + base64Encode("{\"v\":\"2\",\"ps\":\"" + remark + "\",\"add\":\"" + host +
                                     "\",\"port\":\"443\",\"id\":\"b831381d-6324-4d53-ad4f-8cda48b30811\","
                                     "\"aid\":\"0\",\"net\":\"ws\",\"type\":\"none\",\"host\":\"" +
                                     host + "\",\"path\":\"/ray\",\"tls\":\"tls\"}");
}

// A trojan link on port 443 with the password before '@' and the URL-encoded remark after '#'.
std::string trojanLink(const std::string &host, const std::string &remark)
{
    return "trojan://trojan-secret@" + host + ":443#" + urlEncode(remark);
}

// One node of every kind the share-link targets write.
const std::string mixedSubscription =
    base64Encode(ssLink("hk.example.net", "HK 01") + "\n" + ssrLink("sg.example.net", "SG 01") + "\n" +
                 vmessLink("jp.example.net", "JP 01") + "\n" + trojanLink("us.example.net", "US 01") + "\n");

// The /mixed answer sends this as its subscription-userinfo header. Every target must pass it on
// unchanged as Subscription-UserInfo.
const std::string userInfo = "upload=1024; download=2048; total=1073741824; expire=4102444800";

// The userinfo header is added only for a non-empty info, so the /hk answer carries none.
LoopbackResponse answer(const std::string &body, const std::string &info = "")
{
    LoopbackResponse response;
    response.body = body;
    if (!info.empty())
        response.headers.push_back({"subscription-userinfo", info});
    return response;
}

// "section.key" to value.
using Overrides = std::map<std::string, std::string>;

// The preference file the service starts with; overrides replace or add
// "key=value" lines in their section.
std::string preferenceText(const Overrides &overrides)
{
    // The defaults turn API mode off, so every route and source is open. Each target has a base
    // file under base/, caching is off, and the update interval of 43200 later shows as "12".
    std::map<std::string, std::map<std::string, std::string>> sections = {
        {"common",
         {{"api_mode", "false"},
          {"base_path", "base"},
          {"clash_rule_base", "base/clash.yml"},
          {"surge_rule_base", "base/surge.conf"},
          {"surfboard_rule_base", "base/surfboard.conf"},
          {"mellow_rule_base", "base/mellow.conf"},
          {"quan_rule_base", "base/quan.conf"},
          {"quanx_rule_base", "base/quanx.conf"},
          {"loon_rule_base", "base/loon.conf"},
          {"sssub_rule_base", "base/sssub.json"}}},
        {"node_pref", {{"clash_use_new_field_name", "true"}}},
        {"managed_config", {{"config_update_interval", "43200"}}},
        {"rulesets", {{"enabled", "true"}}},
        {"proxy_groups", {}},
        {"server", {{"listen", "127.0.0.1"}}},
        {"advanced", {{"log_level", "info"}, {"enable_cache", "false"}}},
    };
    // Each key is split at its first dot, so "managed_config.config_update_interval" replaces that
    // default in its section, and a key new to a section is added to it.
    for (const auto &[key, value] : overrides) {
        const size_t dot = key.find('.');
        sections[key.substr(0, dot)][key.substr(dot + 1)] = value;
    }
    std::string text;
    // std::map orders both sections and keys by name, so the written file does not follow the
    // order of the list above.
    for (const auto &[section, items] : sections) {
        text += "[" + section + "]\n";
        for (const auto &[key, value] : items)
            text += key + "=" + value + "\n";
    }
    // These lines follow the map's sections under repeated [rulesets] and [proxy_groups] headers.
    // An override such as rulesets.ruleset goes under the first header, and these two rule sets
    // and the Proxy group are always written.
    text += "[rulesets]\nruleset=Proxy,[]GEOIP,CN\nruleset=DIRECT,[]FINAL\n";
    text += "[proxy_groups]\ncustom_proxy_group=Proxy`select`.*`[]DIRECT\n";
    return text;
}

// The service, started in a folder of its own with the repository's base
// configurations, on a free loopback port.
class ConversionService
{
  public:
    explicit ConversionService(const Overrides &overrides = {}, std::map<std::string, std::string> environment = {})
    {
        // "../base" is relative to the working directory of the tests. Each service gets its own
        // copy, so a test can rewrite a base file without touching another test's.
        std::filesystem::copy("../base", dir_.file("base"), std::filesystem::copy_options::recursive);
        fileWrite(dir_.file("pref.ini"), preferenceText(overrides), true);
        port_ = freeLoopbackPort();
        // PORT carries the free port to the child and replaces any value the caller passed.
        environment["PORT"] = std::to_string(port_);
        // -f gives the preference file by its full path inside the folder.
        process_ = std::make_unique<ServiceProcess>(serviceExecutable,
                                                    std::vector<std::string>{"-f", dir_.file("pref.ini")}, environment);
        // Bounds far beyond a start on a busy machine.
        if (!process_->waitForOutput("Startup completed.", 60000))
            throw std::runtime_error("service did not start: " + process_->errorOutput());
        // The socket opens right after the line; wait until it answers.
        for (int i = 0; i < 1500 && httpGet(url("/version")).status == 0; ++i)
            sleepMillis(20);
    }

    std::string url(const std::string &target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }
    HttpReply get(const std::string &target, const std::vector<std::string> &headers = {}) const
    {
        HttpCall call;
        call.url = url(target);
        call.headers = headers;
        return httpExchange(call);
    }
    std::string log() const { return process_->errorOutput(); }
    const TempDir &dir() const { return dir_; }

  private:
    // Members are destroyed in reverse order, so process_ goes before the folder that holds its
    // files.
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ServiceProcess> process_;
};

class SubEndpoint : public testing::Test
{
  protected:
    SubEndpoint()
    {
        // /mixed holds one node of each kind and the userinfo header. /hk holds the single node HK
        // 02 on another host and has no header.
        fixtures_.on("/mixed", answer(mixedSubscription, userInfo));
        fixtures_.on("/hk", answer(base64Encode(ssLink("hk2.example.net", "HK 02") + "\n")));
    }

    // The fixture URL is encoded as the value of a url or config argument, where a bare '|' would
    // separate links.
    std::string source(const std::string &path) const { return urlEncode(fixtures_.url(path)); }

    LoopbackHttpServer fixtures_;
};

TEST_F(SubEndpoint, EveryTargetAnswersItsProfile)
{
    ConversionService service;
    const std::string url = "&url=" + source("/mixed");
    struct Case
    {
        std::string query;
        // A text the profile holds.
        std::string holds;
    };
    // Every target answers 200 on the four-node subscription, as text/plain and with the userinfo
    // passed through. Rows with an empty text only check for a non-empty body, since find("")
    // returns 0.
    const Case cases[] = {
        {"target=clash", "proxies:"},
        {"target=clashr", "proxies:"},
        {"target=surge&ver=4", "[Proxy]"},
        {"target=surfboard", "[Proxy]"},
        {"target=mellow", "[Endpoint]"},
        {"target=quan", "[SERVER]"},
        {"target=quanx", "[server_local]"},
        {"target=loon", "[Proxy]"},
        {"target=ss", ""},
        {"target=ssr", ""},
        {"target=v2ray", ""},
        {"target=trojan", ""},
        {"target=mixed", ""},
        {"target=ssd", "ssd://"},
        {"target=sssub", "\"server\":\"hk.example.net\""},
    };
    for (const Case &c : cases) {
        const HttpReply reply = service.get("/sub?" + c.query + url);
        EXPECT_EQ(reply.status, 200) << c.query << ": " << reply.body;
        EXPECT_FALSE(reply.body.empty()) << c.query;
        EXPECT_NE(reply.body.find(c.holds), std::string::npos) << c.query << ": " << reply.body;
        EXPECT_EQ(reply.header("Content-Type"), "text/plain;charset=utf-8") << c.query;
        EXPECT_EQ(reply.header("Subscription-UserInfo"), userInfo) << c.query;
    }
}

TEST_F(SubEndpoint, ClashProfileReadsBackWithEveryNodeAndTheUpdateInterval)
{
    ConversionService service;
    // Node names keep the subscription's order. The interval header is config_update_interval
    // divided by 3600, so 43200 gives "12".
    const HttpReply reply = service.get("/sub?target=clash&url=" + source("/mixed"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(clashProxyNames(reply.body), "HK 01,SG 01,JP 01,US 01");
    EXPECT_EQ(reply.header("profile-update-interval"), "12");
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
}

TEST_F(SubEndpoint, IniProfilesReadBackWithEveryNodeTheyCanUse)
{
    ConversionService service;
    struct Case
    {
        std::string query;
        IniProfileFormat format;
        std::vector<std::string> proxies;
    };
    // The surge&ver=4 row leaves out SG 01, the ssr node, and the other rows keep all four nodes.
    // Proxy lists every proxy plus one more member, the []DIRECT entry of its group line, and
    // these targets send no interval header.
    const Case cases[] = {
        {"target=surge&ver=4", IniProfileFormat::Surge, {"HK 01", "JP 01", "US 01"}},
        {"target=loon", IniProfileFormat::Surge, {"HK 01", "SG 01", "JP 01", "US 01"}},
        {"target=quanx", IniProfileFormat::QuantumultX, {"HK 01", "SG 01", "JP 01", "US 01"}},
    };
    for (const Case &c : cases) {
        const HttpReply reply = service.get("/sub?" + c.query + "&url=" + source("/mixed"));
        ASSERT_EQ(reply.status, 200) << c.query;
        const IniReadBack readBack = readIniProfileBack(reply.body, c.format);
        EXPECT_EQ(readBack.problem, "") << c.query;
        EXPECT_EQ(readBack.proxies, c.proxies) << c.query;
        EXPECT_EQ(groupMembers(readBack, "Proxy").size(), c.proxies.size() + 1) << c.query;
        EXPECT_EQ(reply.header("profile-update-interval"), std::nullopt) << c.query;
    }
}

TEST_F(SubEndpoint, ShareLinkTargetsReadBackByOurReaders)
{
    ConversionService service;
    struct Case
    {
        std::string target;
        std::vector<std::string> remarks;
    };
    // Each single-protocol target keeps only the node of its own kind from /mixed, while mixed
    // keeps all four in order.
    const Case cases[] = {
        {"ss", {"HK 01"}},
        {"ssr", {"SG 01"}},
        {"v2ray", {"JP 01"}},
        {"trojan", {"US 01"}},
        {"mixed", {"HK 01", "SG 01", "JP 01", "US 01"}},
    };
    for (const Case &c : cases) {
        const HttpReply reply = service.get("/sub?target=" + c.target + "&url=" + source("/mixed"));
        ASSERT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(shareLinkRemarks(reply.body), c.remarks) << c.target;
    }
}

TEST_F(SubEndpoint, AutoTargetFollowsTheUserAgent)
{
    ConversionService service;
    const std::string query = "/sub?target=auto&url=" + source("/mixed");
    // With target=auto the User-Agent picks the output. The first agent gets a clash profile, the
    // second an ini profile that the log names as version 4, and the unknown curl agent gets 400
    // with "Invalid target!".
    HttpReply reply = service.get(query, {"User-Agent: ClashForAndroid/2.4.14"});
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(clashProxyNames(reply.body), "HK 01,SG 01,JP 01,US 01");
    reply = service.get(query, {"User-Agent: Surge/1419"});
    ASSERT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("[Proxy]"), std::string::npos);
    EXPECT_NE(service.log().find("Generate target: Surge 4"), std::string::npos);
    reply = service.get(query, {"User-Agent: curl/8.0"});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "Invalid target!");
}

TEST_F(SubEndpoint, ErrorAnswersCarryTheirTexts)
{
    // insert_url is emptied and default_url is not set, so a request without url has no source to
    // fall back on.
    ConversionService service(Overrides{{"common.insert_url", ""}});
    struct Case
    {
        std::string query;
        std::string body;
    };
    // Target names are case-sensitive, and a nested repetition in include is refused. A path the
    // fixture server does not know yields no nodes, and the error text names its link unencoded.
    // sub2clashr refuses its literal placeholder "sublink" and an empty or missing sublink.
    const Case cases[] = {
        {"/sub?target=Clash&url=" + source("/mixed"), "Invalid target!"},
        {"/sub?target=clash&include=%28.%2A%29%2A&url=" + source("/mixed"), "Invalid request!"},
        {"/sub?target=clash", "Invalid request!"},
        {"/sub?target=clash&url=" + source("/missing"),
         "The following link doesn't contain any valid node info: " + fixtures_.url("/missing")},
        {"/sub2clashr?sublink=sublink", "Please insert your subscription link instead of clicking the default link."},
        {"/sub2clashr?sublink=", "Invalid request!"},
        {"/sub2clashr?link=x", "Invalid request!"},
    };
    for (const Case &c : cases) {
        const HttpReply reply = service.get(c.query);
        EXPECT_EQ(reply.status, 400) << c.query;
        EXPECT_EQ(reply.body, c.body) << c.query;
    }
}

TEST_F(SubEndpoint, Sub2ClashRAnswersWhatSubAnswersForClashR)
{
    ConversionService service;
    // The link goes unencoded as sublink, yet the body and interval header must equal those of
    // /sub with target=clashr.
    const HttpReply shortcut = service.get("/sub2clashr?sublink=" + fixtures_.url("/mixed"));
    const HttpReply full = service.get("/sub?target=clashr&url=" + source("/mixed"));
    EXPECT_EQ(shortcut.status, 200);
    EXPECT_EQ(shortcut.body, full.body);
    EXPECT_EQ(shortcut.header("profile-update-interval"), "12");
}

TEST_F(SubEndpoint, ContentDispositionCannotBeSplitOrExtended)
{
    ConversionService service;
    const std::string base = "/sub?target=ss&url=" + source("/mixed") + "&filename=";
    HttpReply reply = service.get(base + "my%20profile.txt");
    EXPECT_EQ(reply.header("Content-Disposition"),
              "attachment; filename=\"my profile.txt\"; filename*=utf-8''my%20profile.txt");
    // This decodes to a", a semicolon, x=y, a backslash, CR LF and Set-Cookie: s=1. The quote,
    // backslash, CR and LF are dropped and the rest stays inside the quotes, percent-encoded again
    // in filename*, and no Set-Cookie header appears.
    reply = service.get(base + "a%22%3B%20x%3Dy%5C%0D%0ASet-Cookie%3A%20s%3D1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Disposition"),
              "attachment; filename=\"a; x=ySet-Cookie: s=1\"; filename*=utf-8''a%3B%20x%3DySet-Cookie%3A%20s%3D1");
    EXPECT_EQ(reply.header("Set-Cookie"), std::nullopt);
}

TEST_F(SubEndpoint, SubscriptionInformationAndIntervalHeadersAsAsked)
{
    ConversionService service(Overrides{{"managed_config.config_update_interval", "0"}});
    // With a configured interval of 0 the header still shows "0". append_info=false drops the
    // userinfo of /mixed, /hk sends none anyway, and interval=7200 in the query gives "2".
    HttpReply reply = service.get("/sub?target=clash&append_info=false&url=" + source("/mixed"));
    EXPECT_EQ(reply.header("Subscription-UserInfo"), std::nullopt);
    EXPECT_EQ(reply.header("profile-update-interval"), "0");
    reply = service.get("/sub?target=clash&interval=7200&url=" + source("/hk"));
    EXPECT_EQ(reply.header("Subscription-UserInfo"), std::nullopt);
    EXPECT_EQ(reply.header("profile-update-interval"), "2");
}

TEST_F(SubEndpoint, ManagedConfigurationLineForSurgeAndSurfboard)
{
    ConversionService service(Overrides{{"managed_config.write_managed_config", "true"},
                                        {"managed_config.managed_config_prefix", "http://managed.example"},
                                        {"managed_config.config_update_interval", "0"}});
    const std::string query = "target=surfboard&url=" + source("/mixed");
    HttpReply reply = service.get("/sub?" + query);
    ASSERT_EQ(reply.status, 200);
    // The line repeats the prefix, /sub? and the query exactly as sent. With interval 0 it has no
    // interval part, and strict=false stands in when the query gives none, followed by one blank
    // line.
    const std::string expected = "#!MANAGED-CONFIG http://managed.example/sub?" + query + " strict=false\n\n";
    EXPECT_EQ(reply.body.substr(0, expected.size()), expected);

    // interval and strict taken from the query appear in the line just as given.
    reply = service.get("/sub?target=surge&ver=4&interval=3600&strict=true&url=" + source("/mixed"));
    EXPECT_EQ(reply.body.substr(0, reply.body.find('\n')),
              "#!MANAGED-CONFIG http://managed.example/sub?target=surge&ver=4&interval=3600&strict=true&url=" +
                  source("/mixed") + " interval=3600 strict=true");
    // Node-list mode: no line.
    reply = service.get("/sub?target=surge&ver=4&list=true&url=" + source("/mixed"));
    // rfind from position 0 matches only at the very start, so this checks the body does not begin
    // with the line.
    EXPECT_EQ(reply.body.rfind("#!MANAGED-CONFIG", 0), std::string::npos);
}

TEST_F(SubEndpoint, InsertLinksAndFailedLinks)
{
    ConversionService service(Overrides{{"common.insert_url", fixtures_.url("/hk")},
                                        {"common.enable_insert", "true"},
                                        {"advanced.skip_failed_links", "true"}});
    // The two sources are joined by an encoded '|'. /missing fails and is skipped, and the insert
    // node HK 02 comes before the four nodes of /mixed.
    HttpReply reply = service.get("/sub?target=clash&url=" + source("/missing") + "%7C" + source("/mixed"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(clashProxyNames(reply.body), "HK 02,HK 01,SG 01,JP 01,US 01");
    // With no url argument the insert link alone supplies the node HK 02.
    reply = service.get("/sub?target=clash&prepend=false");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(clashProxyNames(reply.body), "HK 02");
    // insert=false leaves only the failed link, and with no node at all the answer is 400.
    reply = service.get("/sub?target=clash&insert=false&url=" + source("/missing"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "No nodes were found!");
}

TEST_F(SubEndpoint, RenderFailureAnswersTheBoundedReason)
{
    ConversionService service;
    // The base is rewritten after start-up and the next request already renders it. An unclosed if
    // tag followed by 1000 letters gives a long error text.
    fileWrite(service.dir().file("base/clash.yml"), "{% if %}" + std::string(1000, 'x'), true);
    const HttpReply reply = service.get("/sub?target=clash&url=" + source("/mixed"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body.rfind("Template render failed! Reason: ", 0), 0u);
    // The reason is cut so that the body exceeds the prefix by at most 256 characters.
    EXPECT_LE(reply.body.size(), std::string("Template render failed! Reason: ").size() + 256);
}

// Authorization: what a request may use, with API mode on.
TEST_F(SubEndpoint, DefaultSourcesScriptsAndLocalFilesByAuthorization)
{
    // API mode is on with the token secret, and default_url points to /hk.
    ConversionService service(Overrides{{"common.api_mode", "true"},
                                        {"common.api_access_token", "secret"},
                                        {"common.default_url", fixtures_.url("/hk")}});
    fileWrite(service.dir().file("local.txt"), ssLink("local.example.net", "Local 01"), true);
    // The filter removes the nodes it returns true for, so when it runs SG 01 is dropped and the
    // other three nodes stay.
    const std::string filter =
        "&filter_script=" + urlEncode("function filter(node) { return node.Remark.startsWith('SG'); }");
    struct Case
    {
        std::string query;
        int status;
        std::string proxies;
    };
    const Case cases[] = {
        // The default source needs the token.
        {"token=secret", 200, "HK 02"},
        {"token=wrong", 400, ""},
        {"", 400, ""},
        // The request's own script runs only with the token.
        {"token=secret&url=" + source("/mixed") + filter, 200, "HK 01,JP 01,US 01"},
        {"token=wrong&url=" + source("/mixed") + filter, 200, "HK 01,SG 01,JP 01,US 01"},
        // Local files likewise.
        {"token=secret&url=local.txt", 200, "Local 01"},
        {"token=wrong&url=local.txt", 400, ""},
    };
    // Only 200 answers are read back; for refused ones the status alone is checked.
    for (const Case &c : cases) {
        const HttpReply reply = service.get("/sub?target=clash&" + c.query);
        EXPECT_EQ(reply.status, c.status) << c.query << ": " << reply.body;
        if (c.status == 200) {
            EXPECT_EQ(clashProxyNames(reply.body), c.proxies) << c.query;
        }
    }
}

TEST_F(SubEndpoint, WithoutAConfiguredTokenRequestCodeAndLocalFilesAreRefused)
{
    // With API mode on and no token configured, an empty token is authorized but never trusted.
    // The default source therefore still answers, while the request's script and its local file
    // are each refused with a warning.
    ConversionService service(Overrides{{"common.api_mode", "true"}, {"common.default_url", fixtures_.url("/hk")}});
    fileWrite(service.dir().file("local.txt"), ssLink("local.example.net", "Local 01"), true);
    HttpReply reply = service.get("/sub?target=clash");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(clashProxyNames(reply.body), "HK 02");
    reply = service.get("/sub?target=clash&url=" + source("/mixed") +
                        "&filter_script=" + urlEncode("function filter(node) { return true; }"));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(clashProxyNames(reply.body), "HK 01,SG 01,JP 01,US 01");
    reply = service.get("/sub?target=clash&url=local.txt");
    EXPECT_EQ(reply.status, 400);
    const std::string log = service.log();
    EXPECT_NE(log.find("[WARN] Filter script of this request skipped: it may not run scripts."), std::string::npos);
    EXPECT_NE(log.find("[WARN] Local source skipped: this request may not read local files."), std::string::npos);
}

std::string clashRules(const std::string &yaml)
{
    // Parses the profile with PyYAML from the file named by its first argument and prints its
    // rules joined by '|', such as "DOMAIN,own.example,Mine|MATCH,Last".
    return pythonOutput("import sys, yaml\n"
                        "doc = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                        "print('|'.join(doc['rules']), end='')\n",
                        yaml);
}

// Rule sets the request names, in its query or in an external configuration
// it names, read local files only for a trusted request, except the
// preference file's own rule sets; lines of any other file that begin with a
// rule keyword never reach a stranger's profile.
TEST_F(SubEndpoint, RequestRuleSetsReadLocalFilesOnlyWhenTrusted)
{
    // own.list is the preference file's own rule set, so any request may read it; private.txt is
    // not configured.
    ConversionService service(Overrides{
        {"common.api_mode", "true"}, {"common.api_access_token", "secret"}, {"rulesets.ruleset", "Own,own.list"}});
    fileWrite(service.dir().file("private.txt"), "DOMAIN,private.example\nnot a rule\n", true);
    fileWrite(service.dir().file("own.list"), "DOMAIN,own.example\n", true);
    // Four "group,source" rule sets separated by '@'; the second reaches private.txt through a
    // type prefix.
    const std::string rulesets = "Leak,private.txt@Leak,surge:private.txt@Mine,own.list@Last,[]FINAL";
    fixtures_.on("/ext.ini", answer("[custom]\nruleset=Leak,private.txt\nruleset=Mine,own.list\n"
                                    "ruleset=Last,[]FINAL\n"));
    // The same rule sets arrive once through the base64url ruleset argument and once through an
    // external configuration.
    const std::string named[] = {"&ruleset=" + base64UrlEncode(rulesets), "&config=" + source("/ext.ini")};
    const std::string own = "DOMAIN,own.example,Mine|MATCH,Last";
    for (const std::string &query : named) {
        SCOPED_TRACE(query);
        const std::string sub = "/sub?target=clash&url=" + source("/hk") + query;
        // With no token or a wrong one, both private.txt entries are skipped. That leaves
        // own.list's rule and []FINAL, written as MATCH,Last.
        for (const char *token : {"", "&token=wrong"}) {
            const HttpReply reply = service.get(sub + token);
            ASSERT_EQ(reply.status, 200) << reply.body;
            EXPECT_EQ(clashRules(reply.body), own);
        }
        // With the token, the rule from private.txt comes first, and the own.list rule follows
        // later.
        const HttpReply trusted = service.get(sub + "&token=secret");
        ASSERT_EQ(trusted.status, 200) << trusted.body;
        EXPECT_EQ(clashRules(trusted.body).rfind("DOMAIN,private.example,Leak|", 0), 0u) << trusted.body;
        EXPECT_NE(clashRules(trusted.body).find(own), std::string::npos);
    }
    EXPECT_NE(service.log().find("[WARN] Rule set 'private.txt' of this request skipped: it may not read local files."),
              std::string::npos);
    EXPECT_NE(service.log().find("[WARN] Rule set 'surge:private.txt' of this request skipped"), std::string::npos);
}

// The service listens on every address but is reached through 127.0.0.1;
// the fixture server's loopback address stands in for a private one. API
// mode is on with the token "secret", and the operator's insert link comes
// before the request's own, failed links skipped.
Overrides beyondLoopback(const std::string &insertLink)
{
    return {{"server.listen", "0.0.0.0"},          {"common.api_mode", "true"},
            {"common.api_access_token", "secret"}, {"common.insert_url", insertLink},
            {"common.enable_insert", "true"},      {"advanced.skip_failed_links", "true"}};
}

TEST_F(SubEndpoint, BeyondLoopbackRequestSourcesMustBePublic)
{
    ConversionService service(beyondLoopback(fixtures_.url("/hk")));
    // The operator's insert link is exempt; the request's own source fails
    // like an unreachable one.
    HttpReply reply = service.get("/sub?target=clash&url=" + source("/mixed"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(clashProxyNames(reply.body), "HK 02");
    // The refusal is logged, and skip_failed_links keeps the answer at 200 with the insert node
    // alone.
    EXPECT_NE(service.log().find("[WARN] Connection to a non-public address refused."), std::string::npos);
    // A trusted request may name any source.
    reply = service.get("/sub?target=clash&token=secret&url=" + source("/mixed"));
    // The insert node comes first, then the four nodes of /mixed.
    EXPECT_EQ(clashProxyNames(reply.body), "HK 02,HK 01,SG 01,JP 01,US 01");
}

std::string clashNamesAndGroups(const std::string &yaml)
{
    // Prints "names|groups|port|last rule". A profile without a port prints None, as Python's
    // str(None) does.
    return pythonOutput("import sys, yaml\n"
                        "doc = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                        "print(','.join(p['name'] for p in doc['proxies']) + '|' +\n"
                        "      ','.join(g['name'] for g in doc['proxy-groups']) + '|' + str(doc.get('port')) + '|' +\n"
                        "      doc['rules'][-1], end='')\n",
                        yaml);
}

// One external configuration in each form, fetched from the fixture server:
// its groups, rule sets, rename rules, base and template variables replace
// those of the preference file.
TEST_F(SubEndpoint, ExternalConfigurationsInEveryForm)
{
    LoopbackResponse base;
    // The base takes its port from the template variable port, which each form sets to 7777.
    base.body = "port: {{ local.port }}\nmode: rule\n";
    fixtures_.on("/base.yml", base);
    const std::string baseUrl = fixtures_.url("/base.yml");
    // The same configuration in ini, YAML and TOML: the group External with a FINAL rule, HK
    // renamed to Hong Kong, the fixture's base and port 7777. std::map runs the forms in path
    // order.
    const std::map<std::string, std::string> forms = {
        {"/ext.ini", "[custom]\ncustom_proxy_group=External`select`.*\nruleset=External,[]FINAL\n"
                     "clash_rule_base=" +
                         baseUrl + "\nrename=HK@Hong Kong\n[template]\nport=7777\n"},
        {"/ext.yml", "custom:\n  clash_rule_base: " + baseUrl +
                         "\n  proxy_groups: [{name: External, type: select, rule: ['.*']}]\n"
                         "  rulesets: [{group: External, rule: FINAL}]\n"
                         "  rename_node: [{match: HK, replace: Hong Kong}]\n"
                         "template_args: [{key: port, value: 7777}]\n"},
        {"/ext.toml", "version = 1\n[custom]\nclash_rule_base = \"" + baseUrl +
                          "\"\ntemplate_args = [{key = \"port\", value = 7777}]\n"
                          "[[custom_groups]]\nname = \"External\"\ntype = \"select\"\nrule = [\".*\"]\n"
                          "[[rulesets]]\ngroup = \"External\"\nruleset = \"[]FINAL\"\n"
                          "[[rename_node]]\nmatch = \"HK\"\nreplace = \"Hong Kong\"\n"},
    };
    ConversionService service;
    for (const auto &[path, text] : forms) {
        fixtures_.on(path, answer(text));
        const HttpReply reply = service.get("/sub?target=clash&url=" + source("/hk") + "&config=" + source(path));
        ASSERT_EQ(reply.status, 200) << path << ": " << reply.body;
        // HK 02 becomes Hong Kong 02, External is the only group, the base writes port 7777, and
        // []FINAL ends the rules as MATCH,External.
        EXPECT_EQ(clashNamesAndGroups(reply.body), "Hong Kong 02|External|7777|MATCH,External") << path;
    }
    EXPECT_NE(service.log().find("External configuration file provided. Loading..."), std::string::npos);
}

// Weakest to strongest: preference file, environment (at start-up),
// external configuration, query arguments; "groups" counts only when no
// external configuration is named, even one that fails to load.
TEST_F(SubEndpoint, SettingsPrecedence)
{
    fixtures_.on("/ext.ini", answer("[custom]\nrename=HK@Ext-HK\ncustom_proxy_group=ExtGroup`select`.*\n"));
    const std::string config = "&config=" + source("/ext.ini");
    // One custom group line, base64url-encoded, as the groups argument.
    const std::string queryGroups = "&groups=" + base64UrlEncode("QueryGroup`select`.*");
    const Overrides renaming = {{"node_pref.rename_node", "HK@Pref-HK"}};
    Overrides tokens = renaming;
    tokens["common.api_mode"] = "true";
    tokens["common.api_access_token"] = "pref-token";
    tokens["common.default_url"] = fixtures_.url("/hk");
    const std::map<std::string, std::string> envToken = {{"API_TOKEN", "env-token"}};
    struct Case
    {
        const char *what;
        Overrides preferences;
        std::map<std::string, std::string> environment;
        std::string query;
        std::string expected; // names|groups, or the status when not 200
    };
    // Each row names the preferences, environment and query it starts with. The last two rows show
    // that API_TOKEN replaces the file's token, which then no longer authorizes the default
    // source.
    const Case cases[] = {
        {"preference file alone", renaming, {}, "&url=" + source("/hk"), "Pref-HK 02|Proxy"},
        {"external configuration over the file", renaming, {}, "&url=" + source("/hk") + config, "Ext-HK 02|ExtGroup"},
        {"query over the external configuration",
         renaming,
         {},
         "&url=" + source("/hk") + config + "&rename=" + urlEncode("HK@Query-HK"),
         "Query-HK 02|ExtGroup"},
        {"groups argument without an external configuration",
         renaming,
         {},
         "&url=" + source("/hk") + queryGroups,
         "Pref-HK 02|QueryGroup"},
        {"groups argument beside an external configuration",
         renaming,
         {},
         "&url=" + source("/hk") + config + queryGroups,
         "Ext-HK 02|ExtGroup"},
        {"groups argument beside a configuration that fails",
         renaming,
         {},
         "&url=" + source("/hk") + "&config=" + source("/missing.ini") + queryGroups,
         "Pref-HK 02|Proxy"},
        {"environment token over the file's", tokens, envToken, "&token=env-token", "Pref-HK 02|Proxy"},
        {"the file's token no longer counts", tokens, envToken, "&token=pref-token", "400"},
    };
    for (const Case &c : cases) {
        // Preferences and environment are read at start-up, so each row starts a service of its
        // own.
        ConversionService service(c.preferences, c.environment);
        const HttpReply reply = service.get("/sub?target=clash" + c.query);
        SCOPED_TRACE(c.what);
        // Rows that expect refusal compare the status as text, for example "400".
        if (reply.status != 200) {
            EXPECT_EQ(std::to_string(reply.status), c.expected) << reply.body;
            continue;
        }
        const std::string described = clashNamesAndGroups(reply.body);
        // Only names and groups are compared, the text up to the second '|', for example "Pref-HK
        // 02|Proxy".
        EXPECT_EQ(described.substr(0, described.find('|', described.find('|') + 1)), c.expected);
    }
}

// Beyond loopback an untrusted request's external configuration comes only
// from public addresses (the fixture's loopback address stands in for an
// inward one); a trusted request's may come from anywhere.
TEST_F(SubEndpoint, BeyondLoopbackExternalConfigurationsMustBePublic)
{
    fixtures_.on("/ext.ini", answer("[custom]\nrename=HK@Ext-HK\ncustom_proxy_group=ExtGroup`select`.*\n"));
    ConversionService service(beyondLoopback(fixtures_.url("/hk")));
    const std::string query = "/sub?target=clash&url=" + source("/mixed") + "&config=" + source("/ext.ini");
    HttpReply reply = service.get(query);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The first 11 characters cover names and groups. The refused configuration leaves the file's
    // Proxy group, and the refused /mixed leaves only the insert node.
    EXPECT_EQ(clashNamesAndGroups(reply.body).substr(0, 11), "HK 02|Proxy");
    EXPECT_NE(service.log().find("Load external configuration failed."), std::string::npos);
    reply = service.get(query + "&token=secret");
    ASSERT_EQ(reply.status, 200) << reply.body;
    // With the token both sources load, and the external rename reaches the insert node too,
    // giving Ext-HK 02 before Ext-HK 01.
    EXPECT_EQ(clashNamesAndGroups(reply.body).rfind("Ext-HK 02,Ext-HK 01,SG 01,JP 01,US 01|ExtGroup|", 0), 0u);

    // A local configuration inside the folder is read for anyone, but the
    // base it names keeps to the request's address rule, and its scripts
    // run only for a trusted request.
    LoopbackResponse base;
    base.body = "port: 7777\nmode: rule\n";
    fixtures_.on("/base.yml", base);
    // local.ini sits in the service's folder and names the loopback base and a rename script.
    fileWrite(service.dir().file("local.ini"),
              "[custom]\nclash_rule_base=" + fixtures_.url("/base.yml") +
                  "\nrename=script:function rename(node) { return 'Scripted'; }\n",
              true);
    const std::string local = "/sub?target=clash&url=" + source("/mixed") + "&config=local.ini";
    reply = service.get(local);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Without the token the base is refused, so the port prints None. The script is skipped, and
    // the rules end with the file's DIRECT rule.
    EXPECT_EQ(clashNamesAndGroups(reply.body), "HK 02|Proxy|None|MATCH,DIRECT");
    EXPECT_NE(service.log().find("[WARN] Rename scripts of this request skipped: it may not run scripts."),
              std::string::npos);
    reply = service.get(local + "&token=secret");
    ASSERT_EQ(reply.status, 200) << reply.body;
    // With the token the script renames every node; the first 14 characters span the first two
    // names, and the base supplies port 7777.
    EXPECT_EQ(clashNamesAndGroups(reply.body).substr(0, 14), "Scripted,Scrip");
    EXPECT_NE(clashNamesAndGroups(reply.body).find("|7777|"), std::string::npos);
}

} // namespace
