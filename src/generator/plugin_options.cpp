/*
 * Splits the option text at each ";" or "&" and compares every piece in full with "tls".
 */
#include "generator/plugin_options.h"

bool pluginOptionsEnableTls(const std::string &options)
{
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find_first_of(";&", start);
        if (end == std::string::npos)
            end = options.size();
        if (options.compare(start, end - start, "tls") == 0)
            return true;
        start = end + 1;
    }
    return false;
}
