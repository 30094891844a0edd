/*
 * Computes MD5 digests incrementally. update gathers input into 64-byte blocks and hands each full
 * block to transformBlock. finalize pads the last one or two blocks, appends the bit length and
 * stores the digest as bytes and as hex text. digest and hexdigest copy only after finalize, and
 * an object must be reset with init or compute before it hashes another input. The free helpers
 * convert between the 16 digest bytes and 32 hex digits.
 */
#include "common/md5.h"

#include <cstring>

namespace {

const char hexDigits[] = "0123456789abcdef";

// Per-step shift amounts and sine-derived constants of RFC 1321.
const uint32_t shifts[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                             14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                             4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

const uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Every shift in the table lies between 4 and 23, so count is never 0 or 32 and neither shift
// covers the full width.
uint32_t rotateLeft(uint32_t value, uint32_t count)
{
    return (value << count) | (value >> (32 - count));
}

// MD5 reads message words and writes digest words least significant byte first, whatever the
// machine's byte order.
uint32_t readLittleEndian(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void writeLittleEndian(uint32_t value, uint8_t *bytes)
{
    for (int index = 0; index < 4; ++index)
        bytes[index] = static_cast<uint8_t>(value >> (8 * index));
}

void transformBlock(uint32_t state[4], const uint8_t *block)
{
    uint32_t words[16];
    for (int index = 0; index < 16; ++index)
        words[index] = readLittleEndian(block + 4 * index);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // The 64 steps form four rounds of 16, each with its own mixing function and order of message
    // words. For example, step 17 uses word (5*17+1)%16 = 6.
    for (int step = 0; step < 64; ++step) {
        uint32_t mixed;
        int word;
        if (step < 16) {
            mixed = (b & c) | (~b & d);
            word = step;
        } else if (step < 32) {
            mixed = (b & d) | (c & ~d);
            word = (5 * step + 1) % 16;
        } else if (step < 48) {
            mixed = b ^ c ^ d;
            word = (3 * step + 5) % 16;
        } else {
            mixed = c ^ (b | ~d);
            word = (7 * step) % 16;
        }
        // After each step the registers rotate: the new value goes to b, and the old a is dropped.
        uint32_t next = b + rotateLeft(a + mixed + sines[step] + words[word], shifts[step]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

int hexDigitPosition(char digit)
{
    for (int position = 0; position < 16; ++position) {
        if (hexDigits[position] == digit)
            return position;
    }
    return 0;
}

} // namespace

void MD5Context::init()
{
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
    // byteCount counts only bytes already transformed. bufferedBytes holds the 0..63 bytes waiting
    // in buffer.
    byteCount = 0;
    bufferedBytes = 0;
    std::memset(buffer, 0, sizeof buffer);
    finalized = false;
    std::memset(digestBytes, 0, sizeof digestBytes);
    std::memset(hexDigest, 0, sizeof hexDigest);
}

int MD5Context::initialize()
{
    init();
    return 0;
}

void MD5Context::update(const void *data, size_t length)
{
    if (finalized || length == 0)
        return;
    const uint8_t *input = static_cast<const uint8_t *>(data);
    // A partial buffer is topped up first so blocks are transformed in input order. If the new
    // bytes do not complete the block, they are only appended.
    if (bufferedBytes > 0) {
        size_t take = 64 - bufferedBytes;
        if (length < take) {
            std::memcpy(buffer + bufferedBytes, input, length);
            bufferedBytes += static_cast<uint32_t>(length);
            return;
        }
        std::memcpy(buffer + bufferedBytes, input, take);
        transformBlock(state, buffer);
        byteCount += 64;
        bufferedBytes = 0;
        input += take;
        length -= take;
    }
    // Full blocks are transformed straight from the caller's memory without copying.
    for (; length >= 64; input += 64, length -= 64) {
        transformBlock(state, input);
        byteCount += 64;
    }
    // The remaining 0..63 bytes wait for the next update or finalize.
    std::memcpy(buffer, input, length);
    bufferedBytes = static_cast<uint32_t>(length);
}

void MD5Context::finalize(uint8_t *out)
{
    if (finalized)
        return;
    const uint64_t bitCount = (byteCount + bufferedBytes) * 8;
    // One 0x80 byte, zeros up to 56 modulo 64, then the 8-byte length: the
    // padding spills into a second block when fewer than 9 bytes are free.
    uint32_t padded = bufferedBytes < 56 ? 64 : 128;
    buffer[bufferedBytes] = 0x80;
    std::memset(buffer + bufferedBytes + 1, 0, padded - 8 - bufferedBytes - 1);
    // The 64-bit bit count is written low word first, each word little-endian.
    writeLittleEndian(static_cast<uint32_t>(bitCount), buffer + padded - 8);
    writeLittleEndian(static_cast<uint32_t>(bitCount >> 32), buffer + padded - 4);
    for (uint32_t offset = 0; offset < padded; offset += 64)
        transformBlock(state, buffer + offset);
    byteCount += bufferedBytes;
    bufferedBytes = 0;

    for (int word = 0; word < 4; ++word)
        writeLittleEndian(state[word], digestBytes + 4 * word);
    // hexDigest has room for 32 digits and the NUL, so all 16 pairs are written.
    md5BytesToHex(digestBytes, hexDigest, sizeof hexDigest);
    finalized = true;
    if (out)
        std::memcpy(out, digestBytes, sizeof digestBytes);
}

uint8_t *MD5Context::digest(uint8_t *out) const
{
    if (finalized)
        std::memcpy(out, digestBytes, sizeof digestBytes);
    return out;
}

char *MD5Context::hexdigest(char *out) const
{
    if (finalized)
        std::memcpy(out, hexDigest, sizeof hexDigest);
    return out;
}

void MD5Context::compute(const void *data, size_t length, uint8_t *out)
{
    init();
    update(data, length);
    finalize(out);
}

char *md5BytesToHex(const uint8_t *bytes, char *out, size_t size)
{
    // A size of 33 gives 16 pairs and a NUL. A size of 10 gives 5 pairs, 10 digits and no NUL.
    size_t pairs = size / 2 < 16 ? size / 2 : 16;
    for (size_t index = 0; index < pairs; ++index) {
        out[2 * index] = hexDigits[bytes[index] >> 4];
        out[2 * index + 1] = hexDigits[bytes[index] & 0x0F];
    }
    if (2 * pairs < size)
        out[2 * pairs] = '\0';
    return out;
}

void md5HexToBytes(uint8_t *out, const char *hex)
{
    for (int index = 0; index < 16; ++index)
        out[index] = static_cast<uint8_t>(16 * hexDigitPosition(hex[2 * index]) + hexDigitPosition(hex[2 * index + 1]));
}
