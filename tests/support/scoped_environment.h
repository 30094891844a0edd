// Sets or unsets one environment variable for the object's lifetime and puts
// back what was there before (value, or absence) when it goes out of scope.
// The environment is process-wide: not for tests that run threads meanwhile.
#pragma once

#include <optional>
#include <string>

class ScopedEnvironmentVariable
{
  public:
    // value == std::nullopt unsets the variable.
    ScopedEnvironmentVariable(const std::string &name, const std::optional<std::string> &value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable &) = delete;
    ScopedEnvironmentVariable &operator=(const ScopedEnvironmentVariable &) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};
