// The interface movie: its queue, the capture, advance, close and collection steps, and input.
#include "interface/movies/UIMovie.h"

#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitLoader.h"
#include "interface/movies/CommunicationManager.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/InterfaceRenderManager.h"
#include "interface/movies/InterfaceSystemFace.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/MovieLoader.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/UIMovieDefinition.h"
#include "interface/movies/UIMovieMessage.h"
#include "interface/movies/UIRenderTargets.h"
#include "interface/movies/UIScriptBridge.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <new>

namespace movies
{
namespace
{
// LoadKitMovie passes this constant by address as a one-entry layer array when the definition
// lists no layers, so such a movie goes on layer 0. It needs storage of its own, hence no literal
// at the call.
constexpr uint32_t kNoLayers = 0;
}  // namespace

// Copies what it needs from the record; a missing name becomes the empty symbol. The bridges get
// this movie while it is still being built.
UIMovie::UIMovie(InterfaceMovieManager* manager, const UIMovieDefinitionRecord* record, uint32_t creationValue)
    : m_manager(manager), m_creationValue(creationValue),
      m_bridges(this, manager, record ? record->bridges : nullptr, record ? record->bridgeCount : 0)
{
    if (!record)
        return;
    m_name = SymbolHandle(record->name ? record->name : "");
    m_depth = record->depth;
    m_uiValue = record->uiValue;
    // A zero denominator gives a scale of 1 instead of a division by zero; 3 over 2 gives 1.5.
    m_scale = record->scaleDenominator != 0.0f ? record->scaleNumerator / record->scaleDenominator : 1.0f;
    m_tolerance = record->tolerance;
    m_options = record->options;
    m_catchUp = (m_options & UIMovieDefinitionRecord::kCatchUp) != 0;
    // Null lists and null entries are skipped. The fifth list (index 4) is also kept as an array,
    // because the tree map does not keep the record's order and the preloads are requested and
    // released in that order.
    for (uint32_t list = 0; list < 5; ++list)
        for (uint32_t i = 0; record->lists[list] && i < record->listCounts[list]; ++i)
            if (const char* text = record->lists[list][i])
            {
                m_lists[list].FindOrAdd(SymbolHandle(text));
                if (list == 4)
                    m_preloads.PushBack(SymbolHandle(text));
            }
    // The prefixed name comes after the fifth list's names: prefix "ui" and name "Map" add
    // "ui_Map".
    if (record->resourcePrefix && record->name)
    {
        const fStringA preload = String::Format("%s_%s", record->resourcePrefix, record->name);
        m_lists[4].FindOrAdd(SymbolHandle(preload.CStr()));
        m_preloads.PushBack(SymbolHandle(preload.CStr()));
    }
    for (uint32_t i = 0; record->layers && i < record->layerCount; ++i)
        m_layers.PushBack(record->layers[i]);
    // The value is used as an index into the four input flags, so anything outside 0 to 3 is
    // skipped.
    for (uint32_t i = 0; record->inputKinds && i < record->inputKindCount; ++i)
        if (record->inputKinds[i] >= 0 && record->inputKinds[i] <= 3)
            m_input[record->inputKinds[i]] = true;
    // An unknown service is skipped.
    for (uint32_t i = 0; manager && record->services && i < record->serviceCount; ++i)
        if (const char* text = record->services[i])
            if (UIService* service = manager->FindService(SymbolHandle(text)))
                m_bridges.AddExtra(service->CreateBridge(m_bridges));
    // A movie made while its group is suspended starts paused, so that Enqueue already applies the
    // first name list before any advance has run.
    if (manager && manager->GetGroupFactor(m_creationValue) == 0.0f)
        m_paused = true;
}

UIMovie::~UIMovie()
{
    // The close step ends at once here: the kit shuts its rendering down without waiting.
    for (int pass = 0; pass < 4 && !CloseStep(); ++pass)
    {
    }
    // The close step empties just the main queue, and not on every pass; the movie owns its
    // messages, so what is left in either queue is deleted here.
    DestroyQueue(m_queue);
    DestroyQueue(m_secondary);
    m_bridges.DestroyExtras();
    ReleaseInstance();
    // The target is keyed by this movie: it goes with it.
    if (m_rendersToTexture)
        if (UIRenderTargets* targets = m_manager ? m_manager->RenderTargets() : nullptr)
            targets->Remove(this);
    m_bridges.ShutdownAll();
    ForgetDefinition();
}

// The render target lets go of the instance before the render manager destroys it.
// m_rendersToTexture stays set, because the target itself remains until PrepareCapture or the
// destructor removes it. With no instance left, a second call does nothing.
void UIMovie::ReleaseInstance()
{
    if (m_instance && m_rendersToTexture)
        if (UIRenderTargets* targets = m_manager ? m_manager->RenderTargets() : nullptr)
            targets->DropInstance(this);
    if (m_instance && m_manager && m_manager->RenderManager())
        m_manager->RenderManager()->RemoveMovie(m_instance);
    m_instance = nullptr;
}

fStringA UIMovie::NameText() const
{
    return fStringA(m_name.IsNull() ? "" : m_name.GetText());
}

// Lists are numbered from 1 here, so list 3 reads m_lists[2]; 0 and 6 are refused before the index
// is used.
bool UIMovie::InList(uint32_t list, const SymbolHandle& name) const
{
    return list >= 1 && list <= 5 && !name.IsNull() && m_lists[list - 1].Contains(name);
}

void UIMovie::DestroyQueue(fArray<UIMovieMessage*>& queue)
{
    for (uint64_t i = 0; i < queue.Count(); ++i)
        delete queue[i];
    queue.Clear();
}

bool UIMovie::Open()
{
    if (m_opened)
        return false;
    // Must be set before the call below, since Enqueue deletes messages for a movie that is not
    // opened. A false answer from Enqueue does not undo the opening.
    m_opened = true;
    m_active = true;
    return Enqueue(new (std::nothrow) UINamedMessage(SymbolHandle("Open"), UIDataValueRef()));
}

// "Close" has to be queued while m_opened is still true, or Enqueue would drop it. m_active is
// left alone: Advance tests that flag and not m_opened, so it can still deliver the message.
bool UIMovie::Close(UIDataValueRef data)
{
    if (!m_opened)
        return false;
    if (UICloseHook* hook = m_manager ? m_manager->GetCloseHook() : nullptr)
        hook->Notify(this);
    const bool queued = Enqueue(new (std::nothrow) UINamedMessage(SymbolHandle("Close"), static_cast<UIDataValueRef&&>(data)));
    m_opened = false;
    return queued;
}

// The message belongs to the movie from here on, whatever the answer: it is either queued or
// deleted, so the caller must not touch it afterwards.
bool UIMovie::Enqueue(UIMovieMessage* message)
{
    if (!message)
        return false;
    if (!m_opened)
    {
        delete message;
        return false;
    }
    const SymbolHandle name = message->Name();
    // Names of the first list are not kept for a movie that is hidden or paused. The answer is
    // true all the same, as the drop is intended.
    if ((m_hidden || m_paused) && InList(1, name))
    {
        delete message;
        return true;
    }
    if (InList(2, name))
        for (uint64_t i = m_queue.Count(); i-- > 0;)
            if (m_queue[i]->NameEquals(name))
            {
                delete m_queue[i];
                m_queue.Erase(i);
            }
    // Advance is walking the main queue, so new messages wait apart until it has finished. The
    // queue length has no say in the answer here.
    if (m_dispatching)
    {
        m_secondary.PushBack(message);
        return true;
    }
    m_queue.PushBack(message);
    // Counted after the push: the 29th message still answers true, the 30th false.
    return m_queue.Count() < kQueueWarning;
}

// Stores the size for Advance to hand to the instance, so of several calls between two advances
// the last one counts.
void UIMovie::SetViewport(uint32_t width, uint32_t height)
{
    fScopedLock lock(m_viewportLock);
    m_viewportWidth = width;
    m_viewportHeight = height;
    m_viewportChanged = true;
}

void UIMovie::SendEventToGame(const SymbolHandle& name, UIDataValueRef data)
{
    // A handler registered with the manager for this event name comes before the movie's own one,
    // which then hears nothing.
    if (UIGameEventHandler* routed = m_manager ? m_manager->FindEventHandler(name) : nullptr)
        routed->OnMovieEvent(this, name, static_cast<UIDataValueRef&&>(data));
    else if (m_gameEvents)
        m_gameEvents->OnMovieEvent(this, name, static_cast<UIDataValueRef&&>(data));
}

bool UIMovie::HitTest(float x, float y)
{
    if (!m_loaded || !m_instance || !m_manager)
        return false;
    uint32_t width = 0, height = 0;
    // Scaled by the screen and not by the instance's size: 0.5, 0.25 on a 1920 by 1080 screen
    // tests the point 960, 270.
    m_manager->GetScreenSize(width, height);
    return m_instance->HitTest(x * float(width), y * float(height));
}

void UIMovie::CaptureSnapshot()
{
    if (m_instance)
        m_instance->CaptureFrame();
}

void UIMovie::PrepareCapture()
{
    if (m_rendersToTexture && !m_active)
    {
        if (UIRenderTargets* targets = m_manager ? m_manager->RenderTargets() : nullptr)
            targets->Remove(this);
        m_rendersToTexture = false;
    }
    // A load begins for an active movie that is not loaded and not halfway through closing, as
    // m_unloaded is false while the close step waits for rendering to end. Once begun, m_loading
    // keeps the steps coming even if the movie goes inactive, which lets LoadKitMovie cancel.
    if (!(m_loading || (m_active && !m_loaded && m_unloaded)))
        return;
    UIResourceProvider* provider = m_manager ? m_manager->GetResourceProvider() : nullptr;
    // The preloads are requested once per load. Later steps ask whether they are ready, so the kit
    // movie starts loading one step after the request at the earliest.
    if (!m_resourcesRequested)
    {
        for (uint64_t i = 0; provider && i < m_preloads.Count(); ++i)
            provider->Load(this, m_preloads[i], true);
        m_resourcesRequested = true;
    }
    else if (!provider || provider->IsMovieReady(this))
    {
        LoadKitMovie();
    }
    m_loading = !m_loaded;
}

void UIMovie::ForgetDefinition()
{
    if (!m_definition)
        return;
    MovieLoader* loader = m_manager ? m_manager->Loader() : nullptr;
    // The lookup's extra reference goes straight back, as it just proves that the list holds this
    // definition. The movie's own reference is released last, since BaseName() is still read from
    // the object before that.
    if (loader)
    {
        // Only the list's reference on this very definition: a later load of the name is another's.
        if (MovieDefinition* listed = loader->AddRefIfListed(m_definition))
        {
            loader->Release(listed);
            loader->DropDefinition(m_definition->BaseName().CStr());
        }
        loader->Release(m_definition);
    }
    m_definition = nullptr;
}

// Does one stage per call and is called again while m_loaded is false: start the threaded load,
// wait for the file, then make the instance. Clearing m_advanced holds messages back until the new
// instance has advanced once.
void UIMovie::LoadKitMovie()
{
    m_advanced = false;
    MovieLoader* loader = m_manager ? m_manager->Loader() : nullptr;
    InterfaceRenderManager* renderer = m_manager ? m_manager->RenderManager() : nullptr;
    if (!loader || !renderer || m_name.IsNull())
        return;
    if (!m_definition)
    {
        m_definition = loader->FindOrLoad(m_name.GetText(), uikit::kLoadOnThread);
        return;
    }
    uikit::MovieDef* kit = m_definition->Kit();
    // A file that failed to load is given up, so that a later step loads it anew; a closed movie
    // stops trying, as a closed one whose load is cancelled does (loaded, with no instance).
    if (!kit || kit->GetLoadState() == uikit::MovieDef::kLoadFailed)
    {
        ForgetDefinition();
        if (!m_opened)
        {
            m_loaded = true;
            m_active = false;
        }
        return;
    }
    // With 3 of 10 frames loaded the movie waits, unless its options let it start early.
    if (kit->LoadedFrameCount() < kit->FrameCount() && !(m_options & UIMovieDefinitionRecord::kStartEarly))
    {
        if (m_opened)
            return;
        // Closed while loading: the load stops and the movie stops trying, with no instance.
        kit->CancelLoad();
        ForgetDefinition();
        // Loaded without an instance ends the loading steps, while the close step still takes its
        // m_loaded branch and releases the preloads.
        m_loaded = true;
        m_active = false;
        return;
    }
    // A movie drawn into a texture keeps its stage size and has no layers; any other takes the
    // screen size and at least one layer.
    uint32_t width = kit->StageWidth(), height = kit->StageHeight();
    const bool toTexture = (m_options & UIMovieDefinitionRecord::kRenderToTexture) != 0;
    const uint32_t* layers = nullptr;
    uint32_t layerCount = 0;
    if (!toTexture)
    {
        m_manager->GetScreenSize(width, height);
        layers = m_layers.Count() ? &m_layers[0] : &kNoLayers;
        layerCount = m_layers.Count() ? uint32_t(m_layers.Count()) : 1;
    }
    m_instance = renderer->AddMovie(m_name.GetText(), (m_options & UIMovieDefinitionRecord::kFlagA) != 0, toTexture,
                                    width, height, layers, layerCount, m_scale, m_tolerance, m_depth);
    if (!m_instance)
        return;  // not loaded: the next capture step tries again
    if (toTexture)
    {
        if (UIRenderTargets* targets = m_manager->RenderTargets())
            targets->Create(this);
        m_rendersToTexture = true;
    }
    // The option is a negative one, so a clear bit passes true.
    m_instance->PrepareForGame(0, (m_options & UIMovieDefinitionRecord::kNoEdgeAntiAliasing) == 0);
    m_instance->SetStarted(true);
    m_loaded = true;
    // Closed in the meantime: the movie is complete but inactive, so Advance leaves it alone.
    if (!m_opened)
        m_active = false;
}

// The argument is the manager's AdvancePair, which must stay alive until the task has run.
void UIMovie::AdvanceTask(void* pair)
{
    auto* p = static_cast<InterfaceMovieManager::AdvancePair*>(pair);
    p->movie->Advance(p->seconds);
}

void UIMovie::Advance(float seconds)
{
    // Loaded without an instance (a load given up while closed) counts as not loaded.
    if (!m_active || !m_loaded || !m_instance)
        return;
    if (m_viewportChanged)
    {
        fScopedLock lock(m_viewportLock);
        m_instance->SetSize(m_viewportWidth, m_viewportHeight);
        m_viewportChanged = false;
    }
    // m_paused follows the group on each advance. A hidden movie is not newly marked as paused,
    // but stays suspended through m_hidden; once shown with the factor still 0, the next advance
    // pauses it.
    const bool groupSuspended = m_manager && m_manager->GetGroupFactor(m_creationValue) == 0.0f;
    if (groupSuspended && !m_hidden)
        m_paused = true;
    if (!groupSuspended)
        m_paused = false;
    // The instance hears of changes only, not of the state on every frame.
    if ((m_hidden || m_paused) != m_suspended)
    {
        m_suspended = m_hidden || m_paused;
        m_instance->SetPaused(m_suspended);
    }
    // Queued messages stay where they are and are delivered after the movie resumes.
    if (m_suspended)
        return;
    m_instance->Advance(seconds, m_catchUp ? 2 : 0);
    CommunicationManager* communication = m_bridges.Communication();
    // m_advanced is set at the end of this method, so the first advance after a load delivers
    // nothing and the second is the earliest that can.
    if (m_advanced && communication && communication->ReadyForInvokes() && m_queue.Count())
    {
        m_dispatching = true;
        // Oldest first; a delivery may queue more, which waits in the secondary queue.
        for (uint64_t i = 0; i < m_queue.Count(); ++i)
        {
            m_queue[i]->Deliver(*this);
            delete m_queue[i];
        }
        m_queue.Clear();
        // Messages queued during delivery wait for a later advance, so two that keep answering
        // each other cannot hold this one up.
        for (uint64_t i = 0; i < m_secondary.Count(); ++i)
            m_queue.PushBack(m_secondary[i]);
        m_secondary.Clear();
        m_dispatching = false;
    }
    m_advanced = true;
}

// m_unloaded tells the passes apart. It is true on the first, which drops the queue and asks the
// instance to shut its rendering down, then false while later passes wait for that, and true again
// at the end. Without an instance one pass is enough.
bool UIMovie::CloseStep()
{
    if (m_unloaded)
        DestroyQueue(m_queue);
    if (m_instance)
    {
        if (m_unloaded)
        {
            m_instance->ShutdownRendering(false);
            m_unloaded = false;
            m_instance->CaptureFrame();
        }
        if (!m_instance->IsRenderingShutdown())
            return false;
    }
    // Outside the m_loaded test, so the game is also told about a movie that never finished
    // loading.
    if (UIGameInterface* game = m_manager ? m_manager->GameInterface() : nullptr)
        game->NotifyMovieUnloading(this);
    if (m_loaded)
    {
        // The bridges shut down while the instance still exists; only then do the definition and
        // the instance go.
        m_bridges.ShutdownExtras();
        m_bridges.ShutdownAll();
        ForgetDefinition();
        ReleaseInstance();
        // The kit movie has gone: nothing can call the old bridges' functions any more.
        m_bridges.FreeRetiredHandlers();
        UIResourceProvider* provider = m_manager ? m_manager->GetResourceProvider() : nullptr;
        // Walks the same array as the request did, so a name that is in it twice is loaded twice
        // and released twice.
        for (uint64_t i = 0; provider && i < m_preloads.Count(); ++i)
            provider->Release(this, m_preloads[i]);
        m_resourcesRequested = false;
        m_loaded = false;
        m_hidden = false;
        m_paused = false;
    }
    m_unloaded = true;
    return true;
}

void UIMovie::CollectTask(void* movie)
{
    static_cast<UIMovie*>(movie)->Collect();
}

void UIMovie::Collect()
{
    if (m_loaded && m_instance)
        m_instance->CollectGarbage();
    // Reset even when there was nothing to collect, so the manager's count starts afresh either
    // way.
    m_framesSinceCollection = 0;
}

void UIMovie::ForwardPointerInput(Pointer* pointers, uint32_t count, bool positionsValid)
{
    if (!m_instance)
        return;
    // The cursor count is raised when needed and never lowered here.
    if (m_instance->MouseCursorCount() < count)
        m_instance->SetMouseCursorCount(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // A skipped pointer keeps its index: with slot 0 inactive, slot 1 is still cursor 1.
        Pointer& p = pointers[i];
        if (!p.active)
            continue;
        // Scaled by the instance's own size, so 0.5 on a width of 1280 gives 640. Without valid
        // positions the cursor goes to -100, outside the stage, while wheel and buttons are still
        // sent.
        const float x = positionsValid ? p.x * float(m_instance->Width()) : -100.0f;
        const float y = positionsValid ? p.y * float(m_instance->Height()) : -100.0f;
        m_instance->HandleEvent(uikit::Movie::kEventMouseMove, i, x, y, 0.0f, 0);
        if (p.wheel)
            m_instance->HandleEvent(uikit::Movie::kEventMouseWheel, i, x, y, p.wheelDelta, 0);
        // An event goes out for each button in the map, up or down; a button that is absent sends
        // nothing. The move comes first, so the cursor is in place before the press.
        for (auto& button : p.buttons)
            m_instance->HandleEvent(button.Value() ? uikit::Movie::kEventMouseDown : uikit::Movie::kEventMouseUp, i, x, y,
                                    0.0f, button.Key());
    }
}

// Events keep their order, and the code travels in the last argument. Neither suspension nor the
// movie's input kinds are tested here.
void UIMovie::ForwardKeyInput(const KeyEvent* events, uint32_t count)
{
    if (!m_instance)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const KeyEvent& e = events[i];
        switch (e.kind)
        {
        // One event stands for a whole key press, so down must come before up.
        case 0:
            m_instance->HandleEvent(uikit::Movie::kEventKeyDown, 0, 0.0f, 0.0f, 0.0f, e.code);
            m_instance->HandleEvent(uikit::Movie::kEventKeyUp, 0, 0.0f, 0.0f, 0.0f, e.code);
            break;
        case 1:
            m_instance->HandleEvent(uikit::Movie::kEventKeyDown, 0, 0.0f, 0.0f, 0.0f, e.code);
            break;
        case 2:
            m_instance->HandleEvent(uikit::Movie::kEventKeyUp, 0, 0.0f, 0.0f, 0.0f, e.code);
            break;
        case 3:
            m_instance->HandleEvent(uikit::Movie::kEventChar, 0, 0.0f, 0.0f, 0.0f, e.code);
            break;
        default:
            break;
        }
    }
}
}  // namespace movies
