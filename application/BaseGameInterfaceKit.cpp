// BaseGame's interface-kit start-up and release: the interface value pool, the kit allocator on
// an own heap of the start description's content size, the kit's memory system on it, and the
// interface movie system over the start-up content. All run in the content steps (serial render
// tasks); the allocator lives until BaseGame goes.
#include "application/BaseGame.h"
#include "application/BaseGameLog.h"
#include "application/EngineStartDesc.h"
#include "application/GraphicsDevice.h"
#include "application/ShellCallLog.h"
#include "interface/kit/KitHeap.h"
#include "interface/kit/KitLoader.h"
#include "interface/movies/InterfaceKitAllocator.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/InterfaceStartDesc.h"
#include "interface/movies/InterfaceRenderContext.h"
#include "interface/movies/MovieLoader.h"
#include "interface/movies/RenderHAL.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "interface/movies/render/RenderHALDevice.h"
#include "interface/movies/render/UIImageCreator.h"
#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "render/device/TextureResource.h"

#include <new>

void BaseGame::StartInterfaceKit()
{
    if (!UIDataValue::CreatePool())
        fLogBaseGameError("interface: no memory for the value pool");
    ShellCallLog::Record("InterfaceKit.CreateValuePool");
    if (!m_interfaceAllocator)
        m_interfaceAllocator = new (std::nothrow) InterfaceKitAllocator();
    if (m_interfaceAllocator && !m_interfaceAllocator->IsInitialised())
    {
        InterfaceKitAllocatorSettings settings;
        settings.ownHeap = true;
        settings.ownHeapBytes = fEngineStartDesc().startupContentSize;
        settings.heapFlagsWanted = true;
        if (!m_interfaceAllocator->Init(settings))
            fLogBaseGameError("interface: the kit allocator's heap of %llu bytes could not be made",
                              static_cast<unsigned long long>(settings.ownHeapBytes));
    }
    if (m_interfaceAllocator && !uikit::Memory::IsStarted())
        uikit::Memory::Start(m_interfaceAllocator);
    ShellCallLog::Recordf("InterfaceKit.InitAllocator %llu",
                          static_cast<unsigned long long>(m_interfaceAllocator ? m_interfaceAllocator->HeapBytes() : 0));
}

void BaseGame::CreateInterfaceMovieSystem()
{
    movies::InterfaceStartDesc desc;
    desc.contentContext = m_resourceContext;
    desc.allocator = m_interfaceAllocator;
    if (m_display.BackBufferWidth() && m_display.BackBufferHeight())
    {
        desc.screenWidth = m_display.BackBufferWidth();
        desc.screenHeight = m_display.BackBufferHeight();
    }
    // Images whose own texture is not loaded take the size and format of "UINullTexture"; it
    // lives with the start-up content, which goes before the movie system does.
    if (m_resourceContext)
    {
        fStringA key(movies::InterfaceStartDesc::kFallbackTextureName);
        key.AppendCString(":tex");
        const ResourceReference fallback(key, m_resourceContext);
        desc.fallbackTexture = static_cast<const TextureResource*>(fallback.Data());
    }
    movies::InterfaceMovieSystem* system = movies::InterfaceMovieSystem::Create(desc);
    ShellCallLog::Record("InterfaceKit.Create");
    if (!system || !system->Loader() || !system->Loader()->Kit())
    {
        fLogBaseGameError("interface: the movie system could not be made");
        return;
    }
    // The kit's textures come from the back end's texture manager on the render device (the HAL
    // owns it; this content step runs on the render thread, the device's).
    movies::InterfaceRenderContext* render = system->RenderContext();
    f3dDevice* device = GetDevice() ? GetDevice()->Device3d() : nullptr;
    movies::BackEndTextureManager* textures = nullptr;
    if (render && render->HAL() && device)
    {
        textures = new (std::nothrow) movies::BackEndTextureManager(device, render->Consumer());
        render->HAL()->SetTextureService(textures);
        // The HAL draws the movies' snapshots on the device with the display's effect pool.
        GraphicsEffectPool* pool = m_display.EffectPool();
        render->HAL()->SetDraw(new (std::nothrow) movies::RenderHALDevice(device, pool ? pool->pool : nullptr, textures,
                                                                          system->Loader()->Kit(), render->HAL()->MaskMode(),
                                                                          render->HAL()->MeshCache()));
    }
    // The loader's image creator: movies' images from the engine's textures and the UI layer's
    // image providers.
    if (auto* creator = new (std::nothrow) movies::UIImageCreator(textures, system->RootContext(),
                                                                 static_cast<const TextureResource*>(desc.fallbackTexture)))
    {
        // The icons' textures are asked for from the kit's loader threads.
        creator->SetLoaderTasks(system->Loader()->TaskManager());
        system->Loader()->Kit()->SetState(uikit::kStateImageCreator, creator);
        creator->Release();
    }
    fStringA states;
    for (uint32_t kind = 0; kind < uikit::kStateKindLimit; ++kind)
        if (system->Loader()->Kit()->GetState(uikit::StateKind(kind)))
            states.Append(String::Format(states.IsEmpty() ? "%u" : " %u", kind));
    fLogBaseGameInfo("interface: movie system made at use count 1; loader states %s; loader threads %u; fallback texture %s",
                     states.CStr(), system->LoaderThreadCount(),
                     system->FallbackTexture() ? movies::InterfaceStartDesc::kFallbackTextureName : "none");
}

void BaseGame::StopInterfaceKit(bool lastMovieSystemUse)
{
    // Values still held would point into the pool: it stays (and is reported) rather than go
    // under them.
    if (const int64_t held = UIDataValue::LiveCount())
        fLogBaseGameError("interface: %lld value(s) still held at shutdown; the value pool stays",
                          static_cast<long long>(held));
    else
        UIDataValue::DestroyPool();
    ShellCallLog::Record("InterfaceKit.DestroyValuePool");
    if (lastMovieSystemUse && movies::InterfaceMovieSystem::Get())
    {
        // Its destruction shuts the loader's task manager down and joins its threads.
        movies::InterfaceMovieSystem::Destroy();
        ShellCallLog::Record("InterfaceKit.Destroy");
        fLogBaseGameInfo("interface: movie system destroyed at use count 0; loader threads joined");
    }
    uikit::Memory::Shutdown();
}
