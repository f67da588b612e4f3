// Resource::ContentFolder: one installed content folder under the content root: its path, its
// pack number (from the folder name) and which of the four content group archives it holds, and
// the overlay ids it added to the content overlay stack. The group table fixes archive names,
// the Loc group's localised sub-folder and the loading rules.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/core/resource/ResourceList.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct LanguagePackEntry;

namespace Resource
{
enum ContentGroupKind : uint32_t
{
    ContentGroupInit = 0,
    ContentGroupAudioInit = 1,
    ContentGroupLoc = 2,
    ContentGroupMain = 3,
};

enum ContentGroupFlags : uint32_t
{
    ContentGroupNoFlags = 0,
    OnePackOnly = 1,  // only the first folder (highest number) that has the group loads it
    EarlyGroup = 2,   // loaded at start; the others when the main content is requested
};

// "Init", "AudioInit", "Loc", "Main"; the null string for any other kind.
fStringA ContentGroupName(uint32_t kind);
uint32_t ContentGroupFlagsOf(uint32_t kind);

class ContentFolder
{
public:
    static constexpr int32_t kNoNumber = 0x7FFFFFFF;
    static constexpr uint32_t kGroupCount = 4;

    ContentFolder();
    virtual ~ContentFolder();
    ContentFolder(const ContentFolder&) = delete;
    ContentFolder& operator=(const ContentFolder&) = delete;

    // Takes the path (lower-cased), the number from the folder name and which group archives
    // exist. Without an entry the language and region names stay as they were.
    virtual void Init(const fStringA& path, const LanguagePackEntry* entry);
    virtual int32_t GetNumber() const { return m_number; }
    virtual uint32_t GroupCount() const { return kGroupCount; }
    virtual uint32_t GroupFlags(uint32_t kind) const { return ContentGroupFlagsOf(kind); }
    virtual fStringA GroupName(uint32_t kind) const { return ContentGroupName(kind); }
    virtual fStringA GroupSubFolder(uint32_t kind) const;
    virtual bool HasGroup(uint32_t kind) const { return (m_groupMask >> (kind % 32)) & 1u; }
    // Adds the group's archive to the stack (nothing for an absent group). False only when the
    // stack refused the overlay.
    virtual bool LoadGroup(OverlayStack* stack, uint32_t kind, OverlayPlacement placement, uint32_t value);
    // Releases every overlay this folder added; the caller applies the stack.
    virtual void UnloadGroups(OverlayStack* stack);

    // The group's archive name (no extension): the folder path with one trailing separator, then
    // sub-folder and name, lower case.
    fStringA GroupArchiveName(uint32_t kind) const;

    const fStringA& Path() const { return m_path; }
    const fStringA& LanguageName() const { return m_languageName; }
    const fStringA& RegionName() const { return m_regionName; }
    uint32_t GroupMask() const { return m_groupMask; }
    uint32_t HighestId() const { return m_highestId; }
    uint32_t LowestId() const { return m_lowestId; }
    const fArray<uint32_t>& OverlayIds() const { return m_overlayIds; }
    ResourceLink& Node() { return m_node; }

private:
    ResourceLink m_node;  // in the manager's folder list; owner is this folder
    fStringA m_path;
    fStringA m_languageName;
    fStringA m_regionName;
    int32_t m_number = kNoNumber;
    uint32_t m_groupMask = 0;
    uint32_t m_highestId = 0;
    uint32_t m_lowestId = 0;
    fArray<uint32_t> m_overlayIds;
};

// The pack number of a folder name: the decimal digits after the first "content" (blanks and
// tabs skipped), 0 when no digit follows or the name holds no "content". Numbers beyond the
// signed 32-bit range saturate at 0x7FFFFFFF, so a larger number still orders first.
int32_t ContentFolderNumber(const char* lowerFolderName);
}  // namespace Resource
