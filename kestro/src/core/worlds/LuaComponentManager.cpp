// The script-implemented component manager. Every script step runs inside one protected call, so
// an error never unwinds through the entity manager's stages or a scheduled task: it is reported
// on the world log, the stack is restored, and the operation answers as a failure.
#include "kestro/src/core/worlds/LuaComponentManager.h"

#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/WorldLog.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaSpecValue.h"
#include "script/host/LuaStateHolder.h"

using namespace Kestro::Lua;

namespace
{
// Also serves as the first id outside the mask.
constexpr uint32_t kFeatureBits = FeatureMask::kBits;

// What CallInstance does when the script has no such method. With kCallAlways the call is made
// anyway, so a missing method is reported as a script error. kCallIfFunction skips anything that
// is not a function. kCallIfNotNil skips only nil, so a callable table still runs and any other
// value raises an error.
enum CallCheck : int
{
    kCallAlways = 0,
    kCallIfFunction = 1,
    kCallIfNotNil = 2,
};

// Integers as they are, floats with an exact integer value converted, anything else 0.
int64_t ToIntegerExact(lua_State* L, int index)
{
    // Without this test lua_tointegerx would also convert numeric strings; here "12" gives 0.
    if (lua_type(L, index) != LUA_TNUMBER)
        return 0;
    return lua_tointegerx(L, index, nullptr);
}

void PushSpec(lua_State* L, LuaSpecValue* spec)
{
    // Exactly one value is pushed in either case, because the caller's lua_setfield pops one. A
    // nil leaves tParams absent from the entry.
    if (spec && spec->value.Impl())
        spec->value.Push(L);
    else
        lua_pushnil(L);
}

// Pushes { {entityID = e, tParams = spec}, ... } in batch order.
template <typename Batch>
void PushBatchTable(lua_State* L, const Batch& batch)
{
    lua_createtable(L, int(batch.Count()), 0);
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        lua_createtable(L, 0, 2);
        lua_pushinteger(L, lua_Integer(batch[i].entity));
        lua_setfield(L, -2, "entityID");
        PushSpec(L, batch[i].spec);
        lua_setfield(L, -2, "tParams");
        lua_seti(L, -2, lua_Integer(i + 1));
    }
}

// The features of one tRequirements value (on the top): a feature id or an array of them.
FeatureMask ReadFeatures(lua_State* L)
{
    FeatureMask features;
    const int type = lua_type(L, -1);
    if (type == LUA_TNUMBER)
    {
        // The clamp comes before the narrowing to 32 bits. An id of 4294967299 would otherwise
        // wrap to feature 3, and -1, huge once unsigned, also ends at kFeatureBits, which Set
        // ignores.
        features.Set(uint32_t(std::min<uint64_t>(uint64_t(ToIntegerExact(L, -1)), kFeatureBits)));
    }
    else if (type == LUA_TTABLE)
    {
        for (lua_Integer i = 1;; ++i)
        {
            const bool end = lua_geti(L, -1, i) == LUA_TNIL;
            if (!end)
            {
                // Ids outside the mask name no feature; Set ignores them.
                const int64_t id = ToIntegerExact(L, -1);
                if (id >= 0 && id < int64_t(kFeatureBits))
                    features.Set(uint32_t(id));
            }
            // Popped before the end test, so the terminating nil is removed as well and the
            // requirements value is on top again.
            lua_pop(L, 1);
            if (end)
                break;
        }
    }
    return features;
}
} // namespace

// Takes what follows the last dot: "game.doors.Sliding" gives "Sliding". A name without a dot is
// used whole, and one that ends in a dot gives an empty name.
fStringA LuaComponentManager::ComponentNameOf(const fStringA& moduleName)
{
    const char* text = moduleName.CStr();
    const char* dot = nullptr;
    for (const char* p = text; *p; ++p)
        if (*p == '.')
            dot = p;
    return fStringA(dot ? dot + 1 : text);
}

LuaComponentManager::LuaComponentManager(const fStringA& moduleName, LuaStateHolder* holder)
    : ComponentManagerBase(ComponentNameOf(moduleName)), m_moduleName(moduleName), m_holder(holder)
{
    // Keeps the script state available for as long as this manager has references into it.
    if (m_holder)
        m_holder->AddRef();
}

LuaComponentManager::~LuaComponentManager()
{
    // The references belong to the holder's script state, so they go first, while the holder is
    // still held.
    m_instance.Release();
    m_module.Release();
    m_scriptTable.Release();
    if (m_holder)
        m_holder->Release();
}

// False until Construct has loaded an instance, and after a load that failed. The script calls
// test it before they use the holder, which may be null.
bool LuaComponentManager::IsValid() const
{
    return m_instance.Impl() && !m_instance.IsNil();
}

void LuaComponentManager::RegisterInstance(const LuaRef& scriptTable, const LuaRef& instance, const fStringA& name)
{
    lua_State* L = scriptTable.State();
    scriptTable.Push(L);
    instance.Push(L);
    lua_setfield(L, -2, name.CStr());
    lua_pop(L, 1);
}

// Runs one method of the instance in a protected call. The pusher supplies the arguments and reads
// the results. An invalid instance answers false without a log line and leaves the error
// untouched; a script error is logged and copied to it.
template <typename PushArgs>
bool LuaComponentManager::CallInstance(const char* name, int check, PushArgs pushArgs, int results, fStringA* error)
{
    if (!IsValid())
        return false;
    lua_State* L = m_holder->State();
    const LuaRef& instance = m_instance;
    auto body = [&](lua_State* S) {
        instance.Push(S);
        const int type = lua_getfield(S, -1, name);
        if ((check == kCallIfFunction && type != LUA_TFUNCTION) || (check == kCallIfNotNil && type == LUA_TNIL))
        {
            // A skipped call counts as success: CallInstance answers true and Results does not
            // run, so the caller's initial values stand.
            return;
        }
        // The stack is now instance, function, instance. The copy becomes the method's self, which
        // is why lua_call is given one argument more than the pusher reports.
        lua_pushvalue(S, -2);
        const int n = pushArgs(S);
        lua_call(S, n + 1, results);
        // Read inside the protected call, while the results are still on the stack.
        if (results != 0)
            pushArgs.Results(S);
    };
    fStringA message;
    if (LuaScript::RunProtected(L, body, message))
        return true;
    fLogWorldError("%s: %s: %s", m_moduleName.CStr(), name, message.CStr());
    if (error)
        *error = message;
    return false;
}

namespace
{
// Argument pushers for CallInstance: how many arguments, and what to do with the results.
struct NoArgs
{
    int operator()(lua_State*) const { return 0; }
    // Needed even by calls without results: CallInstance tests the count at run time, so this must
    // compile for every pusher.
    void Results(lua_State*) const {}
};
} // namespace

// Must precede the other script steps: it stores the world context that their scopes use and loads
// the instance they call. Without a holder it stores the context and table, then stops, and the
// manager stays invalid.
void LuaComponentManager::Construct(World* world, ScriptContextProvider*, Entity::ScriptTableReference* scriptTable)
{
    if (world)
    {
        m_scriptHost = world->CreateParams().scriptHost;
        m_world = &world->GetServiceTable();
        m_resourceContext = world->GetResourceContext();
    }
    if (scriptTable)
    {
        // Copied before the caller's reference is released, as the table is needed below and again
        // in Init.
        if (const LuaRef* table = scriptTable->ScriptTable())
            m_scriptTable = *table;
        scriptTable->Release();
    }
    if (!m_holder)
        return;
    // Opened before the module is loaded, so code that runs during the load is inside the world
    // scope too.
    WorldScriptScope scope(m_scriptHost, m_world, m_resourceContext);
    lua_State* L = m_holder->State();
    LuaStateHolder* holder = m_holder;
    const char* moduleName = m_moduleName.CStr();
    LuaRef& module = m_module;
    LuaRef& instance = m_instance;
    auto load = [&](lua_State*) { LuaScript::RequireInstance(holder, moduleName, module, instance); };
    fStringA message;
    if (!LuaScript::RunProtected(L, load, message))
    {
        fLogWorldError("%s: cannot create the component manager: %s", moduleName, message.CStr());
        // Makes IsValid answer false, so later steps do nothing instead of calling a half-made
        // instance.
        m_instance.Release();
        return;
    }
    if (!IsValid())
        return;
    // Done before the script's own Construct runs, so that method can already find the instance in
    // the table under the component's name.
    if (m_scriptTable.Impl() && m_scriptTable.Type() == LUA_TTABLE)
        RegisterInstance(m_scriptTable, m_instance, GetName());
    struct IdArg : NoArgs
    {
        int32_t id;
        int operator()(lua_State* S) const
        {
            lua_pushinteger(S, id);
            return 1;
        }
    };
    // The empty braces initialise the NoArgs base; the id follows as the struct's own member.
    CallInstance("Construct", kCallIfFunction, IdArg{{}, GetId()}, 0, nullptr);
}

void LuaComponentManager::Configure()
{
    // Adding and removing call into the script state, so both are bound to the main thread. This
    // is set before the script's Configure runs.
    SetAddThread(ComponentThread::Main);
    SetRemoveThread(ComponentThread::Main);
    WorldScriptScope scope(m_scriptHost, m_world, m_resourceContext);
    CallInstance("Configure", kCallIfFunction, NoArgs{}, 0, nullptr);
}

void LuaComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    struct TableArg : NoArgs
    {
        const LuaRef* table;
        int operator()(lua_State* S) const
        {
            // Without a script table the method still gets one argument, a nil, so the count
            // returned below holds.
            if (table->Impl())
                table->Push(S);
            else
                lua_pushnil(S);
            return 1;
        }
    };
    WorldScriptScope scope(m_scriptHost, m_world, m_resourceContext);
    // Init is mandatory for the script, unlike Construct and Configure: a module that lacks it
    // gets an error on the log.
    CallInstance("Init", kCallAlways, TableArg{{}, &m_scriptTable}, 0, nullptr);
}

void LuaComponentManager::OnWorldActivation(void*, void*)
{
    WorldScriptScope scope(m_scriptHost, m_world, m_resourceContext);
    CallInstance("OnWorldActivation", kCallIfNotNil, NoArgs{}, 0, nullptr);
}

void LuaComponentManager::OnWorldDeactivation(void*, void*)
{
    WorldScriptScope scope(m_scriptHost, m_world, m_resourceContext);
    CallInstance("OnWorldDeactivation", kCallIfNotNil, NoArgs{}, 0, nullptr);
}

// Only tells the script; the references stay until the destructor, so the instance remains valid
// afterwards.
void LuaComponentManager::Shutdown()
{
    WorldScriptScope scope(m_scriptHost, m_world, m_resourceContext);
    CallInstance("Shutdown", kCallAlways, NoArgs{}, 0, nullptr);
}

void LuaComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::ScriptFeatureBatch& batch)
{
    // Called outside the world scope. The script may write tRequirements into the entries of the
    // batch table, which are read back after the call.
    if (!IsValid())
        return;
    lua_State* L = m_holder->State();
    const LuaRef& instance = m_instance;
    auto body = [&](lua_State* S) {
        PushBatchTable(S, batch);
        // An absolute index, because the depth above the batch table varies in the steps below.
        const int table = lua_gettop(S);
        instance.Push(S);
        lua_getfield(S, -1, "AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent");
        lua_pushvalue(S, -2);
        lua_pushvalue(S, table);
        lua_call(S, 2, 0);
        // Drops the instance left under the call, so each entry is read from the same depth.
        lua_settop(S, table);
        for (uint64_t i = 0; i < batch.Count(); ++i)
        {
            lua_geti(S, table, lua_Integer(i + 1));
            // The field is fetched only when the entry is still a table, since the script may have
            // replaced it. The tests can stop with one or two values pushed, which the lua_settop
            // at the end of the round clears.
            if (lua_type(S, -1) == LUA_TTABLE && lua_getfield(S, -1, "tRequirements") == LUA_TTABLE &&
                batch[i].requirements)
            {
                const int requirements = lua_gettop(S);
                lua_pushnil(S);
                while (lua_next(S, requirements) != 0)
                {
                    // The key is read without converting it in place, which would confuse the
                    // following lua_next.
                    const EntityID other = EntityID(ToIntegerExact(S, -2));
                    const FeatureMask features = ReadFeatures(S);
                    batch[i].requirements->PushBack(Entity::OtherEntityRequirement{other, features});
                    // Removes the value and leaves the key, from which lua_next finds the next
                    // pair.
                    lua_pop(S, 1);
                }
            }
            lua_settop(S, table);
        }
    };
    fStringA message;
    if (!LuaScript::RunProtected(L, body, message))
        fLogWorldError("%s: AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent: %s", m_moduleName.CStr(),
                       message.CStr());
}

// Succeeds only when the call ran without an error and its first result was true. A script may
// thus refuse a batch by returning false and a message.
bool LuaComponentManager::AddComponentsToEntities(const Entity::ScriptAddBatch& batch, fStringA* error)
{
    bool accepted = false;
    fStringA message;
    bool haveMessage = false;
    struct Args
    {
        const Entity::ScriptAddBatch* batch;
        bool* accepted;
        fStringA* message;
        bool* haveMessage;
        int operator()(lua_State* S) const
        {
            PushBatchTable(S, *batch);
            return 1;
        }
        // The call left exactly two results: the success flag and the message.
        void Results(lua_State* S) const
        {
            *accepted = lua_toboolean(S, -2) != 0;
            // Only a real string is taken as the message. It is copied here because the stack slot
            // does not outlive the protected call.
            if (lua_type(S, -1) == LUA_TSTRING)
            {
                *message = lua_tostring(S, -1);
                *haveMessage = true;
            }
        }
    };
    fStringA scriptError;
    bool called = false;
    {
        WorldScriptScope scope(m_scriptHost, m_world, m_resourceContext);
        called = CallInstance("AddComponentsToEntities", kCallAlways, Args{&batch, &accepted, &message, &haveMessage},
                              2, &scriptError);
    }
    if (called && accepted)
        return true;
    if (error)
    {
        // A raised error comes first, then the script's own message. If module "game.Door" returns
        // false and "no slot", the text is "game.Door: no slot."; an invalid manager or a refusal
        // without a message gives "Unknown Lua error".
        const char* text = !called && IsValid() ? scriptError.CStr() : haveMessage ? message.CStr() : "Unknown Lua error";
        String::Printf(*error, "%s: %s.", m_moduleName.CStr(), text);
    }
    return false;
}

void LuaComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    struct Args : NoArgs
    {
        const fLiteArray<EntityID>* entities;
        int operator()(lua_State* S) const
        {
            lua_createtable(S, int(entities->Count()), 0);
            for (uint64_t i = 0; i < entities->Count(); ++i)
            {
                lua_pushinteger(S, lua_Integer((*entities)[i]));
                lua_seti(S, -2, lua_Integer(i + 1));
            }
            return 1;
        }
    };
    WorldScriptScope scope(m_scriptHost, m_world, m_resourceContext);
    CallInstance("RemoveComponentFromEntities", kCallAlways, Args{{}, &entities}, 0, nullptr);
}

// Both pointers refer to things owned by Run's caller or its frame, which is valid because Run
// does not return before the task is done.
struct LuaComponentManager::RunTaskData
{
    LuaComponentManager* manager;
    const fStringA* functionName;
};

// The function is looked up and called on the main thread, in one protected call: the script
// state is the main thread's while its tasks run, so the frame task that asks reads nothing of it.
void LuaComponentManager::RunTask(void* data)
{
    const RunTaskData& run = *static_cast<RunTaskData*>(data);
    LuaComponentManager& m = *run.manager;
    WorldScriptScope scope(m.m_scriptHost, m.m_world, m.m_resourceContext);
    const float step = m.TimeStep();
    const float realStep = m.RealTimeStep();
    auto body = [&](lua_State* S) {
        m.m_instance.Push(S);
        lua_getfield(S, -1, run.functionName->CStr());
        // Swaps the two into function, instance, so the instance itself serves as self. With the
        // two time steps that makes three arguments.
        lua_insert(S, -2);
        lua_pushnumber(S, step);
        lua_pushnumber(S, realStep);
        lua_call(S, 3, 0);
    };
    fStringA message;
    if (!LuaScript::RunProtected(m.m_holder->State(), body, message))
        fLogWorldError("%s: Run: %s", m.m_moduleName.CStr(), message.CStr());
}

// Blocks until the main thread has run the named method. Script errors end in the log, so the
// caller is not told of them.
void LuaComponentManager::Run(const fStringA& functionName)
{
    if (!IsValid())
        return;
    RunTaskData data{this, &functionName};
    TaskRecord record;
    record.function = &LuaComponentManager::RunTask;
    record.userData = &data;
    record.name = "LuaComponentManager::Run";
    record.flags = kTaskAffinityMain | 0x10000000u;
    TaskCounter counter;
    TaskScheduler::Schedule(&record, &counter);
    // The wait is what keeps data and counter alive for the task, as both are on this stack. It is
    // skipped when the task has already finished.
    if (counter.Get() != 0)
        TaskScheduler::WaitForCounter(&counter);
}
