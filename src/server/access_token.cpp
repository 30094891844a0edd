#include "server/access_token.h"

bool tokenMatches(const std::string &given, const std::string &configured)
{
    // Every byte of given is compared (against configured, cycled), and the
    // length difference is folded in, so no early exit reveals a prefix.
    unsigned difference = given.size() != configured.size() ? 1 : 0;
    const size_t length = configured.size();
    for (size_t i = 0; i < given.size(); ++i) {
        const unsigned char expected = length ? static_cast<unsigned char>(configured[i % length]) : 0;
        difference |= static_cast<unsigned char>(given[i]) ^ expected;
    }
    return difference == 0;
}
