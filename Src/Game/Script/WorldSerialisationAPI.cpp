// The world serialisation script class and its Lua save client.
#include "Src/Game/Script/WorldSerialisationAPI.h"

#include "Src/Game/GameLog.h"
#include "data/serialisation/SerialisationReader.h"
#include "kestro/src/core/content/ContentFaults.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <cstring>
#include <new>
#include <strings.h>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using SerialisationAPI = Game::LuaScript::API::WorldSerialisation;
using Game::LuaScript::API::LuaWorldSerialisationClient;

namespace
{
const char kSerialisationClass[] = "WorldSerialisation";

// Calls the function at the top of the stack below its `args` arguments; on an error the text
// is logged for the client and false returned. Leaves `results` values (nil on error).
bool CallClientFunction(lua_State* L, int args, int results, const fStringA& client, const char* what)
{
    if (lua_pcall(L, args, results, 0) == LUA_OK)
        return true;
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
    fLogError(g_logGame, "Game", "WorldSerialisation: client \"%s\" %s failed: %s", client.CStr(), what, text);
    lua_pop(L, 1);
    for (int i = 0; i < results; ++i)
        lua_pushnil(L);
    return false;
}

bool TableHasEntries(lua_State* L, const LuaRef& table)
{
    table.Push(L);
    lua_pushnil(L);
    const bool any = lua_next(L, -2) != 0;
    lua_settop(L, lua_gettop(L) - (any ? 3 : 1));
    return any;
}

// The integer as it is, a float or numeric string converted exactly, anything else 0.
int64_t SerialisationInteger(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    if (!index)
        return 0;
    int isInteger = 0;
    const lua_Integer value = lua_tointegerx(ctx.state, index, &isInteger);
    return isInteger ? int64_t(value) : 0;
}

// Refusals are logged once per call: a script's path (possibly typed by the player) never reaches
// the file layer unless it stays inside the save roots.
bool CheckScriptPath(const char* method, const char* path, bool forWriting)
{
    if (Game::LuaScript::API::IsScriptWorldFilePathAllowed(path, forWriting))
        return true;
    fLogError(g_logGame, "Game", "WorldSerialisation: %s refused the path \"%s\"", method, path ? path : "");
    return false;
}

#define SERIALISATION_METHOD(method) \
    CallFrame frame;                 \
    ArgumentContext ctx;             \
    SerialisationAPI* self = LuaScript::EnterMethodOf<SerialisationAPI>(L, frame, ctx, kSerialisationClass, method)

int SerialisationRequestSaveWorldToFile(lua_State* L)
{
    SERIALISATION_METHOD("RequestSaveWorldToFile");
    const char* path = LuaScript::OptString(ctx, 1, nullptr);
    if (!path || !*path || !self->Requests())
        return 0;
    if (!CheckScriptPath("RequestSaveWorldToFile", path, true))
        return 0;
    self->Requests()->RequestSave(fStringA(path));
    return 0;
}

int SerialisationHasSaveWorldToFileCompleted(lua_State* L)
{
    SERIALISATION_METHOD("HasSaveWorldToFileCompleted");
    (void)ctx;
    Serialisation::WorldSaveRequests* requests = self->Requests();
    if (!requests || !requests->IsCompleted())
    {
        lua_pushboolean(L, false);
        return 1;
    }
    const bool succeeded = requests->GetResult();
    if (succeeded)
        fLogInfo(g_logGame, "Game", "WorldSerialisation: the script's world save succeeded");
    else
        fLogError(g_logGame, "Game", "WorldSerialisation: the script's world save failed: %s",
                  requests->GetErrorText().CStr());
    lua_pushboolean(L, true);
    lua_pushboolean(L, succeeded);
    lua_pushstring(L, succeeded ? "" : requests->GetErrorText().CStr());
    requests->ClearOutcome();
    return 3;
}

int SerialisationDoesFileExist(lua_State* L)
{
    SERIALISATION_METHOD("DoesFileExist");
    (void)self;
    const char* path = LuaScript::OptString(ctx, 1, nullptr);
    lua_pushboolean(L, CheckScriptPath("DoesFileExist", path, false) &&
                           Serialisation::WorldSerialisation::DoesFileExist(fStringA(path)));
    return 1;
}

int SerialisationLoadWorldFromFile(lua_State* L)
{
    SERIALISATION_METHOD("LoadWorldFromFile");
    const char* path = LuaScript::OptString(ctx, 1, nullptr);
    const bool allowed = self->Registry() && CheckScriptPath("LoadWorldFromFile", path, false);
    // A relative path names the content's own folder: a world file of the content loads whole
    // under its check, and one that does not (its line names it) is refused content, whatever
    // the script does with the result.
    const bool content = allowed && path[0] != '\\' && path[0] != '/';
    const bool ok = allowed && self->Registry()->LoadWorldFromFile(
                                   fStringA(path), content ? Serialisation::WorldFileRule::kContent : Serialisation::WorldFileRule::kSave);
    if (content && !ok)
        ContentFaults::Add();
    lua_pushboolean(L, ok);
    return 1;
}

int SerialisationRegisterClient(lua_State* L)
{
    SERIALISATION_METHOD("RegisterWorldSerialisationClient");
    const char* nameText = LuaScript::OptString(ctx, 1, nullptr);
    const fStringA name(nameText ? nameText : "");
    if (self->Clients().FindValue(name))
        LuaScript::Error(L, "RegisterWorldSerialisationClient(%s, ...) ID already registered", name.CStr());
    const uint32_t version = LuaScript::OptUInt32(ctx, 2, 0);
    LuaRef save = LuaScript::OptFunction(ctx, 3);
    LuaRef load = LuaScript::OptFunction(ctx, 4);
    const bool hasAccepts = ctx.count >= 5;
    LuaRef accepts = hasAccepts ? LuaScript::OptFunction(ctx, 5) : LuaRef();
    auto* client = new (std::nothrow) LuaWorldSerialisationClient(name, save, load, accepts, hasAccepts);
    if (!client)
        return 0;
    if (!self->Clients().Insert(name, client).second)
    {
        delete client;
        return 0;
    }
    Serialisation::WorldSerialisation* registry = self->Registry();
    if (!registry)
        return 0;
    // The registry keeps an existing registration: a native client of that name stays in force
    // and this one only sits in the class's map.
    if (registry->FindClient(name.CStr()))
        fLogError(g_logGame, "Game",
                  "WorldSerialisation: a client named \"%s\" is already registered; the script's client is not saved",
                  name.CStr());
    else
        registry->RegisterClient(name.CStr(), version, client);
    return 0;
}

int SerialisationUnregisterClient(lua_State* L)
{
    SERIALISATION_METHOD("UnregisterWorldSerialisationClient");
    const char* nameText = LuaScript::OptString(ctx, 1, nullptr);
    const fStringA name(nameText ? nameText : "");
    LuaWorldSerialisationClient** found = self->Clients().FindValue(name);
    if (!found)
        LuaScript::Error(L, "RegisterWorldSerialisationClient(%s, ...) ID not registered", name.CStr());
    LuaWorldSerialisationClient* client = *found;
    // Only this class's own registration goes: a native client of the same name keeps saving.
    Serialisation::WorldSerialisation* registry = self->Registry();
    if (registry && registry->FindClient(name.CStr()) == client)
        registry->UnregisterClient(name.CStr());
    self->Clients().EraseKey(name);
    delete client;
    return 0;
}

int SerialisationSaveEntityID(lua_State* L)
{
    SERIALISATION_METHOD("SaveEntityID");
    Serialisation::EntityIDTable* table = self->Registry() ? self->Registry()->GetCurrentSaveTable() : nullptr;
    if (!table)
        LuaScript::Error(L, "%s", "SaveEntityID() cannot be called at this point, only during the save of world.");
    lua_pushinteger(L, lua_Integer(table->SaveEntityID(EntityID(SerialisationInteger(ctx, 1)))));
    return 1;
}

int SerialisationLoadEntityID(lua_State* L)
{
    SERIALISATION_METHOD("LoadEntityID");
    Serialisation::LoadedEntityIDs* table = self->Registry() ? self->Registry()->GetCurrentLoadTable() : nullptr;
    if (!table)
        LuaScript::Error(L, "%s", "LoadEntityID() cannot be called at this point, only during the load of a saved world.");
    // An index outside the load's table answers 0, no entity.
    lua_pushinteger(L, lua_Integer(table->LoadEntityID(LuaScript::OptUInt32(ctx, 1, 0))));
    return 1;
}

int SerialisationLoadFromSavesystemBuffer(lua_State* L)
{
    SERIALISATION_METHOD("LoadFromSavesystemBuffer");
    (void)ctx;
    lua_pushboolean(L, self->Requests() && self->Requests()->LoadFromSavesystemBuffer());
    return 1;
}

const luaL_Reg kSerialisationMethods[] = {
    {"RequestSaveWorldToFile", &SerialisationRequestSaveWorldToFile},
    {"HasSaveWorldToFileCompleted", &SerialisationHasSaveWorldToFileCompleted},
    {"DoesFileExist", &SerialisationDoesFileExist},
    {"LoadWorldFromFile", &SerialisationLoadWorldFromFile},
    {"RegisterWorldSerialisationClient", &SerialisationRegisterClient},
    {"UnregisterWorldSerialisationClient", &SerialisationUnregisterClient},
    {"SaveEntityID", &SerialisationSaveEntityID},
    {"LoadEntityID", &SerialisationLoadEntityID},
    {"LoadFromSavesystemBuffer", &SerialisationLoadFromSavesystemBuffer},
};
} // namespace

namespace Game::LuaScript::API
{
bool IsScriptWorldFilePathAllowed(const char* path, bool forWriting)
{
    if (!path || !*path)
        return false;
    const char* start = path;
    for (const char* p = path;; ++p)
    {
        if (*p == '\\' || *p == '/' || *p == '\0')
        {
            if (p - start == 2 && start[0] == '.' && start[1] == '.')
                return false;
            if (!*p)
                break;
            start = p + 1;
        }
    }
    // Drive letters and "root:" forms reach the host's folders directly.
    if (path[0] == '/' || std::strchr(path, ':'))
        return false;
    if (path[0] == '\\')
    {
        const size_t rootLength = std::strlen(WorldSerialisation::kSavesRoot);
        return strncasecmp(path, WorldSerialisation::kSavesRoot, rootLength) == 0 &&
               (path[rootLength] == '\\' || path[rootLength] == '/') && path[rootLength + 1] != '\0';
    }
    // A relative path is the content's, beside the program: read, never written.
    return !forWriting;
}

LuaWorldSerialisationClient::LuaWorldSerialisationClient(const fStringA& name, LuaRef save, LuaRef load,
                                                         LuaRef accepts, bool hasAccepts)
    : m_name(name), m_save(static_cast<LuaRef&&>(save)), m_load(static_cast<LuaRef&&>(load)),
      m_accepts(static_cast<LuaRef&&>(accepts)), m_hasAccepts(hasAccepts)
{
}

LuaWorldSerialisationClient::~LuaWorldSerialisationClient() = default;

LuaRef LuaWorldSerialisationClient::RunSave()
{
    LuaRef table;
    if (!m_save.Impl())
        return table;
    lua_State* L = m_save.State();
    const int top = lua_gettop(L);
    LuaRef::NewTable(table, L);
    m_save.Push(L);
    table.Push(L);
    const bool ok = CallClientFunction(L, 1, 0, m_name, "save");
    lua_settop(L, top);
    // A failed save counts as an empty table: the client writes nothing.
    if (!ok || !TableHasEntries(L, table))
        table.Release();
    return table;
}

void LuaWorldSerialisationClient::Save(Serialisation::Writer& writer)
{
    // The world writer asks once per save. A writer that counts first and writes after asks twice:
    // the script runs in the counting pass only, so the sizes counted are the bytes written.
    const bool counting = dynamic_cast<Serialisation::SizeCountingWriter*>(&writer) != nullptr;
    if (counting || !m_pending.Impl())
        m_pending = RunSave();
    LuaRef table = m_pending;
    if (!counting)
        m_pending.Release();
    if (table.Impl())
        writer.WriteLuaTable(table);
}

bool LuaWorldSerialisationClient::AcceptsOlderVersion(uint32_t savedVersion)
{
    if (!m_hasAccepts || m_accepts.Type() != LUA_TFUNCTION)
        return true;
    lua_State* L = m_accepts.State();
    const int top = lua_gettop(L);
    m_accepts.Push(L);
    lua_pushinteger(L, lua_Integer(savedVersion));
    // An error refuses the data.
    const bool accepted = CallClientFunction(L, 1, 1, m_name, "version check") && lua_toboolean(L, -1);
    lua_settop(L, top);
    return accepted;
}

bool LuaWorldSerialisationClient::Stage(Serialisation::Reader& reader, uint32_t)
{
    Discard();
    if (!m_load.Impl())
    {
        m_isStaged = true;
        return true;
    }
    LuaRef table;
    LuaRef::NewTable(table, m_load.State());
    // A client that saved nothing has no block: its load sees an empty table.
    if (reader.HasMore() && !reader.ReadLuaTable(table))
        return false;
    m_staged = table;
    m_isStaged = true;
    return true;
}

void LuaWorldSerialisationClient::Discard()
{
    m_staged = LuaRef();
    m_isStaged = false;
}

void LuaWorldSerialisationClient::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    // A block that does not read whole is damaged: the script never sees part of it.
    if (!m_isStaged && !Stage(reader, savedVersion))
    {
        fLogError(g_logGame, "Game", "WorldSerialisation: client \"%s\" has a damaged data block; its load is skipped",
                  m_name.CStr());
        return;
    }
    LuaRef table = m_staged;
    Discard();
    if (!m_load.Impl())
        return;
    lua_State* L = m_load.State();
    const int top = lua_gettop(L);
    m_load.Push(L);
    table.Push(L);
    lua_pushinteger(L, lua_Integer(savedVersion));
    if (CallClientFunction(L, 2, 1, m_name, "load") && !lua_toboolean(L, -1))
        fLogError(g_logGame, "Game", "WorldSerialisation: client \"%s\" refused its data", m_name.CStr());
    lua_settop(L, top);
}

WorldSerialisation::~WorldSerialisation()
{
    ReleaseClients();
}

void WorldSerialisation::ReleaseClients()
{
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
    {
        if (m_registry && m_registry->FindClient(it->key.CStr()) == it->value)
            m_registry->UnregisterClient(it->key.CStr());
        delete it->value;
    }
    m_clients.Clear();
}

void WorldSerialisation::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<WorldSerialisation>(stateHandle->State());
}

void WorldSerialisation::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<WorldSerialisation>(L, table, name);
}

void WorldSerialisation::Initialise(ScriptContext* context)
{
    ReleaseClients();
    LuaAPI::Initialise(context);
    m_registry = context ? static_cast<Serialisation::WorldSerialisation*>(
                               context->FindService(Serialisation::WorldSerialisation::ServiceTypeId()))
                         : nullptr;
    m_requests = context ? static_cast<Serialisation::WorldSaveRequests*>(
                               context->FindService(Serialisation::WorldSaveRequests::ServiceTypeId()))
                         : nullptr;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<SerialisationAPI>::Register(lua_State* L)
{
    CreateClassTable<SerialisationAPI>(L);
    for (const luaL_Reg& method : kSerialisationMethods)
    {
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
}
