// Font groups: libraries loaded through the movie loader, their faces pinned in the kit's font
// library, and the first mapping of each font name handed to the kit's font map.
#include "interface/movies/InterfaceFonts.h"

#include "interface/kit/KitLoader.h"
#include "interface/kit/KitLoaderStates.h"
#include "interface/movies/MovieLoader.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <new>
#include <string>
#include <strings.h>

namespace movies
{
namespace
{
// An owned task record with its payload behind it: the scheduler frees the block after the run.
struct FontGroupTask
{
    TaskRecord record;
    // A plain pointer: the task does not keep the object alive, so it must outlast the run.
    InterfaceFonts* fonts;
    const UIFontGroupData* group;
};

void RunFontGroupTask(void* data)
{
    auto* task = static_cast<FontGroupTask*>(data);
    task->fonts->LoadFontGroup(task->group);
}
}  // namespace

void InterfaceFonts::LoadFontGroups(ResourceProvider* context)
{
    // Libraries of an earlier load are given back first, so loading again does not pile up
    // references.
    ReleaseFontLibraries();
    for (const char* name : {"MainFonts", "OtherFonts"})
    {
        const UIFontGroupData* group = nullptr;
        {
            ResourceReference ref(fStringA((std::string(name) + ":" + kFontGroupExtension).c_str()), context);
            // A group that does not resolve is skipped, and the other one still loads.
            if (ref.IsResolved())
                group = static_cast<const UIFontGroupData*>(ref.Data());
        }
        if (group)
            ScheduleFontGroup(group);
    }
}

void InterfaceFonts::ScheduleFontGroup(const UIFontGroupData* group)
{
    // On the render thread, or with no scheduler, the fonts are loaded before this returns.
    // Otherwise it returns with the work only queued, so a caller cannot count on the libraries
    // being there yet.
    if (!TaskScheduler::Get() || TaskScheduler::IsAffinityThread(kTaskAffinityRender))
    {
        LoadFontGroup(group);
        return;
    }
    auto* task = static_cast<FontGroupTask*>(MemAllocAligned(alignof(FontGroupTask), sizeof(FontGroupTask)));
    if (!task)
        return;
    // The allocation is raw memory, so the record and payload are constructed in place before any
    // field is set. The record's userData is the whole block, from which RunFontGroupTask recovers
    // the fonts and the group.
    new (task) FontGroupTask{};
    task->record.function = &RunFontGroupTask;
    task->record.userData = task;
    task->record.name = "LoadFontsTask";
    task->record.flags = kTaskFlagOwnedRecord | kTaskAffinityRender;
    task->fonts = this;
    task->group = group;
    TaskScheduler::Schedule(&task->record, nullptr);
}

void InterfaceFonts::LoadFontGroup(const UIFontGroupData* group)
{
    if (!group)
        return;
    // Each library succeeds or fails by itself; one that cannot be loaded stops neither the
    // remaining libraries nor the mappings.
    for (uint32_t i = 0; i < group->libraryCount; ++i)
        LoadFontLibrary(group->libraryNames[i]);
    for (uint32_t i = 0; i < group->mappingCount; ++i)
        MapFont(group->mappings[i].fontName, group->mappings[i].targetName, group->mappings[i].style);
}

void InterfaceFonts::LoadFontLibrary(const char* name)
{
    if (!name || !m_loader)
        return;
    // FindOrLoad hands over a reference. From here each path either stores it in a library entry
    // or releases it.
    MovieDefinition* definition = m_loader->FindOrLoad(name, 0);
    if (!definition)
        return;
    // A library that did not load is skipped (its failure stays cached in the loader's list).
    if (!definition->Kit())
    {
        m_loader->Release(definition);
        return;
    }
    const SymbolHandle key(name);
    uint64_t at = 0;
    // Finds the insertion point that keeps the entries ordered by key: with A and C stored, B
    // stops at index 1 and goes between them.
    while (at < m_libraries.Count() && m_libraries[at].name < key)
        ++at;
    MovieDefinition* kept = definition;
    if (at < m_libraries.Count() && m_libraries[at].name == key)
    {
        // The entry already holds its own reference, so the one just taken is released and the
        // stored definition is used from here on.
        kept = m_libraries[at].definition;
        m_loader->Release(definition);
    }
    else if (m_libraries.Reserve(m_libraries.Count() + 1))
        m_libraries.Insert(at, LibraryEntry{key, definition});
    else
    {
        m_loader->Release(definition);
        return;
    }
    auto* library = static_cast<uikit::FontLibrary*>(
        m_loader->Kit() ? m_loader->Kit()->GetState(uikit::kStateFontLibrary) : nullptr);
    if (library && kept->Kit())
        library->AddFonts(kept->Kit(), true);
}

void InterfaceFonts::MapFont(const char* fontName, const char* targetName, uint16_t style)
{
    // The first mapping of a name wins, and names differing only in case count as the same: once
    // "Body" is mapped, a later "body" is ignored.
    if (!fontName || !targetName || FindMapping(fontName))
        return;
    // Room is secured first; if that fails, the kit's map is not told either, so it gets no
    // mapping that FindMapping would not know.
    if (!m_mappings.Reserve(m_mappings.Count() + 1))
        return;
    m_mappings.PushBack(Mapping{fontName, targetName});
    if (uikit::FontMap* map = m_loader ? m_loader->FontMap() : nullptr)
        map->Map(fontName, targetName, style, 1.0f);
}

void InterfaceFonts::ReleaseFontLibraries()
{
    for (uint64_t i = 0; i < m_libraries.Count(); ++i)
    {
        // A count of 2 is the list's reference plus this entry's. FindAndAddRef makes it 3, the
        // first Release returns it to 2, DropDefinition takes out the list's, and the last Release
        // ends it. With a higher count someone else still uses the library, so it stays listed and
        // only this entry's reference goes. That reference must go last, because the definition
        // supplies the name for DropDefinition.
        MovieDefinition* definition = m_libraries[i].definition;
        // Held only by the list and this map: it leaves the list as it goes.
        if (m_loader->ListedRefCount(definition->BaseName().CStr()) == 2 &&
            m_loader->FindAndAddRef(definition->BaseName().CStr()) == definition)
        {
            m_loader->Release(definition);
            m_loader->DropDefinition(definition->BaseName().CStr());
        }
        m_loader->Release(definition);
    }
    m_libraries.Clear();
}

MovieDefinition* InterfaceFonts::FindLibrary(const char* name) const
{
    const SymbolHandle key(name);
    // The pointer returned is borrowed: no reference is added, and ReleaseFontLibraries may end
    // the definition.
    for (uint64_t i = 0; i < m_libraries.Count(); ++i)
        if (m_libraries[i].name == key)
            return m_libraries[i].definition;
    return nullptr;
}

const char* InterfaceFonts::FindMapping(const char* fontName) const
{
    // A null name ends the loop at once and gives null, the same answer as an unmapped font.
    for (uint64_t i = 0; fontName && i < m_mappings.Count(); ++i)
        if (strcasecmp(m_mappings[i].fontName, fontName) == 0)
            return m_mappings[i].targetName;
    return nullptr;
}
}  // namespace movies
