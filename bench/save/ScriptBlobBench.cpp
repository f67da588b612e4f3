// A script table of 100,000 entries written as a blob and read back into a new table, against
// msgpack-c packing the same values walked through the script API (lua_next) and unpacking them
// into a new table through the same API. Both sides build the same script table on read, sized in
// advance from the entries' keys; the peer is given the entry count in advance (ours counts as
// it writes). One line per direction
// and one for the round trip (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"

#include "data/save/LuaValueSerialiser.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <msgpack.h>

#include <cstdio>
#include <cstring>

namespace
{
using namespace Kestro::Lua;

// 60,000 array entries (integers and floats) and 40,000 named entries (strings, booleans,
// vector3 values, integers).
constexpr const char* kBuild = R"lua(
    source = {}
    for i = 1, 60000 do source[i] = (i % 2 == 0) and i * 7 or i * 0.5 end
    for i = 1, 40000 do
        local k = string.format('key%05d', i)
        local m = i % 4
        if m == 0 then source[k] = string.format('value%05d', i)
        elseif m == 1 then source[k] = (i % 3 == 0)
        elseif m == 2 then source[k] = vec3_const(1, 2, 3) * i
        else source[k] = -i end
    end
    function same(a, b)
        local n = 0
        for k, v in pairs(a) do if b[k] ~= v then return false end n = n + 1 end
        for _ in pairs(b) do n = n - 1 end
        return n == 0
    end
)lua";

void PackValue(lua_State* L, int index, msgpack_packer& pk)
{
    switch (lua_type(L, index))
    {
    case LUA_TNUMBER:
        if (lua_isinteger(L, index))
            msgpack_pack_int64(&pk, lua_tointeger(L, index));
        else
            msgpack_pack_float(&pk, lua_tonumber(L, index));
        return;
    case LUA_TSTRING:
    {
        size_t n;
        const char* s = lua_tolstring(L, index, &n);
        msgpack_pack_str(&pk, n);
        msgpack_pack_str_body(&pk, s, n);
        return;
    }
    case LUA_TBOOLEAN:
        if (lua_toboolean(L, index))
            msgpack_pack_true(&pk);
        else
            msgpack_pack_false(&pk);
        return;
    case LUA_TVECTOR3:
    {
        float v[3];
        lua_tovector3(L, index, v);
        msgpack_pack_array(&pk, 3);
        for (float f : v)
            msgpack_pack_float(&pk, f);
        return;
    }
    default:
        msgpack_pack_nil(&pk);
        return;
    }
}

void PackTable(lua_State* L, int table, uint32_t count, msgpack_sbuffer& buffer)
{
    buffer.size = 0;
    msgpack_packer pk;
    msgpack_packer_init(&pk, &buffer, msgpack_sbuffer_write);
    msgpack_pack_map(&pk, count);
    lua_pushnil(L);
    while (lua_next(L, table))
    {
        PackValue(L, -2, pk);
        PackValue(L, -1, pk);
        lua_pop(L, 1);
    }
}

void PushObject(lua_State* L, const msgpack_object& o)
{
    switch (o.type)
    {
    case MSGPACK_OBJECT_POSITIVE_INTEGER: lua_pushinteger(L, lua_Integer(o.via.u64)); return;
    case MSGPACK_OBJECT_NEGATIVE_INTEGER: lua_pushinteger(L, o.via.i64); return;
    case MSGPACK_OBJECT_FLOAT32:
    case MSGPACK_OBJECT_FLOAT64: lua_pushnumber(L, float(o.via.f64)); return;
    case MSGPACK_OBJECT_STR: lua_pushlstring(L, o.via.str.ptr, o.via.str.size); return;
    case MSGPACK_OBJECT_BOOLEAN: lua_pushboolean(L, o.via.boolean); return;
    case MSGPACK_OBJECT_ARRAY:
        lua_pushvector3(L, float(o.via.array.ptr[0].via.f64), float(o.via.array.ptr[1].via.f64), float(o.via.array.ptr[2].via.f64));
        return;
    default: lua_pushnil(L); return;
    }
}

// Unpacks into a new table left on the stack.
void UnpackTable(lua_State* L, const msgpack_sbuffer& buffer, msgpack_zone& zone)
{
    msgpack_zone_clear(&zone);
    msgpack_object root;
    size_t offset = 0;
    msgpack_unpack(buffer.data, buffer.size, &offset, &zone, &root);
    // Sized like ours: keys 1 to the entry count in the array part, the rest hashed.
    const msgpack_object_map& map = root.via.map;
    uint32_t array = 0;
    for (uint32_t i = 0; i < map.size; ++i)
    {
        const msgpack_object& k = map.ptr[i].key;
        array += k.type == MSGPACK_OBJECT_POSITIVE_INTEGER && k.via.u64 >= 1 && k.via.u64 <= map.size;
    }
    lua_createtable(L, int(array), int(map.size - array));
    for (uint32_t i = 0; i < map.size; ++i)
    {
        PushObject(L, map.ptr[i].key);
        PushObject(L, map.ptr[i].val);
        lua_settable(L, -3);
    }
}

bool Same(lua_State* L, int a, int b)
{
    lua_getglobal(L, "same");
    lua_pushvalue(L, a);
    lua_pushvalue(L, b);
    lua_call(L, 2, 1);
    const bool same = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return same;
}
} // namespace

KESTRO_BENCH_GROUP(ScriptBlobs)
{
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x10000000, settings);
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    Bench::Check(luaL_dostring(L, kBuild) == 0, "building the source table");
    lua_getglobal(L, "source");
    const int source = lua_gettop(L);
    LuaRef table(LuaRef::FromStack(L, source));
    uint32_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, source))
    {
        ++count;
        lua_pop(L, 1);
    }

    fMemoryStream blob(true);
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_zone zone;
    msgpack_zone_init(&zone, 1 << 20);
    auto writeOurs = [&] {
        blob.Clear();
        LuaValueSerialiser::Write(table, blob, nullptr);
    };
    // Reads into a new table left on the stack.
    auto readOurs = [&] {
        lua_createtable(L, 0, 0);  // sized by the reader once it has scanned the blob
        LuaRef target(LuaRef::FromStack(L, -1));
        blob.SetPosition(0);
        LuaValueSerialiser::Context context;
        LuaValueSerialiser::Read(context, L, target, blob, nullptr);
    };

    // Cross-check, outside the timing: both sides rebuild the source.
    writeOurs();
    PackTable(L, source, count, buffer);
    readOurs();
    Bench::Check(Same(L, source, lua_gettop(L)), "our table differs from the source");
    lua_pop(L, 1);
    UnpackTable(L, buffer, zone);
    Bench::Check(Same(L, source, lua_gettop(L)), "the peer's table differs from the source");
    lua_pop(L, 1);
    std::printf("blob %zu bytes, msgpack %zu bytes, %u entries\n", size_t(blob.GetSize()), buffer.size, count);

    Bench::Pair("script table 100k entries: write", 1.5, [&] { return Bench::Time(writeOurs); },
                [&] { return Bench::Time([&] { PackTable(L, source, count, buffer); }); });
    // Reading side: the new tables are dropped and collected outside the timing.
    auto timedRead = [&](auto&& read) {
        const double t = Bench::Time(read);
        lua_settop(L, source);
        lua_gc(L, LUA_GCCOLLECT, 0);
        return t;
    };
    Bench::Pair("script table 100k entries: read", 1.0, [&] { return timedRead(readOurs); },
                [&] { return timedRead([&] { UnpackTable(L, buffer, zone); }); });
    Bench::Pair("script table 100k entries: write and read back", 1.5,
                [&] {
                    return timedRead([&] {
                        writeOurs();
                        readOurs();
                    });
                },
                [&] {
                    return timedRead([&] {
                        PackTable(L, source, count, buffer);
                        UnpackTable(L, buffer, zone);
                    });
                });

    msgpack_zone_destroy(&zone);
    msgpack_sbuffer_destroy(&buffer);
    table.Release();
    lua_settop(L, 0);
    Kestro::LuaManager::Shutdown();
}
