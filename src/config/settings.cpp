#include "config/settings.h"

#include "common/log.h"
#include "net/download_cache.h"
#include "net/http_client.h"

PreferenceSettings preferences;

std::mutex prefLoadMutex;
std::mutex emojiRulesMutex;
std::mutex renameRulesMutex;
std::mutex streamRulesMutex;
std::mutex timeRulesMutex;

namespace {

std::vector<RegexRule> copyUnder(std::mutex &mutex, const std::vector<RegexRule> &rules)
{
    std::lock_guard<std::mutex> lock(mutex);
    return rules;
}

void swapUnder(std::mutex &mutex, std::vector<RegexRule> &global, std::vector<RegexRule> &rules)
{
    std::lock_guard<std::mutex> lock(mutex);
    global.swap(rules);
}

// The published record and the lock that makes taking and replacing it one
// step. Built on first use, so a caller during static initialisation finds it.
struct Publication
{
    std::mutex mutex;
    PreferenceSnapshot current = std::make_shared<const PreferenceSettings>();
};

Publication &publication()
{
    static Publication instance;
    return instance;
}

} // namespace

std::vector<RegexRule> snapshotEmojiRules()
{
    return copyUnder(emojiRulesMutex, preferences.emoji_rules);
}

std::vector<RegexRule> snapshotRenameRules()
{
    return copyUnder(renameRulesMutex, preferences.rename_node);
}

std::vector<RegexRule> snapshotStreamRules()
{
    return copyUnder(streamRulesMutex, preferences.stream_rule);
}

std::vector<RegexRule> snapshotTimeRules()
{
    return copyUnder(timeRulesMutex, preferences.time_rule);
}

void storeEmojiRules(std::vector<RegexRule> &rules)
{
    swapUnder(emojiRulesMutex, preferences.emoji_rules, rules);
}

void storeRenameRules(std::vector<RegexRule> &rules)
{
    swapUnder(renameRulesMutex, preferences.rename_node, rules);
}

void storeStreamRules(std::vector<RegexRule> &rules)
{
    swapUnder(streamRulesMutex, preferences.stream_rule, rules);
}

void storeTimeRules(std::vector<RegexRule> &rules)
{
    swapUnder(timeRulesMutex, preferences.time_rule, rules);
}

PreferenceSnapshot currentPreferences()
{
    Publication &published = publication();
    std::lock_guard<std::mutex> lock(published.mutex);
    return published.current;
}

PreferenceSettings copyPreferences()
{
    // A swap-in on another thread changes a guarded list only under its own
    // mutex; holding all four makes the copy whole.
    std::scoped_lock lists(emojiRulesMutex, renameRulesMutex, streamRulesMutex, timeRulesMutex);
    return preferences;
}

void publishPreferences()
{
    PreferenceSnapshot next = std::make_shared<const PreferenceSettings>(copyPreferences());
    logLevel = next->log_level;
    maxAllowedDownloadSize = next->max_allowed_download_size;
    serveCacheOnFetchFail = next->serve_cache_on_fetch_fail;
    Publication &published = publication();
    std::lock_guard<std::mutex> lock(published.mutex);
    // The previous record goes when its last holder lets go; when that is
    // this call, it is released below, outside the lock.
    next.swap(published.current);
}
