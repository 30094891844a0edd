/*
 * Splits one option at its first "=", so " psk = ab== " gives key "psk" and value "ab==" after
 * trimming.
 */
#include "parser/option_text.h"

#include "common/string_utils.h"

bool splitOptionAtFirstEquals(const std::string &option, std::string &key, std::string &value)
{
    size_t equals = option.find('=');
    if (equals == std::string::npos)
        return false;
    key = trim(option.substr(0, equals), true, true);
    value = trim(option.substr(equals + 1), true, true);
    return true;
}
