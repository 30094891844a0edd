// The service's entry: start-up in its fixed order, then either the
// generator once (its result is the exit status) or the HTTP server until a
// termination signal arrives.
#include "common/log.h"
#include "common/memory_tuning.h"
#include "config/preference_loader.h"
#include "config/ruleset_reload.h"
#include "config/settings.h"
#include "server/artifact_generator.h"
#include "server/scheduled_tasks.h"
#include "server/startup.h"
#include "server/web_server.h"

#include <string>

int main(int argc, char *argv[])
{
    tuneMemoryAllocator();
    if (argc > 0) {
        std::string program = argv[0];
        changeToFileDirectory(program);
    }
    preferences.pref_file = choosePreferenceFile();
    parseCommandLine(argc, argv, preferences);
    // Runs after parseCommandLine, which may have changed pref_file.
    changeToFileDirectory(preferences.pref_file);
    logMessage(0, "Tidewrangler v0.7.2 starting up..", LOG_LEVEL_INFO);
    installSignalHandlers();
    setTerminalTitle("Tidewrangler v0.7.2");

    setScheduleRefresher(refresh_schedule);
    loadPreferences();
    // Rulesets are loaded at start-up only when they are not to be fetched on each request.
    if (!preferences.update_ruleset_on_request)
        reloadConfiguredRulesets();
    // Applied after the preference file, so environment values win over it.
    applyEnvironmentOverrides(preferences);
    // Generator mode skips route registration and the environment's port, and its result becomes
    // the exit status.
    if (preferences.run_generator) {
        publishPreferences();
        return runArtifactGenerator();
    }

    registerServiceRoutes(apiServer, preferences.api_mode);
    preferences.port = portFromEnvironment(preferences.port);
    // Published only once the port is final, so readers of the current settings see the port
    // actually served.
    publishPreferences();
    ListenOptions options;
    options.address = preferences.listen;
    options.port = preferences.port;
    options.backlog = preferences.max_pending_connections;
    options.worker_threads = preferences.max_concurrent_threads;
    // The server loop calls pollScheduler at about this interval to run scheduled tasks.
    options.tick_callback = pollScheduler;
    options.tick_interval_ms = 200;
    logMessage(
        0, "Startup completed. Serving HTTP @ http://" + preferences.listen + ":" + std::to_string(preferences.port),
        LOG_LEVEL_INFO);
    // Any nonzero result from the server becomes exit status 1.
    return apiServer.start_web_server_multi(options) == 0 ? 0 : 1;
}
