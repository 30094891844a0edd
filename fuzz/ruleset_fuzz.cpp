// Downloaded rule sets in every format, through the normalisation and the
// rule writers' line operations. The first byte picks the format. The
// writers' field reorder must give what its pattern replacement gives.
#include "common/regex.h"
#include "generator/rules/ruleset_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto format = static_cast<RulesetFormat>(data[0] % 5);
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::string normalized = normalizeRuleset(text, format);

    size_t begin = 0;
    while (begin < normalized.size()) {
        size_t end = normalized.find('\n', begin);
        if (end == std::string::npos)
            end = normalized.size();
        const std::string line = normalized.substr(begin, end - begin);
        if (beginsWithRuleType(line, clashRuleTypes) || beginsWithRuleType(line, surge3RuleTypes)) {
            // The pattern engine refuses text that is not strict UTF-8: an
            // empty pattern matches every text it accepts.
            if (regexFind(line, "") && reorderRuleFields(line) != regexReplace(line, "^(.*?,.*?)(,.*)(,.*)$", "$1$3$2"))
                std::abort();
        }
        begin = end + 1;
    }
    return 0;
}
