/*
 * The constructor records the variable's present value, or its absence, before applying the new
 * one, and the destructor applies that record back through the same set-or-unset helper.
 */
#include "support/scoped_environment.h"

#include <stdlib.h>

namespace {

void applyVariable(const std::string &name, const std::optional<std::string> &value)
{
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

} // namespace

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const std::string &name, const std::optional<std::string> &value)
    : name_(name)
{
    // getenv's text is copied at once, because setenv or unsetenv may overwrite it.
    if (const char *old = getenv(name.c_str()))
        previous_ = old;
    applyVariable(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    applyVariable(name_, previous_);
}
