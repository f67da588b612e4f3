// SHA-1 block transform: the 80-word schedule is kept as a rolling window of 16 words, and the
// four rounds are unrolled so the chaining variables rotate by renaming instead of moving.
#include "kestro/src/core/crypto/fSha1.h"

#include <cstring>

namespace
{
// Computes SHA-1 digests, and HMAC-SHA1 on top of them, over data held in memory. The state is
// five words in h: Reset sets them, Update folds whole blocks into them through Compress, Final
// adds the last piece with its padding, and Digest writes them out. Nothing is buffered between
// calls, so data passed to Update must come in whole blocks and just the piece given to Final may
// have another length. Hash runs the sequence for a single buffer, and fHmacSha1 runs it twice
// with key-derived first blocks.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Works byte by byte, so neither alignment nor host byte order matters: 01 02 03 04 gives
// 0x01020304.
inline uint32_t LoadBE(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Modulo 16, the offsets 13, 8, 2 and 0 mean t-3, t-8, t-14 and t-16. For t = 16 it combines
// w[13], w[8], w[2] and w[0] and overwrites w[0], which no later word needs. Each t must be
// evaluated exactly once and in rising order.
#define SHA1_W(t) (w[(t) & 15] = Rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// Takes the bit of c where b is 1 and of d where b is 0, without a branch: b = 1 leaves d ^ c ^ d
// = c.
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
// The majority of the three bits.
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// x may have side effects (SHA1_W writes to w), so it appears once. The new leading value is left
// in e and b is rotated in place, which is why the next call passes the same names shifted by one:
// a, b, c, d, e becomes e, a, b, c, d.
#define SHA1_STEP(f, k, a, b, c, d, e, x) \
    do                                     \
    {                                      \
        e += Rol(a, 5) + f(b, c, d) + (k) + (x); \
        b = Rol(b, 30);                    \
    } while (0)

void Compress(uint32_t* h, const uint8_t* block)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBE(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];

    constexpr uint32_t k1 = 0x5A827999u, k2 = 0x6ED9EBA1u, k3 = 0x8F1BBCDCu, k4 = 0xCA62C1D6u;
    SHA1_STEP(SHA1_F1, k1, a, b, c, d, e, w[0]);
    SHA1_STEP(SHA1_F1, k1, e, a, b, c, d, w[1]);
    SHA1_STEP(SHA1_F1, k1, d, e, a, b, c, w[2]);
    SHA1_STEP(SHA1_F1, k1, c, d, e, a, b, w[3]);
    SHA1_STEP(SHA1_F1, k1, b, c, d, e, a, w[4]);
    SHA1_STEP(SHA1_F1, k1, a, b, c, d, e, w[5]);
    SHA1_STEP(SHA1_F1, k1, e, a, b, c, d, w[6]);
    SHA1_STEP(SHA1_F1, k1, d, e, a, b, c, w[7]);
    SHA1_STEP(SHA1_F1, k1, c, d, e, a, b, w[8]);
    SHA1_STEP(SHA1_F1, k1, b, c, d, e, a, w[9]);
    SHA1_STEP(SHA1_F1, k1, a, b, c, d, e, w[10]);
    SHA1_STEP(SHA1_F1, k1, e, a, b, c, d, w[11]);
    SHA1_STEP(SHA1_F1, k1, d, e, a, b, c, w[12]);
    SHA1_STEP(SHA1_F1, k1, c, d, e, a, b, w[13]);
    SHA1_STEP(SHA1_F1, k1, b, c, d, e, a, w[14]);
    SHA1_STEP(SHA1_F1, k1, a, b, c, d, e, w[15]);
    // The 16 loaded words are used up here; from now on each step first derives its word in the
    // window.
    SHA1_STEP(SHA1_F1, k1, e, a, b, c, d, SHA1_W(16));
    SHA1_STEP(SHA1_F1, k1, d, e, a, b, c, SHA1_W(17));
    SHA1_STEP(SHA1_F1, k1, c, d, e, a, b, SHA1_W(18));
    SHA1_STEP(SHA1_F1, k1, b, c, d, e, a, SHA1_W(19));
    SHA1_STEP(SHA1_F2, k2, a, b, c, d, e, SHA1_W(20));
    SHA1_STEP(SHA1_F2, k2, e, a, b, c, d, SHA1_W(21));
    SHA1_STEP(SHA1_F2, k2, d, e, a, b, c, SHA1_W(22));
    SHA1_STEP(SHA1_F2, k2, c, d, e, a, b, SHA1_W(23));
    SHA1_STEP(SHA1_F2, k2, b, c, d, e, a, SHA1_W(24));
    SHA1_STEP(SHA1_F2, k2, a, b, c, d, e, SHA1_W(25));
    SHA1_STEP(SHA1_F2, k2, e, a, b, c, d, SHA1_W(26));
    SHA1_STEP(SHA1_F2, k2, d, e, a, b, c, SHA1_W(27));
    SHA1_STEP(SHA1_F2, k2, c, d, e, a, b, SHA1_W(28));
    SHA1_STEP(SHA1_F2, k2, b, c, d, e, a, SHA1_W(29));
    SHA1_STEP(SHA1_F2, k2, a, b, c, d, e, SHA1_W(30));
    SHA1_STEP(SHA1_F2, k2, e, a, b, c, d, SHA1_W(31));
    SHA1_STEP(SHA1_F2, k2, d, e, a, b, c, SHA1_W(32));
    SHA1_STEP(SHA1_F2, k2, c, d, e, a, b, SHA1_W(33));
    SHA1_STEP(SHA1_F2, k2, b, c, d, e, a, SHA1_W(34));
    SHA1_STEP(SHA1_F2, k2, a, b, c, d, e, SHA1_W(35));
    SHA1_STEP(SHA1_F2, k2, e, a, b, c, d, SHA1_W(36));
    SHA1_STEP(SHA1_F2, k2, d, e, a, b, c, SHA1_W(37));
    SHA1_STEP(SHA1_F2, k2, c, d, e, a, b, SHA1_W(38));
    SHA1_STEP(SHA1_F2, k2, b, c, d, e, a, SHA1_W(39));
    SHA1_STEP(SHA1_F3, k3, a, b, c, d, e, SHA1_W(40));
    SHA1_STEP(SHA1_F3, k3, e, a, b, c, d, SHA1_W(41));
    SHA1_STEP(SHA1_F3, k3, d, e, a, b, c, SHA1_W(42));
    SHA1_STEP(SHA1_F3, k3, c, d, e, a, b, SHA1_W(43));
    SHA1_STEP(SHA1_F3, k3, b, c, d, e, a, SHA1_W(44));
    SHA1_STEP(SHA1_F3, k3, a, b, c, d, e, SHA1_W(45));
    SHA1_STEP(SHA1_F3, k3, e, a, b, c, d, SHA1_W(46));
    SHA1_STEP(SHA1_F3, k3, d, e, a, b, c, SHA1_W(47));
    SHA1_STEP(SHA1_F3, k3, c, d, e, a, b, SHA1_W(48));
    SHA1_STEP(SHA1_F3, k3, b, c, d, e, a, SHA1_W(49));
    SHA1_STEP(SHA1_F3, k3, a, b, c, d, e, SHA1_W(50));
    SHA1_STEP(SHA1_F3, k3, e, a, b, c, d, SHA1_W(51));
    SHA1_STEP(SHA1_F3, k3, d, e, a, b, c, SHA1_W(52));
    SHA1_STEP(SHA1_F3, k3, c, d, e, a, b, SHA1_W(53));
    SHA1_STEP(SHA1_F3, k3, b, c, d, e, a, SHA1_W(54));
    SHA1_STEP(SHA1_F3, k3, a, b, c, d, e, SHA1_W(55));
    SHA1_STEP(SHA1_F3, k3, e, a, b, c, d, SHA1_W(56));
    SHA1_STEP(SHA1_F3, k3, d, e, a, b, c, SHA1_W(57));
    SHA1_STEP(SHA1_F3, k3, c, d, e, a, b, SHA1_W(58));
    SHA1_STEP(SHA1_F3, k3, b, c, d, e, a, SHA1_W(59));
    // The last round returns to the function of the second one and differs in its constant.
    SHA1_STEP(SHA1_F2, k4, a, b, c, d, e, SHA1_W(60));
    SHA1_STEP(SHA1_F2, k4, e, a, b, c, d, SHA1_W(61));
    SHA1_STEP(SHA1_F2, k4, d, e, a, b, c, SHA1_W(62));
    SHA1_STEP(SHA1_F2, k4, c, d, e, a, b, SHA1_W(63));
    SHA1_STEP(SHA1_F2, k4, b, c, d, e, a, SHA1_W(64));
    SHA1_STEP(SHA1_F2, k4, a, b, c, d, e, SHA1_W(65));
    SHA1_STEP(SHA1_F2, k4, e, a, b, c, d, SHA1_W(66));
    SHA1_STEP(SHA1_F2, k4, d, e, a, b, c, SHA1_W(67));
    SHA1_STEP(SHA1_F2, k4, c, d, e, a, b, SHA1_W(68));
    SHA1_STEP(SHA1_F2, k4, b, c, d, e, a, SHA1_W(69));
    SHA1_STEP(SHA1_F2, k4, a, b, c, d, e, SHA1_W(70));
    SHA1_STEP(SHA1_F2, k4, e, a, b, c, d, SHA1_W(71));
    SHA1_STEP(SHA1_F2, k4, d, e, a, b, c, SHA1_W(72));
    SHA1_STEP(SHA1_F2, k4, c, d, e, a, b, SHA1_W(73));
    SHA1_STEP(SHA1_F2, k4, b, c, d, e, a, SHA1_W(74));
    SHA1_STEP(SHA1_F2, k4, a, b, c, d, e, SHA1_W(75));
    SHA1_STEP(SHA1_F2, k4, e, a, b, c, d, SHA1_W(76));
    SHA1_STEP(SHA1_F2, k4, d, e, a, b, c, SHA1_W(77));
    SHA1_STEP(SHA1_F2, k4, c, d, e, a, b, SHA1_W(78));
    SHA1_STEP(SHA1_F2, k4, b, c, d, e, a, SHA1_W(79));
    // The names are back in their starting order after every five steps, and so after 80, which
    // lets a go to h[0] and e to h[4]. The sums wrap modulo 2^32.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}
}  // namespace

// Update and Final continue from whatever h holds, so each new message starts here.
void fSha1::Reset()
{
    std::memcpy(h, kInitial, sizeof(h));
}

// Bytes after the last whole block are ignored, not kept: 130 bytes process 128 and drop 2.
void fSha1::Update(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i + kBlockSize <= length; i += kBlockSize)
        Compress(h, p + i);
}

// length covers just this last piece, while totalLength also counts what went through Update
// before, because the padding stores the size of the whole message. Call it once, before Digest.
void fSha1::Final(const void* data, size_t length, uint64_t totalLength)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // The mask rounds down to whole blocks and relies on kBlockSize being a power of two.
    const size_t whole = length & ~(kBlockSize - 1);
    Update(p, whole);
    const size_t rest = length - whole;

    // One block when the rest, the 0x80 byte and the 8-byte length fit (rest <= 55), else two.
    uint8_t tail[2 * kBlockSize] = {};
    // Skips the copy for an empty rest, where data may be null.
    if (rest)
        std::memcpy(tail, p + whole, rest);
    tail[rest] = 0x80;
    // With rest 55, 55 + 1 + 8 fills 64 bytes exactly; with rest 56 the length no longer fits and
    // moves to the end of a second block.
    const size_t tailSize = rest <= kBlockSize - 9 ? kBlockSize : 2 * kBlockSize;
    const uint64_t bits = totalLength * 8;
    // Stores the bit count with its lowest byte last: a 3-byte message has 24 bits, so tail[63]
    // becomes 0x18 and the seven bytes before it stay 0.
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = uint8_t(bits >> (8 * i));
    Update(tail, tailSize);
}

void fSha1::Digest(uint8_t out[kDigestSize]) const
{
    for (int i = 0; i < 5; ++i)
        StoreBE(out + 4 * i, h[i]);
}

void fSha1::Hash(const void* data, size_t length, uint8_t out[kDigestSize])
{
    fSha1 sha;
    sha.Reset();
    sha.Final(data, length, length);
    sha.Digest(out);
}

void fHmacSha1(const void* key, size_t keyLength, const void* message, size_t messageLength,
               uint8_t out[fSha1::kDigestSize])
{
    // The zero fill pads short keys. A key longer than a block is replaced by its 20-byte digest,
    // while one of exactly 64 bytes is used as it is.
    uint8_t keyBlock[fSha1::kBlockSize] = {};
    if (keyLength > fSha1::kBlockSize)
        fSha1::Hash(key, keyLength, keyBlock);
    else if (keyLength)
        std::memcpy(keyBlock, key, keyLength);

    uint8_t pad[fSha1::kBlockSize];
    for (size_t i = 0; i < fSha1::kBlockSize; ++i)
        pad[i] = keyBlock[i] ^ 0x36;
    fSha1 inner;
    inner.Reset();
    inner.Update(pad, fSha1::kBlockSize);
    // The pad block counts towards the length: a 10-byte message is finished with a total of 74.
    inner.Final(message, messageLength, messageLength + fSha1::kBlockSize);
    uint8_t innerDigest[fSha1::kDigestSize];
    inner.Digest(innerDigest);

    // Rebuilt from keyBlock, since pad still holds the inner mask.
    for (size_t i = 0; i < fSha1::kBlockSize; ++i)
        pad[i] = keyBlock[i] ^ 0x5C;
    fSha1 outer;
    outer.Reset();
    outer.Update(pad, fSha1::kBlockSize);
    outer.Final(innerDigest, fSha1::kDigestSize, fSha1::kDigestSize + fSha1::kBlockSize);
    // out is written last, after key and message have been read, so it may overlap either.
    outer.Digest(out);
}
