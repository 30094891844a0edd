/*
 * Holds the start-up helpers that main calls one after another. They share no state except the
 * settings record passed in and the global apiServer that the signal handler reaches. Command-line
 * options and environment variables write into the same record, so the order in which they are
 * applied decides which one wins. choosePreferenceFile looks only in the working directory, which
 * changeToFileDirectory may have changed.
 */
#include "server/startup.h"

#include "common/file.h"
#include "common/keyword_hash.h"
#include "common/process.h"
#include "common/string_utils.h"
#include "server/admin_endpoints.h"
#include "server/profile_endpoint.h"
#include "server/qx_script_endpoints.h"
#include "server/render_endpoint.h"
#include "server/ruleset_endpoints.h"
#include "server/sub_handler.h"
#include "server/surge_to_clash.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Opened before the stream is touched, so that on failure the error stream
// still works for the message.
bool redirectErrorStream(const char *path)
{
    // O_APPEND keeps earlier log contents; O_CLOEXEC applies only to this temporary descriptor,
    // since dup2 clears that flag on the copy.
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // Writes out text buffered for the old target before descriptor 2 is switched to the file.
    fflush(stderr);
    dup2(fd, STDERR_FILENO);
    // After dup2, descriptor 2 refers to the file on its own, so the temporary descriptor is no
    // longer needed.
    close(fd);
    return true;
}

} // namespace

void changeToFileDirectory(std::string &path)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return;
    const std::string absolute = resolved;
    const size_t slash = absolute.rfind('/');
    // For "/srv/app/pref.ini" the last slash is at 8 and the name is 17-8-1 = 8 bytes, so it
    // passes both limits.
    if (absolute.size() > 1023 || slash == std::string::npos || absolute.size() - slash - 1 > 255)
        return;
    // The directory keeps its trailing slash, here "/srv/app/"; if chdir fails, path is left
    // unchanged.
    if (chdir(absolute.substr(0, slash + 1).c_str()) != 0)
        return;
    path = absolute.substr(slash + 1);
}

std::string choosePreferenceFile()
{
    static const char *const forms[] = {"toml", "yml", "ini"};
    // The order of forms sets the priority: an existing pref.toml is chosen over a pref.ini.
    for (const char *form : forms) {
        const std::string name = std::string("pref.") + form;
        if (isRegularFile(name))
            return name;
    }
    // Reached only when no plain pref file exists; the first example found, in the same order, is
    // copied.
    for (const char *form : forms) {
        const std::string example = std::string("pref.example.") + form;
        if (isRegularFile(example)) {
            const std::string name = std::string("pref.") + form;
            copyFile(example, name);
            return name;
        }
    }
    return "pref.ini";
}

void parseCommandLine(int argc, char *argv[], PreferenceSettings &settings)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // hasValue is worked out before any ++i, so a value-taking option consumes the next word
        // whatever it is: "-f -g" sets pref_file to "-g".
        const bool hasValue = i + 1 < argc;
        switch (hashKeyword(option)) {
        case "-cfw"_hash:
            settings.reload_pref_on_request = true;
            settings.update_ruleset_on_request = true;
            break;
        case "-f"_hash:
        case "--file"_hash:
            if (hasValue)
                settings.pref_file = argv[++i];
            break;
        case "-g"_hash:
        case "--gen"_hash:
            settings.run_generator = true;
            break;
        case "--artifact"_hash:
            if (hasValue)
                settings.artifact_names = argv[++i];
            break;
        case "-l"_hash:
        case "--log"_hash:
            // Because of short-circuit evaluation, the value word is consumed only when it exists.
            if (hasValue && !redirectErrorStream(argv[++i]))
                fputs("Error redirecting output to file.\n", stderr);
            break;
        default:
            break;
        }
    }
}

void applyEnvironmentOverrides(PreferenceSettings &settings)
{
    const std::string apiMode = toLower(environmentValue("API_MODE"));
    const std::string managedPrefix = environmentValue("MANAGED_PREFIX");
    const std::string token = environmentValue("API_TOKEN");
    switch (hashKeyword(apiMode)) {
    case "true"_hash:
    case "1"_hash:
        settings.api_mode = true;
        break;
    case "false"_hash:
    case "0"_hash:
        settings.api_mode = false;
        break;
    default:
        // "2" turns API mode on; "yes" parses to 0 and leaves the setting as it was.
        if (toInt(apiMode, 0) > 1)
            settings.api_mode = true;
        break;
    }
    if (!managedPrefix.empty())
        settings.managed_config_prefix = managedPrefix;
    if (!token.empty())
        settings.api_access_token = token;
}

int32_t portFromEnvironment(int32_t configured)
{
    const std::string port = environmentValue("PORT");
    // A PORT set to non-numeric text yields toInt's default of 0 instead of configured.
    return port.empty() ? configured : toInt(port, 0);
}

void onTerminationSignal(int signal)
{
    apiServer.requestStop(signal);
}

void installSignalHandlers()
{
    // Ignoring SIGPIPE makes a write to a closed connection return an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGABRT, SIG_IGN);
    std::signal(SIGHUP, onTerminationSignal);
    std::signal(SIGQUIT, onTerminationSignal);
    std::signal(SIGTERM, onTerminationSignal);
    std::signal(SIGINT, onTerminationSignal);
}

void setTerminalTitle(const std::string &title)
{
    const std::string command = "echo \"\\033]0;" + title + "\\007\\c\"";
    // The shell's echo prints the sequence; the exit status is kept only to be discarded.
    [[maybe_unused]] const int result = std::system(command.c_str());
}

void registerServiceRoutes(WebServer &server, bool apiMode)
{
    server.addRoute("GET", "/version", "text/plain", handleVersion);
    server.addRoute("GET", "/refreshrules", "text/plain", handleRefreshRules);
    server.addRoute("GET", "/readconf", "text/plain", handleReadConf);
    server.addRoute("POST", "/updateconf", "text/plain", handleUpdateConf);
    server.addRoute("GET", "/flushcache", "text/plain", handleFlushCache);
    server.addRoute("GET", "/sub", "text/plain;charset=utf-8", handleSub);
    server.addRoute("GET", "/sub2clashr", "text/plain;charset=utf-8", handleSub2ClashR);
    server.addRoute("GET", "/surge2clash", "text/plain;charset=utf-8", SurgeConfToClash);
    server.addRoute("GET", "/getruleset", "text/plain;charset=utf-8", handleGetRuleset);
    server.addRoute("GET", "/getprofile", "text/plain;charset=utf-8", handleGetProfile);
    server.addRoute("GET", "/qx-script", "text/plain;charset=utf-8", handleQxScript);
    server.addRoute("GET", "/qx-rewrite", "text/plain;charset=utf-8", handleQxRewrite);
    server.addRoute("GET", "/render", "text/plain;charset=utf-8", handleRender);
    server.addRoute("GET", "/convert", "text/plain;charset=utf-8", handleConvert);
    if (!apiMode) {
        server.addRoute("GET", "/get", "text/plain;charset=utf-8", handleGet, true);
        server.addRoute("GET", "/getlocal", "text/plain;charset=utf-8", handleGetLocal, true);
    }
}
