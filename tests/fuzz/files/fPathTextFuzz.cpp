// Runs every engine path function over arbitrary text: byte 0 picks the join flags (low four
// bits) and the small destination capacity (high four bits); the rest is two paths separated by
// a zero byte. Destinations are heap blocks of exactly their documented size, so any write or read
// past them is reported. Built with KESTRO_FUZZ_SEED_WRITER it writes paths built by the engine's
// own path joining as seeds.
#include "FuzzFiles.h"
#include "FuzzSeeds.h"
#include "kestro/src/core/files/fPath.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#ifndef KESTRO_FUZZ_SEED_WRITER
namespace
{
// A heap copy of exactly size + 1 bytes, zero-terminated.
std::unique_ptr<char[]> Text(const uint8_t* data, size_t size)
{
    // The block ends right after the terminator, so reading even one byte beyond it leaves the
    // allocation.
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;
    return text;
}

void CheckTerminated(const char* text, size_t capacity)
{
    // The search stops at the capacity, so the check itself stays inside the buffer when the
    // terminator is absent.
    if (capacity && !std::memchr(text, 0, capacity))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartFiles();
    // Variables the expansion can meet: a short one and one longer than any path.
    setenv("KESTRO_FUZZ_SHORT", "C:\\Short\\", 1);
    // The value is 100 characters longer than the path buffer, so expanding it cannot fit and the
    // expansion has to deal with the excess.
    setenv("KESTRO_FUZZ_LONG", std::string(kPathBufferSize + 100, 'L').c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t flags = data[0] & 15;
    // This gives 0 to 45 in steps of 3, and the buffers add one byte for the terminator. A first
    // byte of 0x5C gives flags 12, small 15 and a capacity of 16.
    const size_t small = size_t(data[0] >> 4) * 3;
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(rest, 0, restSize));
    const size_t aSize = zero ? size_t(zero - rest) : restSize;
    auto a = Text(rest, aSize);
    // Without a zero byte the second path is empty. The first path cannot contain a zero, so aSize
    // is its exact text length; the second may contain more, which is why its length is measured
    // with strlen further down.
    auto b = zero ? Text(zero + 1, restSize - aSize - 1) : Text(rest, 0);

    std::unique_ptr<char[]> full(new char[kPathBufferSize]);
    std::unique_ptr<char[]> full2(new char[kPathBufferSize]);
    std::unique_ptr<char[]> part(new char[small + 1]);
    std::unique_ptr<char[]> part2(new char[small + 1]);

    fPathIsAbsolute(a.get());
    fPathNormalise(a.get(), full.get());
    CheckTerminated(full.get(), kPathBufferSize);
    fPathNormaliseText(a.get(), aSize, full.get(), (flags & 1) != 0);
    // The same join runs with the small and the full capacity, so both the cut-off and the roomy
    // case are tried on one input.
    fPathJoin(a.get(), b.get(), part.get(), small + 1);
    CheckTerminated(part.get(), small + 1);
    fPathJoin(a.get(), b.get(), full.get(), kPathBufferSize);
    CheckTerminated(full.get(), kPathBufferSize);
    fPathMakeAbsolute(a.get(), full.get());
    CheckTerminated(full.get(), kPathBufferSize);
    fPathExpandEnvironment(a.get(), full.get());
    CheckTerminated(full.get(), kPathBufferSize);
    fPathSplit(a.get(), part.get(), small + 1, part2.get(), small + 1);
    CheckTerminated(part.get(), small + 1);
    CheckTerminated(part2.get(), small + 1);
    fPathSplitRoot(a.get(), part.get(), small + 1, full.get(), kPathBufferSize);
    fPathSplitUNC(a.get(), full.get(), full2.get());
    CheckTerminated(full.get(), kPathBufferSize);
    CheckTerminated(full2.get(), kPathBufferSize);
    fPathStripExtension(a.get(), part.get(), small + 1);
    fPathGetParent(a.get(), full.get());
    fPathGetBaseName(a.get(), part.get(), small + 1);
    fWildcardMatch(a.get(), b.get());
    fPathCommonPrefixLength(a.get(), aSize, b.get(), std::strlen(b.get()));
    size_t start = 0, count = 0;
    fPathBaseNameSpan(a.get(), aSize, &start, &count);
    // The span must lie within the source text, because a caller would use it to index that text.
    if (start + count > aSize)
        __builtin_trap();
    size_t length = 0;
    // The length is checked only when the split reports success; after a failure its value is not
    // relied on.
    if (fPathSplitRootText(a.get(), aSize, &length) && length > aSize)
        __builtin_trap();
    if (fPathSplitUNCText(a.get(), aSize, &length) && length > aSize)
        __builtin_trap();
    if (fPathParentLength(a.get(), aSize) > aSize)
        __builtin_trap();

    const fStringA pathA(a.get()), pathB(b.get());
    // These two strings are reused, so later calls start with a destination that still holds an
    // earlier result.
    fStringA out, other;
    fPathCombine(out, pathA, pathB, flags);
    fPathNormaliseStrict(out, pathA);
    fPathMakeRelative(out, pathA, pathB);
    fStringW wide;
    fPathMakeLongPathW(wide, a.get());
    fPathSplit(out, other, pathA);
    fPathSplitRoot(out, other, pathA);
    fPathSplitExtension(out, other, pathA);
    // The length is cast to a signed type so that a negative result passes. For an empty path only
    // a negative result passes, since 0 >= 0 traps.
    if (fPathGetExtensionIndex(pathA) >= long(pathA.Length()))
        __builtin_trap();
    fPathGetParent(out, pathA);
    fPathGetFileName(out, pathA);
    fPathGetBaseName(out, pathA);
    fPathCommonPrefix(out, pathA, pathB);
    fWildcardSimplify(out, pathA);
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    FuzzStartEngineMemory();
    struct Pair
    {
        // This becomes byte 0 of the seed: 0x33 gives join flags 3 and a small capacity of 3 * 3 +
        // 1 = 10.
        uint8_t selector;
        const char* base;
        const char* relative;
    } pairs[] = {
        {0x11, "C:\\Games\\Park", "Content\\Rides\\coaster.ovl"},
        {0x20, "\\\\server\\share", "dir/./sub/../file.txt"},
        {0x33, "..\\up", "..\\..\\again"},
        {0x42, "$KESTRO_FUZZ_SHORT", "${KESTRO_FUZZ_LONG}\\x"},
        {0x5C, "relative/path", "*.ov?"},
        {0x68, "/Fuzz/", "\\Fuzz\\commandline.txt"},
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const Pair& pair : pairs)
    {
        fStringA joined;
        // The seed's base is joined with flags 0; the selector's flags take effect only when the
        // target runs the seed.
        fPathCombine(joined, fStringA(pair.base), fStringA(pair.relative), 0);
        std::vector<uint8_t> seed{pair.selector};
        seed.insert(seed.end(), joined.CStr(), joined.CStr() + joined.Length());
        // This zero separates the two paths. The target splits at the first one, so neither text
        // may hold a zero of its own.
        seed.push_back(0);
        seed.insert(seed.end(), pair.relative, pair.relative + std::strlen(pair.relative));
        seeds.push_back(seed);
    }
    // A path longer than any the functions keep, joined from components.
    fStringA longPath("C:");
    for (int i = 0; i < 3500; ++i)
        fPathCombine(longPath, fStringA(longPath), fStringA("component"), 0);
    // With no zero byte after the path, the target sees an empty second path. The selector 0x7F
    // sets all four flag bits and a small capacity of 22.
    std::vector<uint8_t> seed{0x7F};
    seed.insert(seed.end(), longPath.CStr(), longPath.CStr() + longPath.Length());
    seeds.push_back(seed);
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
