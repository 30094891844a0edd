// Keyword switches: a keyword text is dispatched on its 64-bit FNV-1a hash,
// compared with constants computed from the literal keywords, e.g.
//   switch (hashKeyword(type)) { case "ss"_hash: ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint64_t hashKeyword(const char *text, size_t length)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < length; ++i) {
        // Each byte is sign-extended before the XOR, as the stored constants expect.
        hash ^= static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(text[i])));
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

inline uint64_t hashKeyword(const std::string &text)
{
    return hashKeyword(text.data(), text.size());
}

constexpr uint64_t operator""_hash(const char *text, size_t length)
{
    return hashKeyword(text, length);
}
