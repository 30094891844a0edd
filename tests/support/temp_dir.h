// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes out of scope.
#pragma once

#include <string>

class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Changes the working directory for the object's lifetime.
class ScopedWorkingDirectory
{
  public:
    explicit ScopedWorkingDirectory(const std::string &path);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory &) = delete;
    ScopedWorkingDirectory &operator=(const ScopedWorkingDirectory &) = delete;

  private:
    std::string previous_;
};
