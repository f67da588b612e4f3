// Operations of fStringW: conversions (ICU for UTF-8), building, splitting and wide formatting.
#include "kestro/src/core/strings/fStringW.h"

#include "kestro/src/core/strings/fStringA.h"

#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>

namespace
{
uint64_t WideLength(const char16_t* s, uint64_t maxN)
{
    uint64_t n = 0;
    while (n < maxN && s && s[n])
        ++n;
    return n;
}
inline char16_t FoldUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
} // namespace

fStringW fStringW::FromWideBuffer(const char16_t* units, uint64_t maxN)
{
    return Adopt(Rep::FromChars(units, WideLength(units, maxN)));
}

fStringW fStringW::FromWideCString(const char16_t* text) { return FromWideBuffer(text, UINT64_MAX); }

fStringW fStringW::FromCString(const char* text)
{
    uint64_t n = text ? std::strlen(text) : 0;
    fStringHeader* b = n ? Rep::Alloc(n, n) : nullptr;
    if (b)
        for (uint64_t i = 0; i < n; ++i)
            Rep::Text(b)[i] = char16_t(static_cast<unsigned char>(text[i]));
    return Adopt(b);
}

fStringW fStringW::FromStringA(const fStringA& s) { return FromCString(s.CStr()); }

fStringW fStringW::FromUtf8(const char* text, uint64_t byteCount)
{
    if (!text || byteCount == 0 || byteCount > INT32_MAX)
        return fStringW();
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(nullptr, 0, &n, text, int32_t(byteCount), &err);
    // Measuring always ends in the overflow status; anything else is malformed input.
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
        return fStringW();
    // A final 0 byte converts to a final 0 unit, which the string's own terminator replaces.
    bool finalZero = text[byteCount - 1] == 0;
    int32_t capacity = finalZero ? n - 1 : n;
    if (capacity <= 0)
        return fStringW();
    fStringW out;
    if (!out.Reserve(uint64_t(capacity)))
        return fStringW();
    err = U_ZERO_ERROR;
    int32_t written = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.Text()), capacity, &written, text, int32_t(byteCount), &err);
    bool ok = err == U_ZERO_ERROR || err == U_STRING_NOT_TERMINATED_WARNING ||
              (finalZero && err == U_BUFFER_OVERFLOW_ERROR);
    if (!ok)
        return fStringW();
    out.m_block->length = uint64_t(capacity);
    out.Text()[capacity] = 0;
    return out;
}

fStringW fStringW::Concat(const char16_t* a, uint64_t na, const char16_t* b, uint64_t nb)
{
    return Adopt(Rep::Concat(a, na, b, nb));
}

fStringW fStringW::ConcatStrings(const fStringW& left, const fStringW& right)
{
    return Concat(left.CStr(), left.Length(), right.CStr(), right.Length());
}

uint64_t fStringW::ReadPacked(const void* record, fStringW& out)
{
    const uint8_t* p = static_cast<const uint8_t*>(record);
    uint16_t header;
    std::memcpy(&header, p, 2);
    uint64_t n = header & 0x7FFF;
    bool wide = (header & 0x8000) != 0;
    fStringHeader* b = n ? Rep::Alloc(n, n) : nullptr;
    if (b)
    {
        if (wide)
            std::memcpy(Rep::Text(b), p + 2, n * 2);
        else
            for (uint64_t i = 0; i < n; ++i)
                Rep::Text(b)[i] = char16_t(p[2 + i]);
    }
    out = Adopt(b);
    return 2 + n * (wide ? 2 : 1);
}

bool fStringW::AssignWideCString(const char16_t* text)
{
    uint64_t n = WideLength(text, UINT64_MAX);
    fStringHeader* b = Rep::FromChars(text, n);
    if (n && !b)
        return false;
    Rep::Release(m_block);
    m_block = b;
    return true;
}

bool fStringW::AppendChars(const char16_t* units, uint64_t maxN)
{
    return Rep::AppendChars(m_block, units, WideLength(units, maxN));
}

bool fStringW::Append(const fStringW& other)
{
    fStringW keep(other);
    return Rep::AppendChars(m_block, keep.CStr(), keep.Length());
}

bool fStringW::AppendUInt64(uint64_t value)
{
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%llu", (unsigned long long)value);
    char16_t w[24];
    for (int i = 0; i < n; ++i)
        w[i] = char16_t(buf[i]);
    return Rep::AppendChars(m_block, w, uint64_t(n));
}

bool fStringW::Insert(uint64_t index, const char16_t* units, uint64_t n)
{
    if (n == 0)
        return true;
    uint64_t old = Length();
    // Units taken from this string's own text are copied first: the resize may move them.
    fStringW own;
    if (m_block && units >= CStr() && units < CStr() + old)
    {
        own = FromWideBuffer(units, n);
        if (own.Length() != n)
            return false;
        units = own.CStr();
    }
    if (!Resize(old + n))
        return false;
    char16_t* t = Text();
    std::memmove(t + index + n, t + index, (old - index) * 2);
    std::memcpy(t + index, units, n * 2);
    return true;
}

bool fStringW::InsertString(uint64_t position, const fStringW& other)
{
    fStringW keep(other);
    uint64_t len = Length();
    return Insert(position < len ? position : len, keep.CStr(), keep.Length());
}

fStringW fStringW::Substring(uint64_t pos, uint64_t count) const { return Adopt(Rep::Substring(m_block, pos, count)); }

int fStringW::CompareNoCase(const fStringW& a, const fStringW& b, uint64_t n)
{
    uint64_t longer = a.Length() > b.Length() ? a.Length() : b.Length();
    uint64_t limit = n < longer ? n : longer;
    const char16_t* pa = a.CStr();
    const char16_t* pb = b.CStr();
    int diff = 0;
    for (uint64_t i = 0; i < limit; ++i)
    {
        diff = int(FoldUnit(pa[i])) - int(FoldUnit(pb[i]));
        if (diff != 0 || pa[i] == 0)
            break;
    }
    return diff;
}

fArray<fStringW> fStringW::Split(char16_t separator) const
{
    fArray<fStringW> out;
    const char16_t* t = CStr();
    uint64_t len = Length();
    uint64_t a = 0;
    for (;;)
    {
        int64_t b = -1;
        for (uint64_t p = a < len ? a : len; p < len; ++p)
            if (t[p] == separator)
            {
                b = int64_t(p);
                break;
            }
        uint64_t end = b < 0 ? len : uint64_t(b);
        if (end > a)
        {
            // Pieces keep the low 8 bits of every unit, as the engine's split always has.
            fStringW piece = Substring(a, end - a);
            if (piece.MakeUnique())
            {
                for (uint64_t i = 0; i < piece.Length(); ++i)
                    piece.Text()[i] = char16_t(piece.Text()[i] & 0xFF);
                out.PushBack(std::move(piece));
            }
        }
        if (b < 0)
            break;
        a = uint64_t(b) + 1;
    }
    return out;
}

bool fStringW::operator==(const fStringW& other) const
{
    return m_block == other.m_block ||
           (Length() == other.Length() && std::memcmp(CStr(), other.CStr(), Length() * 2) == 0);
}

namespace
{
bool AppendNarrow(fStringW& out, const char* s, uint64_t n)
{
    char16_t buf[128];
    while (n)
    {
        uint64_t k = n < 128 ? n : 128;
        for (uint64_t i = 0; i < k; ++i)
            buf[i] = char16_t(static_cast<unsigned char>(s[i]));
        if (!out.AppendChars(buf, k))
            return false;
        s += k;
        n -= k;
    }
    return true;
}

bool AppendPadded(fStringW& out, const char16_t* s, uint64_t n, int width, bool left)
{
    char16_t space = u' ';
    for (int i = int(n); !left && i < width; ++i)
        if (!out.AppendChars(&space, 1))
            return false;
    if (n && !out.AppendChars(s, n))
        return false;
    for (int i = int(n); left && i < width; ++i)
        if (!out.AppendChars(&space, 1))
            return false;
    return true;
}
} // namespace

// One conversion at a time: text pieces are copied as units, numbers go through the C library's
// narrow formatter with the same flags, width, precision and length, and text arguments are
// copied as 16-bit units (so the result never depends on the 32-bit wchar_t).
fStringW fStringW::VFormat(const char16_t* format, va_list args)
{
    fStringW out;
    va_list ap;
    va_copy(ap, args);
    const char16_t* p = format;
    bool ok = true;
    while (ok && *p)
    {
        if (*p != u'%')
        {
            const char16_t* q = p;
            while (*q && *q != u'%')
                ++q;
            ok = out.AppendChars(p, uint64_t(q - p));
            p = q;
            continue;
        }
        if (p[1] == u'%')
        {
            ok = out.AppendChars(u"%", 1);
            p += 2;
            continue;
        }
        char spec[32];
        int sl = 0;
        spec[sl++] = '%';
        ++p;
        bool left = false;
        while (*p && std::strchr("-+ #0", char(*p)) && sl < 20)
        {
            left |= *p == u'-';
            spec[sl++] = char(*p++);
        }
        int width = -1, precision = -1;
        if (*p == u'*')
        {
            width = va_arg(ap, int);
            if (width < 0)
            {
                left = true;
                width = -width;
            }
            ++p;
        }
        else if (*p >= u'0' && *p <= u'9')
        {
            width = 0;
            while (*p >= u'0' && *p <= u'9')
                width = width * 10 + (*p++ - u'0');
        }
        if (*p == u'.')
        {
            ++p;
            precision = 0;
            if (*p == u'*')
            {
                precision = va_arg(ap, int);
                ++p;
            }
            else
                while (*p >= u'0' && *p <= u'9')
                    precision = precision * 10 + (*p++ - u'0');
        }
        // Length: h, hh, l, ll, z, j, t, L, I64, I32.
        int longs = 0, shorts = 0;
        bool size = false, i64 = false, i32 = false;
        for (;;)
        {
            if (*p == u'l') { ++longs; ++p; }
            else if (*p == u'h') { ++shorts; ++p; }
            else if (*p == u'z' || *p == u'j' || *p == u't') { size = true; ++p; }
            else if (*p == u'L') { ++p; }
            else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') { i64 = true; p += 3; }
            else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') { i32 = true; p += 3; }
            else break;
        }
        char16_t conv = *p;
        if (!conv)
            break;
        ++p;
        if (conv == u's' || conv == u'S')
        {
            bool narrow = (conv == u'S' && longs == 0) || (conv == u's' && shorts > 0);
            if (narrow)
            {
                const char* s = va_arg(ap, const char*);
                if (!s)
                    s = "(null)";
                uint64_t n = std::strlen(s);
                if (precision >= 0 && uint64_t(precision) < n)
                    n = uint64_t(precision);
                fStringW tmp;
                ok = AppendNarrow(tmp, s, n) && AppendPadded(out, tmp.CStr(), n, width, left);
            }
            else
            {
                const char16_t* s = va_arg(ap, const char16_t*);
                if (!s)
                    s = u"(null)";
                uint64_t n = WideLength(s, precision >= 0 ? uint64_t(precision) : UINT64_MAX);
                ok = AppendPadded(out, s, n, width, left);
            }
            continue;
        }
        if (conv == u'c' || conv == u'C')
        {
            char16_t c = char16_t(va_arg(ap, int));
            ok = AppendPadded(out, &c, 1, width, left);
            continue;
        }
        if (conv == u'n')
        {
            (void)va_arg(ap, void*);
            continue;
        }
        // Numeric conversion through the narrow formatter.
        if (width >= 0)
            sl += std::snprintf(spec + sl, sizeof spec - sl, "%d", width);
        if (precision >= 0)
            sl += std::snprintf(spec + sl, sizeof spec - sl, ".%d", precision);
        char buf[512];
        int n = 0;
        if (std::strchr("diouxX", char(conv)))
        {
            bool wide64 = i64 || longs > 0 || size;
            if (i32)
                wide64 = false;
            if (wide64)
                spec[sl++] = 'l', spec[sl++] = 'l';
            spec[sl++] = char(conv);
            spec[sl] = 0;
            if (wide64)
                n = std::snprintf(buf, sizeof buf, spec, va_arg(ap, long long));
            else
            {
                int v = va_arg(ap, int);
                if (shorts == 1)
                    v = (conv == u'd' || conv == u'i') ? int(short(v)) : int((unsigned short)v);
                else if (shorts >= 2)
                    v = (conv == u'd' || conv == u'i') ? int((signed char)v) : int((unsigned char)v);
                n = std::snprintf(buf, sizeof buf, spec, v);
            }
        }
        else if (std::strchr("eEfFgGaA", char(conv)))
        {
            spec[sl++] = char(conv);
            spec[sl] = 0;
            n = std::snprintf(buf, sizeof buf, spec, va_arg(ap, double));
        }
        else if (conv == u'p')
        {
            spec[sl++] = 'p';
            spec[sl] = 0;
            n = std::snprintf(buf, sizeof buf, spec, va_arg(ap, void*));
        }
        else
        {
            // Unknown conversion: a formatting error gives the empty string.
            va_end(ap);
            return fStringW();
        }
        if (n < 0)
        {
            va_end(ap);
            return fStringW();
        }
        ok = AppendNarrow(out, buf, uint64_t(n) < sizeof buf ? uint64_t(n) : sizeof buf - 1);
    }
    va_end(ap);
    return ok ? out : fStringW();
}

void fStringW::Printf(fStringW& out, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    out = VFormat(format, args);
    va_end(args);
}
