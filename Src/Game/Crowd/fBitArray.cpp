// Bit array storage: 16-byte aligned words from the engine heap.
#include "Src/Game/Crowd/fBitArray.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Rounds up to whole words: 0 bits need 0 words, 64 need 1, 65 need 2.
uint64_t BitWordsFor(uint64_t bits)
{
    return (bits + 63) / 64;
}
} // namespace

fBitArray::~fBitArray()
{
    ::operator delete[](m_words, std::align_val_t(16));
}

void fBitArray::Resize(uint64_t bits)
{
    const uint64_t words = BitWordsFor(bits);
    const uint64_t old = BitWordsFor(m_count);
    // Going from 100 to 70 bits keeps both words, and bits 70 to 99 keep their values for a later
    // growth.
    if (words != old)
    {
        if (words == 0)
        {
            ::operator delete[](m_words, std::align_val_t(16));
            m_words = nullptr;
        }
        else
        {
            // Allocated before the old words are freed, so a throwing allocation leaves the array
            // unchanged.
            auto* fresh = static_cast<uint64_t*>(::operator new[](words * sizeof(uint64_t), std::align_val_t(16)));
            if (m_words)
                std::memcpy(fresh, m_words, (old < words ? old : words) * sizeof(uint64_t));
            ::operator delete[](m_words, std::align_val_t(16));
            m_words = fresh;
        }
    }
    m_count = bits;
}

void fBitArray::ClearAll()
{
    if (m_words)
        std::memset(m_words, 0, BitWordsFor(m_count) * sizeof(uint64_t));
}
