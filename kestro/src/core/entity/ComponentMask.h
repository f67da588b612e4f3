// Fixed-size bit sets of component ids (256 bits) and feature ids (128 bits): id i is bit (i mod 64)
// of word (i / 64). Iteration visits a copy, so a set changed during a visit does not change the visit.
#pragma once

#include <cstdint>

template <uint32_t Words>
struct fIdMask
{
    static constexpr uint32_t kBits = Words * 64;
    uint64_t words[Words] = {};

    // Ids outside the mask are ignored by Set and read as absent.
    void Set(uint32_t id)
    {
        if (id < kBits)
            words[id >> 6] |= uint64_t(1) << (id & 63);
    }
    void Clear(uint32_t id)
    {
        if (id < kBits)
            words[id >> 6] &= ~(uint64_t(1) << (id & 63));
    }
    bool Test(uint32_t id) const { return id < kBits && (words[id >> 6] >> (id & 63)) & 1; }
    bool IsEmpty() const
    {
        uint64_t any = 0;
        for (uint32_t i = 0; i < Words; ++i)
            any |= words[i];
        return any == 0;
    }
    bool Intersects(const fIdMask& o) const
    {
        for (uint32_t i = 0; i < Words; ++i)
            if (words[i] & o.words[i])
                return true;
        return false;
    }
    uint32_t Count() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < Words; ++i)
            n += uint32_t(__builtin_popcountll(words[i]));
        return n;
    }
    fIdMask& operator|=(const fIdMask& o)
    {
        for (uint32_t i = 0; i < Words; ++i)
            words[i] |= o.words[i];
        return *this;
    }
    fIdMask& operator&=(const fIdMask& o)
    {
        for (uint32_t i = 0; i < Words; ++i)
            words[i] &= o.words[i];
        return *this;
    }
    friend fIdMask operator|(fIdMask a, const fIdMask& b) { return a |= b; }
    friend fIdMask operator&(fIdMask a, const fIdMask& b) { return a &= b; }
    // The ids of a that are not in b.
    friend fIdMask AndNot(fIdMask a, const fIdMask& b)
    {
        for (uint32_t i = 0; i < Words; ++i)
            a.words[i] &= ~b.words[i];
        return a;
    }
    bool operator==(const fIdMask& o) const
    {
        for (uint32_t i = 0; i < Words; ++i)
            if (words[i] != o.words[i])
                return false;
        return true;
    }

    // Words 0 upwards, lowest set bit first: additions and feature collection.
    template <typename F>
    void ForEachAscending(F&& f) const
    {
        const fIdMask copy = *this;
        for (uint32_t w = 0; w < Words; ++w)
            for (uint64_t bits = copy.words[w]; bits; bits &= bits - 1)
                f(uint32_t(w * 64 + __builtin_ctzll(bits)));
    }
    // Words downwards, highest set bit first: removals and teardown.
    template <typename F>
    void ForEachDescending(F&& f) const
    {
        const fIdMask copy = *this;
        for (uint32_t w = Words; w-- > 0;)
            for (uint64_t bits = copy.words[w]; bits;)
            {
                uint32_t bit = 63u - uint32_t(__builtin_clzll(bits));
                bits &= ~(uint64_t(1) << bit);
                f(w * 64 + bit);
            }
    }
    // Ascending visit that stops when f answers true; answers whether it stopped.
    template <typename F>
    bool AnyAscending(F&& f) const
    {
        const fIdMask copy = *this;
        for (uint32_t w = 0; w < Words; ++w)
            for (uint64_t bits = copy.words[w]; bits; bits &= bits - 1)
                if (f(uint32_t(w * 64 + __builtin_ctzll(bits))))
                    return true;
        return false;
    }
};

using ComponentMask = fIdMask<4>;
using FeatureMask = fIdMask<2>;
