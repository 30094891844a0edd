/*
 * Tests for MD5Context and the hex helpers. A context takes bytes through update, fixes the digest
 * with finalize, and then yields it through digest or hexdigest. After finalize it ignores further
 * input until initialize resets it. compute digests one buffer from scratch, and md5BytesToHex and
 * md5HexToBytes convert between the 16 bytes and 32 hex digits.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// hexdigest writes 32 digits and a terminator into the 33-byte buffer and returns that buffer.
std::string hexOf(const std::string &input)
{
    MD5Context context;
    context.update(input.data(), input.size());
    context.finalize();
    char hex[33];
    return context.hexdigest(hex);
}

TEST(Md5, DigestsMatchTheReferenceValues)
{
    // Padding adds one 0x80 byte and an 8-byte length, so 55 bytes is the most that fits one
    // 64-byte block, and 56 spills into a second block.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // The test suite of RFC 1321.
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the padding boundaries (from md5sum).
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
        {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(hexOf(input), expected) << "input of " << input.size() << " bytes: " << input;
}

TEST(Md5, InputFedInPiecesGivesTheOneShotDigest)
{
    // A fixed seed makes the random input the same on every run.
    std::mt19937 generator(1321);
    std::string input(10240, '\0');
    for (char &byte : input)
        byte = static_cast<char>(generator());
    const std::string expected = hexOf(input);

    // Pieces of 1, 63, 64, 65 and 1000 bytes fall short of, exactly on, and across the 64-byte
    // block boundary.
    for (size_t piece : {1, 63, 64, 65, 1000}) {
        MD5Context context;
        for (size_t offset = 0; offset < input.size(); offset += piece)
            context.update(input.data() + offset, std::min(piece, input.size() - offset));
        context.finalize();
        char hex[33];
        EXPECT_EQ(std::string(context.hexdigest(hex)), expected) << "pieces of " << piece;
    }
}

TEST(Md5, FinalizedContextIgnoresUpdateAndFinalize)
{
    MD5Context context;
    context.update("abc", 3);
    uint8_t first[16];
    context.finalize(first);
    char hex[33];
    EXPECT_STREQ(context.hexdigest(hex), "900150983cd24fb0d6963f7d28e17f72");

    // After finalize, update and finalize change nothing: the second buffer keeps its 0xEE bytes,
    // and digest still copies the first result and returns its argument.
    context.update("more", 4);
    uint8_t second[16];
    std::memset(second, 0xEE, sizeof second);
    context.finalize(second);
    for (uint8_t byte : second)
        EXPECT_EQ(byte, 0xEE);
    uint8_t copied[16];
    EXPECT_EQ(context.digest(copied), copied);
    EXPECT_EQ(std::memcmp(copied, first, 16), 0);
    EXPECT_STREQ(context.hexdigest(hex), "900150983cd24fb0d6963f7d28e17f72");

    // A reset context digests afresh.
    EXPECT_EQ(context.initialize(), 0);
    context.update("a", 1);
    context.finalize();
    EXPECT_STREQ(context.hexdigest(hex), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5, DigestBeforeFinalizeLeavesTheBufferUntouched)
{
    MD5Context context;
    context.update("abc", 3);
    uint8_t bytes[16];
    std::memset(bytes, 0xEE, sizeof bytes);
    char hex[33];
    std::memset(hex, 'z', sizeof hex);
    // Before finalize, both calls return their buffers without writing to them.
    EXPECT_EQ(context.digest(bytes), bytes);
    EXPECT_EQ(context.hexdigest(hex), hex);
    for (uint8_t byte : bytes)
        EXPECT_EQ(byte, 0xEE);
    for (char digit : hex)
        EXPECT_EQ(digit, 'z');
}

TEST(Md5, ComputeDigestsTheWholeInputAfresh)
{
    MD5Context context;
    context.update("leftover", 8);
    uint8_t bytes[16];
    // The earlier "leftover" update has no effect on the result.
    context.compute("abc", 3, bytes);
    char hex[33];
    EXPECT_STREQ(md5BytesToHex(bytes, hex, sizeof hex), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, BytesToHexWritesWholePairsThenATerminatorWhenThereIsRoom)
{
    uint8_t bytes[16];
    md5HexToBytes(bytes, "0123456789abcdeffedcba9876543210");
    const std::string digits = "0123456789abcdeffedcba9876543210";
    const std::vector<std::pair<size_t, std::string>> cases = {
        {33, digits + '\0'}, {32, digits}, {5, std::string("0123") + '\0'}, {1, std::string(1, '\0')}, {0, ""}};
    for (const auto &[size, expected] : cases) {
        char out[40];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(md5BytesToHex(bytes, out, size), out);
        EXPECT_EQ(std::string(out, expected.size()), expected) << "size " << size;
        EXPECT_EQ(out[expected.size()], '#') << "size " << size;
    }
}

TEST(Md5, HexToBytesCountsUnknownDigitsAsZero)
{
    uint8_t bytes[16];
    // Pairs read as f0, 0f, zz→00, "1G"→0x10, "g1"→0x01, "A0"→0x00. So uppercase letters count as
    // unknown digits too.
    md5HexToBytes(bytes, "f00fzz1Gg1A0000000000000000000ff");
    const uint8_t expected[16] = {0xf0, 0x0f, 0x00, 0x10, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
}

} // namespace
