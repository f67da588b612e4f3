// Engine paths: narrow text in which '\' and '/' both separate components and normalised output
// uses '\'. Free functions that take paths apart, join and normalise them, expand environment
// variables and match wildcards. Results are cut to kPathMaxLength characters.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/strings/fStringW.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kPathBufferSize = 32767;
constexpr size_t kPathMaxLength = kPathBufferSize - 1;

enum PathCombineFlags : uint32_t
{
    PathCombineNormalise = 1,             // strict: an unresolvable ".." empties the result
    PathCombineExpandEnvironment = 2,     // expand $NAME and ${NAME} in both inputs first
    PathCombineMakeAbsolute = 4,          // join a still relative result to the current directory
    PathCombineNormaliseKeepParents = 8,  // lenient: a relative path keeps its leading ".."
};

// fStringA forms. The out-argument variants return the out argument.
fStringA& fPathCombine(fStringA& out, const fStringA& base, const fStringA& relative, uint32_t flags);
fStringA& fPathNormaliseStrict(fStringA& out, const fStringA& path);
fStringA& fPathMakeRelative(fStringA& out, const fStringA& path, const fStringA& relativeTo);
fStringW& fPathMakeLongPathW(fStringW& out, const char* path);
bool fPathIsAbsolute(const fStringA& path);
bool fPathSplit(fStringA& directory, fStringA& fileName, const fStringA& path);
bool fPathSplitRoot(fStringA& root, fStringA& rest, const fStringA& path);
bool fPathSplitExtension(fStringA& stem, fStringA& extension, const fStringA& path);
long fPathGetExtensionIndex(const fStringA& path);
fStringA& fPathGetParent(fStringA& out, const fStringA& path);
fStringA& fPathGetFileName(fStringA& out, const fStringA& path);
fStringA& fPathGetBaseName(fStringA& out, const fStringA& path);
fStringA& fPathCommonPrefix(fStringA& out, const fStringA& path, const fStringA& other);
fStringA& fWildcardSimplify(fStringA& out, const fStringA& pattern);

// C-text forms. Destinations documented as kPathBufferSize bytes must be at least that large.
bool fPathIsAbsolute(const char* path);
size_t fPathNormalise(const char* path, char* destination /* kPathBufferSize */);
size_t fPathJoin(const char* base, const char* relative, char* destination, size_t capacity);
size_t fPathMakeAbsolute(const char* path, char* destination /* kPathBufferSize */);
size_t fPathExpandEnvironment(const char* source, char* destination /* kPathBufferSize */);
bool fPathSplit(const char* path, char* directory, size_t directoryCapacity, char* fileName, size_t fileNameCapacity);
bool fPathSplitRoot(const char* path, char* root, size_t rootCapacity, char* rest, size_t restCapacity);
bool fPathSplitUNC(const char* path, char* serverShare /* kPathBufferSize */, char* rest /* kPathBufferSize */);
bool fPathStripExtension(const char* path, char* destination, size_t capacity);
size_t fPathGetParent(const char* path, char* destination /* kPathBufferSize */);
size_t fPathGetBaseName(const char* path, char* destination, size_t capacity);
bool fWildcardMatch(const char* pattern, const char* name);

// Span helpers shared by the file layer (lengths and indices into the given text).
size_t fPathNormaliseText(const char* in, size_t inLength, char* out /* kPathBufferSize */, bool strict);
size_t fPathCommonPrefixLength(const char* a, size_t aLength, const char* b, size_t bLength);
size_t fPathParentLength(const char* path, size_t length);
size_t fPathLastSeparator(const char* path, size_t length);  // (size_t)-1 when none
long fPathGetExtensionIndexText(const char* path, size_t length);
void fPathBaseNameSpan(const char* path, size_t length, size_t* start, size_t* count);
bool fPathSplitRootText(const char* path, size_t length, size_t* rootLength);
bool fPathSplitUNCText(const char* path, size_t length, size_t* shareEnd);

// The file system's current directory (empty before the file layer starts); defined with it.
size_t fPathCopyCurrentDirectory(char* destination, size_t capacity);
