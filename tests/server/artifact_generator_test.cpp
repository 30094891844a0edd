// Generator mode: the built service run with "-g" in a temporary folder
// holding its preference file, "generate.ini", a profile and a subscription
// file; the exit status, the artifacts and the log are what a user sees.
#include "server/artifact_generator.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/url.h"
#include "support/profile_read_back.h"
#include "support/scoped_environment.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string serviceExecutable = TW_SERVICE_EXECUTABLE;

std::string ssLink(const std::string &remark)
{
    return "ss://" + base64UrlEncode("aes-256-gcm:pw") + "@" + remark + ".example.net:8388#" + remark;
}

const std::string subscription = base64Encode(ssLink("HK") + "\n" + ssLink("JP") + "\n");

// API mode with a token: the conversion road passes no token, so reading
// the local subscription file shows that generator mode is trusted.
const std::string preferenceText = "[common]\napi_mode=true\napi_access_token=admin\n"
                                   "surfboard_rule_base=base/surfboard.conf\n"
                                   "[managed_config]\nwrite_managed_config=true\n"
                                   "managed_config_prefix=http://tw.example\nconfig_update_interval=0\n"
                                   "[advanced]\nlog_level=info\nenable_cache=false\n";

struct GeneratorRun
{
    int status = -1;
    std::string log;
};

class GeneratorMode : public testing::Test
{
  protected:
    GeneratorMode()
    {
        fileWrite(dir_.file("pref.ini"), preferenceText, true);
        fileWrite(dir_.file("nodes.txt"), subscription, true);
        // Loads as YAML only up to an unclosed flow sequence: the reader raises.
        fileWrite(dir_.file("broken.yaml"), "proxies:\n  - [unclosed\n", true);
        mkdir(dir_.file("profiles").c_str(), 0755);
        fileWrite(dir_.file("profiles/p.ini"), "[Profile]\ntarget=ss\nurl=nodes.txt\n", true);
        mkdir(dir_.file("out").c_str(), 0755);
    }

    // Runs the service in generator mode with generate.ini holding the text
    // (none when nullopt) and "--artifact" names when given.
    GeneratorRun generate(const std::optional<std::string> &generator,
                          const std::optional<std::string> &artifacts = std::nullopt)
    {
        unlink(dir_.file("generate.ini").c_str());
        if (generator)
            fileWrite(dir_.file("generate.ini"), *generator, true);
        std::vector<std::string> arguments = {"-f", dir_.file("pref.ini"), "-g"};
        if (artifacts) {
            arguments.push_back("--artifact");
            arguments.push_back(*artifacts);
        }
        ServiceProcess service(serviceExecutable, arguments, environment_);
        GeneratorRun run;
        run.status = service.waitForExit(60000);
        run.log = service.errorOutput();
        return run;
    }

    std::string output(const std::string &name) const { return fileGet(dir_.file("out/" + name)); }
    bool outputExists(const std::string &name) const { return isRegularFile(dir_.file("out/" + name)); }
    // Files of out/ besides the artifacts: what a write left behind.
    size_t outputFileCount() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_.file("out")), {}));
    }

    TempDir dir_;
    std::map<std::string, std::string> environment_;
};

bool logHas(const GeneratorRun &run, const std::string &text)
{
    return run.log.find(text) != std::string::npos;
}

TEST_F(GeneratorMode, EveryRoadWritesItsArtifact)
{
    const GeneratorRun run = generate("[clash]\npath=out/clash.yaml\ntarget=clash\nurl=nodes.txt\n"
                                      "[stored]\npath=out/stored.txt\nprofile=profiles/p.ini\ndirect=true\n"
                                      "[copy]\npath=out/copy.txt\ndirect=true\nurl=nodes.txt\n"
                                      "[nowhere]\ntarget=ss\nurl=nodes.txt\n");
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(clashProxyNames(output("clash.yaml")), "HK,JP");
    // The profile road wins over direct.
    EXPECT_EQ(shareLinkRemarks(output("stored.txt")), (std::vector<std::string>{"HK", "JP"}));
    EXPECT_EQ(output("copy.txt"), "\xEF\xBB\xBF" + subscription);
    EXPECT_EQ(outputFileCount(), 3u);
    EXPECT_TRUE(logHas(run, "Artifact 'clash' generate SUCCESS!\n"));
    EXPECT_TRUE(logHas(run, "Artifact 'stored' generate SUCCESS!\n"));
    EXPECT_FALSE(logHas(run, "Artifact 'copy' generate SUCCESS!"));
    EXPECT_TRUE(logHas(run, "Artifact 'nowhere' output path missing! Skipping...\n"));
    EXPECT_TRUE(logHas(run, "All artifact generated. Exiting..."));
}

// The generator is admitted to stored profiles without a token, with none
// configured or with one a query cannot carry as it stands. The conversion
// still has the configured token's rights (the default source fills in a
// missing url), and the managed line carries the token encoded.
TEST_F(GeneratorMode, ProfileRoadNeedsNoTokenAndKeepsAnyTokenIntact)
{
    fileWrite(dir_.file("profiles/own.ini"), "[Profile]\ntarget=ss\nprofile_token=other\n", true);
    fileWrite(dir_.file("profiles/surf.ini"), "[Profile]\ntarget=surfboard\nurl=nodes.txt\n", true);
    std::string preference = preferenceText;
    preference.replace(preference.find("api_access_token=admin"), 22, "default_url=nodes.txt");
    fileWrite(dir_.file("pref.ini"), preference, true);
    const std::string generator = "[own]\npath=out/own.txt\nprofile=profiles/own.ini\n"
                                  "[surf]\npath=out/surf.conf\nprofile=profiles/surf.ini\n";
    for (const std::string token : {"", "a&b=c%d+e#f"}) {
        environment_["API_TOKEN"] = token;
        const GeneratorRun run = generate(generator);
        EXPECT_EQ(run.status, 0) << token << "\n" << run.log;
        EXPECT_FALSE(logHas(run, "generate ERROR")) << token << "\n" << run.log;
        EXPECT_EQ(shareLinkRemarks(output("own.txt")), (std::vector<std::string>{"HK", "JP"})) << token;
        const std::string surf = output("surf.conf");
        EXPECT_EQ(surf.substr(0, surf.find('\n')),
                  "#!MANAGED-CONFIG http://tw.example/getprofile?name=profiles%2Fsurf.ini" +
                      (token.empty() ? "" : "&token=" + urlEncode(token)) + "&expand=true strict=false")
            << token;
    }
}

TEST_F(GeneratorMode, ConversionArgumentsComeInNameOrderWithExpandLast)
{
    // The Surfboard managed line carries the query the generator built.
    const GeneratorRun run =
        generate("[board]\nurl=nodes.txt\npath=out/board.conf\ntarget=surfboard\nexpand=false\ndirect=TRUE\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const std::string profile = output("board.conf");
    EXPECT_EQ(profile.substr(0, profile.find('\n')),
              "#!MANAGED-CONFIG http://tw.example/sub?direct=TRUE&expand=false&expand=true&target=surfboard&url=" +
                  urlEncode("nodes.txt") + " strict=false");
}

TEST_F(GeneratorMode, ExitStatusTellsWhatWentWrong)
{
    const std::string good = "[a]\npath=out/a.txt\ntarget=ss\nurl=nodes.txt\n";
    struct Case
    {
        const char *name;
        std::optional<std::string> generator;
        std::optional<std::string> artifacts;
        int status;
        std::string logged;
        bool writesA;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, std::nullopt, 255, "Generator configuration not found or empty!", false},
        {"empty file", "", std::nullopt, 255, "Generator configuration not found or empty!", false},
        {"broken file", "target=ss\n", std::nullopt, 254, "Generator configuration broken! Reason:line 1: ", false},
        {"unknown artifact", good, "a,x", 253, "Artifact \"x\" not found in generator settings!", false},
        {"only commas", good, ",,", 0, "All artifact generated. Exiting...", false},
        {"only a section without path", "[a]\ntarget=ss\n", std::nullopt, 0, "All artifact generated. Exiting...",
         false},
        {"one failing artifact", "[a]\npath=out/a.txt\ntarget=ss\nurl=missing.txt\n", std::nullopt, 255,
         "Artifact 'a' generate ERROR! Reason: The following link doesn't contain any valid node info: missing.txt",
         false},
        {"one failing download", "[a]\npath=out/a.txt\ndirect=true\nurl=missing.txt\n", std::nullopt, 255,
         "Artifact 'a' generate ERROR! Please check your link.", false},
        {"chosen artifact", good + "[b]\npath=out/b.txt\ntarget=ss\nurl=missing.txt\n", " a ", 0,
         "Generating with specific artifacts: \" a \"...", true},
    };
    for (const Case &c : cases) {
        unlink(dir_.file("out/a.txt").c_str());
        const GeneratorRun run = generate(c.generator, c.artifacts);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.log;
        EXPECT_TRUE(logHas(run, c.logged)) << c.name << "\n" << run.log;
        EXPECT_EQ(outputExists("a.txt"), c.writesA) << c.name;
    }
}

// A failed or raising artifact ends only itself; a file that cannot be
// written fails the run, leaves nothing behind and keeps the old output.
TEST_F(GeneratorMode, FailuresStayWithTheirArtifact)
{
    mkdir(dir_.file("out/taken").c_str(), 0755);
    fileWrite(dir_.file("out/a.txt"), "old", true);
    const std::string generator = "[raises]\npath=out/raises.txt\ntarget=ss\nurl=broken.yaml\n"
                                  "[a]\npath=out/a.txt\ntarget=ss\nurl=nodes.txt\n"
                                  "[unwritable]\npath=out/taken\ntarget=ss\nurl=nodes.txt\n";

    const GeneratorRun raising = generate(generator, " raises , a ");
    EXPECT_EQ(raising.status, 0) << raising.log;
    EXPECT_TRUE(logHas(raising, "Artifact 'raises' generate ERROR! Reason: ")) << raising.log;
    EXPECT_LT(raising.log.find("Generating artifact 'raises'"), raising.log.find("Generating artifact 'a'"));
    EXPECT_EQ(shareLinkRemarks(output("a.txt")), (std::vector<std::string>{"HK", "JP"}));

    const GeneratorRun alone = generate(generator, "raises");
    EXPECT_EQ(alone.status, 255) << alone.log;
    EXPECT_FALSE(outputExists("raises.txt"));

    fileWrite(dir_.file("out/a.txt"), "old", true);
    const GeneratorRun unwritable = generate(generator, "unwritable,a");
    EXPECT_EQ(unwritable.status, 255) << unwritable.log;
    EXPECT_TRUE(logHas(unwritable, "Artifact 'unwritable' could not be written to 'out/taken'!")) << unwritable.log;
    EXPECT_FALSE(logHas(unwritable, "Artifact 'unwritable' generate SUCCESS!"));
    EXPECT_EQ(shareLinkRemarks(output("a.txt")), (std::vector<std::string>{"HK", "JP"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file("out/taken")));
    EXPECT_EQ(outputFileCount(), 2u);
}

// The sample generator file and profile of the repository, run with the
// example preference file and a token from the environment.
TEST(GeneratorSamples, SampleGeneratorFileWritesEveryArtifact)
{
    TempDir dir;
    for (const char *name : {"generate.ini", "base", "profiles", "subscriptions"})
        std::filesystem::copy(std::string("../") + name, dir.file(name), std::filesystem::copy_options::recursive);
    // As the first start seeds it.
    std::filesystem::copy("../pref.example.ini", dir.file("pref.ini"));
    ServiceProcess service(serviceExecutable, {"-f", dir.file("pref.ini"), "-g"}, {{"API_TOKEN", "sample-token"}});
    ASSERT_EQ(service.waitForExit(60000), 0) << service.errorOutput();
    EXPECT_EQ(service.errorOutput().find("generate ERROR"), std::string::npos) << service.errorOutput();
    EXPECT_EQ(clashProxyNames(fileGet(dir.file("clash.yaml"))), "Sample HK,Sample JP");
    EXPECT_FALSE(fileGet(dir.file("surge.conf")).empty());
    // The sample profile leaves one node out.
    EXPECT_EQ(clashProxyNames(fileGet(dir.file("profile.yaml"))), "Sample HK");
}

TEST(DescribeUserInfo, ReadableLine)
{
    struct Case
    {
        std::string info;
        std::string expected;
    };
    const Case cases[] = {
        {"upload=0; download=0; total=0; expire=0", "Not Available"},
        {"", "Not Available"},
        {"upload=1024; download=512; total=many", "Stream Used: 1.50 KB Stream Total: N/A Expiry Time: N/A"},
        {"upload=1000; download=0; total=1024", "Stream Used: 1000.00  B Stream Total: 1024.00  B Expiry Time: N/A"},
        {"upload=1099511627776; total=18446744073709551615",
         "Stream Used: 1024.00 GB Stream Total: 16384.00 PB Expiry Time: N/A"},
        // A value with letters after the number, or a sign on a byte count,
        // counts as 0.
        {"upload=5x; download=-1; total= 2048 ", "Stream Used: N/A Stream Total: 2.00 KB Expiry Time: N/A"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describeUserInfo(c.info), c.expected) << c.info;
}

TEST(DescribeUserInfo, ExpiryInLocalTime)
{
    {
        ScopedEnvironmentVariable zone("TZ", std::string("UTC"));
        tzset();
        EXPECT_EQ(describeUserInfo("upload=0; download=0; total=0; expire=4102444800"),
                  "Stream Used: N/A Stream Total: N/A Expiry Time: 2100-01-01 00:00");
    }
    tzset();
}

} // namespace
