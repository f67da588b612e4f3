// Strings, the Try reads and stream-to-stream copies of fBinaryStream.
#include "kestro/src/core/files/fBinaryStream.h"

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/strings/fStringW.h"

namespace
{
// Doubles as the escape value, so a real length of 65535 must take the long form: 65534 is written
// in two bytes, 65535 in six.
constexpr uint64_t kLongLength = 0xFFFF;
}

bool fBinaryStream::TryReadU64(uint64_t& out) { return TryReadTyped(out); }

uint64_t fBinaryStream::KnownRemaining() const
{
    // With no size or position to go by, the maximum lets the callers' length checks pass, and a
    // short Read is then what reveals missing data.
    if (!HasSize() || !HasPosition())
        return UINT64_MAX;
    uint64_t size = GetSize();
    uint64_t position = GetPosition();
    // A position beyond the size gives 0 instead of wrapping to a huge count.
    return position < size ? size - position : 0;
}

void fBinaryStream::WriteLength(uint64_t n)
{
    if (n < kLongLength)
    {
        WriteU16(uint16_t(n));
        return;
    }
    WriteU16(uint16_t(kLongLength));
    WriteU32(uint32_t(n));
}

void fBinaryStream::WriteString(const char* chars, uint64_t n)
{
    // Null is written as an empty string; its zero length still goes out, so a reader stays in
    // step.
    if (!chars)
        n = 0;
    WriteLength(n);
    if (n)
        Write(chars, n);
}

void fBinaryStream::WriteString(const fStringA& s) { WriteString(s.CStr(), s.Length()); }

void fBinaryStream::ReadString(fStringA& out)
{
    uint64_t n = ReadU16();
    if (n == kLongLength)
        n = ReadU32();
    // A length beyond what a sized stream still holds delivers what is there; sizing the
    // string to the claim first would let a bad length ask for gigabytes.
    uint64_t remaining = KnownRemaining();
    if (n > remaining)
        n = remaining;
    out.Release();
    if (n == 0 || !out.Resize(n))
        return;
    uint64_t got = Read(out.MutableText(), n);
    // Where the remaining count is unknown the clamp above does nothing, so the string is cut here
    // to what arrived.
    if (got < n)
        out.Resize(got);
}

bool fBinaryStream::TryReadString(fStringA& out)
{
    uint16_t shortLength;
    // A failure here or below does not move the stream back; bytes already read stay consumed.
    if (!TryReadTyped(shortLength))
        return false;
    uint64_t n = shortLength;
    if (n == kLongLength)
    {
        uint32_t longLength;
        if (!TryReadTyped(longLength))
            return false;
        n = longLength;
    }
    if (n > KnownRemaining())
        return false;
    // Filled apart from out, which keeps its old value on every failing path.
    fStringA text;
    if (n && !text.Resize(n))
        return false;
    if (n && Read(text.MutableText(), n) != n)
        return false;
    out = static_cast<fStringA&&>(text);
    return true;
}

void fBinaryStream::WriteWString(const fStringW& s)
{
    // Counts char16_t units, not bytes: three units give length 3 and six bytes.
    uint64_t n = s.Length();
    WriteLength(n);
    if (n)
        Write(s.CStr(), n * sizeof(char16_t));
}

bool fBinaryStream::TryReadWString(fStringW& out)
{
    uint16_t shortLength;
    if (!TryReadTyped(shortLength))
        return false;
    uint64_t n = shortLength;
    if (n == kLongLength)
    {
        uint32_t longLength;
        if (!TryReadTyped(longLength))
            return false;
        n = longLength;
    }
    // n comes from at most 32 bits, so doubling it cannot overflow.
    if (n * sizeof(char16_t) > KnownRemaining())
        return false;
    fStringW text;
    if (n && !text.Resize(n))
        return false;
    // A fresh block from Resize is private to this string, so its units may be written.
    if (n && Read(const_cast<char16_t*>(text.CStr()), n * sizeof(char16_t)) != n * sizeof(char16_t))
        return false;
    out = static_cast<fStringW&&>(text);
    return true;
}

void fBinaryStream::AppendFrom(fBinaryStream& source)
{
    uint8_t buffer[1024];
    while (!source.AtEnd())
    {
        uint64_t got = source.Read(buffer, sizeof(buffer));
        // Ends the loop when a source delivers nothing yet does not report its end.
        if (got == 0)
            break;
        Write(buffer, got);
    }
}
