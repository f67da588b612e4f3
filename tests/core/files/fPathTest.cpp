/*
 * Checks how path text is cleaned, joined, split, compared and matched. The functions work on
 * strings alone, so no file has to exist, and they write their result to an out string or a buffer
 * of kPathBufferSize characters. Normalising accepts both kinds of slash and puts backslashes
 * between components. The strict and lenient forms differ where ".." climbs above the start of a
 * relative path: strict gives an empty string, lenient keeps the extra parents. An empty result
 * therefore often means that the path was refused.
 */
#include "kestro/src/core/files/fPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
std::string S(const fStringA& s) { return s.CStr(); }

// The result is copied into a std::string, so it outlives the local out and compares by content.
std::string Combine(const char* base, const char* rel, uint32_t flags)
{
    fStringA out;
    return S(fPathCombine(out, fStringA(base), fStringA(rel), flags));
}
}  // namespace

TEST(fPath, NormalisationKeepsTheRootAndResolvesDotsStrictAndLenient)
{
    struct Case
    {
        const char* in;
        const char* strict;
        const char* lenient;
    };
    // In "a\..\..\x" the first ".." cancels a and the second has nothing left to cancel: strict
    // empties the result, lenient keeps "..\x". Above a root both forms give an empty string, as
    // for "C:\..". The slashes after a scheme stay as they are. A share needs something behind it,
    // so "\\srv\share" alone comes out empty.
    const Case cases[] = {
        {"C:\\a\\.\\b\\\\c\\..\\d\\", "C:\\a\\b\\d", "C:\\a\\b\\d"},
        {"a\\..\\b", "b", "b"},
        {"\\x\\..\\..", "", ""},
        {"..\\..\\a", "", "..\\..\\a"},
        {"..\\..\\..\\a", "", "..\\..\\..\\a"},
        {"a\\..\\..\\x", "", "..\\x"},
        {"C:/a/b", "C:\\a\\b", "C:\\a\\b"},
        {"svc://x/y/../z", "svc://x\\z", "svc://x\\z"},
        {"a//b/./c", "a\\b\\c", "a\\b\\c"},
        {"C:\\", "C:\\", "C:\\"},
        {"\\", "\\", "\\"},
        {"C:\\..", "", ""},
        {"", "", ""},
        {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b", "\\\\srv\\share\\b"},
        {"\\\\srv\\share", "", ""},
    };
    char buffer[kPathBufferSize];
    for (const Case& c : cases)
    {
        fStringA strict;
        EXPECT_EQ(S(fPathNormaliseStrict(strict, fStringA(c.in))), c.strict) << c.in;
        fPathNormalise(c.in, buffer);
        EXPECT_STREQ(buffer, c.lenient) << c.in;
    }
}

TEST(fPath, CombineJoinsNormalisesAndIgnoresBaseForAbsoluteParts)
{
    EXPECT_EQ(Combine("C:\\Game", "..\\Data\\x.txt", PathCombineNormalise), "C:\\Data\\x.txt");
    // One step up from the drive root leaves the drive, so the whole result is empty rather than
    // "C:\Data".
    EXPECT_EQ(Combine("C:\\", "..\\Data", PathCombineNormalise), "");
    EXPECT_EQ(Combine("C:\\Game", "D:\\x", 0), "D:\\x");
    EXPECT_EQ(Combine("a", "", 0), "a");
    EXPECT_EQ(Combine("", "b", 0), "b");
    EXPECT_EQ(Combine("a\\", "b", 0), "a\\b");
    // Without a normalising flag just the joint gets a backslash, and the slash inside the part
    // stays.
    EXPECT_EQ(Combine("a", "b/c", 0), "a\\b/c");
    EXPECT_EQ(Combine("x", "..\\..\\y", PathCombineNormaliseKeepParents), "..\\y");
}

TEST(fPath, EnvironmentExpansionHandlesBareBracedAndBrokenNames)
{
    setenv("KESTRO_PATH_TEST", "/home/t", 1);
    // Cleared explicitly, so a value in the environment of the test run cannot change the "[]"
    // case.
    unsetenv("KESTRO_PATH_UNSET");
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Unset names expand to nothing. A missing closing brace drops everything from the dollar sign
    // on. A dollar sign without a name disappears, and the text after it stays, as in "$.x".
    const Case cases[] = {
        {"$KESTRO_PATH_TEST/x", "/home/t/x"},  {"${KESTRO_PATH_TEST}/x", "/home/t/x"},
        {"$KESTRO_PATH_TEST", "/home/t"},      {"a${KESTRO_PATH_TEST", "a"},
        {"a$", "a"},                           {"$.x", ".x"},
        {"[$KESTRO_PATH_UNSET]", "[]"},        {"no vars", "no vars"},
    };
    char buffer[kPathBufferSize];
    for (const Case& c : cases)
    {
        fPathExpandEnvironment(c.in, buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
    // Expansion does not normalise, so the value keeps its forward slashes beside the backslash of
    // the joint.
    EXPECT_EQ(Combine("$KESTRO_PATH_TEST", "y", PathCombineExpandEnvironment), "/home/t\\y");
}

TEST(fPath, ComponentFunctions)
{
    fStringA a, b;
    EXPECT_EQ(S(fPathGetBaseName(a, fStringA("dir\\file.tar.gz"))), "file.tar");
    EXPECT_EQ(S(fPathGetFileName(a, fStringA("dir\\file.tar.gz"))), "file.tar.gz");
    // A leading dot also starts an extension, which leaves nothing for the base name.
    EXPECT_EQ(S(fPathGetBaseName(a, fStringA("dir\\.name"))), "");
    EXPECT_EQ(S(fPathGetFileName(a, fStringA("dir\\"))), "");
    // A dot counts just in the last component. In "a\c.txt" it is at index 3, while the dot in
    // "a.b\c" belongs to the folder.
    EXPECT_EQ(fPathGetExtensionIndex(fStringA("a.b\\c")), -1);
    EXPECT_EQ(fPathGetExtensionIndex(fStringA("a\\c.txt")), 3);
    EXPECT_TRUE(fPathSplitExtension(a, b, fStringA("d\\f.txt")));
    EXPECT_EQ(S(a), "d\\f");
    EXPECT_EQ(S(b), "txt");
    EXPECT_FALSE(fPathSplitExtension(a, b, fStringA("d.x\\f")));

    // The parent is the text before the last separator, without any separator at its end. A
    // trailing backslash thus costs just itself, and "C:\" becomes "C:", which is no longer an
    // absolute path.
    const char* parents[][2] = {{"a\\b\\c", "a\\b"}, {"a\\b\\c\\", "a\\b\\c"}, {"a\\\\b", "a"},
                                {"C:\\", "C:"},      {"\\Docs", ""},          {"name", ""}};
    for (auto& p : parents)
        EXPECT_EQ(S(fPathGetParent(a, fStringA(p[0]))), p[1]) << p[0];

    EXPECT_TRUE(fPathSplit(a, b, fStringA("x\\y\\z.txt")));
    EXPECT_EQ(S(a), "x\\y");
    EXPECT_EQ(S(b), "z.txt");
    EXPECT_FALSE(fPathSplit(a, b, fStringA()));

    EXPECT_TRUE(fPathSplitRoot(a, b, fStringA("C:\\x")));
    EXPECT_EQ(S(a), "C:");
    EXPECT_EQ(S(b), "\\x");
    // A path from the bare root succeeds with an empty root part. Shares and relative paths are
    // refused here, and fPathSplitUNC takes the shares.
    EXPECT_TRUE(fPathSplitRoot(a, b, fStringA("\\x")));
    EXPECT_EQ(S(a), "");
    EXPECT_FALSE(fPathSplitRoot(a, b, fStringA("\\\\srv\\share\\x")));
    EXPECT_FALSE(fPathSplitRoot(a, b, fStringA("rel\\x")));

    char server[kPathBufferSize], rest[kPathBufferSize];
    EXPECT_TRUE(fPathSplitUNC("\\\\srv\\share\\x", server, rest));
    EXPECT_STREQ(server, "\\\\srv\\share");
    EXPECT_STREQ(rest, "\\x");
    EXPECT_FALSE(fPathSplitUNC("\\\\srv\\share", server, rest));

    EXPECT_TRUE(fPathIsAbsolute("\\x"));
    EXPECT_TRUE(fPathIsAbsolute("abc:/x"));
    // A drive letter without a separator behind it does not make a path absolute.
    EXPECT_FALSE(fPathIsAbsolute("C:x"));
    EXPECT_FALSE(fPathIsAbsolute(""));
}

TEST(fPath, CommonPrefixAndRelativePaths)
{
    fStringA out;
    // The comparison ignores case and the kind of slash, and the result takes its spelling from
    // the first path.
    EXPECT_EQ(S(fPathCommonPrefix(out, fStringA("C:\\a\\b"), fStringA("c:/A/c"))), "C:\\a");
    EXPECT_EQ(S(fPathCommonPrefix(out, fStringA("\\Docs\\a"), fStringA("\\"))), "\\");
    // Whole components are compared, so "\Docs" is no prefix of "\Docsy" although its characters
    // match.
    EXPECT_EQ(S(fPathCommonPrefix(out, fStringA("\\Docsy"), fStringA("\\Docs"))), "");
    EXPECT_EQ(S(fPathCommonPrefix(out, fStringA("C:\\x"), fStringA("C:\\"))), "C:");
    // The second path is the starting folder: two steps up from C:\a\d\e reach C:\a, then b\c
    // leads to the target. With nothing in common, as on different drives, the target comes back
    // unchanged.
    EXPECT_EQ(S(fPathMakeRelative(out, fStringA("C:\\a\\b\\c"), fStringA("C:\\a\\d\\e"))), "..\\..\\b\\c");
    EXPECT_EQ(S(fPathMakeRelative(out, fStringA("D:\\x"), fStringA("C:\\a"))), "D:\\x");
}

TEST(fPath, WildcardsMatchWithoutCaseAndStarDotStarMatchesUndottedNames)
{
    EXPECT_TRUE(fWildcardMatch("*.config.xml", "a.CONFIG.xml"));
    EXPECT_FALSE(fWildcardMatch("*.config.xml", "a.config.xmlx"));
    // The matcher takes the dot literally. Callers who want "*.*" to cover names without a dot
    // must pass the pattern through fWildcardSimplify first.
    EXPECT_FALSE(fWildcardMatch("*.*", "README"));
    fStringA simple;
    fWildcardSimplify(simple, fStringA("*.*"));
    EXPECT_TRUE(fWildcardMatch(simple.CStr(), "README"));
    EXPECT_TRUE(fWildcardMatch("a*b*c", "aXXbYYc"));
    EXPECT_FALSE(fWildcardMatch("a*b*c", "aXXbYY"));
    EXPECT_TRUE(fWildcardMatch("dir/*", "DIR\\x"));
    EXPECT_TRUE(fWildcardMatch("*", ""));
    // A question mark does not stand for an arbitrary character here.
    EXPECT_FALSE(fWildcardMatch("?", "a"));
}

TEST(fPath, LongPathPrefixStartsAbove257Bytes)
{
    // Three characters of root and 254 letters make 257, the longest path left without a prefix.
    // The share's root is 12 characters long, so the third path has 258.
    std::string p257 = "C:\\" + std::string(254, 'a');
    std::string p258 = p257 + "b";
    std::string unc = "\\\\srv\\share\\" + std::string(258 - 12, 'u');
    fStringW w;
    fPathMakeLongPathW(w, p257.c_str());
    EXPECT_EQ(w.Length(), 257u);
    fPathMakeLongPathW(w, p258.c_str());
    EXPECT_EQ(fStringA::FromWide(w.CStr()).CStr(), "\\\\?\\" + p258);
    fPathMakeLongPathW(w, unc.c_str());
    // The share's own two leading backslashes are replaced by the prefix, hence substr(2).
    EXPECT_EQ(fStringA::FromWide(w.CStr()).CStr(), "\\\\?\\UNC\\" + unc.substr(2));
    // This byte alone is not valid UTF-8. It must become the wide unit of the same value.
    fPathMakeLongPathW(w, "\xE9");
    EXPECT_EQ(w[0], 0xE9);
}
