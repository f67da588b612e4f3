// Operations of fStringA: building, searching, case folding, splitting, formatting, scanning.
#include "kestro/src/core/strings/fStringA.h"

#include "kestro/src/core/strings/fStringW.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{
// Builds, edits, compares, splits and formats 8-bit text on top of the block operations in Rep.
// Factories pass a fresh block to Adopt, which takes over its single reference, so a failed
// allocation comes back as an empty string. Edits that need a new block fill it first and drop the
// old one only on success, which is what keeps the text unchanged on failure. Comparisons go
// through C string functions and therefore stop at the first zero character. Formatting measures
// its output, sizes the string and then writes into it.
inline char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
} // namespace

fStringA fStringA::FromCString(const char* text)
{
    return Adopt(text ? Rep::FromChars(text, std::strlen(text)) : nullptr);
}

fStringA fStringA::FromChars(const char* chars, uint64_t n) { return Adopt(Rep::FromChars(chars, n)); }

fStringA fStringA::FromWideN(const char16_t* units, uint64_t maxN)
{
    uint64_t n = 0;
    // Stops at the first zero unit or at maxN, whichever comes first. The bound is tested before
    // the unit is read, so units need no terminator within maxN. Narrowing keeps the low byte:
    // 0x0141 becomes 0x41, 'A'.
    while (n < maxN && units && units[n])
        ++n;
    fStringHeader* b = n ? Rep::Alloc(n, n) : nullptr;
    if (b)
        for (uint64_t i = 0; i < n; ++i)
            Rep::Text(b)[i] = char(units[i] & 0xFF);
    return Adopt(b);
}

fStringA fStringA::FromWide(const char16_t* text) { return FromWideN(text, UINT64_MAX); }

fStringA fStringA::FromStringW(const fStringW& text)
{
    // Takes the stored length instead of searching for a terminator, so zero units inside the text
    // are copied too, unlike in FromWideN.
    const uint64_t n = text.Length();
    fStringHeader* b = n ? Rep::Alloc(n, n) : nullptr;
    if (b)
        for (uint64_t i = 0; i < n; ++i)
            Rep::Text(b)[i] = char(text.CStr()[i] & 0xFF);
    return Adopt(b);
}

fStringA fStringA::FromUInt(uint32_t value) { return String::Format("%u", value); }
fStringA fStringA::FromInt(int32_t value) { return String::Format("%i", value); }
fStringA fStringA::FromUInt64(uint64_t value) { return String::Format("%llu", (unsigned long long)value); }

fStringA fStringA::Concat(const char* a, uint64_t na, const char* b, uint64_t nb)
{
    return Adopt(Rep::Concat(a, na, b, nb));
}

bool fStringA::AssignCString(const char* text)
{
    uint64_t n = text ? std::strlen(text) : 0;
    fStringHeader* b = Rep::FromChars(text, n);
    // A null block is also the correct result for empty text, so only a nonzero length makes it a
    // failure. The old block is released after the copy, which lets text point into this string
    // itself.
    if (n && !b)
        return false;
    Rep::Release(m_block);
    m_block = b;
    return true;
}

bool fStringA::AssignChars(const char* chars, uint64_t maxN)
{
    // maxN is an upper limit: an earlier zero character ends the text, so "ab\0cd" with maxN 5
    // stores "ab".
    uint64_t n = chars ? strnlen(chars, maxN) : 0;
    fStringHeader* b = Rep::FromChars(chars, n);
    if (n && !b)
        return false;
    Rep::Release(m_block);
    m_block = b;
    return true;
}

bool fStringA::Append(const fStringA& other)
{
    // Appending a string to itself: hold the block so its text outlives a reallocation.
    fStringA keep(other);
    return AppendChars(keep.CStr(), keep.Length());
}

bool fStringA::AppendCString(const char* text) { return text ? AppendChars(text, std::strlen(text)) : true; }

bool fStringA::AppendUInt(uint32_t value)
{
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%u", value);
    return AppendChars(buf, uint64_t(n));
}

bool fStringA::AppendFloat(float value)
{
    char buf[256];
    // Negative zero prints as positive zero.
    double v = value == 0.0f ? 0.0 : double(value);
    int n = std::snprintf(buf, sizeof buf, "%f", v);
    if (n < 0)
        return true;
    // snprintf returns the length it wanted, not what it wrote, hence the clamp to the buffer. The
    // largest finite float needs 46 characters with "%f", so numbers fit.
    return AppendChars(buf, uint64_t(n) < sizeof buf ? uint64_t(n) : sizeof buf - 1);
}

bool fStringA::Erase(uint64_t pos, uint64_t count)
{
    uint64_t len = Length();
    if (pos > len)
        pos = len;
    // Comparing with len - pos avoids the overflow that pos + count could have, so a huge count
    // means "to the end".
    if (count > len - pos)
        count = len - pos;
    // Also catches the null handle, whose length is 0, before m_block is dereferenced below.
    if (count == 0)
        return true;
    if (m_block->refCount.load(std::memory_order_acquire) < 2)
    {
        char* t = Rep::Text(m_block);
        // Moves the tail down over the gap. Erase(2, 3) on "abcdef" moves one character, 'f', to
        // index 2 and leaves "abf".
        std::memmove(t + pos, t + pos + count, len - pos - count);
        m_block->length = len - count;
        t[len - count] = 0;
        return true;
    }
    // Other handles still read this block, so the two surviving pieces are copied into a new one.
    // Alloc has already placed the terminator, and the old capacity is kept.
    fStringHeader* b = Rep::Alloc(len - count, m_block->capacity);
    if (!b)
        return false;
    std::memcpy(Rep::Text(b), CStr(), pos);
    std::memcpy(Rep::Text(b) + pos, CStr() + pos + count, len - pos - count);
    Rep::Release(m_block);
    m_block = b;
    return true;
}

fStringA fStringA::Substring(uint64_t pos, uint64_t count) const { return Adopt(Rep::Substring(m_block, pos, count)); }

bool fStringA::ReplaceAll(const char* find, const char* replacement)
{
    // An empty find text would match at every position without advancing, so the loop below would
    // not end.
    if (!find || !*find || !m_block)
        return true;
    uint64_t nf = std::strlen(find);
    uint64_t nr = replacement ? std::strlen(replacement) : 0;
    const char* text = CStr();
    const char* hit = std::strstr(text, find);
    if (!hit)
        return true;
    fStringA out;
    const char* from = text;
    while (hit)
    {
        if (!out.AppendChars(from, uint64_t(hit - from)) || !out.AppendChars(replacement, nr))
            return false;
        // The search resumes after the match in the original text, so replacements are not
        // searched again and matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
        from = hit + nf;
        hit = std::strstr(from, find);
    }
    if (!out.AppendCString(from))
        return false;
    *this = std::move(out);
    return true;
}

fStringA fStringA::ToLower() const
{
    uint64_t len = Length();
    const char* t = CStr();
    uint64_t first = 0;
    while (first < len && !(t[first] >= 'A' && t[first] <= 'Z'))
        ++first;
    // Nothing to fold, so the result shares this block and needs no allocation.
    if (first == len)
        return *this;
    fStringHeader* b = Rep::Alloc(len, len);
    if (!b)
        return fStringA();
    char* d = Rep::Text(b);
    std::memcpy(d, t, first);
    for (uint64_t i = first; i < len; ++i)
        d[i] = FoldAscii(t[i]);
    return Adopt(b);
}

bool fStringA::Less(const fStringA& a, const fStringA& b)
{
    if (a.m_block == b.m_block)
        return false;
    // The extra character brings the terminator of a into the comparison. For "ab" and "abc" three
    // characters are compared, and 0 sorts before 'c'; with two they would count as equal.
    return std::strncmp(a.CStr(), b.CStr(), a.Length() + 1) < 0;
}

bool fStringA::LessNoCase(const fStringA& a, const fStringA& b)
{
    if (a.m_block == b.m_block)
        return false;
    return strncasecmp(a.CStr(), b.CStr(), a.Length() + 1) < 0;
}

// Answers whether s sorts after text, the reverse of the parameter order. Comparing over the
// longer length lets a prefix lose: s "abc" against text "ab" compares 'c' with the terminator and
// returns true.
bool fStringA::IsGreaterThan(const char* text, const fStringA& s)
{
    uint64_t n = std::strlen(text);
    uint64_t len = s.Length() > n ? s.Length() : n;
    return std::strncmp(s.CStr(), text, len) > 0;
}

bool fStringA::Equals(const fStringA& a, const fStringA& b)
{
    if (a.m_block == b.m_block)
        return true;
    // Including the terminator of a keeps a mere prefix from being equal: "ab" and "abc" differ at
    // the third character.
    return std::strncmp(a.CStr(), b.CStr(), a.Length() + 1) == 0;
}

bool fStringA::StartsWithNoCase(const fStringA& s, const char* prefix)
{
    uint64_t n = std::strlen(prefix);
    return s.Length() >= n && strncasecmp(s.CStr(), prefix, n) == 0;
}

int64_t fStringA::FindLastTmp() const
{
    uint64_t len = Length();
    // Without this the unsigned len - 4 would wrap for short text.
    if (len < 4)
        return -1;
    const char* t = CStr();
    // Searches from the end with a signed index, so the loop can stop below 0. The match need not
    // end the text: "a.tmp.tmp" gives 5 and "x.tmp1" gives 1.
    for (int64_t p = int64_t(len - 4); p >= 0; --p)
        if (std::memcmp(t + p, ".tmp", 4) == 0)
            return p;
    return -1;
}

fArray<fStringA> fStringA::Split(char separator) const
{
    fArray<fStringA> out;
    const char* t = CStr();
    uint64_t len = Length();
    uint64_t a = 0;
    for (;;)
    {
        uint64_t from = a < len ? a : len;
        const void* hit = std::memchr(t + from, separator, len - from);
        int64_t b = hit ? static_cast<const char*>(hit) - t : -1;
        // The last piece asks for len characters and relies on Substring to cut that at the end.
        // Empty pieces are dropped, so "a;;b;" split at ';' gives "a" and "b".
        fStringA piece = Substring(a, b < 0 ? len : uint64_t(b) - a);
        if (!piece.IsEmpty())
            out.PushBack(std::move(piece));
        if (b < 0)
            break;
        a = uint64_t(b) + 1;
    }
    return out;
}

fArray<fStringA> fStringA::SplitByString(const char* separator) const
{
    fArray<fStringA> out;
    const char* t = CStr();
    uint64_t len = Length();
    uint64_t ns = separator ? std::strlen(separator) : 0;
    // An empty separator matches nowhere: the whole text is the one piece.
    if (ns == 0)
    {
        if (len)
            out.PushBack(*this);
        return out;
    }
    uint64_t a = 0;
    for (;;)
    {
        int64_t b = -1;
        for (uint64_t p = a < len ? a : len; p + ns <= len; ++p)
            if (std::memcmp(t + p, separator, ns) == 0)
            {
                b = int64_t(p);
                break;
            }
        fStringA piece = Substring(a, b < 0 ? len : uint64_t(b) - a);
        if (!piece.IsEmpty())
            out.PushBack(std::move(piece));
        if (b < 0)
            break;
        // Skips the whole separator, so matches run left to right without overlap: "aXXXb" split
        // by "XX" gives "a" and "Xb".
        a = uint64_t(b) + ns;
    }
    return out;
}

int fStringA::Scan(const char* format, ...) const
{
    int conversions = 0;
    for (const char* p = format; *p; ++p)
        if (*p == '%' && (p == format || p[-1] != '\\'))
            ++conversions;
    // A format with no conversions, or more than 25, is refused with 0 before any argument is
    // touched. Otherwise the result is that of vsscanf, which is EOF when the text ends before the
    // first conversion, so compare it with the expected count instead of testing for nonzero.
    if (conversions == 0 || conversions > 25)
        return 0;
    va_list args;
    va_start(args, format);
    int r = std::vsscanf(CStr(), format, args);
    va_end(args);
    return r;
}

int64_t fStringFindNoCase(const char* text, uint64_t start, uint64_t textLen, const char* needle, uint64_t needleLen)
{
    // Testing start first keeps the subtraction from wrapping. An empty needle matches at start
    // itself.
    if (start > textLen || textLen - start < needleLen)
        return -1;
    for (uint64_t p = start; p + needleLen <= textLen; ++p)
    {
        uint64_t k = 0;
        while (k < needleLen && FoldAscii(text[p + k]) == FoldAscii(needle[k]))
            ++k;
        if (k == needleLen)
            return int64_t(p);
    }
    return -1;
}

namespace String
{
fStringA VFormat(const char* format, va_list args)
{
    va_list measure;
    // Measuring consumes a va_list, so it runs on a copy and leaves args for the real write.
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Covers both a formatting error and an empty result.
    if (n <= 0)
        return fStringA();
    fStringA out;
    if (!out.Resize(uint64_t(n)))
        return fStringA();
    // The block has room for n characters plus the terminator, hence size n + 1. It is new and
    // unshared, so MutableText neither copies nor returns null here.
    std::vsnprintf(out.MutableText(), size_t(n) + 1, format, args);
    return out;
}

fStringA Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fStringA s = VFormat(format, args);
    va_end(args);
    return s;
}

void Printf(fStringA& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // out is replaced only after formatting has finished, so its own text may be among the
    // arguments.
    out = VFormat(format, args);
    va_end(args);
}
} // namespace String
