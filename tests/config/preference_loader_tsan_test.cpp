// Requests read the settings while reloads (good and failing ones) run on
// other threads; ThreadSanitizer reports any read that is not safe.
#include "common/file.h"
#include "common/log.h"
#include "config/preference_loader.h"
#include "config/settings.h"
#include "support/capture_stderr.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(PreferenceLoader, ReadersSeeWholeRecordsWhileReloadsRun)
{
    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};
    PreferenceSettings saved;
    {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        saved = copyPreferences();
        preferences.pref_file = "pref.ini";
    }
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int thread = 0; thread < 3; ++thread) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const PreferenceSnapshot settings = currentPreferences();
                // Each file gives the port, the prefix and the rename rule the same number.
                const std::string expected = settings->managed_config_prefix;
                if (!expected.empty() &&
                    (std::to_string(settings->port) != expected || settings->rename_node.size() != 1 ||
                     settings->rename_node.front().match != expected))
                    torn.fetch_add(1);
                std::vector<RegexRule> rules = snapshotRenameRules();
                logLevelEnabled(LOG_LEVEL_DEBUG);
            }
        });
    }
    std::thread reloader([&] {
        for (int round = 1; round <= 60; ++round) {
            const std::string value = std::to_string(round);
            // Every third file does not parse and must leave the last good one in force.
            const std::string text = round % 3 == 0 ? "port=1\n"
                                                    : "[server]\nport=" + value +
                                                          "\n[managed_config]\nmanaged_config_prefix=" + value +
                                                          "\n[node_pref]\nrename_node=" + value + "@x\n";
            fileWrite("pref.ini", text, true);
            loadPreferences();
        }
    });
    CaptureStderr quiet;
    reloader.join();
    done = true;
    for (std::thread &reader : readers)
        reader.join();
    quiet.restore();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(currentPreferences()->port, 59);

    std::lock_guard<std::mutex> lock(prefLoadMutex);
    preferences = saved;
    publishPreferences();
}

} // namespace
