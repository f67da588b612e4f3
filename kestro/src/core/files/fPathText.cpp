// The path algorithms over C text: normalising, joining, splitting, environment expansion and
// wildcards. Normalisation never lets ".." remove the fixed prefix (the root) of a path.
#include "kestro/src/core/files/fPath.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Scans path text character by character and hands back lengths, indices or text in
// caller-supplied buffers. The functions ending in Text, Length, Separator or Span work on a given
// length and copy nothing, except fPathNormaliseText, which writes its result; the C-text
// functions measure their input, call these and copy through CopyCut or WriteOut. Comparisons go
// through SameChar, which treats both separators as equal and ignores the case of ASCII letters
// only. Several functions empty their destination before reading the path, so the two must not
// share a buffer.
inline bool IsSep(char c) { return c == '\\' || c == '/'; }
inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline bool SameChar(char a, char b) { return (IsSep(a) && IsSep(b)) || Fold(a) == Fold(b); }

// Copies at most kPathMaxLength characters of src and terminates; returns the length.
size_t CopyCut(char* dst, const char* src, size_t srcLen)
{
    size_t n = srcLen < kPathMaxLength ? srcLen : kPathMaxLength;
    memcpy(dst, src, n);
    dst[n] = 0;
    return n;
}

// Cuts to the capacity and still terminates: "hello" into 4 bytes stores "hel" and returns 3. A
// null destination or zero capacity is skipped, which lets callers leave out a part they don't
// want.
size_t WriteOut(char* dst, size_t capacity, const char* src, size_t len)
{
    if (!dst || capacity == 0)
        return 0;
    if (len >= capacity)
        len = capacity - 1;
    memcpy(dst, src, len);
    dst[len] = 0;
    return len;
}

// Two separators alone don't count, because at least one more character is required. The
// separators may be of either kind.
bool IsUNC(const char* p, size_t len) { return len > 2 && IsSep(p[0]) && IsSep(p[1]); }

// One heap work buffer of kPathBufferSize bytes, freed at scope end.
struct WorkBuffer
{
    char* text;
    WorkBuffer() : text(static_cast<char*>(MemAllocAligned(16, kPathBufferSize)))
    {
        if (text)
            text[0] = 0;
    }
    ~WorkBuffer() { MemFree(text); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
};
}  // namespace

// A leading separator is enough, without a drive. Otherwise the first colon must be followed by a
// separator, so C:\a is absolute and C:a is not. Reading colon[1] stays within the text, as at
// worst it is the terminator.
bool fPathIsAbsolute(const char* path)
{
    if (!path || !path[0])
        return false;
    if (IsSep(path[0]))
        return true;
    const char* colon = strchr(path, ':');
    return colon && IsSep(colon[1]);
}

// For \\srv\share\dir the result is 11, the index of the separator after the share name. That
// separator is required, so \\srv\share alone fails. On failure shareEnd is left unset.
bool fPathSplitUNCText(const char* path, size_t len, size_t* shareEnd)
{
    if (!IsUNC(path, len))
        return false;
    size_t i = 2;
    // server name, then a separator, then the share name
    size_t serverStart = i;
    while (i < len && !IsSep(path[i]))
        ++i;
    if (i == serverStart || i >= len)
        return false;
    ++i;
    size_t shareStart = i;
    while (i < len && !IsSep(path[i]))
        ++i;
    if (i == shareStart || i >= len)
        return false;
    *shareEnd = i;
    return true;
}

bool fPathSplitUNC(const char* path, char* serverShare, char* rest)
{
    if (serverShare)
        serverShare[0] = 0;
    if (rest)
        rest[0] = 0;
    if (!path)
        return false;
    size_t len = strlen(path);
    size_t end;
    if (!fPathSplitUNCText(path, len, &end))
        return false;
    // Both outputs are optional. The rest begins with the separator after the share, so the two
    // parts put together give the path again.
    if (serverShare)
        CopyCut(serverShare, path, end);
    if (rest)
        CopyCut(rest, path + end, len - end);
    return true;
}

// The root runs through the colon but excludes the separator: C:\x gives 2. A leading separator
// gives length 0 and still true, so callers must look at the return value rather than the length.
// UNC paths are refused and have fPathSplitUNCText instead.
bool fPathSplitRootText(const char* path, size_t len, size_t* rootLen)
{
    if (len == 0 || IsUNC(path, len))
        return false;
    if (IsSep(path[0]))
    {
        *rootLen = 0;
        return true;
    }
    const char* colon = static_cast<const char*>(memchr(path, ':', len));
    if (!colon || len < 3)
        return false;
    size_t c = static_cast<size_t>(colon - path);
    if (c + 1 >= len || !IsSep(path[c + 1]))
        return false;
    *rootLen = c + 1;
    return true;
}

bool fPathSplitRoot(const char* path, char* root, size_t rootCapacity, char* rest, size_t restCapacity)
{
    WriteOut(root, rootCapacity, "", 0);
    WriteOut(rest, restCapacity, "", 0);
    if (!path)
        return false;
    size_t len = strlen(path), rootLen;
    if (!fPathSplitRootText(path, len, &rootLen))
        return false;
    WriteOut(root, rootCapacity, path, rootLen);
    WriteOut(rest, restCapacity, path + rootLen, len - rootLen);
    return true;
}

size_t fPathNormaliseText(const char* in, size_t inLen, char* out, bool strict)
{
    out[0] = 0;
    if (!in || inLen == 0)
        return 0;
    if (inLen > kPathMaxLength)
        inLen = kPathMaxLength;
    size_t rootLen = 0;
    if (IsUNC(in, inLen))
    {
        size_t shareEnd;
        // A UNC path without a component after its share has no root to keep: the empty path.
        if (!fPathSplitUNCText(in, inLen, &shareEnd))
            return 0;
        rootLen = shareEnd;
    }
    else if (fPathIsAbsolute(in))
    {
        // The two tests can differ: ":\" counts as absolute but is too short to split. It is then
        // handled as having no root.
        if (!fPathSplitRootText(in, inLen, &rootLen))
            rootLen = 0;
    }
    size_t n = 0;
    memcpy(out, in, rootLen);
    n = rootLen;
    size_t i = rootLen;
    if (i < inLen && IsSep(in[i]))
    {
        if (rootLen > 0 && i + 1 < inLen && in[i] == '/' && in[i + 1] == '/')
        {
            out[n++] = '/';
            out[n++] = '/';
            i += 2;
        }
        else
        {
            out[n++] = '\\';
            ++i;
        }
    }
    // Everything before this index is out of reach for "..". It is 0 only for a relative path,
    // which the lenient case below relies on.
    const size_t fixed = n;
    while (i < inLen)
    {
        size_t j = i;
        while (j < inLen && !IsSep(in[j]))
            ++j;
        const size_t compLen = j - i;
        const bool followedBySep = j < inLen;
        if (compLen == 0 || (compLen == 1 && in[i] == '.'))
        {
            // doubled separator or "."
        }
        else if (compLen == 2 && in[i] == '.' && in[i + 1] == '.')
        {
            size_t end = n;
            // Steps over the separator that ends the previous component, so that the backward
            // search finds that component's start and not an empty one.
            if (end > fixed && out[end - 1] == '\\')
                --end;
            size_t start = end;
            while (start > fixed && out[start - 1] != '\\')
                --start;
            const bool hasComponent = end > start;
            // A ".." already kept must not be cancelled by the next one: leniently, ..\..\a stays
            // as it is.
            const bool lastIsParent = end - start == 2 && out[start] == '.' && out[start + 1] == '.';
            // Cutting n back to start removes the component but keeps the separator before it.
            if (hasComponent && !lastIsParent)
                n = start;
            else if (!strict && fixed == 0)
            {
                out[n++] = '.';
                out[n++] = '.';
                if (followedBySep)
                    out[n++] = '\\';
            }
            else
            {
                // Reached in strict mode, and in both modes when ".." would climb above a fixed
                // part: C:\..\a gives the empty path even leniently.
                out[0] = 0;
                return 0;
            }
        }
        else
        {
            memcpy(out + n, in + i, compLen);
            n += compLen;
            if (followedBySep)
                out[n++] = '\\';
        }
        i = j + 1;
    }
    // Drops the separator left by a trailing one, by "." or by "..": a\b\.. ends as a. A path that
    // is only its fixed part, such as C:\, keeps its separator.
    if (n > fixed && n > 1 && IsSep(out[n - 1]))
        --n;
    out[n] = 0;
    return n;
}

size_t fPathNormalise(const char* path, char* destination)
{
    if (!destination)
        return 0;
    destination[0] = 0;
    if (!path)
        return 0;
    return fPathNormaliseText(path, strlen(path), destination, false);
}

// An absolute relative argument is copied alone. Otherwise a backslash is added only when both
// parts have text and the base doesn't end in a separator: a and b give a\b, while an empty base
// gives just b. The destination must not overlap relative, which is read after the base has been
// written.
size_t fPathJoin(const char* base, const char* relative, char* destination, size_t capacity)
{
    if (!destination || capacity == 0)
        return 0;
    if (!base)
        base = "";
    if (!relative)
        relative = "";
    if (fPathIsAbsolute(relative))
        return WriteOut(destination, capacity, relative, strlen(relative));
    size_t bl = strlen(base), rl = strlen(relative);
    size_t n = WriteOut(destination, capacity, base, bl);
    if (bl > 0 && rl > 0 && !IsSep(base[bl - 1]) && n + 1 < capacity)
    {
        destination[n++] = '\\';
        destination[n] = 0;
    }
    // n is at most capacity - 1, so at least the terminator still fits when the base was cut.
    return n + WriteOut(destination + n, capacity - n, relative, rl);
}

// A path with a leading separator counts as absolute and is copied without a drive. While the
// current directory is empty, the result stays relative. A failed allocation returns 0 with an
// empty destination.
size_t fPathMakeAbsolute(const char* path, char* destination)
{
    if (!destination)
        return 0;
    destination[0] = 0;
    if (!path)
        return 0;
    if (fPathIsAbsolute(path))
        return WriteOut(destination, kPathBufferSize, path, strlen(path));
    WorkBuffer cwd;
    if (!cwd.text)
        return 0;
    fPathCopyCurrentDirectory(cwd.text, kPathBufferSize);
    return fPathJoin(cwd.text, path, destination, kPathBufferSize);
}

// Runs a four-state machine over the source, replacing $NAME and ${NAME} by their values; with X
// set to dir, a\$X\b becomes a\dir\b. Unset variables expand to nothing, and values are inserted
// without being searched for further names. The source and destination must not overlap.
size_t fPathExpandEnvironment(const char* source, char* destination)
{
    if (!destination)
        return 0;
    destination[0] = 0;
    if (!source)
        return 0;
    enum { Normal, AfterDollar, BareName, BracedName } state = Normal;
    size_t n = 0;
    char name[256];
    size_t nameLen = 0;
    bool nameTooLong = false;
    auto append = [&](const char* text, size_t len) {
        // n never exceeds kPathMaxLength, so the subtraction cannot wrap and one byte remains for
        // the terminator.
        size_t room = kPathMaxLength - n;
        if (len > room)
            len = room;
        memcpy(destination + n, text, len);
        n += len;
    };
    auto expand = [&]() {
        name[nameLen] = 0;
        // A name over 255 characters is treated as unset; looking up its cut form could find a
        // different variable.
        const char* value = (!nameTooLong && nameLen > 0) ? getenv(name) : nullptr;
        if (value)
            append(value, strlen(value));
        nameLen = 0;
        nameTooLong = false;
    };
    auto collect = [&](char c) {
        if (nameLen + 1 < sizeof(name))
            name[nameLen++] = c;
        else
            nameTooLong = true;
    };
    for (size_t i = 0;; ++i)
    {
        char c = source[i];
        // A character that ends one state may belong to the next, so it is handled again there: in
        // $X\b the backslash ends the name and is then copied as ordinary text.
        bool reread = true;
        while (reread)
        {
            reread = false;
            switch (state)
            {
            case Normal:
                if (c == '$')
                    state = AfterDollar;
                else if (c)
                    append(&c, 1);
                break;
            case AfterDollar:
                if (c == '{')
                    state = BracedName;
                else
                {
                    // A dollar sign with no name after it becomes an empty bare name and vanishes:
                    // a$-b gives a-b.
                    state = BareName;
                    reread = true;
                }
                break;
            case BareName:
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
                    collect(c);
                else
                {
                    expand();
                    state = Normal;
                    reread = true;
                }
                break;
            case BracedName:
                if (c == '}')
                {
                    expand();
                    state = Normal;
                }
                else if (c)
                    collect(c);
                break;
            }
        }
        // Tested only after the state machine has seen the terminator, because that is what
        // completes a bare name at the end of the text. A braced name that is never closed is
        // dropped.
        if (!c)
            break;
    }
    destination[n] = 0;
    return n;
}

// The prefix ends at a component boundary: a\bc and a\bd share only a, length 1, even though b
// matches too. The separator after the prefix isn't counted. A result of 0 can also mean that just
// a leading separator matched.
size_t fPathCommonPrefixLength(const char* a, size_t la, const char* b, size_t lb)
{
    size_t i = 0, lastSep = 0;
    while (i < la && i < lb)
    {
        if (!SameChar(a[i], b[i]))
            return lastSep;
        if (IsSep(a[i]))
            lastSep = i;
        ++i;
    }
    if (la == lb)
        return la;
    const char* longer = la > lb ? a : b;
    // One text is used up here, and i is its length, so longer[i] is a valid index. With a\b and
    // a\b\c the next character is a separator and all 3 characters count; with a\b and a\bc they
    // don't.
    if (IsSep(longer[i]))
        return i;
    if (i == 1 && IsSep(a[0]))
        return 1;
    return lastSep;
}

// The search stops at the first separator from the end, so a dot in a directory name is not taken
// for an extension: a.b\c gives -1.
long fPathGetExtensionIndexText(const char* path, size_t len)
{
    for (size_t i = len; i > 0; --i)
    {
        char c = path[i - 1];
        if (c == '.')
            return static_cast<long>(i - 1);
        if (IsSep(c))
            return -1;
    }
    return -1;
}

size_t fPathLastSeparator(const char* path, size_t len)
{
    for (size_t i = len; i > 0; --i)
        if (IsSep(path[i - 1]))
            return i - 1;
    return static_cast<size_t>(-1);
}

size_t fPathParentLength(const char* path, size_t len)
{
    size_t s = fPathLastSeparator(path, len);
    if (s == static_cast<size_t>(-1) || s == 0)
        return 0;
    // Removes a run of separators, so a\\b has the parent a. A trailing separator counts as the
    // last one, which makes a\b the parent of a\b\.
    while (s > 0 && IsSep(path[s - 1]))
        --s;
    return s;
}

size_t fPathGetParent(const char* path, char* destination)
{
    if (!destination)
        return 0;
    destination[0] = 0;
    if (!path)
        return 0;
    size_t len = strlen(path);
    return CopyCut(destination, path, fPathParentLength(path, len));
}

// Without an extension the destination stays empty and the result is false; the path is not copied
// in that case.
bool fPathStripExtension(const char* path, char* destination, size_t capacity)
{
    WriteOut(destination, capacity, "", 0);
    if (!path)
        return false;
    long dot = fPathGetExtensionIndexText(path, strlen(path));
    if (dot < 0)
        return false;
    WriteOut(destination, capacity, path, static_cast<size_t>(dot));
    return true;
}

// For a\b.tar.gz the start is 2 and the count 5, which is b.tar. A name whose only dot comes first
// gives a count of 0.
void fPathBaseNameSpan(const char* path, size_t len, size_t* start, size_t* count)
{
    size_t s = fPathLastSeparator(path, len);
    size_t b = s == static_cast<size_t>(-1) ? 0 : s + 1;
    size_t e = len;
    for (size_t i = len; i > b; --i)
        if (path[i - 1] == '.')
        {
            e = i - 1;
            break;
        }
    *start = b;
    *count = e - b;
}

size_t fPathGetBaseName(const char* path, char* destination, size_t capacity)
{
    WriteOut(destination, capacity, "", 0);
    if (!path)
        return 0;
    size_t b, c;
    fPathBaseNameSpan(path, strlen(path), &b, &c);
    return WriteOut(destination, capacity, path + b, c);
}

bool fPathSplit(const char* path, char* directory, size_t directoryCapacity, char* fileName, size_t fileNameCapacity)
{
    WriteOut(directory, directoryCapacity, "", 0);
    WriteOut(fileName, fileNameCapacity, "", 0);
    if (!path || !path[0])
        return false;
    size_t len = strlen(path);
    size_t s = fPathLastSeparator(path, len);
    if (s == static_cast<size_t>(-1))
    {
        WriteOut(fileName, fileNameCapacity, path, len);
        return true;
    }
    WriteOut(directory, directoryCapacity, path, s);
    WriteOut(fileName, fileNameCapacity, path + s + 1, len - s - 1);
    return true;
}

// Only '*' is special, and it matches separators too. An empty pattern matches just the empty
// name.
bool fWildcardMatch(const char* pattern, const char* name)
{
    if (!pattern || !name)
        return false;
    // Greedy match with one backtrack point: on a mismatch the last '*' takes one more
    // character. Equivalent to trying the star at every position, in linear passes.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name)
    {
        if (*pattern == '*')
        {
            while (*pattern == '*')
                ++pattern;
            // A star at the end of the pattern accepts whatever is left of the name.
            if (!*pattern)
                return true;
            starPattern = pattern;
            starName = name;
        }
        else if (*pattern && SameChar(*pattern, *name))
        {
            ++pattern;
            ++name;
        }
        else if (starPattern)
        {
            // For *.txt and a.b.txt the first dot matches but b does not match t, so the pattern
            // returns to .txt and the star takes one more character. That repeats until the second
            // dot, where the rest fits.
            pattern = starPattern;
            name = ++starName;
        }
        else
            return false;
    }
    // The name is used up, so remaining stars match nothing, and other pattern characters make the
    // match fail.
    while (*pattern == '*')
        ++pattern;
    return !*pattern;
}
