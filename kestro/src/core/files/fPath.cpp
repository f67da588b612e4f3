// fStringA forms of the path functions; the algorithms themselves live in fPathText.cpp.
// Every join and normalisation works in heap buffers of kPathBufferSize bytes, never the stack.
#include "kestro/src/core/files/fPath.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

namespace
{
// Wraps the character-level path functions for fStringA: each wrapper passes text and length down,
// gets back a length or index, and cuts the result strings from it. Functions that build new text
// do so in PathWorkBuffer objects and assign the output last. The splitting functions instead
// empty their outputs first, so there the path must not be the same object as an output.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The allocation can fail and leave text null, so users test it before writing. Copying is
// disabled because two owners would free the same block.
struct PathWorkBuffer
{
    char* text;
    PathWorkBuffer() : text(static_cast<char*>(MemAllocAligned(16, kPathBufferSize)))
    {
        if (text)
            text[0] = 0;
    }
    ~PathWorkBuffer() { MemFree(text); }
    PathWorkBuffer(const PathWorkBuffer&) = delete;
    PathWorkBuffer& operator=(const PathWorkBuffer&) = delete;
};

// dst must hold kPathBufferSize bytes: up to 32766 characters plus the terminator.
size_t CopyCut(char* dst, const fStringA& s)
{
    size_t n = s.Length() < kPathMaxLength ? static_cast<size_t>(s.Length()) : kPathMaxLength;
    memcpy(dst, s.CStr(), n);
    dst[n] = 0;
    return n;
}

// With n of 0 the pointer is not touched, so callers may pass a null buffer along with a zero
// length.
fStringA Chars(const char* text, size_t n) { return n ? fStringA::FromChars(text, n) : fStringA(); }
}  // namespace

// The steps run in a fixed order whatever flags are set: expand, join, make absolute, normalise.
// Both inputs are copied before anything is assigned, so out may be the same object as base or
// relative. An absolute relative argument replaces the base altogether, because fPathJoin then
// ignores it.
fStringA& fPathCombine(fStringA& out, const fStringA& base, const fStringA& relative, uint32_t flags)
{
    PathWorkBuffer a, b, work;
    if (!a.text || !b.text || !work.text)
    {
        out = fStringA();
        return out;
    }
    CopyCut(a.text, base);
    CopyCut(b.text, relative);
    if (flags & PathCombineExpandEnvironment)
    {
        // Expansion reads its source while writing its destination, so it needs a separate buffer
        // and a copy back. The result is terminated, and the + 1 copies that terminator too.
        fPathExpandEnvironment(a.text, work.text);
        memcpy(a.text, work.text, strlen(work.text) + 1);
        fPathExpandEnvironment(b.text, work.text);
        memcpy(b.text, work.text, strlen(work.text) + 1);
    }
    size_t n = fPathJoin(a.text, b.text, work.text, kPathBufferSize);
    if (flags & PathCombineMakeAbsolute)
    {
        // After the join the contents of a are no longer needed, so it serves as the output buffer
        // for the remaining steps.
        n = fPathMakeAbsolute(work.text, a.text);
        memcpy(work.text, a.text, n + 1);
    }
    if (flags & PathCombineNormalise)
    {
        n = fPathNormaliseText(work.text, n, a.text, true);
        memcpy(work.text, a.text, n + 1);
    }
    if (flags & PathCombineNormaliseKeepParents)
    {
        n = fPathNormaliseText(work.text, n, a.text, false);
        memcpy(work.text, a.text, n + 1);
    }
    out = Chars(work.text, n);
    return out;
}

// An unresolvable ".." gives an empty string, and so does a failed allocation. The C-text
// fPathNormalise is the lenient counterpart.
fStringA& fPathNormaliseStrict(fStringA& out, const fStringA& path)
{
    PathWorkBuffer buf;
    size_t n = buf.text ? fPathNormaliseText(path.CStr(), static_cast<size_t>(path.Length()), buf.text, true) : 0;
    out = Chars(buf.text, n);
    return out;
}

// For path C:\a\b\x.txt and relativeTo C:\a\c the common prefix is C:\a, length 4. The one
// component left in relativeTo gives one "..\", the rest of path is b\x.txt, and the result is
// ..\b\x.txt. Equal paths give an empty string.
fStringA& fPathMakeRelative(fStringA& out, const fStringA& path, const fStringA& relativeTo)
{
    PathWorkBuffer p, r, work;
    if (!p.text || !r.text || !work.text)
    {
        out = fStringA();
        return out;
    }
    size_t pn = fPathNormaliseText(path.CStr(), static_cast<size_t>(path.Length()), p.text, false);
    size_t rn = fPathNormaliseText(relativeTo.CStr(), static_cast<size_t>(relativeTo.Length()), r.text, false);
    size_t common = fPathCommonPrefixLength(p.text, pn, r.text, rn);
    // Without a shared prefix no relative form exists, so the normalised path itself is returned.
    if (common == 0)
    {
        out = Chars(p.text, pn);
        return out;
    }
    // One "..\" for every component of relativeTo after the common prefix.
    size_t n = 0;
    bool inComponent = false;
    for (size_t i = common; i < rn; ++i)
    {
        if (IsPathSeparator(r.text[i]))
            inComponent = false;
        else if (!inComponent)
        {
            inComponent = true;
            if (n + 3 < kPathBufferSize)
            {
                memcpy(work.text + n, "..\\", 3);
                n += 3;
            }
        }
    }
    work.text[n] = 0;
    size_t rest = common;
    // The prefix length excludes the separator after it. Left in place, it would make the rest
    // look absolute, and fPathJoin would drop the "..\" part.
    while (rest < pn && IsPathSeparator(p.text[rest]))
        ++rest;
    // r.text has been fully read by the loop above, so it can be overwritten as the destination.
    n = fPathJoin(work.text, p.text + rest, r.text, kPathBufferSize);
    out = Chars(r.text, n);
    return out;
}

fStringW& fPathMakeLongPathW(fStringW& out, const char* path)
{
    out = fStringW();
    if (!path)
        return out;
    size_t len = strlen(path);
    fStringA narrow;
    if (len <= 257 || (len >= 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\'))
        narrow = Chars(path, len);
    else if (len >= 3 && path[0] == '\\' && path[1] == '\\')
        narrow = fStringA::Concat("\\\\?\\UNC\\", 8, path + 2, len - 2);
    else if (fPathIsAbsolute(path))
        narrow = fStringA::Concat("\\\\?\\", 4, path, len);
    else
    {
        PathWorkBuffer cwd;
        if (cwd.text)
            fPathCopyCurrentDirectory(cwd.text, kPathBufferSize);
        fPathCombine(narrow, fStringA(cwd.text), fStringA(path), 0);
    }
    // Each byte becomes the unit of the same value (0 to 255), never sign-extended.
    const uint64_t n = narrow.Length();
    char16_t* units = static_cast<char16_t*>(MemAllocAligned(16, (n + 1) * sizeof(char16_t)));
    // If this allocation fails, out stays the empty string assigned at the start.
    if (units)
    {
        for (uint64_t i = 0; i < n; ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(narrow.CStr()[i]));
        out = fStringW::FromWideBuffer(units, n);
        MemFree(units);
    }
    return out;
}

bool fPathIsAbsolute(const fStringA& path) { return fPathIsAbsolute(path.CStr()); }

bool fPathSplit(fStringA& directory, fStringA& fileName, const fStringA& path)
{
    directory = fStringA();
    fileName = fStringA();
    size_t len = static_cast<size_t>(path.Length());
    if (len == 0)
        return false;
    const char* t = path.CStr();
    size_t s = fPathLastSeparator(t, len);
    if (s == static_cast<size_t>(-1))
    {
        fileName = path;
        return true;
    }
    directory = Chars(t, s);
    fileName = Chars(t + s + 1, len - s - 1);
    return true;
}

// C:\a gives root C: and rest \a. A path with a leading separator succeeds with an empty root,
// while relative and UNC paths return false.
bool fPathSplitRoot(fStringA& root, fStringA& rest, const fStringA& path)
{
    root = fStringA();
    rest = fStringA();
    size_t rootLen;
    const char* t = path.CStr();
    size_t len = static_cast<size_t>(path.Length());
    if (!fPathSplitRootText(t, len, &rootLen))
        return false;
    root = Chars(t, rootLen);
    rest = Chars(t + rootLen, len - rootLen);
    return true;
}

// The stem keeps the directory, and the dot belongs to neither part: d\a.tar.gz gives d\a.tar and
// gz. A trailing dot still succeeds, with an empty extension.
bool fPathSplitExtension(fStringA& stem, fStringA& extension, const fStringA& path)
{
    stem = fStringA();
    extension = fStringA();
    const char* t = path.CStr();
    size_t len = static_cast<size_t>(path.Length());
    long dot = fPathGetExtensionIndexText(t, len);
    if (dot < 0)
        return false;
    stem = Chars(t, static_cast<size_t>(dot));
    extension = Chars(t + dot + 1, len - static_cast<size_t>(dot) - 1);
    return true;
}

long fPathGetExtensionIndex(const fStringA& path)
{
    return fPathGetExtensionIndexText(path.CStr(), static_cast<size_t>(path.Length()));
}

fStringA& fPathGetParent(fStringA& out, const fStringA& path)
{
    size_t n = fPathParentLength(path.CStr(), static_cast<size_t>(path.Length()));
    out = Chars(path.CStr(), n < kPathMaxLength ? n : kPathMaxLength);
    return out;
}

fStringA& fPathGetFileName(fStringA& out, const fStringA& path)
{
    const char* t = path.CStr();
    size_t len = static_cast<size_t>(path.Length());
    size_t s = fPathLastSeparator(t, len);
    if (s == static_cast<size_t>(-1))
        out = path;
    else
        out = Chars(t + s + 1, len - s - 1);
    return out;
}

// Takes the text between the last separator and the last dot after it, so a\b.tar.gz gives b.tar.
fStringA& fPathGetBaseName(fStringA& out, const fStringA& path)
{
    size_t b, c;
    fPathBaseNameSpan(path.CStr(), static_cast<size_t>(path.Length()), &b, &c);
    out = Chars(path.CStr() + b, c);
    return out;
}

// The comparison ignores ASCII case and the kind of separator, so the returned text has the
// spelling of path, not of other.
fStringA& fPathCommonPrefix(fStringA& out, const fStringA& path, const fStringA& other)
{
    size_t n = fPathCommonPrefixLength(path.CStr(), static_cast<size_t>(path.Length()), other.CStr(),
                                       static_cast<size_t>(other.Length()));
    out = Chars(path.CStr(), n);
    return out;
}

// Replaces "*.*" by "*", since fWildcardMatch takes the dot literally and would reject names
// without one. The pattern a*.*b becomes a*b. Replaced text is not scanned again, so *.*.* ends as
// *.*.
fStringA& fWildcardSimplify(fStringA& out, const fStringA& pattern)
{
    const char* t = pattern.CStr();
    size_t len = static_cast<size_t>(pattern.Length());
    fStringA result;
    size_t i = 0, runStart = 0;
    while (i < len)
    {
        if (i + 3 <= len && t[i] == '*' && t[i + 1] == '.' && t[i + 2] == '*')
        {
            // Flushes the unchanged characters since the last replacement; the call after the loop
            // does the same for the tail.
            result.AppendChars(t + runStart, i - runStart);
            result.AppendChars("*", 1);
            i += 3;
            runStart = i;
        }
        else
            ++i;
    }
    result.AppendChars(t + runStart, len - runStart);
    out = result;
    return out;
}
