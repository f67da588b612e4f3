// Writes the seed corpus of fuzz_script_blob: blobs of script tables with every kind of key and
// value, nested tables, long arrays, engine objects and tokens, written by the blob writer.
// Usage: fuzz_script_blob_seeds <folder>
#include "FuzzSeeds.h"
#include "ScriptBlobSupport.h"

#include "kestro/src/core/files/fMemoryStream.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaBinding.h"

using namespace Kestro::Lua;

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FuzzTokenManager tokens;
    lua_State* L = FuzzScriptState(tokens);
    LuaScript::PushObject(L, new UIStringToken(&tokens, fStringW::FromCString("Token text"), 9));
    lua_setglobal(L, "token");
    const char* tables[] = {
        "return {}",
        "return {10, 20, 1.5, true, 'text', vec2_const(1, 2), vec3_const(1, 2, 3)}",
        "return {name = 'park', [2.5] = false, [true] = 'yes', [-7] = {a = {b = {c = 1}}}}",
        "local t = {} for i = 1, 300 do t[i] = i * 3 end t.long = string.rep('x', 70000) return t",
        "return {q = require('Quaternion').Identity, p = require('TransformQ').FromOrPos(require('Quaternion').Identity, vec3_const(1, 2, 3)), t = token}",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* code : tables)
    {
        if (luaL_dostring(L, code) != 0)
            return 1;
        LuaRef table(LuaRef::FromStack(L, -1));
        for (bool swap : {true, false})
        {
            fMemoryStream stream(swap);
            LuaValueSerialiser::Write(table, stream, nullptr);
            seeds.emplace_back(stream.GetData(), stream.GetData() + stream.GetSize());
        }
        table.Release();
        lua_settop(L, 0);
    }
    // Closing the state collects the token's box, which releases the token.
    Kestro::LuaManager::Shutdown();
    UIStringTokenManager::Set(nullptr);
    return FuzzWriteSeeds(argv[1], seeds);
}
