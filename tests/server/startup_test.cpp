// Start-up and shutdown: the steps of start-up one by one, and the built
// service run as a child process.
#include "common/file.h"
#include "common/process.h"
#include "config/settings.h"
#include "server/startup.h"
#include "support/http_exchange.h"
#include "support/scoped_environment.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The built service's path, which the build supplies as TW_SERVICE_EXECUTABLE; the child-process
// tests start it.
const std::string serviceExecutable = TW_SERVICE_EXECUTABLE;

struct PreferenceChoiceCase
{
    const char *name;
    std::vector<std::string> files;
    std::string chosen;
    // The file the choice copied from its example, "" for none.
    std::string seeded;
};

class PreferenceChoiceTest : public testing::TestWithParam<PreferenceChoiceCase>
{
};

TEST_P(PreferenceChoiceTest, ChoosesAndSeeds)
{
    const PreferenceChoiceCase &row = GetParam();
    TempDir dir;
    // Each file holds "from " and its own name, so a seeded preference file shows which example it
    // was copied from.
    for (const std::string &name : row.files)
        fileWrite(dir.file(name), "from " + name, true);
    ScopedWorkingDirectory inside(dir.path());

    // choosePreferenceFile runs inside the folder and returns a bare name, so the seeded check
    // reads that name there.
    EXPECT_EQ(choosePreferenceFile(), row.chosen);
    if (!row.seeded.empty()) {
        EXPECT_EQ(fileGet(row.chosen), "from " + row.seeded);
    }
    // The folder must hold exactly the given files, plus one copy when a file was seeded, so no
    // other file may appear.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              static_cast<long>(row.files.size() + (row.seeded.empty() ? 0 : 1)));
}

// A plain pref.toml or pref.yml wins over pref.ini, and any plain file wins over the examples.
// With only examples, one is copied to its plain name, TOML before ini: pref.example.ini beside
// pref.example.toml gives pref.toml, copied from the TOML example. With no files at all the answer
// is pref.ini and nothing is written.
const PreferenceChoiceCase preferenceChoiceCases[] = {
    {"NoFileGivesIniWithoutCopy", {}, "pref.ini", ""},
    {"TomlBeforeIni", {"pref.ini", "pref.toml"}, "pref.toml", ""},
    {"YamlBeforeIni", {"pref.ini", "pref.yml"}, "pref.yml", ""},
    {"PlainFileBeforeExample", {"pref.ini", "pref.example.toml"}, "pref.ini", ""},
    {"OnlyYamlExampleIsSeeded", {"pref.example.yml"}, "pref.yml", "pref.example.yml"},
    {"TomlExampleFirst", {"pref.example.ini", "pref.example.toml"}, "pref.toml", "pref.example.toml"},
    {"IniExampleLast", {"pref.example.ini"}, "pref.ini", "pref.example.ini"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PreferenceChoiceTest, testing::ValuesIn(preferenceChoiceCases),
                         [](const testing::TestParamInfo<PreferenceChoiceCase> &info) { return info.param.name; });

TEST(ChangeToFileDirectoryTest, MovesToTheFilesDirectoryAndKeepsTheName)
{
    TempDir dir;
    fileWrite(dir.file("pref.ini"), "", true);
    // The test starts from the system temporary folder so that any change of directory shows.
    ScopedWorkingDirectory start(std::filesystem::temp_directory_path().string());

    std::string missing = "no-such-file.ini";
    // A name of a file that does not exist leaves both the string and the working directory
    // unchanged.
    changeToFileDirectory(missing);
    EXPECT_EQ(missing, "no-such-file.ini");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::temp_directory_path());

    std::string path = dir.file("pref.ini");
    // For an existing file the process moves into its folder and the path shrinks to the bare
    // name. canonical() is used because current_path reports the resolved path, which can be
    // spelled differently from the temporary path.
    changeToFileDirectory(path);
    EXPECT_EQ(path, "pref.ini");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
}

struct CommandLineCase
{
    const char *name;
    std::vector<std::string> words;
    std::string prefFile;
    bool reloadOnRequest;
    bool generator;
    std::string artifacts;
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase>
{
};

TEST_P(CommandLineTest, AppliesOptions)
{
    const CommandLineCase &row = GetParam();
    // The program name comes first, as in a real argument vector, so the options start at index 1.
    std::vector<std::string> words{"tidewrangler"};
    words.insert(words.end(), row.words.begin(), row.words.end());
    // These pointers point into the strings of words, so words must not grow or change after this
    // loop.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    PreferenceSettings settings;

    parseCommandLine(static_cast<int>(argv.size()), argv.data(), settings);

    EXPECT_EQ(settings.pref_file, row.prefFile);
    EXPECT_EQ(settings.reload_pref_on_request, row.reloadOnRequest);
    // One option sets both reload flags, so one column serves both checks.
    EXPECT_EQ(settings.update_ruleset_on_request, row.reloadOnRequest);
    EXPECT_EQ(settings.run_generator, row.generator);
    EXPECT_EQ(settings.artifact_names, row.artifacts);
}

// Only exact spellings count. -f or --file takes the next word, a later one wins, and a trailing
// -f is ignored. -cfw turns on reloading and --gen the generator, while --artifact only sets the
// names.
const CommandLineCase commandLineCases[] = {
    {"NothingKeepsDefaults", {}, "pref.ini", false, false, ""},
    {"ShortFileOption", {"-f", "my.yml"}, "my.yml", false, false, ""},
    {"LaterFileWins", {"--file", "a.ini", "-f", "b.ini"}, "b.ini", false, false, ""},
    {"FileAsLastWordIsIgnored", {"-f"}, "pref.ini", false, false, ""},
    {"ReloadOnEveryRequest", {"-cfw"}, "pref.ini", true, false, ""},
    {"GeneratorWithArtifacts", {"--gen", "--artifact", "a,b"}, "pref.ini", false, true, "a,b"},
    {"ArtifactsAloneKeepServerMode", {"--artifact", "clash"}, "pref.ini", false, false, "clash"},
    {"OptionsMatchExactly", {"-F", "x", "--FILE", "y", "-cfw=1", "-gen"}, "pref.ini", false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, testing::ValuesIn(commandLineCases),
                         [](const testing::TestParamInfo<CommandLineCase> &info) { return info.param.name; });

struct ApiModeCase
{
    const char *name;
    std::optional<std::string> variable;
    bool configured;
    bool expected;
};

class EnvironmentOverrideTest : public testing::TestWithParam<ApiModeCase>
{
};

TEST_P(EnvironmentOverrideTest, ApiModeFollowsTheVariable)
{
    const ApiModeCase &row = GetParam();
    // std::nullopt removes API_MODE, and any other value sets it, even to an empty string.
    ScopedEnvironmentVariable apiMode("API_MODE", row.variable);
    PreferenceSettings settings;
    settings.api_mode = row.configured;

    applyEnvironmentOverrides(settings);

    EXPECT_EQ(settings.api_mode, row.expected);
}

// true and false in any case, and the numbers 1 and 2, switch API mode on; 0 and false switch it
// off. An empty value and -3 keep a configured true. yes and an unset variable keep a configured
// false.
const ApiModeCase apiModeCases[] = {
    {"TrueInCapitalsSwitchesOn", "TRUE", false, true},
    {"TwoSwitchesOn", "2", false, true},
    {"OneSwitchesOn", "1", false, true},
    {"ZeroSwitchesOff", "0", true, false},
    {"FalseSwitchesOff", "False", true, false},
    {"YesLeavesTheFilesChoice", "yes", false, false},
    {"EmptyLeavesTheFilesChoice", "", true, true},
    {"UnsetLeavesTheFilesChoice", std::nullopt, false, false},
    {"NegativeNumberLeavesIt", "-3", true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentOverrideTest, testing::ValuesIn(apiModeCases),
                         [](const testing::TestParamInfo<ApiModeCase> &info) { return info.param.name; });

TEST(EnvironmentOverrideTest, PrefixAndTokenReplaceOnlyWhenNotEmpty)
{
    // The file's values come first. An empty MANAGED_PREFIX and an unset API_TOKEN keep them; only
    // non-empty values replace them.
    PreferenceSettings settings;
    settings.managed_config_prefix = "http://file";
    settings.api_access_token = "file-token";
    {
        ScopedEnvironmentVariable prefix("MANAGED_PREFIX", "");
        ScopedEnvironmentVariable token("API_TOKEN", std::nullopt);
        applyEnvironmentOverrides(settings);
        EXPECT_EQ(settings.managed_config_prefix, "http://file");
        EXPECT_EQ(settings.api_access_token, "file-token");
    }
    ScopedEnvironmentVariable prefix("MANAGED_PREFIX", "http://env");
    ScopedEnvironmentVariable token("API_TOKEN", "env-token");
    applyEnvironmentOverrides(settings);
    EXPECT_EQ(settings.managed_config_prefix, "http://env");
    EXPECT_EQ(settings.api_access_token, "env-token");
}

TEST(EnvironmentOverrideTest, PortVariable)
{
    {
        ScopedEnvironmentVariable port("PORT", std::nullopt);
        EXPECT_EQ(portFromEnvironment(25500), 25500);
    }
    {
        ScopedEnvironmentVariable port("PORT", "");
        EXPECT_EQ(portFromEnvironment(25500), 25500);
    }
    {
        ScopedEnvironmentVariable port("PORT", "8080");
        EXPECT_EQ(portFromEnvironment(25500), 8080);
    }
    // Only unset or empty falls back to the default. Text that is not a number gives 0 rather than
    // the default.
    ScopedEnvironmentVariable port("PORT", "http");
    EXPECT_EQ(portFromEnvironment(25500), 0) << "letters only give port 0";
}

// The built service as a child process on a free port.
class ServiceProcessTest : public testing::Test
{
  protected:
    // The three override variables are passed empty, which by the cases above changes nothing, so
    // the child keeps its file's settings. PORT puts it on the given port.
    std::map<std::string, std::string> environmentOnPort(int port)
    {
        return {{"PORT", std::to_string(port)}, {"API_MODE", ""}, {"API_TOKEN", ""}, {"MANAGED_PREFIX", ""}};
    }

    // Waits until the service answers on port; false when it ended first or
    // did not answer within a bound far beyond a start on a busy machine.
    static bool answers(ServiceProcess &service, int port)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A result of waitForExit(0) below zero means the child is still running. The loop tries
        // /version every 10 ms and gives up as soon as the child has exited.
        while (std::chrono::steady_clock::now() < deadline && service.waitForExit(0) < 0) {
            if (httpGet("http://127.0.0.1:" + std::to_string(port) + "/version").status == 200)
                return true;
            usleep(10 * 1000);
        }
        return false;
    }
};

class StopSignalTest : public ServiceProcessTest, public testing::WithParamInterface<int>
{
};

TEST_P(StopSignalTest, ExitsWithZeroWithinASecond)
{
    const int signal = GetParam();
    const int port = freeLoopbackPort();
    auto environment = environmentOnPort(port);
    // The leak check at exit takes its own time on a busy machine; the
    // other child-process tests keep it.
    environment["ASAN_OPTIONS"] = environmentValue("ASAN_OPTIONS") + ":detect_leaks=0";
    ServiceProcess service(serviceExecutable, {}, environment);
    ASSERT_TRUE(answers(service, port)) << service.errorOutput();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(httpGet(base + "/getlocal?path=pref.ini").status, 404) << "API mode is on by default";

    // The signal goes to the running child. It must exit with status 0 within 1000 ms and log both
    // the start-up line and the interrupt line.
    service.sendSignal(signal);

    EXPECT_EQ(service.waitForExit(1000), 0) << service.errorOutput();
    const std::string log = service.errorOutput();
    EXPECT_NE(log.find("[INFO] Startup completed. Serving HTTP @ http://127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[FATL] Interrupt signal " + std::to_string(signal) + " received. Exiting gracefully...\n"),
              std::string::npos)
        << log;
}

// The test runs once with SIGINT and once with SIGTERM.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, testing::Values(SIGINT, SIGTERM));

TEST_F(ServiceProcessTest, PortInUseGivesNonZeroExit)
{
    // The socket is bound to loopback port 0 so that the system picks a free port, which
    // getsockname then reads. The socket keeps listening so that the child cannot bind that port.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    ServiceProcess service(serviceExecutable, {}, environmentOnPort(port));

    // The child must give up on its own within 5 seconds. The socket is closed only after the
    // child has exited, so the port stays taken throughout.
    const int status = service.waitForExit(5000);
    close(taken);
    EXPECT_GT(status, 0) << service.errorOutput();
    EXPECT_LT(status, 128) << "an exit, not a crash";
    EXPECT_NE(service.errorOutput().find("[FATL] Cannot listen on 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << service.errorOutput();
}

// The program starts from its own directory: there it seeds the preference
// file from the example and reads it, and a relative log file of "-l" lands
// there too.
TEST_F(ServiceProcessTest, ProgramDirectoryHoldsSeededPreferencesAndLog)
{
    TempDir dir;
    // The executable is copied into a temporary folder and made executable, so the program's own
    // directory is that folder and nothing else.
    const std::string program = dir.file("tidewrangler");
    ASSERT_TRUE(copyFile(serviceExecutable, program));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const std::string example = "[common]\napi_mode=false\n";
    fileWrite(dir.file("pref.example.ini"), example, true);
    const int port = freeLoopbackPort();
    // The working directory is elsewhere, so only the program's directory can explain where
    // pref.ini and the log appear.
    ScopedWorkingDirectory elsewhere(std::filesystem::temp_directory_path().string());

    // -l sends every line to service.log, a relative name resolved in the program's directory.
    // That is why a failed start shows that file and not standard error.
    ServiceProcess service(program, {"-l", "service.log"}, environmentOnPort(port));
    ASSERT_TRUE(answers(service, port)) << fileGet(dir.file("service.log"));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // /getlocal returns the preference file in use, which equals the example once it has been
    // seeded.
    EXPECT_EQ(httpGet(base + "/getlocal?path=pref.ini").body, example)
        << "the file turned API mode off, so the local routes exist";
    service.sendSignal(SIGTERM);
    EXPECT_EQ(service.waitForExit(5000), 0);

    // The seeded pref.ini remains after exit as a byte-for-byte copy of the example.
    EXPECT_EQ(fileGet(dir.file("pref.ini")), example);
    const std::string log = fileGet(dir.file("service.log"));
    EXPECT_NE(log.find("[INFO] Tidewrangler v0.7.2 starting up..\n"), std::string::npos) << log;
    // 15 is the number of SIGTERM, which was sent above.
    EXPECT_NE(log.find("Interrupt signal 15 received."), std::string::npos) << log;
    EXPECT_EQ(service.errorOutput(), "") << "every line went to the log file";
}

} // namespace
