// Run under ThreadSanitizer: requests copy the loaded rule sets and read
// their texts while the configured rule sets are reloaded again and again.
#include "config/ruleset_reload.h"

#include "common/file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(RulesetReloadTsan, ReloadWhileRequestsCopyTheList)
{
    TempDir dir;
    ScopedWorkingDirectory inDir(dir.path());
    ASSERT_EQ(fileWrite("a.list", "DOMAIN,a.test\n", true), 0);
    ASSERT_EQ(fileWrite("b.list", "DOMAIN,b.test\n", true), 0);
    // The lambda runs at once, so the lock is released again before the reader threads start.
    const std::vector<RulesetConfig> saved = [] {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        return preferences.rulesets;
    }();

    std::atomic<bool> done{false};
    std::atomic<size_t> copies{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // What a conversion request does with the list it uses.
                const std::vector<RulesetContent> rulesets = currentPreferences()->loaded_rulesets;
                for (const RulesetContent &ruleset : rulesets) {
                    // The reference points into the copied vector, which lives until the end of
                    // this pass.
                    const std::string &text = ruleset.text.get();
                    // The surge:b.list entry yields the same text as b.list, so these three texts
                    // cover every entry any round can load.
                    EXPECT_TRUE(text == "[]FINAL" || text == "DOMAIN,a.test\n" || text == "DOMAIN,b.test\n") << text;
                }
                ++copies;
            }
        });
    }
    // Round 0, for example, turns async fetching on, points A at b.list (0 % 3 is 0) and adds B.
    // Odd rounds fetch synchronously, and only every fourth round adds the third entry.
    for (int round = 0; round < 60; ++round) {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        preferences.async_fetch_ruleset = round % 2 == 0;
        preferences.rulesets = {{"Proxy", "[]FINAL", 86400}, {"A", round % 3 ? "a.list" : "b.list", 86400}};
        if (round % 4 == 0)
            preferences.rulesets.push_back({"B", "surge:b.list", 3600});
        reloadConfiguredRulesets();
    }
    // Waits until the readers have copied the list 30 times, even if the reloads finish before the
    // readers get going.
    while (copies.load() < 30)
        std::this_thread::yield();
    done = true;
    for (std::thread &reader : readers)
        reader.join();

    std::lock_guard<std::mutex> lock(prefLoadMutex);
    preferences.async_fetch_ruleset = false;
    preferences.rulesets = saved;
    reloadConfiguredRulesets();
}

} // namespace
