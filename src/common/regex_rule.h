// The record of a rename, emoji, traffic or expiry rule, shared by the
// settings, the subscription-information readers and node preprocessing.
#pragma once

#include <string>

// A non-empty script makes it a script rule; otherwise match is a regular
// expression and replace its replacement text.
struct RegexRule
{
    std::string match;
    std::string replace;
    std::string script;
};
