// The interface movie system: start-up and shutdown of the kit integration, the counted search
// contexts and the fonts.
#include "interface/movies/InterfaceMovieSystem.h"

#include "interface/kit/KitHeap.h"
#include "interface/kit/KitLoader.h"
#include "interface/kit/KitState.h"
#include "interface/kit/KitTaskManager.h"
#include "interface/movies/InterfaceFonts.h"
#include "interface/movies/InterfaceKitAllocator.h"
#include "interface/movies/InterfaceRenderContext.h"
#include "interface/movies/InterfaceRenderManager.h"
#include "interface/movies/InterfaceStartDesc.h"
#include "interface/movies/MovieLoader.h"
#include "interface/movies/RenderHAL.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/UITextTranslator.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"

#include <new>

namespace movies
{
namespace
{
// Builds the one process-wide object that joins the UI kit to the engine, and takes it apart again
// in a fixed order. Create publishes the object before Start makes its parts, so a failed start is
// undone by the same destructor as a normal Destroy. Movies are given a one-slot root context
// whose slot points at the search context, so AddResourceContext can swap a full search context
// for a larger one while the root's address stays the same. The font calls pass on to the fonts
// object and do nothing without one.
InterfaceMovieSystem* g_interfaceMovieSystem = nullptr;

// The loader's multitouch state: 16 touch points, no gestures, every input mode accepted.
class InterfaceTouchState final : public uikit::State
{
public:
    InterfaceTouchState() : uikit::State(uikit::kStateMultitouch) {}
    uint32_t MaxTouchPoints() const { return 16; }
    uint32_t SupportedGestures() const { return 0; }
    bool SetInputMode(uint32_t) { return true; }
};
}  // namespace

InterfaceMovieSystem* InterfaceMovieSystem::Get()
{
    return g_interfaceMovieSystem;
}

InterfaceMovieSystem* InterfaceMovieSystem::Create(InterfaceStartDesc& desc)
{
    // A repeated call neither reads nor writes its description, so movieContext there stays as the
    // caller left it.
    if (g_interfaceMovieSystem)
        return g_interfaceMovieSystem;
    auto* system = new (std::nothrow) InterfaceMovieSystem();
    if (!system)
        return nullptr;
    // Set first: the render manager's states reach the system through it.
    g_interfaceMovieSystem = system;
    if (!system->Start(desc))
    {
        // Start can return early with only some parts made, so the destructor must cope with
        // members that are still null.
        Destroy();
        return nullptr;
    }
    return system;
}

void InterfaceMovieSystem::Destroy()
{
    InterfaceMovieSystem* system = g_interfaceMovieSystem;
    if (!system)
        return;
    // The global is cleared only after the destructor has run, so Get() still answers while the
    // parts are torn down.
    delete system;
    g_interfaceMovieSystem = nullptr;
}

bool InterfaceMovieSystem::Start(InterfaceStartDesc& desc)
{
    m_fallbackTexture = desc.fallbackTexture;
    m_search = new (std::nothrow) ResourceContext(kSearchSlots);
    m_root = new (std::nothrow) ResourceContext(1);
    if (!m_search || !m_root)
        return false;
    if (desc.allocator)
    {
        // A given allocator stays the caller's: m_ownsAllocator remains false and the destructor
        // leaves it alone.
        m_allocator = desc.allocator;
    }
    else
    {
        m_allocator = new (std::nothrow) InterfaceKitAllocator();
        m_ownsAllocator = m_allocator != nullptr;
        if (m_allocator && !m_allocator->IsInitialised())
            m_allocator->Init(desc.allocatorSettings ? *desc.allocatorSettings : InterfaceKitAllocatorSettings());
    }
    // The shell may have started the kit's memory already (its allocator lives in the shell).
    if (m_allocator && !uikit::Memory::IsStarted())
        m_startedMemory = uikit::Memory::Start(m_allocator);
    // The content context goes in without a use count, so removing it without a matching add
    // changes nothing.
    m_search->SetSlot(0, desc.contentContext);
    m_root->SetSlot(0, m_search);
    // Has to be written before the render context and the loader are built, since both are
    // constructed from the description.
    desc.movieContext = m_root;
    m_renderContext = new (std::nothrow) InterfaceRenderContext(desc, this);
    m_translator = new (std::nothrow) UITextTranslator(nullptr, m_search);
    m_touch = new (std::nothrow) InterfaceTouchState();
    m_loader = new (std::nothrow) MovieLoader(desc);
    // Only the loader and the render context are required at this point. The translator, touch
    // state and fonts may be null, which is why their users test for it.
    if (!m_loader || !m_renderContext)
        return false;
    if (uikit::Loader* kit = m_loader->Kit())
    {
        if (m_renderContext->ImageCreator())
            kit->SetState(uikit::kStateImageCreator, static_cast<uikit::State*>(m_renderContext->ImageCreator()));
        if (m_translator)
            kit->SetState(uikit::kStateTranslator, m_translator);
        if (m_touch)
            kit->SetState(uikit::kStateMultitouch, m_touch);
    }
    SetRenderTolerances();
    m_fonts = new (std::nothrow) InterfaceFonts(m_loader);
    m_renderManager = new (std::nothrow) InterfaceRenderManager(m_loader, m_renderContext, m_translator, m_touch, this);
    return m_renderManager != nullptr;
}

void InterfaceMovieSystem::SetRenderTolerances()
{
    RenderHAL* hal = m_renderContext ? m_renderContext->HAL() : nullptr;
    if (!hal)
        return;
    // Entry 1 (2.0) holds only until a movie is drawn: DrawMovie overwrites it with that movie's
    // own tolerance. The other 18 entries stay as set here.
    static constexpr float kTolerances[19] = {0.001f, 2.0f,  2.0f,  0.001f, 0.7071f, 1.4142f, 0.5f,
                                              2.0f,   0.99f, 1.01f, 0.999f, 1.001f,  0.995f,  1.005f,
                                              0.99f,  0.0001f, 0.001f, 0.05f, 12.0f};
    ToleranceParams params;
    for (uint32_t i = 0; i < 19; ++i)
        params.values[i] = kTolerances[i];
    hal->SetTolerances(params);
}

InterfaceMovieSystem::~InterfaceMovieSystem()
{
    if (m_loader && m_loader->Kit())
    {
        // Queued loads are dropped and the task manager is shut down while the loader and
        // everything else still exist; the deletions start after that.
        m_loader->Kit()->AbandonQueuedLoads();
        if (m_loader->TaskManager())
            m_loader->TaskManager()->Shutdown();
    }
    // Goes through m_fonts, so it must come before the delete. The fonts were built on the loader
    // and therefore go before it too.
    ReleaseFontLibraries();
    delete m_fonts;
    m_fonts = nullptr;
    delete m_renderContext;
    m_renderContext = nullptr;
    delete m_renderManager;
    m_renderManager = nullptr;
    delete m_loader;
    m_loader = nullptr;
    if (m_translator)
        m_translator->Release();
    m_translator = nullptr;
    if (m_touch)
        m_touch->Release();
    m_touch = nullptr;
    // Memory that was already running when Start was called is left running. The shutdown follows
    // the release of the loader, translator and touch state, and precedes the deletion of the
    // allocator beneath it.
    if (m_startedMemory)
        uikit::Memory::Shutdown();
    if (m_root)
        m_root->ClearSlots();
    if (m_search)
        m_search->ClearSlots();
    Release(m_root);
    Release(m_search);
    m_root = m_search = nullptr;
    if (m_ownsAllocator)
        delete m_allocator;
    m_allocator = nullptr;
    m_contextUses.Clear();
}

void InterfaceMovieSystem::AddResourceContext(ResourceProvider* context)
{
    if (!context || !m_search || !m_root)
        return;
    // A context already registered only gains a use and keeps its slot.
    if (int32_t* uses = m_contextUses.FindValue(context))
    {
        ++*uses;
        return;
    }
    const uint32_t slots = m_search->SlotCount();
    // The value slots means "none found", and it also ends the loop at the first empty slot.
    uint32_t free = slots;
    for (uint32_t i = 0; i < slots && free == slots; ++i)
        if (!m_search->Slot(i))
            free = i;
    if (free < slots)
    {
        m_search->SetSlot(free, context);
    }
    else
    {
        // Full: a context of twice the slots takes the old one's slots in order, then the new one.
        auto* grown = new (std::nothrow) ResourceContext(slots * 2);
        // Without memory the context is neither placed nor counted, so a later removal of it is
        // ignored.
        if (!grown)
            return;
        uint32_t at = 0;
        for (uint32_t i = 0; i < slots; ++i)
            if (ResourceProvider* p = m_search->Slot(i))
                grown->SetSlot(at++, p);
        // Every old slot was taken, so at equals the old slot count here: with 16 full slots the
        // new context has 32 and this one lands in slot 16.
        grown->SetSlot(at, context);
        ResourceContext* old = m_search;
        m_search = grown;
        // The root is switched to the new context before the old one is emptied and released, so
        // it is never left pointing at a released context.
        m_root->SetSlot(0, m_search);
        old->ClearSlots();
        Release(old);
    }
    m_contextUses.FindOrAdd(context) = 1;
}

void InterfaceMovieSystem::RemoveResourceContext(ResourceProvider* context)
{
    int32_t* uses = m_contextUses.FindValue(context);
    if (!uses)
        return;
    // Two adds make the count 2: the first removal leaves 1 and returns here, the second reaches 0
    // and frees the slot.
    if (--*uses > 0)
        return;
    for (uint32_t i = 0; m_search && i < m_search->SlotCount(); ++i)
        if (m_search->Slot(i) == context)
        {
            // Leaves a gap that the next new context fills, so slot order need not follow the
            // order of registration.
            m_search->SetSlot(i, nullptr);
            break;
        }
    m_contextUses.EraseKey(context);
}

int32_t InterfaceMovieSystem::ContextUseCount(ResourceProvider* context) const
{
    const int32_t* uses = m_contextUses.FindValue(context);
    return uses ? *uses : 0;
}

void InterfaceMovieSystem::MapFont(const char* fontName, const char* targetName, uint16_t style)
{
    if (m_fonts)
        m_fonts->MapFont(fontName, targetName, style);
}

void InterfaceMovieSystem::LoadFontLibrary(const char* name)
{
    if (m_fonts)
        m_fonts->LoadFontLibrary(name);
}

void InterfaceMovieSystem::ReleaseFontLibraries()
{
    if (m_fonts)
        m_fonts->ReleaseFontLibraries();
}

void InterfaceMovieSystem::LoadFontGroupsOnce(ResourceProvider* context)
{
    if (m_fontGroupsLoaded || !m_fonts)
        return;
    // Set before loading, and only when there are fonts, so a call made without them does not use
    // up the single load. Later calls are ignored even for a different context.
    m_fontGroupsLoaded = true;
    m_fonts->LoadFontGroups(context);
}

void InterfaceMovieSystem::SetGameInterface(UIGameInterface* game)
{
    m_gameInterface = game;
    if (m_translator)
        m_translator->SetServices(game);
}

uint32_t InterfaceMovieSystem::LoaderThreadCount() const
{
    return m_loader && m_loader->TaskManager() ? m_loader->TaskManager()->WorkerCount() : 0;
}
}  // namespace movies
