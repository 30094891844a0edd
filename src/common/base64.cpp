#include "common/base64.h"

#include "common/string_utils.h"

#include <array>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decode values: the 6-bit value of an accepted character, or one of two marks.
constexpr unsigned char foreignByte = 0xFF;
constexpr unsigned char endOfText = 0xFE;

using DecodeTable = std::array<unsigned char, 256>;

// Built at compile time, so concurrent first decodes never see a half-built table.
constexpr DecodeTable makeDecodeTable(bool urlSafe)
{
    DecodeTable table{};
    for (unsigned char &value : table)
        value = foreignByte;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
    if (urlSafe) {
        table['-'] = 62;
        table['_'] = 63;
    }
    table['='] = endOfText;
    return table;
}

constexpr DecodeTable standardTable = makeDecodeTable(false);
constexpr DecodeTable urlSafeTable = makeDecodeTable(true);

// Decodes four characters at in into three bytes at out when all four are in
// the alphabet; false, with nothing written, otherwise.
bool decodeWholeGroup(const DecodeTable &table, const char *in, char *out)
{
    unsigned a = table[static_cast<unsigned char>(in[0])];
    unsigned b = table[static_cast<unsigned char>(in[1])];
    unsigned c = table[static_cast<unsigned char>(in[2])];
    unsigned d = table[static_cast<unsigned char>(in[3])];
    if ((a | b | c | d) >= 64)
        return false;
    unsigned bits = (a << 18) | (b << 12) | (c << 6) | d;
    out[0] = static_cast<char>(bits >> 16);
    out[1] = static_cast<char>((bits >> 8) & 0xFF);
    out[2] = static_cast<char>(bits & 0xFF);
    return true;
}

} // namespace

const std::string base64Alphabet = alphabet;

std::string base64Encode(const std::string &text)
{
    std::string out;
    out.reserve((text.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= text.size(); i += 3) {
        unsigned bits = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                        static_cast<unsigned char>(text[i + 2]);
        out += alphabet[(bits >> 18) & 0x3F];
        out += alphabet[(bits >> 12) & 0x3F];
        out += alphabet[(bits >> 6) & 0x3F];
        out += alphabet[bits & 0x3F];
    }
    size_t rest = text.size() - i;
    if (rest > 0) {
        unsigned bits = static_cast<unsigned char>(text[i]) << 16;
        if (rest == 2)
            bits |= static_cast<unsigned char>(text[i + 1]) << 8;
        out += alphabet[(bits >> 18) & 0x3F];
        out += alphabet[(bits >> 12) & 0x3F];
        out += rest == 2 ? alphabet[(bits >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string base64Decode(const std::string &text, bool urlSafe)
{
    const DecodeTable &table = urlSafe ? urlSafeTable : standardTable;
    // Every input byte gives at most one output byte, so the output is written
    // in place and cut to its length at the end.
    std::string out(text.size(), '\0');
    char *write = &out[0];
    unsigned bits = 0;
    int waiting = 0;
    size_t i = 0;
    while (i < text.size()) {
        // Between groups, a whole group of alphabet characters is the common case.
        if (waiting == 0 && text.size() - i >= 4 && decodeWholeGroup(table, &text[i], write)) {
            write += 3;
            i += 4;
            continue;
        }
        char c = text[i++];
        unsigned char value = table[static_cast<unsigned char>(c)];
        if (value == endOfText)
            break;
        if (value == foreignByte) {
            // Foreign bytes pass through and cut the group short.
            *write++ = c;
            bits = 0;
            waiting = 0;
            continue;
        }
        bits = (bits << 6) | value;
        if (++waiting == 4) {
            *write++ = static_cast<char>(bits >> 16);
            *write++ = static_cast<char>((bits >> 8) & 0xFF);
            *write++ = static_cast<char>(bits & 0xFF);
            bits = 0;
            waiting = 0;
        }
    }
    // A short group gives one byte less than it has characters.
    bits <<= 6 * (4 - waiting);
    if (waiting >= 2)
        *write++ = static_cast<char>(bits >> 16);
    if (waiting >= 3)
        *write++ = static_cast<char>((bits >> 8) & 0xFF);
    out.resize(static_cast<size_t>(write - out.data()));
    return out;
}

std::string base64UrlDecode(const std::string &text)
{
    return base64Decode(text, true);
}

std::string base64StandardToUrl(const std::string &text)
{
    return replaceAll(replaceAll(replaceAll(text, "+", "-"), "/", "_"), "=", "");
}

std::string base64UrlEncode(const std::string &text)
{
    return base64StandardToUrl(base64Encode(text));
}

std::string base64UrlToStandard(const std::string &text)
{
    return replaceAll(replaceAll(text, "-", "+"), "_", "/");
}
