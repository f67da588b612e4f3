// The worlds' interface managers and the texture manager's link to the render side.
#include "interface/ui/UIWorldManagers.h"

#include "interface/movies/UIGameInterface.h"
#include "interface/movies/UIRenderTargets.h"
#include "interface/ui/ModelUITextureComponentManager.h"
#include "interface/ui/UIEntityNameComponentManager.h"
#include "interface/ui/UserInterface.h"
#include "kestro/src/core/worlds/World.h"
#include "kestro/src/core/worlds/WorldSystems.h"
#include "render/device/f3dTexture.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"

#include <new>

namespace Kestro::UserInterface
{
namespace
{
// One lock for the factory and every link: a link may outlive its factory and either may go first.
fCriticalSection& LinkLock()
{
    static fCriticalSection lock;
    return lock;
}
}  // namespace

// The texture manager's link: render objects from the world's scene graph, wrappers and movie
// textures from the interface while it lives. The command runs on the thread that found the
// texture ready and hands the override to the world's scene-graph backend, whose model slot
// takes it on the render thread at its next frame set-up: the render object's model draws with
// the movie's texture in place of its materials' from then on, for that object only.
class WorldTextureLink final : public ModelUITextureRenderLink
{
public:
    WorldTextureLink(UIWorldManagerFactory* factory, World* world) : m_factory(factory), m_world(world) {}
    ~WorldTextureLink() override
    {
        fScopedLock lock(LinkLock());
        if (m_factory)
            m_factory->Forget(this);
    }

    int64_t RenderObjectOf(EntityID entity) override
    {
        WorldSceneGraph* graph = m_world ? m_world->GetServiceTable().Find<WorldSceneGraph>() : nullptr;
        RenderComponentTable* table = graph ? graph->Table() : nullptr;
        const RenderTransformID handle = table ? table->FindHandle(entity) : kNoRenderTransform;
        return handle == kNoRenderTransform ? -1 : int64_t(handle);
    }
    bool WrapperAdvancing(LuaUIWrapper* wrapper, movies::UIMovie*& movie) override
    {
        fScopedLock lock(LinkLock());
        return m_ui && m_ui->WrapperAdvancing(wrapper, movie);
    }
    void* MovieTexture(movies::UIMovie* movie) override
    {
        fScopedLock lock(LinkLock());
        movies::UIRenderTargets* targets = m_ui ? m_ui->RenderTargets() : nullptr;
        return targets ? targets->ColourTexture(movie) : nullptr;
    }
    void ScheduleOnRenderThread(void (*run)(void*), void* command) override { run(command); }
    void AddParameterOverride(int64_t renderObject, const char*, void* texture) override
    {
        if (SceneGraphBackend* backend = Backend(); backend && renderObject >= 0)
            backend->PostModelTexture(uint32_t(renderObject), static_cast<f3dTexture*>(texture));
    }
    void RemoveParameterOverride(int64_t renderObject, const char*) override
    {
        if (SceneGraphBackend* backend = Backend(); backend && renderObject >= 0)
            backend->PostModelTexture(uint32_t(renderObject), nullptr);
    }

    // The interface is going (the link lock held).
    void ForgetInterface()
    {
        fScopedLock lock(LinkLock());
        m_ui = nullptr;
        m_factory = nullptr;
    }
    void SetInterface(UserInterface* ui) { m_ui = ui; }

private:
    UIWorldManagerFactory* m_factory;
    World* m_world;
    // The backend lives with the world's scene graph, from the world's construction on.
    SceneGraphBackend* Backend() const
    {
        WorldSceneGraph* graph = m_world ? m_world->GetServiceTable().Find<WorldSceneGraph>() : nullptr;
        return graph ? graph->Backend() : nullptr;
    }

    UserInterface* m_ui = nullptr;
};

UIWorldManagerFactory::~UIWorldManagerFactory()
{
    fScopedLock lock(LinkLock());
    for (auto& entry : m_links)
        entry.Key()->ForgetInterface();
    m_links.Clear();
}

WorldInterfaceManagers UIWorldManagerFactory::Create(World& world)
{
    WorldInterfaceManagers made;
    movies::UIGameInterface* router = m_ui ? m_ui->GameInterface() : nullptr;
    made.names = new (std::nothrow) UIEntityNameComponentManager(world.Name(), router);
    auto* link = new (std::nothrow) WorldTextureLink(this, &world);
    if (!link)
        return made;
    link->SetInterface(m_ui);
    auto* textures = new (std::nothrow) ModelUITextureComponentManager(link);
    if (!textures)
    {
        delete link;
        return made;
    }
    {
        fScopedLock lock(LinkLock());
        m_links.Insert(link, textures);
    }
    made.textures = textures;
    made.processLoads = &ModelUITextureComponentManager::RunProcessLoads;
    made.processLoadsManager = textures;
    return made;
}

void UIWorldManagerFactory::Forget(WorldTextureLink* link)
{
    fScopedLock lock(LinkLock());
    m_links.EraseKey(link);
}

void UIWorldManagerFactory::AttachToManager(LuaUIManager* manager)
{
    if (!manager)
        return;
    fScopedLock lock(LinkLock());
    for (auto& entry : m_links)
        if (entry.Value()->AttachedTo() != manager)
            entry.Value()->AttachTo(manager);
}

uint32_t UIWorldManagerFactory::LiveTextureManagers()
{
    fScopedLock lock(LinkLock());
    return uint32_t(m_links.Size());
}
}  // namespace Kestro::UserInterface
