// The telemetry script class: script values written into one platform telemetry message.
#include "scripting/engine/TelemetryAPI.h"

#include "application/TelemetryMessage.h"
#include "kestro/src/core/containers/fArray.h"
#include "script/host/LuaScript.h"
#include "script/vm/LuaAux.h"

#include <ovp/ovp.h>

#include <cstring>

using namespace Kestro::Lua;
using TelemetryAPI = Kestro::LuaScript::API::Telemetry;

namespace
{
const char kTelemetryLabel[] = "TelemetryAPI";

bool IsAcceptedValue(lua_State* L, int index)
{
    switch (lua_type(L, index))
    {
    case LUA_TBOOLEAN:
    case LUA_TNUMBER:
    case LUA_TSTRING:
    case LUA_TVECTOR2:
    case LUA_TVECTOR3:
    case LUA_TTABLE:
        return true;
    default:
        return false;
    }
}

// The text of the script global tostring for the value; a number result as text, anything else
// empty. Errors raised by tostring reach the calling script.
fStringA ToDisplayString(lua_State* L, int index)
{
    const int value = lua_absindex(L, index);
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, value);
    LuaScript::CallOrResume(L, 1, 1);
    fStringA text;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        text = fStringA(lua_tostring(L, -1));
    lua_pop(L, 1);
    return text;
}

// Text up to its first zero byte, as the platform client takes it.
ovp_span SpanOf(const char* text)
{
    return ovp_span{text, uint64_t(std::strlen(text))};
}

class MessageWriter
{
public:
    MessageWriter(lua_State* L, TelemetryMessage* message) : m_L(L), m_message(message) {}

    bool AddKeyText(const char* text)
    {
        ovp_telemetry_msg* handle = m_message->Handle();
        return handle && fTelemetryClient().msgAddKey(handle, SpanOf(text)) == 0;
    }

    bool AddValue(int index)
    {
        ovp_telemetry_msg* handle = m_message->Handle();
        if (!handle)
            return false;
        const TelemetryClientApi& client = fTelemetryClient();
        switch (lua_type(m_L, index))
        {
        case LUA_TBOOLEAN:
            return client.msgAddBool && client.msgAddBool(handle, lua_toboolean(m_L, index) ? 1u : 0u) == 0;
        case LUA_TNUMBER:
            return client.msgAddNumber(handle, double(float(lua_tonumber(m_L, index)))) == 0;
        case LUA_TSTRING:
            return client.msgAddString(handle, SpanOf(lua_tostring(m_L, index))) == 0;
        case LUA_TVECTOR2:
        case LUA_TVECTOR3:
            return m_message->AddString(ToDisplayString(m_L, index));
        case LUA_TTABLE:
            return AddTable(index, true);
        default:
            return false;
        }
    }

    // The table's pairs into the open map, or into a map of its own. The first failure ends the
    // walk, leaving the map open: the message is then never sent.
    bool AddTable(int index, bool ownMap)
    {
        const int table = lua_absindex(m_L, index);
        const void* identity = lua_topointer(m_L, table);
        for (const void* open : m_path)
            if (open == identity)
                return false; // the table holds itself: its walk would never end
        // Each level costs native stack; the wire format nests no deeper than this anyway.
        if (m_path.Count() >= kMaxNesting)
            return false;
        if (!lua_checkstack(m_L, 4))
            return false;
        ovp_telemetry_msg* handle = m_message->Handle();
        if (!handle)
            return false;
        if (ownMap && fTelemetryClient().msgBeginMap(handle) != 0)
            return false;
        m_path.PushBack(identity);
        bool ok = true;
        lua_pushnil(m_L);
        while (lua_next(m_L, table))
        {
            const int keyType = lua_type(m_L, -2);
            if ((keyType == LUA_TSTRING || keyType == LUA_TNUMBER) && IsAcceptedValue(m_L, -1))
            {
                const bool keyAdded = keyType == LUA_TSTRING ? AddKeyText(lua_tostring(m_L, -2))
                                                             : m_message->AddKey(ToDisplayString(m_L, -2));
                if (!keyAdded || !AddValue(lua_gettop(m_L)))
                {
                    ok = false;
                    lua_pop(m_L, 2);
                    break;
                }
            }
            lua_pop(m_L, 1);
        }
        m_path.Resize(m_path.Count() - 1);
        if (!ok)
            return false;
        return !ownMap || fTelemetryClient().msgEndMap(handle) == 0;
    }

private:
    static constexpr uint32_t kMaxNesting = 128;
    lua_State* m_L;
    TelemetryMessage* m_message;
    // The tables open on the current nesting path.
    fArray<const void*> m_path;
};

// Holds one message for the length of a Send; a script error raised by tostring unwinds through
// it, so the unsent message is freed then too.
struct MessageHolder
{
    TelemetryMessage* message = nullptr;
    MessageHolder() { TelemetryMessage::Create(message); }
    ~MessageHolder()
    {
        if (message)
            message->Release();
    }
    MessageHolder(const MessageHolder&) = delete;
    MessageHolder& operator=(const MessageHolder&) = delete;
};

int Send(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(TelemetryAPI, kTelemetryLabel, "Send");
    (void)self;
    const int count = ctx.count;
    if (count == 1)
    {
        const int index = LuaScript::ArgumentIndex(ctx, 1);
        if (lua_type(L, index) == LUA_TSTRING)
        {
            const TelemetryClientApi& client = fTelemetryClient();
            lua_pushboolean(L, client.sendMsgStr && client.sendMsgStr(SpanOf(lua_tostring(L, index))) == 0);
            return 1;
        }
        if (lua_type(L, index) != LUA_TTABLE)
            LuaScript::RaiseAt(L, "Single arguments must be a string or a table.");
        MessageHolder holder;
        MessageWriter writer(L, holder.message);
        const bool ok = writer.AddTable(index, false);
        lua_pushboolean(L, ok && holder.message->Send());
        return 1;
    }
    if (count % 2 != 0)
        LuaScript::RaiseAt(L, "More than one argument supplied, but odd number of arguments - cannot form Key-value "
                              "pairs out of these!");
    MessageHolder holder;
    MessageWriter writer(L, holder.message);
    bool ok = true;
    for (int j = 1; j < count && ok; j += 2)
    {
        const int key = LuaScript::ArgumentIndex(ctx, j);
        const int value = LuaScript::ArgumentIndex(ctx, j + 1);
        if (!IsAcceptedValue(L, value))
            continue;
        if (lua_type(L, key) == LUA_TSTRING)
            ok = writer.AddKeyText(lua_tostring(L, key));
        else
        {
            const fStringA text = ToDisplayString(L, key);
            if (text.Length() == 0)
                continue;
            ok = holder.message->AddKey(text);
        }
        if (!ok)
            break;
        ok = writer.AddValue(value);
    }
    lua_pushboolean(L, ok && holder.message->Send());
    return 1;
}

const LuaScript::MethodEntry kTelemetryMethods[] = {
    {"Send", &Send},
};
} // namespace

namespace Kestro::LuaScript::API
{
void Telemetry::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Telemetry>(stateHandle->State());
}

void Telemetry::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Telemetry>(L, table, name);
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<TelemetryAPI>::Register(lua_State* L)
{
    CreateClassTable<TelemetryAPI>(L);
    SetMethods(L, kTelemetryMethods);
}
