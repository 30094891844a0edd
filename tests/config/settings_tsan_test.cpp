// Readers take published records while a reload rewrites the working record
// and publishes it; ThreadSanitizer reports any read that is not safe.
#include "config/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(PublishedSettings, ReadersNeverSeeAReloadHalfway)
{
    // Copied before any reader thread exists, so this unlocked read races with nothing.
    const PreferenceSettings saved = preferences;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};

    std::vector<std::thread> readers;
    for (int thread = 0; thread < 4; ++thread) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // One snapshot per pass, so all three compared fields come from a single published
                // record.
                const PreferenceSnapshot settings = currentPreferences();
                // Every reload writes the same number into all three places.
                const std::string expected = settings->managed_config_prefix;
                // rename_node may be empty in the record published before the first round, so it
                // is compared only when present.
                if (settings->default_url != expected ||
                    (!settings->rename_node.empty() && settings->rename_node.front().match != expected))
                    torn.fetch_add(1);
                // Reads the emoji list while the loop below replaces it, for ThreadSanitizer to
                // check.
                std::vector<RegexRule> copy = snapshotEmojiRules();
                (void)copy;
            }
        });
    }
    // Each round sets the prefix, default URL and rename rule to the round number and publishes
    // them in one locked step. A reader that sees two different numbers has caught a half-done
    // reload.
    for (int round = 0; round < 2000; ++round) {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        const std::string value = std::to_string(round);
        preferences.managed_config_prefix = value;
        preferences.default_url = value;
        std::vector<RegexRule> rename = {{value, "", ""}};
        storeRenameRules(rename);
        std::vector<RegexRule> emoji = {{value, "x", ""}};
        storeEmojiRules(emoji);
        publishPreferences();
    }
    done = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);

    std::lock_guard<std::mutex> lock(prefLoadMutex);
    preferences = saved;
    publishPreferences();
}

} // namespace
