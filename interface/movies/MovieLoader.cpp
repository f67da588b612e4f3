// The movie loader: its states and the list of definitions.
#include "interface/movies/MovieLoader.h"

#include "interface/kit/KitImage.h"

#include "interface/kit/KitLoader.h"
#include "interface/kit/KitLoaderStates.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitTranslator.h"
#include "interface/kit/KitTaskManager.h"
#include "interface/movies/InterfaceStartDesc.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/ResourceFileOpener.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace movies
{
// Drops the reference this definition holds on the kit's own definition; a failed load left m_kit
// null, so there is nothing to drop. The deletes in MovieLoader run after its lock has been let
// go, so this kit call does not hold up other threads' lookups.
MovieDefinition::~MovieDefinition()
{
    if (m_kit)
        m_kit->Release();
}

// Each allocation may fail on its own. Without a kit loader the constructor returns early, so
// glyph packing, task manager, script support and translator are not set up, while the opener and
// font objects stay in their members for the destructor to release.
MovieLoader::MovieLoader(const InterfaceStartDesc& desc)
{
    m_fileOpener = new (std::nothrow) ResourceFileOpener(desc.movieContext);
    m_fontLibrary = new (std::nothrow) uikit::FontLibrary();
    m_fontMap = new (std::nothrow) uikit::FontMap();
    m_taskManagerEnabled = desc.taskManagerEnabled;
    auto* zlib = new (std::nothrow) uikit::ZlibSupport();
    m_kit = new (std::nothrow) uikit::Loader(m_fileOpener, zlib);
    // The kit loader holds its own reference to the zlib state.
    if (zlib)
        zlib->Release();
    if (!m_kit)
        return;
    m_kit->SetState(uikit::kStateFontLibrary, m_fontLibrary);
    m_kit->SetState(uikit::kStateFontMap, m_fontMap);
    if (desc.glyphPackingCount != 0)
    {
        // A packing state the kit already has is changed in place; a new one is made only when
        // there is none.
        auto* packing = static_cast<uikit::GlyphPacking*>(m_kit->GetState(uikit::kStateGlyphPacking));
        if (!packing)
            if ((packing = new (std::nothrow) uikit::GlyphPacking()))
            {
                m_kit->SetState(uikit::kStateGlyphPacking, packing);
                // The writes below still use packing after this Release, so they rely on the
                // reference the kit took in SetState.
                packing->Release();
            }
        if (packing)
        {
            packing->nominalSize = desc.nominalGlyphSize;
            packing->padPixels = desc.glyphPadPixels;
            packing->textureWidth = desc.glyphTextureSize;
            packing->textureHeight = desc.glyphTextureSize;
            packing->count = desc.glyphPackingCount;
            packing->flag = 0;
        }
    }
    if (m_taskManagerEnabled)
    {
        m_taskManager = new (std::nothrow) uikit::ThreadedTaskManager(desc.taskStackBytes);
        if (m_taskManager)
        {
            // The workers are added before the kit is given the manager, so the kit does not see
            // it without them.
            m_taskManager->AddWorkerThreads(desc.taskMask, desc.taskThreads, desc.taskStackBytes, desc.taskAffinity);
            m_kit->SetState(uikit::kStateTaskManager, m_taskManager);
        }
    }
    // Tests a single bit: featureFlags of 2 or 3 installs script support, 1 or 4 does not.
    if (desc.featureFlags & 2)
        if (auto* scripts = new (std::nothrow) uikit::ScriptSupport())
        {
            m_kit->SetState(uikit::kStateScriptSupport, scripts);
            scripts->Release();
        }
    if (desc.state1)
        m_kit->SetState(uikit::kStateTranslator, desc.state1);
}

// The order matters: queued loads are abandoned first, then the definitions let go, then the kit
// loader is deleted. The loader's own references to the fonts, the opener and the task manager are
// dropped only afterwards, so these objects are still alive while the kit is torn down.
MovieLoader::~MovieLoader()
{
    if (m_kit)
        m_kit->AbandonQueuedLoads();
    ReleaseDefinitions();
    delete m_kit;
    m_kit = nullptr;
    // The casts give the three different pointer types one common type, which the braced list
    // needs.
    for (uikit::State* s : {static_cast<uikit::State*>(m_fontMap), static_cast<uikit::State*>(m_fontLibrary),
                            static_cast<uikit::State*>(m_fileOpener)})
        if (s)
            s->Release();
    m_fontMap = nullptr;
    m_fontLibrary = nullptr;
    m_fileOpener = nullptr;
    if (m_taskManager)
    {
        m_taskManager->Shutdown();
        m_taskManager->Release();
        m_taskManager = nullptr;
    }
    // Takes any definition listed since the first sweep; on an empty list it returns at once.
    ReleaseDefinitions();
}

// A null name is treated as "". The letter case is kept here ("ui/Menu.uimovie" gives "Menu"); it
// is FindLocked that ignores it.
fStringA MovieLoader::NormaliseName(const char* name)
{
    return ResourceFileOpener::BaseName(name ? name : "");
}

// The caller must hold m_lock, and must keep holding it until it has counted its reference, or
// another thread could destroy the result. The length test spares most string compares: "Menu" and
// "MENU" match, "Menu2" fails on length alone.
MovieDefinition* MovieLoader::FindLocked(const fStringA& baseName) const
{
    for (MovieDefinition* d = m_first; d; d = d->m_next)
        if (d->m_baseName.Length() == baseName.Length() && strcasecmp(d->m_baseName.CStr(), baseName.CStr()) == 0)
            return d;
    return nullptr;
}

// Needs the lock and a definition that is really in the list. With A, B, C listed, removing B
// joins A to C. For one already out, both neighbours are null, so m_first and m_last would be
// overwritten with null and the whole list lost.
void MovieLoader::Unlink(MovieDefinition* d)
{
    (d->m_prev ? d->m_prev->m_next : m_first) = d->m_next;
    (d->m_next ? d->m_next->m_prev : m_last) = d->m_prev;
    // IsLinked reads these two pointers, so they must not keep naming old neighbours.
    d->m_next = d->m_prev = nullptr;
}

// A definition alone in the list has no neighbours, hence the extra test against m_first.
bool MovieLoader::IsLinked(const MovieDefinition* d) const
{
    return d->m_prev || d->m_next || m_first == d;
}

// With the list and one holder, m_refs is 2: a drop by the list makes it 1 and returns false,
// leaving the definition listed; the holder's release makes it 0, unlinks it and returns true.
// Deleting is left to the caller, once the lock is released.
bool MovieLoader::ReleaseLocked(MovieDefinition* d, bool listRef)
{
    if (listRef)
    {
        if (!d->m_listHeld)
            return false;
        d->m_listHeld = false;
    }
    // The last reference takes the definition out of the list, so no lookup finds one nobody holds.
    if (--d->m_refs != 0)
        return false;
    // ReleaseDefinitions may have unlinked a definition that was still held, and unlinking it
    // twice would wreck the list.
    if (IsLinked(d))
        Unlink(d);
    return true;
}

// loadFlags matter only when this call does the loading; a definition found in the list is
// returned whatever flags it was loaded with. A failed load is listed too, with a null kit
// definition, so later calls get that entry and do not try the file again while it stays listed.
MovieDefinition* MovieLoader::FindOrLoad(const char* name, uint32_t loadFlags)
{
    const fStringA base = NormaliseName(name);
    {
        fScopedLock lock(m_lock);
        if (MovieDefinition* d = FindLocked(base))
        {
            ++d->m_refs;
            return d;
        }
    }
    // The kit's load runs outside the lock; a load of the same name that finished meanwhile wins.
    uikit::MovieDef* kit = m_kit && name ? m_kit->CreateMovieDef(name, loadFlags) : nullptr;
    // The list may have changed while the lock was open, so the name is looked up again before
    // anything is added. Without this, two threads loading "Menu" together would list it twice.
    fScopedLock lock(m_lock);
    if (MovieDefinition* d = FindLocked(base))
    {
        ++d->m_refs;
        if (kit)
        {
            kit->CancelLoad();  // a background load of the loser is wasted work
            kit->Release();
        }
        return d;
    }
    auto* d = new (std::nothrow) MovieDefinition(this, kit, base);
    if (!d)
    {
        if (kit)
            kit->Release();
        return nullptr;
    }
    d->m_prev = m_last;
    (m_last ? m_last->m_next : m_first) = d;
    m_last = d;
    // The constructor's count of 1 is the list's reference; this one is the caller's, so a fresh
    // definition leaves with 2.
    ++d->m_refs;
    return d;
}

MovieDefinition* MovieLoader::FindAndAddRef(const char* name)
{
    const fStringA base = NormaliseName(name);
    fScopedLock lock(m_lock);
    MovieDefinition* d = FindLocked(base);
    if (d)
        ++d->m_refs;
    return d;
}

// The argument is only compared with the listed pointers and not read through, so a pointer to a
// definition already destroyed can be passed.
MovieDefinition* MovieLoader::AddRefIfListed(MovieDefinition* definition)
{
    fScopedLock lock(m_lock);
    for (MovieDefinition* d = m_first; d; d = d->m_next)
        if (d == definition)
        {
            ++d->m_refs;
            return d;
        }
    return nullptr;
}

void MovieLoader::Release(MovieDefinition* definition)
{
    if (!definition)
        return;
    // Carries the decision out of the locked block, so that the delete and its kit release run
    // without m_lock.
    bool destroy = false;
    {
        fScopedLock lock(m_lock);
        destroy = ReleaseLocked(definition, false);
    }
    if (destroy)
        delete definition;
}

void MovieLoader::DropDefinition(const char* name)
{
    const fStringA base = NormaliseName(name);
    MovieDefinition* destroy = nullptr;
    {
        fScopedLock lock(m_lock);
        MovieDefinition* d = FindLocked(base);
        if (d && ReleaseLocked(d, true))
            destroy = d;
    }
    delete destroy;
}

// Takes one definition per hold of the lock, from the tail, so each delete runs unlocked and other
// threads can get in between. Since held definitions are unlinked too, a later FindOrLoad of such
// a name makes a second definition while the old one lives on with its holders.
void MovieLoader::ReleaseDefinitions()
{
    for (;;)
    {
        MovieDefinition* destroy = nullptr;
        {
            fScopedLock lock(m_lock);
            MovieDefinition* d = m_last;
            if (!d)
                return;
            // Out of the list, with the list's reference when it still holds one; holders keep the
            // definition alive outside it.
            Unlink(d);
            // An earlier DropDefinition may already have taken the list's reference; counting down
            // again would take a holder's.
            if (d->m_listHeld)
            {
                d->m_listHeld = false;
                if (--d->m_refs == 0)
                    destroy = d;
            }
        }
        delete destroy;
    }
}

uint32_t MovieLoader::DefinitionCount()
{
    fScopedLock lock(m_lock);
    uint32_t n = 0;
    for (MovieDefinition* d = m_first; d; d = d->m_next)
        ++n;
    return n;
}

// The list's own reference is counted: 2 just after a first FindOrLoad, 1 once that caller has
// released.
int32_t MovieLoader::ListedRefCount(const char* name)
{
    const fStringA base = NormaliseName(name);
    fScopedLock lock(m_lock);
    const MovieDefinition* d = FindLocked(base);
    return d ? d->m_refs : 0;
}
}  // namespace movies

namespace movies
{
MovieInstance* MovieLoader::CreateMovie(MovieDefinition* definition, void* owner, uint32_t width, uint32_t height,
                                        int32_t priority, float scale, float tolerance, bool visible,
                                        bool alphaComposite, void* renderContext, uikit::RenderCommandQueue* queue)
{
    // A definition whose file failed to load is still a valid object, so its kit pointer has to be
    // tested as well.
    if (!definition || !definition->Kit())
        return nullptr;
    const uikit::MovieMemoryParams params;
    uikit::Movie* kit = uikit::Movie::Create(definition->Kit(), params, false, queue,
                                             m_kit ? static_cast<uikit::Translator*>(m_kit->GetState(uikit::kStateTranslator)) : nullptr);
    if (!kit)
        return nullptr;
    if (m_kit)
    {
        kit->SetExternalInterface(static_cast<uikit::ExternalInterfaceState*>(m_kit->GetState(uikit::kStateExternalInterface)));
        kit->SetImageCreator(static_cast<uikit::ImageCreator*>(m_kit->GetState(uikit::kStateImageCreator)));
    }
    auto* instance = new (std::nothrow)
        MovieInstance(kit, definition, owner, this, width, height, priority, scale, tolerance, visible, alphaComposite,
                      renderContext);
    // The wrapper takes over the kit movie's reference, so it is released here only when no
    // wrapper was made.
    if (!instance)
        kit->Release();
    return instance;
}
}  // namespace movies
