// Content folders: pack numbers from folder names, group archive discovery and the overlays of
// their groups.
#include "ContentTestSupport.h"

#include "kestro/src/core/content/ContentFolder.h"
#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/content/OverlayManager.h"

using namespace Resource;

// The word may stand anywhere in the name, as in "mycontent42", and blanks between it and the
// digits are skipped. Reading stops at the first character that is no digit, so "content\t 7b"
// gives 7. No word, or no digit right after it, gives 0, the same number plain "content" has; a
// value beyond 2147483647 gives kNoNumber instead of wrapping.
TEST(ContentFolderNumber, DigitsAfterTheWordGiveThePackNumber)
{
    struct Case
    {
        const char* name;
        int32_t number;
    } cases[] = {
        {"content3", 3},   {"content", 0},      {"content 12", 12},       {"content\t 7b", 7},
        {"mycontent42", 42}, {"contentx9", 0},  {"pack7", 0},             {"content2147483647", 2147483647},
        {"content99999999999", ContentFolder::kNoNumber},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentFolderNumber(c.name), c.number) << c.name;
}

TEST(ContentGroups, TableOfNamesAndFlags)
{
    EXPECT_STREQ(ContentGroupName(ContentGroupAudioInit).CStr(), "AudioInit");
    // Index 4 is one past Main, the last group: an index out of range gives an empty name and, as
    // 9 shows below, no flags.
    EXPECT_TRUE(ContentGroupName(4).IsEmpty());
    EXPECT_EQ(ContentGroupFlagsOf(ContentGroupInit), uint32_t(EarlyGroup));
    EXPECT_EQ(ContentGroupFlagsOf(ContentGroupAudioInit), uint32_t(EarlyGroup | OnePackOnly));
    EXPECT_EQ(ContentGroupFlagsOf(ContentGroupLoc), uint32_t(EarlyGroup));
    EXPECT_EQ(ContentGroupFlagsOf(ContentGroupMain), 0u);
    EXPECT_EQ(ContentGroupFlagsOf(9), 0u);
}

namespace
{
class ContentFolderTest : public ContentFixture
{
protected:
    LanguagePackEntry english{"English_UK", "English", "UnitedKingdom"};
};
}  // namespace

TEST_F(ContentFolderTest, InitTakesNumberPathAndPresentGroups)
{
    WriteGroup("Content3", "main");
    ContentFolder folder;
    EXPECT_EQ(folder.GetNumber(), ContentFolder::kNoNumber);
    // The odd tail of separators must survive: only the case of the path changes, and the number
    // is still read from the folder's name.
    folder.Init(fStringA("Win64\\OVLDATA\\Content3\\/\\"), &english);
    EXPECT_EQ(folder.GetNumber(), 3);
    EXPECT_STREQ(folder.Path().CStr(), "win64\\ovldata\\content3\\/\\");
    EXPECT_EQ(folder.GroupMask(), 8u);  // only Main
    EXPECT_TRUE(folder.HasGroup(ContentGroupMain));
    // Index 35 acts as 3, Main's own bit, because the mask has 32 bits and the index wraps round
    // it.
    EXPECT_TRUE(folder.HasGroup(ContentGroupMain + 32));
    EXPECT_FALSE(folder.HasGroup(ContentGroupInit));
    EXPECT_EQ(folder.GroupCount(), 4u);
}

TEST_F(ContentFolderTest, LocGroupLivesInTheLanguageAndRegionSubFolder)
{
    WriteGroup("Content", "Localised/English/UnitedKingdom/loc");
    WriteGroup("Content", "Localised/NoLanguage/NoRegion/loc");
    WriteGroup("Content", "init");
    ContentFolder folder;
    folder.Init(fStringA("win64\\ovldata\\content\\"), &english);
    // Bit 0 for Init and bit 2 for Loc: 1 + 4 = 5.
    EXPECT_EQ(folder.GroupMask(), 5u);
    // The sub-folder keeps the spelling of the language entry, while the archive name built from
    // it is lower case.
    EXPECT_STREQ(folder.GroupSubFolder(ContentGroupLoc).CStr(), "Localised\\English\\UnitedKingdom\\");
    EXPECT_STREQ(folder.GroupArchiveName(ContentGroupLoc).CStr(),
                 "win64\\ovldata\\content\\localised\\english\\unitedkingdom\\loc");
    EXPECT_STREQ(folder.GroupArchiveName(ContentGroupInit).CStr(), "win64\\ovldata\\content\\init");

    ContentFolder noLanguage;  // without an entry the names stay NoLanguage and NoRegion
    noLanguage.Init(fStringA("win64\\ovldata\\content"), nullptr);
    EXPECT_EQ(noLanguage.GroupMask(), 5u);
    EXPECT_STREQ(noLanguage.GroupSubFolder(ContentGroupLoc).CStr(), "Localised\\NoLanguage\\NoRegion\\");
    EXPECT_EQ(noLanguage.GetNumber(), 0);
    // Handed in without its trailing separator, the path still names the archives found.
    EXPECT_STREQ(noLanguage.GroupArchiveName(ContentGroupInit).CStr(), "win64\\ovldata\\content\\init");
}

TEST_F(ContentFolderTest, LoadGroupAddsPresentGroupsAndRemembersTheirIds)
{
    WriteGroup("Content2", "init");
    WriteGroup("Content2", "main");
    ArchiveSource source;
    OverlayStack stack(8, nullptr, &source);
    ContentFolder folder;
    folder.Init(fStringA("win64\\ovldata\\content2\\"), &english);

    ResourceManager::Get()->BeginBatch();
    // Success means only that nothing was refused, so a caller can't tell from it whether an
    // overlay was added.
    EXPECT_TRUE(folder.LoadGroup(&stack, ContentGroupLoc, AtBack, 0));  // absent: nothing added
    EXPECT_EQ(stack.OverlayCount(), 0u);
    EXPECT_EQ(folder.LowestId(), 0u);
    EXPECT_TRUE(folder.LoadGroup(&stack, ContentGroupMain, AtBack, 0));
    // Main was added first and has id 1, Init has id 2, yet AtFront puts Init in the slot before
    // it: ids follow the order of loading, slots the place asked for.
    EXPECT_TRUE(folder.LoadGroup(&stack, ContentGroupInit, AtFront, 0));
    stack.Apply(true);
    EXPECT_EQ(folder.LowestId(), 1u);
    EXPECT_EQ(folder.HighestId(), 2u);
    ASSERT_EQ(folder.OverlayIds().Count(), 2u);
    EXPECT_EQ(SlotNames(stack.Context()), "content2\\init,content2\\main");

    ResourceManager::Get()->BeginBatch();
    folder.UnloadGroups(&stack);
    stack.Apply(true);
    EXPECT_EQ(stack.OverlayCount(), 0u);
    // An empty id list is what tells that nothing is loaded; the lowest id can't, as it keeps its
    // last value.
    EXPECT_TRUE(folder.OverlayIds().IsEmpty());
    EXPECT_EQ(folder.LowestId(), 1u);  // left as they were
    EXPECT_EQ(ResourceArchiveRegistrySize(), 0u);
}

TEST_F(ContentFolderTest, RefusedOverlayIsNotRecorded)
{
    WriteGroup("Content", "init");
    WriteGroup("Content", "main");
    ArchiveSource source;
    OverlayStack stack(1, nullptr, &source);
    ContentFolder folder;
    folder.Init(fStringA("win64\\ovldata\\content\\"), &english);
    ResourceManager::Get()->BeginBatch();
    EXPECT_TRUE(folder.LoadGroup(&stack, ContentGroupInit, AtBack, 0));
    EXPECT_FALSE(folder.LoadGroup(&stack, ContentGroupMain, AtBack, 0));  // the stack is full
    stack.Apply(true);
    // The refused group leaves no id behind, so the list holds just what UnloadGroups would have
    // to take off the stack.
    EXPECT_EQ(folder.OverlayIds().Count(), 1u);
    EXPECT_EQ(folder.HighestId(), 1u);
}
