/*
 * Compares text with a golden file, or, when TW_UPDATE_GOLDEN is non-empty, writes the file and
 * skips the test.
 */
#include "support/golden_file.h"

#include "common/file.h"
#include "common/process.h"

#include <gtest/gtest.h>

void expectMatchesGoldenFile(const std::string &text, const std::string &path)
{
    if (!environmentValue("TW_UPDATE_GOLDEN").empty()) {
        ASSERT_EQ(fileWrite(path, text, true), 0) << path;
        GTEST_SKIP() << "wrote " << path;
    }
    ASSERT_TRUE(isRegularFile(path)) << path;
    EXPECT_EQ(text, fileGet(path)) << path;
}
