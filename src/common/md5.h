// MD5 digests (RFC 1321); the download cache names its entries by the MD5 of
// the URL. One object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class MD5Context
{
  public:
    MD5Context() { init(); }

    void init();
    // The same reset; returns 0.
    int initialize();
    // Feeds bytes; ignored once finalized.
    void update(const void *data, size_t length);
    // Pads and computes the digest, copying its 16 bytes to out when given;
    // ignored once finalized.
    void finalize(uint8_t *out = nullptr);
    // Copy the digest (16 bytes) or its hex text (32 digits and a NUL) when
    // finalized; otherwise leave out untouched. Return out.
    uint8_t *digest(uint8_t *out) const;
    char *hexdigest(char *out) const;
    // init, update with the whole input, finalize into out.
    void compute(const void *data, size_t length, uint8_t *out = nullptr);

    uint32_t state[4];
    uint64_t byteCount;
    uint32_t bufferedBytes;
    uint8_t buffer[128];
    bool finalized;
    uint8_t digestBytes[16];
    char hexDigest[33];
};

// Writes as many whole lower-case digit pairs of the 16 bytes as fit in size,
// then a NUL when there is room; returns out.
char *md5BytesToHex(const uint8_t *bytes, char *out, size_t size);
// Reads 32 lower-case hex digits into 16 bytes; other characters count as 0.
void md5HexToBytes(uint8_t *out, const char *hex);
