// BaseGame's start-up content, run as a serial render task: render-side types and kits, the
// start-up content folders as overlays, the language, the end of the input start; and its
// release (UnloadContent, also on the render thread).
#include "application/BaseGame.h"
#include "application/ApplicationInterface.h"
#include "interface/input/TouchRouter.h"
#include "application/BaseGameLog.h"
#include "render/post/PostEffectNodeFactory.h"
#include "render/post/PostSceneNodeFactory.h"
#include "render/models/RenderObjectFrame.h"
#include "application/BaseGameMainWindow.h"
#include "application/DebugUtils.h"
#include "application/EngineResourceTypes.h"
#include "application/EngineStartDesc.h"
#include "application/ShellCallLog.h"
#include "application/ShellSystems.h"
#include "interface/movies/MovieResourceType.h"
#include "kestro/src/core/content/ContentFaults.h"
#include "kestro/src/core/content/ContentFolderManager.h"
#include "kestro/src/core/content/ContentPath.h"
#include "kestro/src/core/content/LanguagePackMapType.h"
#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/core/content/TranslationTable.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/kestromath/fSphericalHarmonics.h"
#include "kestro/src/core/movie/FMVDescType.h"
#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"
#include "kestro/src/core/movie/fMovie.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/VoxelSkirtResourceType.h"
#include "kestro/src/core/resource/frXMLTypeDesc.h"
#include "kestro/src/core/streaming/ContentPackManager.h"
#include "kestro/src/core/streaming/StreamManager.h"
#include "kestro/src/core/streaming/StreamingResourceTypes.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/window/fWindow.h"
#include "render/device/DebugFont.h"
#include "render/particles/ParticleDefaults.h"
#include "render/particles/ParticleMaterials.h"
#include "render/particles/ParticleResourceType.h"
#include "render/particles/instances/ParticleSystemInstance.h"
#include "render/device/TextureResource.h"
#include "render/device/f3dTexture.h"
#include "application/RenderModelLayer.h"
#include "application/ShellTrees.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/RenderWideNodes.h"
#include "render/models/frModelResources.h"
#include "interface/kit/KitLoader.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/InterfaceRenderManager.h"
#include "interface/movies/MovieLoader.h"
#include "interface/movies/render/UIImageCreator.h"

#include <new>

namespace
{
// The scene renderer's global effect file, written by the build below the working folder.
constexpr const char* kRenderGlobalEffectsPath = "Shaders\\GlobalEffects.fxo";
constexpr const char* kTreeEffectsPath = "Shaders\\SpeedTree.arc";
}  // namespace

namespace
{
uint32_t g_renderTableUses = 0;
uint32_t g_particleTypeUses = 0;
uint32_t g_renderNameTableUses = 0;
SymbolTable* g_renderParameterSymbols = nullptr;
uint32_t g_interfaceManagerUses = 0;
ResourceTypeDesc* g_textureType = nullptr;
ResourceTypeDesc* g_textureStreamType = nullptr;
ResourceArchiveHandle* g_streamedTextures = nullptr;

// The built-in language when no language resource exists and the start description allows it.
const LanguagePackEntry kNullLanguage = {"NullLanguage_NullRegion", "NullLanguage", "NullRegion", "", 1, 0, "", 1, 0,
                                         ".", "$", "-"};

// Resolves "<name>:<extension>" of a type in a context; null when absent.
const void* FindResource(ResourceProvider* context, ResourceTypeDesc* type, const char* name)
{
    if (!context || !type)
        return nullptr;
    const fStringA key = type->MakeSymbolKey(name);
    ResourceLockScope lock;
    const ResourceEntry* entry = LookupInProvider(context, key, SymbolHash(key));
    return entry ? entry->Data() : nullptr;
}

// A texture archive of the content that cannot be used: one line names the file and why, and the
// run counts it as refused content.
void RefuseTextureArchive(const fStringA& file, const char* why)
{
    fLogBaseGameError("streamed textures: %s refused: %s", file.CStr(), why);
    ContentFaults::Add();
}

// The streamed textures a content folder brings ("textures" beside its group archives; the
// self-check scenario's): each level part of the texture stream goes in from the least to the most
// detailed and out again, on the device thread, and what the texture shows after each step is
// logged. The archive stays loaded (its base parts hold the textures) until the content is
// unloaded. Only the first folder that has one is streamed. The archive is content: its
// description (".ovl") or its level parts (".ovs") missing or refused fail the run.
void StreamContentFolderTextures(ResourceTypeDesc* streamType, const Resource::ContentFolderManager* folders)
{
    ResourceManager* resources = ResourceManager::Get();
    fStringA path;
    for (uint32_t i = 0; folders && i < folders->FolderCount() && path.IsEmpty(); ++i)
        if (const Resource::ContentFolder* folder = folders->Folder(i))
        {
            fStringA candidate = folder->Path();
            candidate.AppendCString("textures");
            fStringA archive = candidate, parts = candidate;
            archive.AppendCString(".ovl");
            parts.AppendCString(".ovs");
            if (fFileIO::FileExists(archive))
                path = candidate;
            else if (fFileIO::FileExists(parts))
            {
                RefuseTextureArchive(archive, "it is missing beside its level parts");
                return;
            }
        }
    if (path.IsEmpty() || g_streamedTextures)
        return;
    fStringA file = path, partsFile = path;
    file.AppendCString(".ovl");
    partsFile.AppendCString(".ovs");
    if (!resources || !streamType || !TextureResource::LoaderDevice())
        return;
    g_streamedTextures = AcquireArchiveHandle(path, nullptr);
    if (!g_streamedTextures || !RequestLoad(g_streamedTextures, nullptr, -1.0f))
    {
        RefuseTextureArchive(file, "it cannot be opened");
        return;
    }
    resources->Flush();
    const TextureStreamResource* stream =
        static_cast<const TextureStreamResource*>(FindResource(g_streamedTextures, streamType, "ParkGridStream"));
    TextureResource* record = stream ? stream->texture : nullptr;
    if (ArchiveLoadState(g_streamedTextures) != 2 || !record)
    {
        RefuseTextureArchive(file, ArchiveLoadState(g_streamedTextures) != 2 ? "it did not load" : "it holds no ParkGridStream");
        return;
    }
    auto report = [&](const char* step, uint32_t part) {
        const f3dTexture* t = record->texture;
        fLogBaseGameInfo("streamed texture ParkGridStream: part %u %s, best part %u, %ux%u with %u mips", part, step,
                         unsigned(record->bestPart), t ? unsigned(t->Width()) : 0u, t ? unsigned(t->Height()) : 0u,
                         t ? unsigned(t->MipCount()) : 0u);
    };
    const uint32_t parts = record->levelCount;
    for (uint32_t part = parts; part-- > 0;)
    {
        const fStringA name = String::Format("Textures_L%u", part);
        g_streamedTextures->RequestPart(name, fStringA(), 0, 0.0f);
        resources->Flush();
        // A level that did not come in is a part file that cannot be read: never reported "in".
        const f3dTexture* t = record->texture;
        if (!g_streamedTextures->IsPartLoaded(name) || !t || t->Width() == 0 || t->Height() == 0)
        {
            RefuseTextureArchive(partsFile, String::Format("its level part %u did not load", part).CStr());
            return;
        }
        report("in", part);
    }
    for (uint32_t part = 0; part < parts; ++part)
    {
        g_streamedTextures->ReleasePart(String::Format("Textures_L%u", part));
        resources->Flush();
        report("out", part);
    }
}

void ProcessCompletedResourceRequests()
{
    if (ResourceManager* manager = ResourceManager::Get())
    {
        manager->Lock();
        manager->Loader()->ProcessCompletedRequests();
        manager->Unlock();
    }
}
}  // namespace

void BaseGame::LoadStartupContent()
{
    ShellSystems& systems = *m_systems;
    const EngineStartDesc& desc = fEngineStartDesc();

    // The model resources' layouts and buffers are made on the application's device.
    RegisterModelResourceTypes(m_display.Device() ? m_display.Device()->Device3d() : nullptr);
    ShellCallLog::Record("Models.RegisterTypes");
    // Texture parts are made on the application's device; the types keep the settings' flag.
    TextureResource::SetLoaderDevice(m_display.Device() ? m_display.Device()->Device3d() : nullptr);
    if (!g_textureType)
        g_textureType = TextureResource::RegisterResourceType(m_settings.renderFlag != 0);
    if (!g_textureStreamType)
        g_textureStreamType = new (std::nothrow) TextureStreamResourceType();
    DebugUtils::SetTextureTypes(g_textureType, g_textureStreamType);
    systems.Step("Animation", "SetRenderDevice");
    // The "Font" type and its glyph atlas on the application's device, with the effect pool.
    GraphicsEffectPool* effectPool = m_display.EffectPool();
    DebugFont::RegisterResourceType(m_display.Device() ? m_display.Device()->Device3d() : nullptr,
                                    effectPool ? effectPool->pool : nullptr);
    ShellCallLog::Record("Render.RegisterFont");
    if (g_renderTableUses++ == 0)
    {
        fInitSphericalHarmonicConstants();
        systems.Step("Models", "BuildSharedTables");
    }
    if (!movies::MovieResourceType::Get())
        if (movies::MovieResourceType* type = movies::MovieResourceType::Create())
            type->SetRefusalHook(&ContentFaults::Add);
    ShellCallLog::Record("InterfaceKit.RegisterMovieType UIMovieFile");
    systems.Step("Animation", "RegisterSkeletonTypes");
    VoxelSkirtResourceType::Create();
    if (g_particleTypeUses++ == 0)
    {
        if (ParticleResourceType* type = ParticleResourceType::Acquire())
            type->SetRefusalHook(&ContentFaults::Add);
        ShellCallLog::Record("Particles.RegisterType");
    }
    // The block pool and the default material names every effect uses, and the instance
    // classes behind the effects' instance factory.
    ParticleDefaults::Start();
    ParticleSystemInstance::RegisterFactory();
    if (g_renderNameTableUses++ == 0)
    {
        ShellCallLog::Record("Render.CreateParameterNameTable");
        g_renderParameterSymbols = new (std::nothrow) SymbolTable(0x20000, 1024, false);
    }
    systems.Step("Models", "CreateRendererLists");
    RenderObjectFrame::CreateLists();

    // Movies draw through the graphics device's movie face; a device without one gets a
    // processor-side movie device of the application's own.
    f3dMovieDevice* movies = m_display.Device() ? m_display.Device()->Movies() : nullptr;
    if (!movies)
        movies = m_movieDevice = new (std::nothrow) f3dRecordingMovieDevice(1024, 768, false);
    m_movieDescriptions = new (std::nothrow) FMVDescContextResolver();
    if (movies)
        m_movieManager = new (std::nothrow) fMovie(movies, m_movieDescriptions);
    ShellCallLog::Record("Movies.Create");

    systems.Step("Trees", "RegisterType");
    systems.Step("Trees", "InitRT");
    if (m_trees)
        m_trees->CreateManager();
    systems.Step("Trees", "LoadArchive SpeedTree.arc");
    // The tree shader pairs come only from the tree effect archive: without it no base tree's
    // graphics could be made, so the content is at fault and the run says which file.
    if (m_trees && effectPool && effectPool->pool)
        if (const char* fault = m_trees->LoadTreeEffects(effectPool->pool, kTreeEffectsPath))
        {
            fLogBaseGameError("render content %s is %s: no tree has shaders to draw with", kTreeEffectsPath, fault);
            m_renderContentFault.store(true, std::memory_order_release);
        }
    // The render system is made here and started on the device once the start record is final.
    delete m_renderSystem;
    m_renderSystem = new (std::nothrow) RenderSystem();
    // The post-processing layer's effects in every view.
    if (m_renderSystem)
        m_renderSystem->AdoptEffectFactories(std::make_unique<PostSceneNodeFactory>(m_renderSystem),
                                             std::make_unique<PostEffectNodeFactory>());
    m_worldRenderSystem.SetRenderSystem(m_renderSystem);
    // The views' post-effect textures are start-up content.
    m_worldRenderSystem.SetViewResources(m_resourceContext);
    ShellCallLog::Record("Render.CreateManager");
    fStringA effects = Resource::MakePlatformContentPath(fStringA("Effects.arc"), true);
    if (fFileIO::FileExists(fStringA("update:\\Effects.arc")))
        effects = fStringA("update:\\Effects.arc");
    RenderStartRecord start;
    start.device = m_display.Device();
    start.effectPool = m_display.EffectPool();
    start.backBuffer = m_display.BackBuffer();
    start.effectsArchive = effects;
    start.movieManager = m_movieManager;
    start.configManager = &m_configManager;
    start.renderFlag = m_settings.renderFlag ? 1 : 0;
    AdjustRenderStart(start);
    ShellCallLog::Recordf("Render.Initialise %s", start.effectsArchive.CStr());
    m_effectsArchive = start.effectsArchive;
    StartRenderSystem(start);
    if (m_movieManager)
        m_movieManager->SetupRendering();

    // Start-up folders: each present one goes to the front, so the last listed wins.
    if (ResourceManager* resources = ResourceManager::Get())
    {
        // The batch holds the resource lock; Apply closes it once the overlays have loaded.
        if (m_startupOverlays)
        {
            resources->BeginBatch();
            for (uint64_t i = 0; i < desc.startupContentFolderCount; ++i)
            {
                const fStringA path = Resource::MakePlatformContentPath(fStringA(desc.startupContentFolders[i]), true);
                fStringA archive = path;
                archive.AppendCString(".ovl");
                if (fFileIO::FileExists(archive))
                    m_startupOverlays->AddOverlay(path, Resource::AtFront, 0);
            }
            m_startupOverlays->Apply(true);
        }
        resources->Lock();
        if (m_resourceContext)
        {
            m_resourceContext->SetSlot(0, m_localisation);
            m_resourceContext->SetSlot(2, m_startupOverlays ? m_startupOverlays->Context() : nullptr);
        }
        resources->Unlock();
        ProcessCompletedResourceRequests();
    }

    systems.Step("Audio", "ReadMetadata");
    StartInterfaceKit();
    if (g_interfaceManagerUses++ == 0)
        CreateInterfaceMovieSystem();
    OnOverlaysReady(m_startupOverlays);
    // The start-up content's tree LOD profiles; content folders loaded later notify again.
    if (m_trees)
        m_trees->OnContentLoaded();
    CreateRenderNodes();
    FinishInputStart();

    m_language = nullptr;
    if (const LanguagePackMap* map = LanguagePackMapType::FindDefault(m_resourceContext))
    {
        bool exact = false;
        m_language = LanguagePackMap::Find(map, m_languageId, m_localeId, &exact);
    }
    else if (desc.startupContentOption)
    {
        m_language = &kNullLanguage;
    }
    if (m_settings.subtitlesGiven)
        m_subtitles = m_settings.subtitlesOn != 0;
    else
        m_subtitles = !m_language || (m_language->flags & 1) != 0;
    m_secondLanguageFlag = m_language && (m_language->flags & 8) != 0;
    ShellCallLog::Record("UserInterface.AttachRenderer");
    AttachUserInterfaceRenderer();

    if (m_movieManager)
    {
        m_movieManager->SetDefaultContext(m_resourceContext);
        if (m_language)
            m_movieManager->SetLocale(fStringA(m_language->name), fStringA(""));
    }

    if (m_contentStreamFront)
    {
        m_contentStreamFront->Start(m_language, m_language, m_contentHolder);
        m_contentStreamFront->JoinEnumerationThread();
        if (ResourceManager* resources = ResourceManager::Get())
        {
            resources->Lock();
            if (m_resourceContext)
                m_resourceContext->SetSlot(1, m_contentStreamFront->GetContext());
            resources->Unlock();
            ProcessCompletedResourceRequests();
        }
        StreamContentFolderTextures(g_textureStreamType, m_contentStreamFront);
    }
    if (m_contentPacks)
    {
        m_contentPacks->Start(m_resourceContext);
        m_contentPacks->AttachNameSink(new (std::nothrow) Resource::ContentPackNameDiscard());
    }
    systems.Step("Physics", "CreateSurfaces");
    if (FindResource(m_resourceContext, EngineResourceTypes::Find("PhysicsSurfaces"), "Game"))
        systems.Step("Physics", "LoadSurfaces Game");
    const Resource::StreamManagerSpecData* spec = Resource::StreamManagerSpecType::FindDefault(m_resourceContext);
    const DisplayAdapter* listed = m_display.Modes().Adapter(m_display.Settings().adapter);
    const GraphicsAdapterList* adapters = m_display.AdapterList();
    if (m_streamManager && spec && adapters && listed && listed->index < adapters->adapters.Count())
    {
        const GraphicsAdapter& adapter = adapters->adapters[listed->index];
        ShellCallLog::Recordf("StreamManager.ApplySpec %s", adapter.name.CStr());
        m_streamManager->ConfigureGroups(spec, adapter.videoMemoryBytes);
    }
    if (desc.scriptHeapSizes[2] != 0)
    {
        fLogBaseGameError("a third script heap was asked for");
        __builtin_trap();
    }
    const bool window = m_mainWindow && m_mainWindow->Window();
    const float screenWidth = window ? float(m_mainWindow->Width()) : float(m_display.BackBufferWidth());
    const float screenHeight = window ? float(m_mainWindow->Height()) : float(m_display.BackBufferHeight());
    if (m_services.touchRouter)
        m_services.touchRouter->SetScreenSize(screenWidth, screenHeight);
    if (m_interface)
        m_interface->SetWindow(window ? m_mainWindow->Window()->handle : nullptr, screenWidth, screenHeight);
}

void BaseGame::FinishInputStart()
{
    if (m_inputRefresh)
        TaskScheduler::WaitForCounter(m_inputRefresh);
    delete m_inputRefresh;
    m_inputRefresh = nullptr;
    m_systems->Step("Input", "LoadControls");
    if (m_interface)
    {
        // The definitions the start-up archives and the "Controls" configuration give, then the
        // editor's own buttons.
        InputSystem& input = m_interface->Input();
        std::vector<const InputDeviceRecord*> devices;
        std::vector<const LogicalControlsRecord*> controlSets;
        if (m_resourceContext)
            LogicalControlManager::FindResourceRecords(*m_resourceContext, devices, controlSets);
        input.Init(devices, controlSets, &m_configManager, m_interface);
        input.Definitions().AddControlSet(LogicalControlManager::BuiltInEditorControls());
    }
    // The interface system object once the movie system and the start-up content are up; its
    // mouse joins the input system once that runs.
    ShellCallLog::Record("UserInterface.Create");
    CreateUserInterface();
    if (InputDeviceManager* devices = InputDeviceManager::Get())
        devices->SwitchOn();
}

SymbolTable* RenderParameterSymbols()
{
    return g_renderParameterSymbols;
}

void BaseGame::UnloadContent()
{
    ShellSystems* systems = m_systems;
    if (!systems)
        return;
    systems->Step("Extrusion", "Shutdown");
    RenderObjectFrame::DestroyAll();
    systems->Step("Physics", "DestroySurfaces");
    // Its movies go before the movie system does.
    ShellCallLog::Record("UserInterface.UnloadContent");
    UnloadUserInterface();
    // The fallback texture lives in the start-up archives that go now; the movie system outlives them.
    if (movies::InterfaceMovieSystem* interfaceMovies = movies::InterfaceMovieSystem::Get())
    {
        interfaceMovies->SetFallbackTexture(nullptr);
        if (uikit::Loader* kit = interfaceMovies->Loader() ? interfaceMovies->Loader()->Kit() : nullptr)
            if (auto* creator = static_cast<movies::UIImageCreator*>(kit->GetState(uikit::kStateImageCreator)))
                creator->SetFallbackTexture(nullptr);
    }
    systems->Step("Trees", "Unregister");
    if (m_trees)
        m_trees->Unregister();
    // The language record lives in the archives that go now.
    m_language = nullptr;
    if (g_streamedTextures)
    {
        RequestUnload(g_streamedTextures);
        if (ResourceManager* resources = ResourceManager::Get())
            resources->Flush();
        Release(g_streamedTextures);
        g_streamedTextures = nullptr;
    }
    if (m_contentStreamFront)
        m_contentStreamFront->Unload();
    if (m_resourceContext)
        m_resourceContext->ClearSlots();
    delete m_startupOverlays;
    m_startupOverlays = nullptr;
    delete m_contentPacks;
    m_contentPacks = nullptr;
    delete m_streamManager;
    m_streamManager = nullptr;
    systems->Step("ContentLoader", "Destroy");
    StopRenderSystem();
    systems->Step("Trees", "Shutdown");
    if (m_trees)
        m_trees->Shutdown();
    delete m_movieManager;
    m_movieManager = nullptr;
    delete m_movieDescriptions;
    m_movieDescriptions = nullptr;
    delete m_movieDevice;
    m_movieDevice = nullptr;
    ShellCallLog::Record("Movies.Destroy");
    StopInterfaceKit(g_interfaceManagerUses > 0 && --g_interfaceManagerUses == 0);
    ParticleMaterials::DestroyDefaults();
    if (g_particleTypeUses > 0 && --g_particleTypeUses == 0)
    {
        ParticleResourceType::Release();
        ShellCallLog::Record("Particles.UnregisterType");
    }
    if (g_renderNameTableUses > 0 && --g_renderNameTableUses == 0)
    {
        ShellCallLog::Record("Render.DestroyParameterNameTable");
        delete g_renderParameterSymbols;
        g_renderParameterSymbols = nullptr;
    }
    if (g_renderTableUses > 0 && --g_renderTableUses == 0)
        systems->Step("Models", "DestroySharedTables");
    delete VoxelSkirtResourceType::Get();
    movies::MovieResourceType::Destroy();
    UnregisterModelResourceTypes();
    DebugUtils::SetTextureTypes(nullptr, nullptr);
    delete g_textureStreamType;
    g_textureStreamType = nullptr;
    delete g_textureType;
    g_textureType = nullptr;
    TextureResource::ClearLoaderDevice();
    DebugFont::Shutdown();
    DebugFont::UnregisterResourceType();
    ShellCallLog::Record("Render.ShutdownFont");
    systems->Step("Animation", "ReleasePools");
}

void BaseGame::StartRenderSystem(const RenderStartRecord& start)
{
    f3dDevice* device = start.device ? start.device->Device3d() : nullptr;
    if (!m_renderSystem || !device)
        return;
    RenderSystemStartDesc desc;
    desc.device = device;
    desc.effectPool = start.effectPool ? start.effectPool->pool : nullptr;
    desc.shaderPath = fStringA(kRenderGlobalEffectsPath);
    desc.movie = start.movieManager;
    desc.config = start.configManager;
    delete m_modelLayer;
    m_modelLayer = new (std::nothrow) RenderModelLayer(device);
    m_renderSystem->SetModelHooks(RenderModelHooks());
    m_renderSystem->Initialise(desc);
    fRenderPipeline* pipeline = m_renderSystem->Pipeline();
    fLogBaseGameInfo("render system: started on the device, %u pass slot(s), %u renderer slot(s), global effect %s",
                     pipeline ? pipeline->GetPassTable()->Capacity() : 0u,
                     pipeline ? pipeline->GetRendererTable()->count : 0u,
                     pipeline && pipeline->GlobalState() && pipeline->GlobalState()->GlobalEffect() ? "loaded" : "missing");
    // Without the global effect no scene program exists and nothing would be drawn: the content
    // is missing or damaged, and the run says which file and fails.
    if (pipeline && (!pipeline->GlobalState() || !pipeline->GlobalState()->HasGlobalInclude()))
    {
        const bool present = fFileIO::FileExists(fStringA(kRenderGlobalEffectsPath));
        fLogBaseGameError("render content %s is %s: the scene has no programs to draw with", kRenderGlobalEffectsPath,
                          present ? "damaged (it holds no GlobalInclude effect)" : "missing");
        m_renderContentFault.store(true, std::memory_order_release);
    }
}

void BaseGame::CreateRenderNodes()
{
    ShellCallLog::Record("Render.CreateGlobalNodes");
    if (!m_renderSystem || !m_renderSystem->Pipeline())
        return;
    // Materials that do not load draw as the fallback: without it they would not draw at all.
    if (const char* missing = m_renderSystem->AssignFallbackMaterials(m_resourceContext))
    {
        fLogBaseGameError("render content: the fallback material %s is not in the start-up content", missing);
        m_renderContentFault.store(true, std::memory_order_release);
    }
    // The particle renderer's layer defaults, from the start-up content's "ParticleNone": the
    // layers that effects naming no material draw in. Made here, not with the renderer, which
    // exists before the start-up content's materials are loaded; content unload destroys them.
    ParticleMaterials::CreateLayerDefaults(m_renderSystem->Pipeline(), m_resourceContext);
    // Instances made without a context of their own resolve their materials and children here.
    ParticleDefaults::SetResourceContext(m_resourceContext);
    // The interface layer is the movie system's render manager, which the content step made just
    // before and which outlives the render system (its last use goes after the render system's
    // stop). Without the movie system the interface nodes draw nothing.
    movies::InterfaceMovieSystem* interfaceMovies = movies::InterfaceMovieSystem::Get();
    m_renderSystem->CreateGlobalNodes(interfaceMovies ? interfaceMovies->RenderManager() : nullptr);
    m_renderSystem->AttachInterface(&m_renderNameRouter);
    if (m_display.Device())
        m_display.Device()->SetScenePresents(true);
    fStringA nodes;
    for (uint32_t i = 0; i < RenderSystem::kNodeCount; ++i)
        if (m_renderSystem->Node(i))
        {
            if (!nodes.IsEmpty())
                nodes.AppendCString(", ");
            nodes.AppendCString(RenderSystem::kNodeNames[i]);
        }
    const fRenderTexture* depth = m_renderSystem->OutputDepth();
    const f3dTexture* target = depth ? depth->Texture() : nullptr;
    fLogBaseGameInfo("render system: nodes %s; output targets %ux%u", nodes.CStr(), target ? target->Width() : 0u,
                     target ? target->Height() : 0u);
}

void BaseGame::StopRenderSystem()
{
    ShellCallLog::Record("Render.Shutdown");
    if (!m_renderSystem)
        return;
    m_renderSystem->Shutdown();
    if (const fRenderPipeline* pipeline = m_renderSystem->Pipeline())
    {
        fLogBaseGameInfo("render system: %llu frame(s) drawn, %llu view(s) gathered, %llu present(s)",
                         (unsigned long long)pipeline->FramesRendered(), (unsigned long long)pipeline->ViewsGathered(),
                         (unsigned long long)pipeline->PresentCount());
        if (m_display.Device())
        {
            const uint64_t failed = pipeline->FailedPresentCount();
            m_display.Device()->AddScenePresents(pipeline->PresentCount() - failed, failed);
            m_display.Device()->SetScenePresents(false);
        }
    }
    m_worldRenderSystem.SetRenderSystem(nullptr);
    m_worldRenderSystem.SetViewResources(nullptr);
    delete m_renderSystem;
    m_renderSystem = nullptr;
    delete m_modelLayer;
    m_modelLayer = nullptr;
}

RenderSystemModelHooks* BaseGame::RenderModelHooks() { return m_modelLayer; }
