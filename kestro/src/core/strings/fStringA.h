// fStringA: the engine's 8-bit text, one pointer to a shared, reference-counted block with copy
// on write. A null handle is the empty string; an operation that would produce an empty string
// produces the null handle. Operations that need memory return false and leave the text unchanged.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringBlock.h"

#include <cstdarg>
#include <cstdint>
#include <utility>

class fStringW;

class fStringA
{
public:
    using Rep = fStringRep<char>;

    fStringA() = default;
    fStringA(const char* text) : m_block(nullptr) { AssignCString(text); }
    fStringA(const fStringA& other) : m_block(other.m_block) { Rep::AddRef(m_block); }
    fStringA(fStringA&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    ~fStringA() { Rep::Release(m_block); }
    fStringA& operator=(const fStringA& other)
    {
        Assign(other);
        return *this;
    }
    fStringA& operator=(fStringA&& other) noexcept
    {
        std::swap(m_block, other.m_block);
        return *this;
    }

    static fStringA FromCString(const char* text);
    static fStringA FromChars(const char* chars, uint64_t n);
    static fStringA FromWide(const char16_t* text);
    static fStringA FromWideN(const char16_t* units, uint64_t maxN);
    // Every unit of the wide string (its whole length) narrowed to its low 8 bits: no character
    // set conversion, so units above 255 lose their high bits. Empty gives the null string.
    static fStringA FromStringW(const fStringW& text);
    static fStringA FromUInt(uint32_t value);
    static fStringA FromInt(int32_t value);
    static fStringA FromUInt64(uint64_t value);
    static fStringA Concat(const char* a, uint64_t na, const char* b, uint64_t nb);

    bool AssignCString(const char* text);
    bool AssignChars(const char* chars, uint64_t maxN);
    // Takes the source's reference first, so assigning a string to itself keeps its block.
    void Assign(const fStringA& source)
    {
        Rep::AddRef(source.m_block);
        Rep::Release(m_block);
        m_block = source.m_block;
    }
    void Release()
    {
        Rep::Release(m_block);
        m_block = nullptr;
    }
    bool MakeUnique() { return Rep::MakeUnique(m_block); }

    const char* CStr() const { return Rep::CStr(m_block); }
    uint64_t Length() const { return Rep::Length(m_block); }
    uint64_t Capacity() const { return m_block ? m_block->capacity : 0; }
    bool IsEmpty() const { return Length() == 0; }
    uint32_t RefCount() const { return m_block ? m_block->refCount.load(std::memory_order_relaxed) : 0; }
    const void* BlockAddress() const { return m_block; }
    char operator[](uint64_t i) const { return CStr()[i]; }
    // Writable text after making the block private; null when that needs memory it cannot get.
    char* MutableText()
    {
        return m_block && Rep::MakeUnique(m_block) ? Rep::Text(m_block) : nullptr;
    }

    bool Resize(uint64_t n) { return Rep::Resize(m_block, n); }
    bool Reserve(uint64_t n) { return Rep::Reserve(m_block, n); }

    bool Append(const fStringA& other);
    bool AppendCString(const char* text);
    bool AppendChars(const char* chars, uint64_t n) { return Rep::AppendChars(m_block, chars, n); }
    bool AppendUInt(uint32_t value);
    bool AppendFloat(float value);

    bool Erase(uint64_t pos, uint64_t count);
    fStringA Substring(uint64_t pos, uint64_t count) const;
    bool ReplaceAll(const char* find, const char* replacement);
    fStringA ToLower() const;

    static bool Less(const fStringA& a, const fStringA& b);
    static bool LessNoCase(const fStringA& a, const fStringA& b);
    static bool IsGreaterThan(const char* text, const fStringA& s);
    static bool Equals(const fStringA& a, const fStringA& b);
    static bool StartsWithNoCase(const fStringA& s, const char* prefix);
    int64_t FindLastTmp() const;

    fArray<fStringA> Split(char separator) const;
    fArray<fStringA> SplitByString(const char* separator) const;

    int Scan(const char* format, ...) const __attribute__((format(scanf, 2, 3)));

    bool operator==(const fStringA& other) const { return Equals(*this, other); }
    bool operator<(const fStringA& other) const { return Less(*this, other); }

private:
    static fStringA Adopt(fStringHeader* block)
    {
        fStringA s;
        s.m_block = block;
        return s;
    }

    fStringHeader* m_block = nullptr;
};

// Position of needle in text[start, textLen) comparing 'A'-'Z' case-folded, or -1.
int64_t fStringFindNoCase(const char* text, uint64_t start, uint64_t textLen, const char* needle, uint64_t needleLen);

namespace String
{
// Formats straight into the new string's own block: no stack buffer sized by the output.
fStringA VFormat(const char* format, va_list args);
fStringA Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Printf(fStringA& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
} // namespace String
