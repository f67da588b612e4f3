// Content folders: pack numbers, group archive discovery and the overlays of their groups.
#include "kestro/src/core/content/ContentFolder.h"

#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/files/fFileIO.h"

#include <cstring>

namespace Resource
{
fStringA ContentGroupName(uint32_t kind)
{
    switch (kind)
    {
    case ContentGroupInit:
        return fStringA("Init");
    case ContentGroupAudioInit:
        return fStringA("AudioInit");
    case ContentGroupLoc:
        return fStringA("Loc");
    case ContentGroupMain:
        return fStringA("Main");
    default:
        return fStringA();
    }
}

// The flags steer the manager's two passes: Start requires EarlyGroup and RequestMainContent
// excludes it, so Main, which gets no flags, waits for the request.
uint32_t ContentGroupFlagsOf(uint32_t kind)
{
    switch (kind)
    {
    case ContentGroupInit:
    case ContentGroupLoc:
        return EarlyGroup;
    case ContentGroupAudioInit:
        return EarlyGroup | OnePackOnly;
    default:
        return ContentGroupNoFlags;
    }
}

// The search is case-sensitive, so the name must already be lower case: "content 12" gives 12,
// "content" and "extras" both give 0.
int32_t ContentFolderNumber(const char* name)
{
    const char* p = std::strstr(name, "content");
    if (!p)
        return 0;
    p += 7;
    while (*p == ' ' || *p == '\t')
        ++p;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + uint64_t(*p - '0');
        // Checking after each digit keeps value within 31 bits before the next multiplication, so
        // a digit string of any length cannot overflow the 64-bit sum; 2147483648 already returns
        // kNoNumber.
        if (value > uint64_t(ContentFolder::kNoNumber))
            return ContentFolder::kNoNumber;
    }
    return int32_t(value);
}

ContentFolder::ContentFolder() : m_languageName("NoLanguage"), m_regionName("NoRegion") { m_node.owner = this; }

// Unlinking here lets the manager empty its list simply by deleting folders.
ContentFolder::~ContentFolder() { ResourceLinkList::Unlink(&m_node); }

void ContentFolder::Init(const fStringA& path, const LanguagePackEntry* entry)
{
    // The names must be in place before the group loop below, because the Loc group's directory is
    // built from them.
    if (entry)
    {
        m_languageName = fStringA(entry->languageName);
        m_regionName = fStringA(entry->regionName);
    }
    m_number = kNoNumber;
    m_groupMask = 0;
    m_path = path.ToLower();

    // Trailing separators go first, otherwise the last path component would be empty:
    // "d:\ovldata\content3\" has to yield "content3" and so pack number 3.
    uint64_t end = m_path.Length();
    while (end > 0 && (m_path[end - 1] == '\\' || m_path[end - 1] == '/'))
        --end;
    const fStringA trimmed = m_path.Substring(0, end);
    const char* text = trimmed.CStr();
    const char* slash = std::strrchr(text, '\\');
    m_number = ContentFolderNumber(slash ? slash + 1 : text);

    fStringA base = trimmed;
    base.AppendChars("\\", 1);
    for (uint32_t k = 0; k < kGroupCount; ++k)
    {
        fStringA directory = base;
        directory.Append(GroupSubFolder(k).ToLower());
        fStringA pattern = GroupName(k).ToLower();
        pattern.AppendChars(".ovl", 4);
        // A group counts as present when its .ovl file is found, and bit k of the mask records it:
        // Init and Main alone give 1 | 8 = 9.
        fFileFind find(directory, pattern);
        if (find.GetState())
            m_groupMask |= 1u << k;
    }
}

fStringA ContentFolder::GroupSubFolder(uint32_t kind) const
{
    if (kind != ContentGroupLoc)
        return fStringA();
    fStringA s("Localised\\");
    s.Append(m_languageName);
    s.AppendChars("\\", 1);
    s.Append(m_regionName);
    s.AppendChars("\\", 1);
    return s;
}

fStringA ContentFolder::GroupArchiveName(uint32_t kind) const
{
    // From the trimmed path plus one separator, as the discovery in Init looked: a folder path
    // handed in without its trailing separator still names the archives that were found.
    uint64_t end = m_path.Length();
    while (end > 0 && (m_path[end - 1] == '\\' || m_path[end - 1] == '/'))
        --end;
    fStringA name = m_path.Substring(0, end);
    name.AppendChars("\\", 1);
    name.Append(GroupSubFolder(kind).ToLower());
    name.Append(GroupName(kind).ToLower());
    return name;
}

bool ContentFolder::LoadGroup(OverlayStack* stack, uint32_t kind, OverlayPlacement placement, uint32_t value)
{
    // An absent group is a success, so callers need not tell it from a loaded one.
    if (!HasGroup(kind))
        return true;
    // A null stack is handled like a refused overlay, and the folder's ids stay unchanged.
    const uint32_t id = stack ? stack->AddOverlay(GroupArchiveName(kind), placement, value) : OverlayStack::kNoOverlay;
    if (id == OverlayStack::kNoOverlay)
        return false;
    // Zero means no id recorded yet. Adding ids 7, 5 and 9 leaves 5 as the lowest and 9 as the
    // highest; the manager places new packs before the lowest.
    if (m_lowestId == 0 || id < m_lowestId)
        m_lowestId = id;
    if (m_highestId == 0 || id > m_highestId)
        m_highestId = id;
    // An id already recorded is not stored again, so UnloadGroups releases it once.
    for (uint32_t known : m_overlayIds)
        if (known == id)
            return true;
    m_overlayIds.PushBack(id);
    return true;
}

void ContentFolder::UnloadGroups(OverlayStack* stack)
{
    for (uint32_t id : m_overlayIds)
        stack->ReleaseOverlay(id);
    m_overlayIds.Clear();
}
}  // namespace Resource
