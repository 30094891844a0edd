// Whole profiles of every INI-style writer and client version over the one
// fixture node list, compared with golden files and read back by an
// independent reader.
#include "common/file.h"
#include "generator/ini/loon_writer.h"
#include "generator/ini/quantumult_writer.h"
#include "generator/ini/quantumultx_writer.h"
#include "generator/ini/surge_writer.h"
#include "ini_fixture.h"
#include "support/golden_file.h"
#include "support/ini_read_back.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using Writer = std::function<std::string(std::vector<Proxy> &, const std::string &, const std::vector<RulesetContent> &,
                                         const std::vector<ProxyGroupSpec> &, const WriterOptions &)>;

// Adapts buildSurgeConfig, which needs a client version, to the Writer signature by capturing the
// version. The Loon and Quantumult builders already fit the signature and are used as they are.
Writer surge(int32_t version)
{
    return [version](std::vector<Proxy> &nodes, const std::string &base, const std::vector<RulesetContent> &rulesets,
                     const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options) {
        return buildSurgeConfig(nodes, base, rulesets, groups, version, options);
    };
}

// base is a file name under basesFolder, and format picks the read-back parser. proxies and
// sections are compared as ordered lists. The second "HK SS" is expected as "HK SS 2", and the
// name with a comma is expected in quotes.
struct ProfileCase
{
    std::string name;
    Writer writer;
    std::string base;
    IniProfileFormat format;
    // The names of the nodes the client can carry, in list order.
    std::vector<std::string> proxies;
    std::vector<std::string> sections;
};

// Lets gtest print a case by its name rather than by its bytes.
std::ostream &operator<<(std::ostream &out, const ProfileCase &profile)
{
    return out << profile.name;
}

// The paths are relative to the working directory, like the fixture's rule file.
const std::string basesFolder = "fixtures/generator/ini/";

const std::vector<std::string> surgeSections = {"General", "Replica", "Proxy",       "Proxy Group",
                                                "Rule",    "Host",    "URL Rewrite", "MITM"};

// Each client lists only the nodes it can carry. For example, surge2 and surge3 carry no VMess or
// Trojan nodes, and no client carries "Broken".
const std::vector<ProfileCase> profileCases = {
    {"surge2",
     surge(2),
     "surge_base.conf",
     IniProfileFormat::Surge,
     {"HK SS", "HK SS obfs", "HK SS simple", "US SSR", "KR Snell", "DE HTTP", "DE HTTPS", "NL SOCKS5", "HK SS 2"},
     surgeSections},
    {"surge3",
     surge(3),
     "surge_base.conf",
     IniProfileFormat::Surge,
     {"HK SS", "HK SS obfs", "HK SS simple", "US SSR", "KR Snell", "DE HTTP", "DE HTTPS", "NL SOCKS5", "HK SS 2"},
     surgeSections},
    {"surge4",
     surge(4),
     "surge_base.conf",
     IniProfileFormat::Surge,
     {"HK SS", "HK SS obfs", "HK SS simple", "US SSR", "JP VMess ws", "SG VMess tcp", "US Trojan", "KR Snell",
      "DE HTTP", "DE HTTPS", "NL SOCKS5", "HK SS 2", "\"TW, Taipei\""},
     surgeSections},
    {"surfboard",
     surge(surfboardVersion),
     "surge_base.conf",
     IniProfileFormat::Surge,
     {"HK SS", "HK SS obfs", "HK SS simple", "JP VMess ws", "SG VMess tcp", "US Trojan", "KR Snell", "DE HTTP",
      "DE HTTPS", "NL SOCKS5", "HK SS 2", "\"TW, Taipei\""},
     surgeSections},
    {"loon",
     buildLoonConfig,
     "loon_base.conf",
     IniProfileFormat::Surge,
     {"HK SS", "HK SS obfs", "HK SS simple", "US SSR", "JP VMess ws", "SG VMess tcp", "US Trojan", "DE HTTP", "HK SS 2",
      "\"TW, Taipei\""},
     {"General", "Proxy", "Remote Proxy", "Proxy Group", "Rule", "Remote Rule", "URL Rewrite"}},
    {"quantumult",
     buildQuantumultConfig,
     "quantumult_base.conf",
     IniProfileFormat::Quantumult,
     {"HK SS", "HK SS obfs", "HK SS simple", "JP SS v2ray", "US SSR", "JP VMess ws", "SG VMess tcp", "SG VMess h2",
      "DE HTTP", "DE HTTPS", "NL SOCKS5", "HK SS 2"},
     {"SERVER", "SOURCE", "BACKUP-SERVER", "POLICY", "DNS", "TCP", "STATE"}},
    {"quantumultx",
     buildQuantumultXConfig,
     "quantumultx_base.conf",
     IniProfileFormat::QuantumultX,
     {"HK SS", "HK SS obfs", "HK SS simple", "JP SS v2ray", "US SSR", "JP VMess ws", "SG VMess tcp", "SG VMess h2",
      "US Trojan", "DE HTTP", "DE HTTPS", "HK SS 2", "\"TW, Taipei\""},
     {"general", "dns", "policy", "server_remote", "filter_remote", "rewrite_remote", "server_local", "filter_local",
      "rewrite_local", "task_local", "mitm"}},
};

class IniProfileTest : public testing::TestWithParam<ProfileCase>
{
  protected:
    // The same options are used for the profile and the node-list runs, so each golden file
    // depends only on the writer and its inputs.
    static void configure(WriterOptions &options)
    {
        options.managed_config_prefix = "http://127.0.0.1:25500";
        options.quanx_device_id = "device-1";
        options.surge_ssr_path = "/usr/local/bin/ssr-local";
    }
};

TEST_P(IniProfileTest, MatchesGoldenProfileAndReadsBackWhole)
{
    const ProfileCase &profile = GetParam();
    // A fresh node list is built for each test because the writer takes the nodes by non-const
    // reference.
    std::vector<Proxy> nodes = iniFixtureNodes();
    WriterOptions options;
    configure(options);
    // The local rule file is read here, and its text is handed to the fixture as loading would
    // have read it.
    const std::string text = profile.writer(nodes, fileGet(basesFolder + profile.base),
                                            iniFixtureRulesets(fileGet(iniRulesFile)), iniFixtureGroups(), options);
    expectMatchesGoldenFile(text, basesFolder + "golden/" + profile.name + ".conf");

    const IniReadBack readBack = readIniProfileBack(text, profile.format);
    EXPECT_EQ(readBack.problem, "");
    EXPECT_EQ(readBack.sections, profile.sections);
    EXPECT_EQ(readBack.proxies, profile.proxies);
    EXPECT_EQ(readBack.danglingMembers, std::vector<std::string>());
    EXPECT_FALSE(readBack.groups.empty());
}

// Only nodes_only differs from the profile test. No rule sets are passed, and the output goes to a
// separate "_list.txt" golden file.
TEST_P(IniProfileTest, NodeListModeMatchesGoldenList)
{
    const ProfileCase &profile = GetParam();
    std::vector<Proxy> nodes = iniFixtureNodes();
    WriterOptions options;
    configure(options);
    options.nodes_only = true;
    // The base plays no part in node-list mode.
    const std::string text = profile.writer(nodes, "", {}, iniFixtureGroups(), options);
    expectMatchesGoldenFile(text, basesFolder + "golden/" + profile.name + "_list.txt");
}

// The case name becomes the test suffix. gtest needs these names to be unique and made of letters,
// digits and underscores, as all seven are.
INSTANTIATE_TEST_SUITE_P(EveryClient, IniProfileTest, testing::ValuesIn(profileCases),
                         [](const testing::TestParamInfo<ProfileCase> &info) { return info.param.name; });

} // namespace
