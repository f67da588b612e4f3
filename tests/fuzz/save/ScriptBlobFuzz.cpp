// Reads arbitrary bytes as a script table blob, big-endian as in world saves and little-endian
// as the game's own data streams write them, through the in-place reader and through the
// reader of streams without memory. Any input must read or fail, building only what it holds.
#include "ScriptBlobSupport.h"

#include "kestro/src/core/files/fMemoryStream.h"
#include "script/host/LuaRef.h"

namespace
{
FuzzTokenManager g_tokens;

// A stream that only reads, in short pieces.
class TrickleStream final : public fBinaryStream
{
public:
    TrickleStream(const uint8_t* data, size_t size, bool swap) : fBinaryStream(swap), m_data(data), m_size(size) {}
    uint64_t Write(const void*, uint64_t) override { return 0; }
    uint64_t Read(void* buffer, uint64_t n) override
    {
        uint64_t left = m_size - m_at;
        if (n > left)
            n = left;
        if (n > 5)
            n = 5;
        for (uint64_t i = 0; i < n; ++i)
            static_cast<uint8_t*>(buffer)[i] = m_data[m_at + i];
        m_at += n;
        return n;
    }
    bool AtEnd() override { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void ReadInto(Kestro::Lua::lua_State* L, fBinaryStream& stream)
{
    Kestro::Lua::lua_newtable(L);
    LuaRef table(LuaRef::FromStack(L, -1));
    LuaValueSerialiser::Context context;
    context.tokenManager = &g_tokens;
    LuaValueSerialiser::Read(context, L, table, stream, nullptr);
    table.Release();
    Kestro::Lua::lua_settop(L, 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzScriptState(g_tokens);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Kestro::Lua::lua_State* L = FuzzScriptState(g_tokens);
    fMemoryStream big(data, size, true);
    ReadInto(L, big);
    fMemoryStream little(data, size, false);
    ReadInto(L, little);
    TrickleStream trickle(data, size, true);
    ReadInto(L, trickle);
    Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
    return 0;
}
