// Golden files: expected outputs kept under tests/fixtures and compared
// whole. After an intended change, regenerate them from the tests folder
// with the variable TW_UPDATE_GOLDEN set, then read the diff line by line
// before committing it, e.g.
//   cd tests && TW_UPDATE_GOLDEN=1 ../build/tests/parser_tests --gtest_filter='*Golden*'
#pragma once

#include <string>

// Expects text to equal the file at path (relative to the tests folder).
// With TW_UPDATE_GOLDEN set, writes text to the file instead and marks the
// test skipped.
void expectMatchesGoldenFile(const std::string &text, const std::string &path);
