/*
 * mkdtemp fills in the XXXXXX suffix and creates the directory; the destructors use error_code
 * overloads so failures never throw.
 */
#include "support/temp_dir.h"

#include <filesystem>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tidewrangler-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// previous_ is read before the change, so the destructor returns there.
ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string &path)
    : previous_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(path);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}
