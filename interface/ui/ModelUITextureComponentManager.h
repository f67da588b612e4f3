// Interface movies on models ("ModelUITexture"): each such entity names an interface controller;
// the manager has the interface manager make its GUI wrapper and load it, waits until the movie
// advances and the entity has a render object, then hands the movie's texture to the render side
// for the model's material parameter "pMovieTexture". Removing the component closes and destroys
// the wrapper at the next interface "Advance".
// Threads: SetControllerName and RemoveComponentFromEntities on world task threads; the interface
// manager's Advance (LoadPending, ClosePending) on the script thread; ProcessLoads as a world task.
// One recursive lock per collection, nested only as pending loads then loaded, loaded then
// installed, loaded then the interface's wrapper registry, loaded then the entity manager. No
// script is called under a lock: each entry is taken out before its call, and a call's error is
// reported once and drops that entry.
#pragma once

#include "interface/ScriptInterfaceView.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "script/host/LuaRef.h"

#include <atomic>
#include <cstdint>

namespace movies
{
class UIMovie;
}

namespace Kestro::UserInterface
{
class LuaUIManager;
class LuaUIWrapper;
class UIManagerListener;

// What the manager needs of the world's render side and the interface's movie textures.
class ModelUITextureRenderLink
{
public:
    virtual ~ModelUITextureRenderLink() = default;
    // The entity's render object, or -1.
    virtual int64_t RenderObjectOf(EntityID entity) = 0;
    // Whether the wrapper is live and its movie advancing (loaded, not suspended, advanced); the
    // movie is given when it is. Any thread.
    virtual bool WrapperAdvancing(LuaUIWrapper* wrapper, movies::UIMovie*& movie) = 0;
    // The movie's render texture, or null.
    virtual void* MovieTexture(movies::UIMovie* movie) = 0;
    // Runs the texture command on the render thread (the calling thread when there is none).
    virtual void ScheduleOnRenderThread(void (*run)(void*), void* command) = 0;
    // The model of the render object takes the parameter override: the texture (one reference of
    // its own, taken here) is handed to the render side, whose draws of that object show it in
    // place of its materials' texture from its next frame.
    virtual void AddParameterOverride(int64_t renderObject, const char* parameter, void* texture) = 0;
    // The override goes from the object's model (its draws show their materials again); the
    // render side lets its reference to the texture go once no draw holds it.
    virtual void RemoveParameterOverride(int64_t renderObject, const char* parameter) = 0;
};

class ModelUITextureComponentManager final : public ComponentManagerBase, public ModelUIWrapperTables
{
public:
    static constexpr const char* kFeatureName = "uitexture";
    static constexpr const char* kParameterName = "pMovieTexture";
    static constexpr const char* kTaskName = "UserInterface::ModelUITextureComponentManager::ProcessLoads";

    struct Spec
    {
        const char* controllerName;
    };

    // The link is owned by the manager.
    explicit ModelUITextureComponentManager(ModelUITextureRenderLink* link);
    ~ModelUITextureComponentManager() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override {}
    int64_t GetSpecSize() const override { return sizeof(Spec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Replaces an earlier pending name.
    bool SetControllerName(EntityID entity, const char* name);
    // The world task; see the file's comment.
    void ProcessLoads();
    static void RunProcessLoads(void* manager) { static_cast<ModelUITextureComponentManager*>(manager)->ProcessLoads(); }
    // The interface manager's Advance: loads, then closes.
    void Advance();
    // The interface manager prepares to shut down: every wrapper is closed and destroyed, and
    // nothing waits to load. Script thread.
    void CloseAll();
    // Joins the interface manager's listeners (once per manager; a later manager takes over).
    void AttachTo(LuaUIManager* manager);
    LuaUIManager* AttachedTo() const { return m_attached; }

    // The wrapper's script object: loaded first, then installed. Script thread.
    LuaRef FindWrapper(uint64_t entity) const override;

    uint32_t PendingLoadCount();
    uint32_t LoadedCount();
    uint32_t InstalledCount();
    uint32_t PendingCloseCount();
    uint32_t CommandCount();
    uint32_t FeatureId() const { return m_feature; }
    uint64_t TexturesBound() const { return m_bound.load(std::memory_order_relaxed); }
    uint64_t ScriptErrors() const { return m_errors; }

private:
    struct MovieRecord
    {
        SymbolHandle name;
        LuaRef wrapper;
        // The native wrapper the script object held when it was made: ProcessLoads looks it up
        // without touching the script state.
        LuaUIWrapper* native = nullptr;
        // The render object whose model shows the movie, once installed (-1 before).
        int64_t renderObject = -1;
    };
    struct TextureCommand
    {
        ModelUITextureComponentManager* manager;
        int64_t renderObject;
        void* texture;
    };
    class Listener;
    friend class Listener;

    void LoadPending();
    void ClosePending();
    static void RunTextureCommand(void* command);

    ModelUITextureRenderLink* m_link;
    uint32_t m_feature = 0;
    fTreeMap<EntityID, SymbolHandle> m_pendingLoads;
    // Loads taken out of the pending map and not yet stored: a removal meanwhile marks them.
    fTreeMap<EntityID, bool> m_inFlight;
    mutable fCriticalSection m_pendingLoadsLock;
    fTreeMap<EntityID, MovieRecord> m_loaded;
    mutable fCriticalSection m_loadedLock;
    fTreeMap<EntityID, MovieRecord> m_installed;
    mutable fCriticalSection m_installedLock;
    fArray<MovieRecord> m_pendingCloses;
    fCriticalSection m_pendingClosesLock;
    fArray<TextureCommand*> m_commands;
    fCriticalSection m_commandsLock;
    Listener* m_listener = nullptr;
    LuaUIManager* m_attached = nullptr;
    std::atomic<uint64_t> m_bound{0};
    uint64_t m_errors = 0;
};
}  // namespace Kestro::UserInterface
