// Movies on models: controller names waiting, wrappers loading, textures installed, wrappers to
// close, and the render thread's texture commands.
#include "interface/ui/ModelUITextureComponentManager.h"

#include "interface/ui/LuaUIManager.h"
#include "interface/ui/LuaUIWrapper.h"
#include "kestro/src/core/log/fLog.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/Lua.h"

#include <cstdio>
#include <new>

KESTRO_LOG_CHANNEL_EXTERN(g_logLuaManager);

namespace Kestro::UserInterface
{
using namespace Kestro::Lua;

namespace
{
lua_State* ScriptState()
{
    return Kestro::LuaManager::IsStarted() && Kestro::LuaManager::MainStateHolder()
               ? Kestro::LuaManager::MainStateHolder()->State()
               : nullptr;
}

void ReportScriptError(const char* what, const fStringA& message)
{
    fLogError(g_logLuaManager, "LuaManager", "ModelUITexture %s: %s", what, message.CStr());
}
}  // namespace

// The interface manager owns its listeners: this one only forwards, and each side forgets the
// other when it goes first.
class ModelUITextureComponentManager::Listener final : public UIManagerListener
{
public:
    explicit Listener(ModelUITextureComponentManager* owner) : m_owner(owner) {}
    ~Listener() override
    {
        if (m_owner)
        {
            m_owner->m_listener = nullptr;
            m_owner->m_attached = nullptr;
        }
    }
    void Advance() override
    {
        if (m_owner)
            m_owner->Advance();
    }
    void PrepareToShutdown() override
    {
        if (m_owner)
            m_owner->CloseAll();
    }
    void Forget() { m_owner = nullptr; }

private:
    ModelUITextureComponentManager* m_owner;
};

ModelUITextureComponentManager::ModelUITextureComponentManager(ModelUITextureRenderLink* link)
    : ComponentManagerBase(fStringA("ModelUITexture")), m_link(link)
{
}

ModelUITextureComponentManager::~ModelUITextureComponentManager()
{
    // The world goes with wrappers still made (its entities' removal closes them only at the next
    // interface Advance): they are closed and destroyed now, their movies given back.
    CloseAll();
    if (m_listener)
    {
        m_listener->Forget();
        if (m_attached)
            m_attached->RemoveListener(m_listener);
        delete m_listener;
        m_listener = nullptr;
    }
    for (TextureCommand* command : m_commands)
        delete command;
    m_commands.Clear();
    delete m_link;
    m_link = nullptr;
}

void ModelUITextureComponentManager::AttachTo(LuaUIManager* manager)
{
    if (!manager || manager == m_attached)
        return;
    if (m_listener)
    {
        m_listener->Forget();
        if (m_attached)
            m_attached->RemoveListener(m_listener);
        delete m_listener;
        m_listener = nullptr;
    }
    m_listener = new (std::nothrow) Listener(this);
    if (!m_listener)
        return;
    manager->AddListener(m_listener);
    m_attached = manager;
}

void ModelUITextureComponentManager::Configure()
{
    m_feature = GetRegistries()->features.FindOrRegister(fStringA(kFeatureName));
    AddProvidedFeature(m_feature, false, 1);
}

bool ModelUITextureComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        if (row.spec)
            SetControllerName(row.entity, static_cast<const Spec*>(row.spec)->controllerName);
    return true;
}

bool ModelUITextureComponentManager::SetControllerName(EntityID entity, const char* name)
{
    fScopedLock lock(m_pendingLoadsLock);
    m_pendingLoads[entity] = SymbolHandle(name ? name : "");
    return true;
}

void ModelUITextureComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID entity : entities)
    {
        {
            // A pending name goes; a wrapper loaded for an earlier name goes as well below, and one
            // being made now is closed by its load once stored.
            fScopedLock lock(m_pendingLoadsLock);
            m_pendingLoads.EraseKey(entity);
            if (bool* cancelled = m_inFlight.FindValue(entity))
                *cancelled = true;
        }
        MovieRecord record;
        bool found = false;
        {
            // Both at once (loaded, then installed): the load task moves records between them.
            fScopedLock loadedLock(m_loadedLock);
            fScopedLock installedLock(m_installedLock);
            if (MovieRecord* installed = m_installed.FindValue(entity))
            {
                record = static_cast<MovieRecord&&>(*installed);
                m_installed.EraseKey(entity);
                found = true;
            }
            else if (MovieRecord* loaded = m_loaded.FindValue(entity))
            {
                record = static_cast<MovieRecord&&>(*loaded);
                m_loaded.EraseKey(entity);
                found = true;
            }
        }
        if (found)
        {
            fScopedLock lock(m_pendingClosesLock);
            m_pendingCloses.PushBack(static_cast<MovieRecord&&>(record));
        }
    }
}

void ModelUITextureComponentManager::Advance()
{
    LoadPending();
    ClosePending();
}

void ModelUITextureComponentManager::LoadPending()
{
    lua_State* L = ScriptState();
    LuaUIManager* manager = m_attached;
    if (!L || !manager)
        return;
    for (;;)
    {
        EntityID entity = 0;
        SymbolHandle controller;
        {
            fScopedLock lock(m_pendingLoadsLock);
            if (m_pendingLoads.IsEmpty())
                break;
            auto* first = m_pendingLoads.Begin();
            entity = first->Key();
            controller = first->Value();
            m_pendingLoads.Erase(first);
            m_inFlight[entity] = false;
        }
        char name[96];
        std::snprintf(name, sizeof name, "ModelUITextureComponentManager-Entity-%d", int32_t(uint32_t(entity)));
        MovieRecord record;
        record.name = SymbolHandle(name);
        // The controller's module makes the wrapper; its errors end this entry only.
        fStringA error;
        auto make = [&](lua_State* S) {
            manager->GetGUIWrapper(S, controller.IsNull() ? "" : controller.GetText());
            record.native = LuaUIWrapper::FromScriptObject(S, lua_gettop(S));
            LuaRef::Pop(record.wrapper, S);
        };
        bool ok = ::LuaScript::RunProtected(L, make, error);
        if (ok && record.wrapper.Impl())
        {
            auto load = [&](lua_State* S) {
                record.wrapper.Push(S);
                lua_getfield(S, -1, "Load");
                lua_insert(S, -2);
                lua_call(S, 1, 0);
            };
            ok = ::LuaScript::RunProtected(L, load, error);
        }
        else if (ok)
        {
            ok = false;
            error = "the controller gave no wrapper";
        }
        if (!ok)
        {
            fScopedLock lock(m_pendingLoadsLock);
            m_inFlight.EraseKey(entity);
            ++m_errors;
            ReportScriptError(controller.IsNull() ? "" : controller.GetText(), error);
            continue;
        }
        // Stored under the pending-loads lock (then the loaded lock): a removal sees the load
        // either in flight or stored, never between the two.
        MovieRecord replaced, replacedInstalled, cancelledRecord;
        {
            fScopedLock pending(m_pendingLoadsLock);
            const bool* flag = m_inFlight.FindValue(entity);
            const bool cancelled = flag && *flag;
            m_inFlight.EraseKey(entity);
            if (cancelled)
                cancelledRecord = static_cast<MovieRecord&&>(record);
            else
            {
                // A name set again after its load replaces the wrapper: the one it had is closed.
                fScopedLock lock(m_loadedLock);
                MovieRecord& slot = m_loaded[entity];
                replaced = static_cast<MovieRecord&&>(slot);
                slot = static_cast<MovieRecord&&>(record);
                fScopedLock installed(m_installedLock);
                if (MovieRecord* old = m_installed.FindValue(entity))
                {
                    replacedInstalled = static_cast<MovieRecord&&>(*old);
                    m_installed.EraseKey(entity);
                }
            }
        }
        fScopedLock lock(m_pendingClosesLock);
        for (MovieRecord* old : {&cancelledRecord, &replaced, &replacedInstalled})
            if (old->wrapper.Impl())
                m_pendingCloses.PushBack(static_cast<MovieRecord&&>(*old));
    }
}

void ModelUITextureComponentManager::CloseAll()
{
    // Nothing is pending load once the interface goes; every wrapper made is closed and destroyed
    // while the script state and the interface manager still run.
    {
        fScopedLock lock(m_pendingLoadsLock);
        m_pendingLoads.Clear();
    }
    {
        fScopedLock loaded(m_loadedLock);
        fScopedLock installed(m_installedLock);
        fScopedLock closes(m_pendingClosesLock);
        for (auto* records : {&m_loaded, &m_installed})
        {
            for (auto& entry : *records)
                m_pendingCloses.PushBack(static_cast<MovieRecord&&>(entry.Value()));
            records->Clear();
        }
    }
    ClosePending();
}

void ModelUITextureComponentManager::ClosePending()
{
    lua_State* L = ScriptState();
    LuaUIManager* manager = m_attached;
    if (!L)
        return;
    for (;;)
    {
        MovieRecord record;
        {
            fScopedLock lock(m_pendingClosesLock);
            if (m_pendingCloses.IsEmpty())
                break;
            record = static_cast<MovieRecord&&>(m_pendingCloses[0]);
            m_pendingCloses.Erase(uint64_t(0));
        }
        // The model stops showing the movie before the movie and its texture go.
        if (record.renderObject >= 0 && m_link)
            m_link->RemoveParameterOverride(record.renderObject, kParameterName);
        if (!record.wrapper.Impl())
            continue;
        fStringA error;
        auto close = [&](lua_State* S) {
            record.wrapper.Push(S);
            const int self = lua_gettop(S);
            lua_getfield(S, self, "Close");
            lua_pushvalue(S, self);
            lua_call(S, 1, 0);
            if (manager)
                manager->Destroy(S, self);
            else
            {
                lua_getfield(S, self, "Destroy");
                lua_pushvalue(S, self);
                lua_call(S, 1, 0);
            }
            lua_settop(S, self - 1);
        };
        if (!::LuaScript::RunProtected(L, close, error))
        {
            ++m_errors;
            ReportScriptError(record.name.IsNull() ? "" : record.name.GetText(), error);
        }
    }
}

void ModelUITextureComponentManager::ProcessLoads()
{
    if (!m_link)
        return;
    // The wrappers advancing, taken under the loaded lock; the entity manager's lock is taken only
    // once that is left: the entity manager's add stage holds its lock while it sets controller
    // names (the pending-loads lock), and a load's store takes the loaded lock inside that one.
    // A removal meanwhile moves a record to the pending closes, which close at the next advance,
    // after this frame's loads: the movies stay alive to the end of this call.
    struct Advancing
    {
        EntityID entity;
        movies::UIMovie* movie;
    };
    fArray<Advancing> advancing;
    {
        fScopedLock lock(m_loadedLock);
        for (auto& entry : m_loaded)
        {
            movies::UIMovie* movie = nullptr;
            if (m_link->WrapperAdvancing(entry.Value().native, movie))
                advancing.PushBack(Advancing{entry.Key(), movie});
        }
    }
    struct Ready
    {
        EntityID entity;
        int64_t renderObject;
    };
    fArray<Ready> ready;
    Entity::EntityManagerInterface* entities = GetEntityManager();
    for (const Advancing& a : advancing)
    {
        bool active = false;
        if (entities)
        {
            entities->Lock();
            active = entities->ComponentFeatures(a.entity).Test(m_feature);
            entities->Unlock();
        }
        if (!active && entities)
            ActivateFeatureForEntity(a.entity, m_feature);
        const int64_t renderObject = m_link->RenderObjectOf(a.entity);
        if (renderObject < 0)
            continue;
        auto* command = new (std::nothrow) TextureCommand{this, renderObject, m_link->MovieTexture(a.movie)};
        if (!command)
            continue;
        {
            fScopedLock commands(m_commandsLock);
            m_commands.PushBack(command);
        }
        ready.PushBack(Ready{a.entity, renderObject});
        m_link->ScheduleOnRenderThread(&RunTextureCommand, command);
    }
    fScopedLock lock(m_loadedLock);
    fScopedLock installed(m_installedLock);
    for (const Ready& r : ready)
        if (MovieRecord* record = m_loaded.FindValue(r.entity))
        {
            record->renderObject = r.renderObject;
            m_installed[r.entity] = static_cast<MovieRecord&&>(*record);
            m_loaded.EraseKey(r.entity);
        }
        else
        {
            // Removed meanwhile: its record went to the closes without the object, whose
            // override, handed over above, goes with it here.
            m_link->RemoveParameterOverride(r.renderObject, kParameterName);
        }
}

void ModelUITextureComponentManager::RunTextureCommand(void* data)
{
    auto* command = static_cast<TextureCommand*>(data);
    command->manager->m_link->AddParameterOverride(command->renderObject, kParameterName, command->texture);
    if (command->texture)
        command->manager->m_bound.fetch_add(1, std::memory_order_relaxed);
}

LuaRef ModelUITextureComponentManager::FindWrapper(uint64_t entity) const
{
    // Copied under the lock on the script thread; the other threads only move records.
    {
        fScopedLock lock(m_loadedLock);
        if (const MovieRecord* record = m_loaded.FindValue(EntityID(entity)))
            return record->wrapper;
    }
    fScopedLock lock(m_installedLock);
    const MovieRecord* record = m_installed.FindValue(EntityID(entity));
    return record ? record->wrapper : LuaRef();
}

uint32_t ModelUITextureComponentManager::PendingLoadCount()
{
    fScopedLock lock(m_pendingLoadsLock);
    return uint32_t(m_pendingLoads.Size());
}

uint32_t ModelUITextureComponentManager::LoadedCount()
{
    fScopedLock lock(m_loadedLock);
    return uint32_t(m_loaded.Size());
}

uint32_t ModelUITextureComponentManager::InstalledCount()
{
    fScopedLock lock(m_installedLock);
    return uint32_t(m_installed.Size());
}

uint32_t ModelUITextureComponentManager::PendingCloseCount()
{
    fScopedLock lock(m_pendingClosesLock);
    return uint32_t(m_pendingCloses.Count());
}

uint32_t ModelUITextureComponentManager::CommandCount()
{
    fScopedLock lock(m_commandsLock);
    return uint32_t(m_commands.Count());
}
}  // namespace Kestro::UserInterface
