/*
 * Builds log lines from a timestamp, the pid, the thread id and a level tag, and writes each one
 * to stderr when the shared logLevel allows it. Timestamps come from currentTimeString, which
 * formats local time through a process-wide "C" locale so weekday names stay English.
 * demangleTypeName turns mangled type names into readable text.
 */
#include "common/log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <locale.h>
#include <locale>
#include <sstream>
#include <thread>
#include <time.h>
#include <unistd.h>

RelaxedAtomic<int32_t> logLevel = LOG_LEVEL_INFO;

namespace {

const char *levelTag(int level)
{
    static const char *const tags[] = {"[FATL]", "[ERRO]", "[WARN]", "[INFO]", "[DEBG]", "[VERB]"};
    // Levels outside 0..5 get no tag instead of reading past the table.
    if (level < LOG_LEVEL_FATAL || level > LOG_LEVEL_VERBOSE)
        return "";
    return tags[level];
}

// "%a" must stay English whatever locale the process sets.
locale_t posixLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

size_t formatLocalTime(char *buffer, size_t size, const char *pattern, const tm &local)
{
    locale_t locale = posixLocale();
    // If the "C" locale could not be created, formatting falls back to the process locale.
    if (locale == static_cast<locale_t>(0))
        return strftime(buffer, size, pattern, &local);
    return strftime_l(buffer, size, pattern, &local, locale);
}

} // namespace

std::string currentTimeString(int style)
{
    const char *pattern;
    switch (style) {
    case 1:
        pattern = "%Y%m%d-%H%M%S";
        break;
    case 2:
        pattern = "%Y/%m/%d %a %H:%M:%S.";
        break;
    case 3:
        pattern = "%Y-%m-%d %H:%M:%S";
        break;
    default:
        return "";
    }

    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // Flooring rather than truncating keeps the remainder non-negative even before the epoch, so
    // micros stays within 0..999999.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch - seconds).count();
    const time_t wholeSeconds = static_cast<time_t>(seconds.count());
    tm local{};
    localtime_r(&wholeSeconds, &local);

    char buffer[64];
    // strftime returns 0 when the text does not fit the 64 bytes, which leaves result empty.
    std::string result(buffer, formatLocalTime(buffer, sizeof(buffer), pattern, local));
    if (style == 2) {
        snprintf(buffer, sizeof(buffer), "%06ld", static_cast<long>(micros));
        result += buffer;
    }
    return result;
}

bool logLevelEnabled(int level)
{
    // For example, LOG_LEVEL_DEBUG (4) passes only while logLevel is 4 or 5.
    return logLevel.load() >= level;
}

void logMessage(int, const std::string &text, int level)
{
    if (!logLevelEnabled(level))
        return;

    std::ostringstream line;
    // A global C++ locale with digit grouping must not reach the pid.
    line.imbue(std::locale::classic());
    line << currentTimeString(2) << " [" << getpid() << " " << std::this_thread::get_id() << "]" << levelTag(level)
         << " " << text << "\n";
    const std::string whole = line.str();
    // One call under the stream's lock keeps lines of concurrent threads whole.
    fwrite(whole.data(), 1, whole.size(), stderr);
}

std::string demangleTypeName(const char *rawName)
{
    int status = -1;
    char *readable = abi::__cxa_demangle(rawName, nullptr, nullptr, &status);
    // On any failure the raw name comes back. On success the buffer that __cxa_demangle allocates
    // with malloc is copied and then freed.
    if (status != 0 || readable == nullptr)
        return rawName;
    std::string result(readable);
    free(readable);
    return result;
}
