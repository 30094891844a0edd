/*
 * Maps old AEAD-style Clash cipher names to lowercase hyphenated ones, so AEAD_AES_128_GCM becomes
 * aes-128-gcm.
 */
#include "parser/clash_entry.h"

std::string convertClashCipherName(const std::string &cipher)
{
    if (cipher == "AEAD_CHACHA20_POLY1305")
        return "chacha20-ietf-poly1305";
    if (cipher.find("AEAD") == std::string::npos)
        return cipher;
    return toLower(replaceAll(replaceAll(cipher, "AEAD_", ""), "_", "-"));
}
