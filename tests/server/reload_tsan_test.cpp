// Reloads of the preference file while other workers serve requests that
// read the settings, the aliases and the static-file root: every request
// must see one whole record (run under ThreadSanitizer).
#include "common/file.h"
#include "config/preference_loader.h"
#include "config/settings.h"
#include "support/http_exchange.h"
#include "support/published_settings.h"
#include "support/service_routes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

// Takes one snapshot and reads all three fields from it. A reply mixing an old and a new record
// would then differ from the expected "4444 2 <root>" string.
std::string describeSettings(ServerRequest &, ServerResponse &)
{
    const PreferenceSnapshot settings = currentPreferences();
    return std::to_string(settings->port) + " " + std::to_string(settings->uri_aliases.size()) + " " +
           settings->serve_file_root;
}

TEST(ReloadTsanTest, ReadConfInALoopAgainstParallelRequests)
{
    TempDir dir;
    mkdir(dir.file("www").c_str(), 0755);
    fileWrite(dir.file("www/index.html"), "home", true);
    const std::string prefText =
        "[server]\nport=4444\nserve_file_root=" + dir.file("www") + "\n[aliases]\n/v=/version\n/w=/settings\n";
    fileWrite(dir.file("pref.ini"), prefText, true);
    DefaultSettingsAtEnd defaults;
    // Preferences are reset and pointed at the temporary pref.ini before the first load. The
    // assertion confirms that the load published port 4444.
    preferences = PreferenceSettings();
    preferences.pref_file = dir.file("pref.ini");
    preferences.log_level = 1;
    loadPreferences();
    ASSERT_EQ(currentPreferences()->port, 4444);

    // Static, so the routes with the extra "/settings" route are built once and outlive the
    // threads that use them.
    static ServiceRoutes routes(
        true, [](WebServer &web) { web.addRoute("GET", "/settings", "text/plain", describeSettings); });
    // Port 4444, the two aliases /v and /w, and the static root, exactly as pref.ini sets them.
    const std::string expected = "4444 2 " + dir.file("www");

    std::atomic<bool> reloading{true};
    std::thread reloader([&] {
        // Thirty reloads in a row, each expected to answer "done\n" while the readers run.
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(httpGet(routes.url("/readconf")).body, "done\n");
        reloading = false;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            int rounds = 0;
            // Readers keep going while reloads run, and each does at least three rounds even if
            // the reloader has already finished before that reader starts.
            while (reloading || rounds < 3) {
                ++rounds;
                EXPECT_EQ(httpGet(routes.url("/version")).status, 200);
                // The alias /v from pref.ini must answer with a Location pointing at "/version".
                EXPECT_EQ(httpGet(routes.url("/v")).header("Location"), "/version");
                EXPECT_EQ(httpGet(routes.url("/index.html")).body, "home");
                EXPECT_EQ(httpGet(routes.url("/settings")).body, expected);
            }
        });
    for (std::thread &reader : readers)
        reader.join();
    reloader.join();
}

} // namespace
