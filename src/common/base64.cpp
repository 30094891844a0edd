#include "common/base64.h"

#include "common/string_utils.h"

#include <array>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decode classes: standard alphabet, and the two extra URL-safe characters.
constexpr unsigned char standardClass = 1;
constexpr unsigned char urlSafeClass = 2;

struct DecodeTables
{
    std::array<unsigned char, 256> charClass{};
    std::array<unsigned char, 256> value{};
};

// Built at compile time, so concurrent first decodes never see a half-built table.
constexpr DecodeTables makeDecodeTables()
{
    DecodeTables tables;
    for (int i = 0; i < 64; ++i) {
        unsigned char c = static_cast<unsigned char>(alphabet[i]);
        tables.charClass[c] = standardClass;
        tables.value[c] = static_cast<unsigned char>(i);
    }
    tables.charClass['-'] = urlSafeClass;
    tables.value['-'] = 62;
    tables.charClass['_'] = urlSafeClass;
    tables.value['_'] = 63;
    return tables;
}

constexpr DecodeTables decodeTables = makeDecodeTables();

// Appends the first byteCount bytes that the four 6-bit values of group give.
void appendGroupBytes(std::string &out, const unsigned char group[4], int byteCount)
{
    unsigned bits = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
    for (int i = 0; i < byteCount; ++i)
        out += static_cast<char>((bits >> (16 - 8 * i)) & 0xFF);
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
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    unsigned char group[4] = {0, 0, 0, 0};
    int waiting = 0;
    for (char c : text) {
        if (c == '=')
            break;
        unsigned char byte = static_cast<unsigned char>(c);
        unsigned char cls = decodeTables.charClass[byte];
        bool accepted = cls == standardClass || (urlSafe && cls == urlSafeClass);
        if (!accepted) {
            // Foreign bytes pass through and cut the group short.
            out += c;
            waiting = 0;
            continue;
        }
        group[waiting++] = decodeTables.value[byte];
        if (waiting == 4) {
            appendGroupBytes(out, group, 3);
            waiting = 0;
        }
    }
    if (waiting > 0) {
        for (int i = waiting; i < 4; ++i)
            group[i] = 0;
        appendGroupBytes(out, group, waiting - 1);
    }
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
