// Loading the preference file into the settings record, at start-up and on
// every reload ("/readconf", "/updateconf", per-request reloads), and
// checking a new preference text before it replaces the file.
#pragma once

#include <functional>
#include <string>

// Reads the preference file `preferences.pref_file` (YAML, TOML or INI, told
// apart by content) and, when the read succeeds, makes the result the record
// in force: `preferences` is replaced in one step (its guarded rule lists
// under their mutexes) and published (currentPreferences), and the schedule
// refresher runs when the file listed tasks. The read starts from the
// record in force, not from the defaults, so what the file does not set
// keeps its value. Logs "Reading preference settings..." and, for INI,
// "Read preference settings completed." at the info level.
//
// A YAML or TOML text whose reader raises a YAML or TOML error is read as
// INI over what that reader stored (a TOML error is logged at the debug
// level first). On failure (file missing or not a regular file, text that
// does not parse, a missing required TOML table or entry member, or any
// other exception while reading) it
// logs "Unable to load preference settings. Reason: " and the reason at the
// fatal level and changes nothing: the record in force stays, at start-up
// the built-in defaults. Never throws; the caller learns nothing of the
// outcome, as every reload endpoint answers the same.
//
// Holds prefLoadMutex for the whole read, so reads never overlap; takes the
// rule-list mutexes only inside it. Safe to call from any thread.
void loadPreferences();

// Checks a preference text as loadPreferences would read it, in the format
// its content shows, without changing anything: returns the empty text when
// it reads, else the reason loadPreferences would log. "!!import:" entries
// are not fetched (an import never fails a read). Safe for concurrent use;
// takes no lock beyond reading the published record.
std::string checkPreferenceText(const std::string &text);

// Rebuilds the task scheduler from the record in force. The scheduler lives
// above this layer, so it registers this once at start-up; loadPreferences
// calls it after publishing a read that listed tasks. Not safe to call
// while a read may run.
void setScheduleRefresher(std::function<void()> refresher);
