/*
 * Thin wrappers over nanosleep, getenv and the C random generator, used for sleeping, reading
 * environment variables and making random texts of letters and digits.
 */
#include "common/process.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

void sleepMillis(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the unslept time back into remaining, so a retry after a signal sleeps only
    // the rest.
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

std::string environmentValue(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

std::string randomAlnumString(int length)
{
    if (length <= 0)
        return std::string();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::string result;
    result.reserve(length);
    for (int i = 0; i < length; ++i) {
        // Each character first picks one of three classes (digit, upper-case, lower-case), then a
        // member of that class, so each class appears about a third of the time.
        switch (std::rand() % 3) {
        case 1:
            result += static_cast<char>('A' + std::rand() % 26);
            break;
        case 2:
            result += static_cast<char>('a' + std::rand() % 26);
            break;
        default:
            result += static_cast<char>('0' + std::rand() % 10);
        }
    }
    return result;
}
