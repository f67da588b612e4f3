// fStringW: 16-bit (UTF-16) text with the same shared-block rules as fStringA. wchar_t is 32-bit
// on this platform, so units are char16_t and wide formatting is the engine's own.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringBlock.h"

#include <cstdarg>
#include <cstdint>
#include <utility>

class fStringA;

class fStringW
{
public:
    using Rep = fStringRep<char16_t>;

    fStringW() = default;
    fStringW(const fStringW& other) : m_block(other.m_block) { Rep::AddRef(m_block); }
    fStringW(fStringW&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    ~fStringW() { Rep::Release(m_block); }
    fStringW& operator=(const fStringW& other)
    {
        Assign(other);
        return *this;
    }
    fStringW& operator=(fStringW&& other) noexcept
    {
        std::swap(m_block, other.m_block);
        return *this;
    }

    static fStringW FromWideCString(const char16_t* text);
    static fStringW FromWideBuffer(const char16_t* units, uint64_t maxN);
    static fStringW FromCString(const char* text);
    static fStringW FromStringA(const fStringA& s);
    // UTF-8 to UTF-16 through ICU; null for empty or invalid input.
    static fStringW FromUtf8(const char* text, uint64_t byteCount);
    static fStringW Concat(const char16_t* a, uint64_t na, const char16_t* b, uint64_t nb);
    static fStringW ConcatStrings(const fStringW& left, const fStringW& right);
    // Reads one packed record {16-bit header; characters}; returns the bytes it covered.
    static uint64_t ReadPacked(const void* record, fStringW& out);

    void Assign(const fStringW& source)
    {
        Rep::AddRef(source.m_block);
        Rep::Release(m_block);
        m_block = source.m_block;
    }
    bool AssignWideCString(const char16_t* text);
    void Release()
    {
        Rep::Release(m_block);
        m_block = nullptr;
    }
    bool MakeUnique() { return Rep::MakeUnique(m_block); }

    const char16_t* CStr() const { return Rep::CStr(m_block); }
    uint64_t Length() const { return Rep::Length(m_block); }
    uint64_t Capacity() const { return m_block ? m_block->capacity : 0; }
    bool IsEmpty() const { return Length() == 0; }
    uint32_t RefCount() const { return m_block ? m_block->refCount.load(std::memory_order_relaxed) : 0; }
    const void* BlockAddress() const { return m_block; }
    char16_t operator[](uint64_t i) const { return CStr()[i]; }

    bool Resize(uint64_t n) { return Rep::Resize(m_block, n); }
    bool Reserve(uint64_t n) { return Rep::Reserve(m_block, n); }

    // Appends the units before the first 0, at most maxN.
    bool AppendChars(const char16_t* units, uint64_t maxN);
    bool Append(const fStringW& other);
    bool AppendUInt64(uint64_t value);
    bool Insert(uint64_t index, const char16_t* units, uint64_t n);
    bool InsertString(uint64_t position, const fStringW& other);
    fStringW Substring(uint64_t pos, uint64_t count) const;

    // Folded 'A'-'Z' comparison over min(n, longer length) units; stops at a 0 unit of a.
    static int CompareNoCase(const fStringW& a, const fStringW& b, uint64_t n);
    fArray<fStringW> Split(char16_t separator) const;

    // Wide formats follow the engine's wide printf rules: %s and %ls take char16_t text,
    // %S and %hs take 8-bit text, %c takes a 16-bit unit.
    static fStringW VFormat(const char16_t* format, va_list args);
    static void Printf(fStringW& out, const char16_t* format, ...);

    bool operator==(const fStringW& other) const;

private:
    static fStringW Adopt(fStringHeader* block)
    {
        fStringW s;
        s.m_block = block;
        return s;
    }
    char16_t* Text() { return Rep::Text(m_block); }

    fStringHeader* m_block = nullptr;
};
