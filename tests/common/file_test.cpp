/*
 * Tests the file helpers in a temporary directory: the scope check on paths, whole-file reads,
 * writes that overwrite or append, and copies. Fixtures are written with plain stdio, so the code
 * under test is not used to set them up. Linux proc and device files supply a regular file whose
 * reported size is zero, a file that is not regular, and a device on which every write fails.
 */
#include "common/file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(IsPathInScope, RefusesAbsolutePathsAndAnyDoubleDot)
{
    struct Case
    {
        std::string path;
        bool inScope;
    };
    // The check is purely textual. Any '..' anywhere, even inside a name like a..b, is refused,
    // and so is a leading '/'. An empty path, a tilde, doubled slashes and a leading dot all pass.
    const Case cases[] = {
        {"/etc/passwd", false}, {"/", false},  {"../x", false}, {"a/../b", false}, {"a..b", false}, {"a/..", false},
        {"a/b", true},          {"./a", true}, {"", true},      {"~/x", true},     {"a//b", true},  {".a", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isPathInScope(c.path), c.inScope) << "'" << c.path << "'";
}

class FileTest : public ::testing::Test
{
  protected:
    // Writes the file through the standard library, independent of the code under test.
    std::string make(const std::string &name, const std::string &content)
    {
        const std::string path = dir.file(name);
        std::FILE *out = std::fopen(path.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        std::fwrite(content.data(), 1, content.size(), out);
        std::fclose(out);
        return path;
    }

    TempDir dir;
};

TEST_F(FileTest, FileGetKeepsBinaryContentExactly)
{
    // The length is passed explicitly because the literal holds NULs that would otherwise end the
    // string.
    const std::string content("a\0b\r\n\0\0\xff\x80z\r", 12);
    EXPECT_EQ(fileGet(make("bin", content)), content);
    EXPECT_EQ(fileGet(make("empty", "")), "");

    // An odd size above three megabytes must also come back byte for byte.
    const std::string large(3 * 1024 * 1024 + 7, '\x01');
    EXPECT_EQ(fileGet(make("large", large)), large);
}

TEST_F(FileTest, ScopeLimitRefusesAbsolutePathsOfExistingFiles)
{
    const std::string path = make("inside.txt", "hello");
    // The second argument turns on the scope limit. The same existing file is read without it and
    // refused with it, because its path is absolute.
    EXPECT_EQ(fileGet(path, false), "hello");
    EXPECT_EQ(fileGet(path, true), "");
    EXPECT_TRUE(isRegularFile(path, false));
    EXPECT_FALSE(isRegularFile(path, true));

    std::filesystem::create_directory(dir.file("sub"));
    ScopedWorkingDirectory cwd(dir.file("sub"));
    // From a subdirectory, ../ reaches the file unless the scope limit is on.
    EXPECT_EQ(fileGet("../inside.txt", false), "hello");
    EXPECT_EQ(fileGet("../inside.txt", true), "");
    EXPECT_FALSE(isRegularFile("../inside.txt", true));
}

TEST_F(FileTest, RelativePathsResolveAgainstTheWorkingDirectory)
{
    make("local.txt", "here");
    ScopedWorkingDirectory cwd(dir.path());
    // With the limit on, relative paths below the working directory still resolve, with or without
    // a leading ./.
    EXPECT_EQ(fileGet("local.txt", true), "here");
    EXPECT_EQ(fileGet("./local.txt", true), "here");
    EXPECT_TRUE(isRegularFile("local.txt", true));
}

TEST_F(FileTest, OnlyRegularFilesAreReadAndCountAsRegular)
{
    const std::string target = make("target", "through the link");
    std::filesystem::create_symlink(target, dir.file("link"));
    std::filesystem::create_symlink(dir.file("missing"), dir.file("dangling"));
    std::filesystem::create_directory(dir.file("folder"));

    struct Case
    {
        std::string path;
        bool regular;
        std::string content;
    };
    // A link to a regular file counts as regular and is read through. A dangling link, a
    // directory, a missing path and a device do not count and read as empty.
    const Case cases[] = {
        {target, true, "through the link"},
        {dir.file("link"), true, "through the link"},
        {dir.file("dangling"), false, ""},
        {dir.file("folder"), false, ""},
        {dir.file("missing"), false, ""},
        // A regular file whose size reads as 0 although it has content.
        {"/proc/self/status", true, ""},
        {"/dev/null", false, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isRegularFile(c.path), c.regular) << c.path;
        EXPECT_EQ(fileGet(c.path), c.content) << c.path;
    }
}

TEST_F(FileTest, FileWriteOverwritesOrAppends)
{
    const std::string path = dir.file("out.txt");
    // The third argument chooses overwriting (true) or appending (false), and 0 means success. The
    // second write lands after the first, its NUL included.
    EXPECT_EQ(fileWrite(path, "one", false), 0);
    EXPECT_EQ(fileGet(path), "one");
    EXPECT_EQ(fileWrite(path, std::string("\0two", 4), false), 0);
    EXPECT_EQ(fileGet(path), std::string("one\0two", 7));
    EXPECT_EQ(fileWrite(path, "new", true), 0);
    EXPECT_EQ(fileGet(path), "new");
    // Overwriting with empty text still leaves an empty regular file rather than removing it.
    EXPECT_EQ(fileWrite(path, "", true), 0);
    EXPECT_TRUE(isRegularFile(path));
    EXPECT_EQ(fileGet(path), "");
}

TEST_F(FileTest, FileWriteReportsWhatItCouldNotWrite)
{
    // A missing parent directory is not created, and a directory cannot be written as a file; both
    // give -1.
    EXPECT_EQ(fileWrite(dir.file("no-such-dir/out.txt"), "x", true), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("no-such-dir")));
    EXPECT_EQ(fileWrite(dir.path(), "x", true), -1);
    // Every write to this device fails as on a full disk.
    EXPECT_EQ(fileWrite("/dev/full", "x", true), -1);
}

TEST_F(FileTest, CopyFileReplacesTheDestination)
{
    const std::string content("binary\0copy\r\n", 13);
    const std::string source = make("source", content);
    const std::string destination = make("destination", "old and longer content");
    // The longer old content must be gone entirely, not just overwritten at the front.
    EXPECT_TRUE(copyFile(source, destination));
    EXPECT_EQ(fileGet(destination), content);

    EXPECT_TRUE(copyFile(make("empty", ""), destination));
    EXPECT_TRUE(isRegularFile(destination));
    EXPECT_EQ(fileGet(destination), "");
}

TEST_F(FileTest, CopyFileFailsWithoutTouchingAnything)
{
    const std::string source = make("source", "data");
    // Failures leave no destination behind: a missing source and a directory source create
    // nothing. A missing destination directory or a full device gives false.
    EXPECT_FALSE(copyFile(dir.file("missing"), dir.file("created")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("created")));
    EXPECT_FALSE(copyFile(dir.path(), dir.file("created")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("created")));
    EXPECT_FALSE(copyFile(source, dir.file("no-such-dir/copy")));
    EXPECT_FALSE(copyFile(source, "/dev/full"));
}

} // namespace
