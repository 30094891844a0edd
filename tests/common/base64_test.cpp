/*
 * Checks the base64 encoders and the forgiving decoder against fixed tables, seeded random round
 * trips and a plain character-by-character reference decoder. The tables pin down padding, the
 * URL-safe alphabet and what happens to characters outside the alphabet. The random tests use
 * fixed seeds, so every run sees the same bytes. The comparison test feeds the same random text to
 * base64Decode and to referenceDecode, once for each alphabet setting.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Keeps the low eight bits of each generator output, so the bytes span 0 to 255, NUL and high
// bytes included; the same seed always gives the same string.
std::string randomBytes(std::mt19937 &random, size_t length)
{
    std::string bytes;
    for (size_t i = 0; i < length; ++i)
        bytes += static_cast<char>(random() & 0xFF);
    return bytes;
}

TEST(Base64Test, EncodePadsTheLastGroup)
{
    struct Case
    {
        std::string text, standard, urlSafe;
    };
    // Each row gives the standard and the URL-safe form of the same bytes. The URL-safe form drops
    // padding, so one leftover byte ends in two characters and two leftover bytes end in three,
    // with no '='.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {std::string(1, '\0'), "AA==", "AA"},
        {"\xFB\xFF\xBF", "+/+/", "-_-_"},
        {"\xFB\xFF", "+/8=", "-_8"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(base64Encode(c.text), c.standard) << testing::PrintToString(c.text);
        EXPECT_EQ(base64UrlEncode(c.text), c.urlSafe) << testing::PrintToString(c.text);
    }
}

TEST(Base64Test, DecodeFollowsTheForgivingRules)
{
    struct Case
    {
        const char *what;
        std::string text;
        bool urlSafe;
        std::string expected;
    };
    // Traced through the rules: seven characters are one group of four (three bytes) plus three
    // waiting characters (18 bits), which give two more bytes. Five characters leave one waiting
    // (6 bits), too few for a byte. A character outside the alphabet is copied and drops whatever
    // was waiting, so "Zm9\nvYmFy" gives the line break, three bytes from "vYmF", and nothing from
    // the lone "y".
    const Case cases[] = {
        {"empty", "", false, ""},
        {"padded", "Zm9vYg==", false, "foob"},
        {"unpadded", "Zm9vYg", false, "foob"},
        {"three waiting give two bytes", "Zm9vYmE", false, "fooba"},
        {"one waiting gives nothing", "Zm9vY", false, "foo"},
        {"equals ends at once", "Zm9v=Zm9v", false, "foo"},
        {"url-safe alphabet", "-_-_", true, "\xFB\xFF\xBF"},
        {"standard alphabet when url-safe", "+/+/", true, "\xFB\xFF\xBF"},
        {"mixed alphabets when url-safe", "-/+_", true, "\xFB\xFF\xBF"},
        {"url-safe characters copied when standard", "Zm9v-_8", false, "foo-_"},
        {"url-safe characters decoded when url-safe", "Zm9v-_8", true, "foo\xFB\xFF"},
        {"line break after a group is copied", "Zm9v\nYmFy", false, "foo\nbar"},
        {"CRLF after a group is copied", "Zm9v\r\nYmFy", false, "foo\r\nbar"},
        {"line break inside a group drops the waiting characters", "Zm9\nvYmFy", false, "\n\xBD\x89\x85"},
        {"foreign bytes are copied", "Zm9v\xC3\xA9 YmFy", false, "foo\xC3\xA9 bar"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(base64Decode(c.text, c.urlSafe), c.expected) << c.what;
}

TEST(Base64Test, UrlDecodeReadsShareLinkPayloads)
{
    EXPECT_EQ(base64UrlDecode("YmYtY2ZiOnRlc3QvIUAjOkAxOTIuMTY4LjEwMC4xOjg4ODg"),
              "bf-cfb:test/!@#:@192.168.100.1:8888");
    EXPECT_EQ(base64UrlDecode("MTI3LjAuMC4xOjEyMzQ6YXV0aF9hZXMxMjhfbWQ1OmFlcy0xMjgtY2ZiOnRsczEuMl90aWNrZXRfYXV0aDpZV0Zo"
                              "WW1KaS8_b2Jmc3BhcmFtPVluSmxZV3QzWVRFeExtMXZaUQ"),
              "127.0.0.1:1234:auth_aes128_md5:aes-128-cfb:tls1.2_ticket_auth:YWFhYmJi/?obfsparam=YnJlYWt3YTExLm1vZQ");
}

TEST(Base64Test, WrappedTextGetsALineBreakAfterEvery57Bytes)
{
    std::mt19937 random(11);
    const std::string original = randomBytes(random, 150);
    const std::string encoded = base64Encode(original);
    std::string wrapped;
    // The 150 bytes encode to 200 characters with no padding. Each 76-character line is 19 whole
    // groups, that is 57 bytes, so every line break falls between groups and is copied as it is.
    // The last line holds the remaining 36 bytes.
    for (size_t i = 0; i < encoded.size(); i += 76)
        wrapped += encoded.substr(i, 76) + "\n";

    const std::string expected =
        original.substr(0, 57) + "\n" + original.substr(57, 57) + "\n" + original.substr(114) + "\n";
    EXPECT_EQ(base64Decode(wrapped), expected);
}

TEST(Base64Test, EncodedTextDecodesToTheOriginalBytes)
{
    std::mt19937 random(3);
    // Lengths 0 to 199 cover every remainder modulo 3, so each padding case is round-tripped many
    // times.
    for (size_t length = 0; length < 200; ++length) {
        const std::string original = randomBytes(random, length);
        const std::string urlSafe = base64UrlEncode(original);
        EXPECT_EQ(urlSafe.find_first_of("+/="), std::string::npos) << urlSafe;
        EXPECT_EQ(base64Decode(base64Encode(original)), original);
        EXPECT_EQ(base64UrlDecode(urlSafe), original);
        // base64UrlToStandard adds no padding, so this also checks that the standard decoder
        // accepts unpadded text.
        EXPECT_EQ(base64Decode(base64UrlToStandard(urlSafe)), original);
    }
}

// The decoding rules one character at a time, kept plain to check the
// decoder's whole-group shortcut against.
std::string referenceDecode(const std::string &text, bool urlSafe)
{
    std::string out;
    unsigned bits = 0;
    int waiting = 0;
    for (char c : text) {
        if (c == '=')
            break;
        size_t value = base64Alphabet.find(c);
        // '-' and '_' map to 62 and 63 only in URL-safe mode; otherwise they are handled like any
        // other character that base64Alphabet lacks.
        if (urlSafe && (c == '-' || c == '_'))
            value = c == '-' ? 62 : 63;
        // An outside character is copied and discards the partial group, which mirrors how the
        // decoder copies line breaks and foreign bytes.
        if (value == std::string::npos) {
            out += c;
            bits = 0;
            waiting = 0;
            continue;
        }
        bits = (bits << 6) | static_cast<unsigned>(value);
        if (++waiting == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            waiting = 0;
        }
    }
    // Left-aligns the waiting characters in 24 bits and takes whole bytes. Three waiting (18 bits)
    // shift by 6 and give the bytes at bits 16 and 8. Two waiting give one byte, and one waiting
    // gives none.
    for (int i = 0; i + 1 < waiting; ++i)
        out += static_cast<char>((bits << (6 * (4 - waiting))) >> (16 - 8 * i) & 0xFF);
    return out;
}

TEST(Base64Test, DecodeMatchesTheCharacterByCharacterRules)
{
    // Mostly alphabet characters, with the URL-safe pair, "=", line breaks,
    // a NUL and non-ASCII bytes placed at every offset within a group.
    const std::string pool = base64Alphabet + base64Alphabet + "-_=\n\r \xC3\xA9" + std::string(1, '\0');
    std::mt19937 random(7);
    // Lengths run from 0 to 39, so many texts end mid-group and exercise the trailing-bits rule as
    // well as the copying rule.
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const size_t length = random() % 40;
        for (size_t i = 0; i < length; ++i)
            text += pool[random() % pool.size()];
        for (bool urlSafe : {false, true})
            EXPECT_EQ(base64Decode(text, urlSafe), referenceDecode(text, urlSafe))
                << testing::PrintToString(text) << " urlSafe=" << urlSafe;
    }
}

TEST(Base64Test, AlphabetConversionsSwapTheTwoCharacters)
{
    // Converting to URL-safe drops '=' padding. Converting back swaps '-' and '_' without adding
    // padding, and leaves padding that is already present.
    EXPECT_EQ(base64StandardToUrl("a+b/c+/=="), "a-b_c-_");
    EXPECT_EQ(base64UrlToStandard("a-b_c-_"), "a+b/c+/");
    EXPECT_EQ(base64UrlToStandard("Zg=="), "Zg==");
}

} // namespace
