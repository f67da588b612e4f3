// A growable array of bits in 64-bit words (bit i in word i / 64 at position i % 64); the words
// are null while the count is 0. Resizing within the same word count keeps the words.
#pragma once

#include <cstdint>

class fBitArray
{
public:
    fBitArray() = default;
    ~fBitArray();
    fBitArray(const fBitArray&) = delete;
    fBitArray& operator=(const fBitArray&) = delete;

    // Words past the old ones are not cleared (ClearAll does that).
    void Resize(uint64_t bits);
    void ClearAll();
    bool Test(uint64_t i) const { return (m_words[i >> 6] >> (i & 63)) & 1u; }
    void Set(uint64_t i) { m_words[i >> 6] |= uint64_t(1) << (i & 63); }
    void Clear(uint64_t i) { m_words[i >> 6] &= ~(uint64_t(1) << (i & 63)); }
    void Assign(uint64_t i, bool on) { on ? Set(i) : Clear(i); }
    uint64_t Count() const { return m_count; }
    const uint64_t* Words() const { return m_words; }

private:
    uint64_t m_count = 0;
    uint64_t* m_words = nullptr;
};
