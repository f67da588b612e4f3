// Module resources from archives made by the project's writer: require through the resource
// searcher, the require-on-load queue, unloading, and contents that do not fit.
#include "ScriptModuleArchive.h"

#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/ScriptModules.h"
#include "script/vm/LuaAux.h"
#include "tools/kestro_archive/ArchiveDescriptionFile.h"

#include <string>
#include <thread>
#include <type_traits>

using namespace Kestro::Lua;
using Kestro::LuaManager;

TEST_F(ScriptModulesTest, MixedCaseRequireMakesOneLoadedEntry)
{
    LoadModules({{"Game.GameScript", "runs = (runs or 0) + 1\nreturn {name = ...}"}});
    EXPECT_EQ(Run("a = require('Game.GameScript'); b = require('game.gamescript')\n"
                  "assert(a == b and a.name == 'game.gamescript' and runs == 1)\n"
                  "local n = 0 for k in pairs(package.loaded) do if k:lower():find('gamescript') then n = n + 1 end end\n"
                  "assert(n == 1 and package.loaded['game.gamescript'] == a)\n"
                  "assert(moduleexists('Game.GameScript') and not moduleexists('Game.Missing'))"),
              "");
    // Only the exact name finds the resource through the searcher.
    EXPECT_NE(Run("require('Game.Missing')").find("unable to load module \"game.missing\":"), std::string::npos);
}

TEST_F(ScriptModulesTest, ChunkNamesAndSearcherMessages)
{
    LoadModules({{"A.B.C", "function where() return debug_source end\nreturn {}"},
                 {"Bad.Syntax", "return {"}});
    lua_Debug ar;
    ASSERT_EQ(Run("f = loadresource('A.B.C')"), "");
    lua_getglobal(L, "f");
    ASSERT_EQ(lua_getupvalue(L, -1, 1) != nullptr, true);
    lua_getinfo(L, ">S", &ar);
    EXPECT_STREQ(ar.source, "@.\\A\\B\\C.lua");
    lua_pop(L, 1);
    const std::string err = Run("require('Bad.Syntax')");
    EXPECT_NE(err.find("\n\tLoad from resource: Error loading module 'Bad.Syntax': "), std::string::npos) << err;
    EXPECT_EQ(Run("assert(tryrequire('Bad.Syntax') == nil and tryrequire('Nope') == nil)"), "");
    EXPECT_EQ(Run("local v, m = loadresource('Nope') assert(v == nil and m:find(\"^\\n\\tno field package.preload\"))\n"
                  "assert(m:find('Resource \"Nope\" not found.', 1, true))"),
              "");
}

TEST_F(ScriptModulesTest, ANonTableSearchersFieldRaisesInsteadOfCrashing)
{
    // Every function that searches for a loader reads package.searchers raw.
    for (const char* call : {"require('X')", "tryrequire('X')", "loadresource('X')", "moduleexists('X')"})
    {
        const std::string err = Run((std::string("package.searchers = 'not a table'; ") + call).c_str());
        EXPECT_NE(err.find("'package.searchers' must be a table"), std::string::npos) << call << ": " << err;
    }
}

TEST_F(ScriptModulesTest, ModuleWithoutReturnGivesGlobalsAndSelfRequireGetsTrue)
{
    LoadModules({{"Plain", "x_plain = 1"}, {"Self", "selfseen = require('Self') return {}"}});
    EXPECT_EQ(Run("assert(require('Plain') == _G)"), "");
    EXPECT_EQ(Run("require('Self') assert(selfseen == true)"), "");
}

TEST_F(ScriptModulesTest, ALoaderThatRaisesLeavesNoLoadedMark)
{
    LoadModules({{"Fails", "tries = (tries or 0) + 1 error('bad module')"}});
    EXPECT_NE(Run("require('Fails')").find("bad module"), std::string::npos);
    EXPECT_EQ(Run("assert(package.loaded['fails'] == nil)"), "");
    EXPECT_NE(Run("require('Fails')").find("bad module"), std::string::npos);
    EXPECT_EQ(Run("assert(tries == 2)"), "");
}

TEST_F(ScriptModulesTest, QueuedModulesAreRequiredLastFirstAndUnloadingReleasesThem)
{
    LoadModules({{"Queue.A", "order = (order or '') .. 'A' return {}", true},
                 {"Queue.B", "order = (order or '') .. 'B' return {}", true},
                 {"Queue.C", "order = (order or '') .. 'C' return {}", false}});
    EXPECT_EQ(ScriptModules::PendingCount(), 2u);
    EXPECT_TRUE(ScriptModules::RequireNextPending(L));
    EXPECT_TRUE(ScriptModules::RequireNextPending(L));
    EXPECT_FALSE(ScriptModules::RequireNextPending(L));
    EXPECT_EQ(Run("assert(order == 'BA', order)"), "");
    // A cached value answers the searcher without running the chunk again.
    EXPECT_EQ(Run("package.loaded['queue.a'] = nil; assert(require('Queue.A')); assert(order == 'BA')\n"
                  "probe = setmetatable({}, {__mode = 'v'}); probe[1] = package.loaded['queue.a']"),
              "");
    Unload(handle);
    handle = nullptr;
    EXPECT_EQ(ScriptModules::UnloadedCount(), 2u);
    ScriptModules::ReleaseUnloaded(L);
    EXPECT_EQ(ScriptModules::UnloadedCount(), 0u);
    EXPECT_EQ(Run("assert(probe[1] == nil)"), "");
    EXPECT_EQ(frLuaValueImpl::LiveCount(), 0u);
}

// The resource stages unload modules while holding the resource lock: a queued module whose chunk
// waits for such an unload on another thread must not hold the module lock while it runs, and its
// value, with the record gone, waits in the unloaded list for the script thread.
TEST_F(ScriptModulesTest, AModuleUnloadedWhileItsChunkRunsLeavesItsValueForTheScriptThread)
{
    LoadModules({{"Unloads.Itself", "unloadarchive() return {}", true}});
    static std::remove_pointer_t<decltype(this)>* self;
    self = this;
    lua_pushcfunction(L, [](lua_State*) -> int {
        std::thread unloader([] { self->Unload(self->handle); });
        unloader.join();
        self->handle = nullptr;
        return 0;
    });
    lua_setglobal(L, "unloadarchive");
    EXPECT_TRUE(ScriptModules::RequireNextPending(L));
    holder->SetSymbolSource(nullptr);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ScriptModules::PendingCount(), 0u);
    EXPECT_EQ(ScriptModules::UnloadedCount(), 1u);
    EXPECT_EQ(Run("package.loaded['unloads.itself'] = nil"), "");
    ScriptModules::ReleaseUnloaded(L);
    EXPECT_EQ(ScriptModules::UnloadedCount(), 0u);
    EXPECT_EQ(frLuaValueImpl::LiveCount(), 0u);
}

// A record's contents and cached-value words are the archive's bytes until its chunk loads: a
// record without a chunk must not have them freed or followed, whether required or unloaded.
TEST_F(ScriptModulesTest, ARecordWithoutContentsLeavesTheArchivesRuntimeWordsAlone)
{
    ArchiveWriter::ArchiveDesc desc;
    std::string error;
    const std::string text =
        "{\"types\": [{\"category\": \"VELK\", \"name\": \"LuaModule\", \"extension\": \"lua\", \"version\": 6}],"
        "\"entries\": [{\"name\": \"Stray\"}], \"parts\": [{\"name\": \"main\", \"blocks\": [{\"entry\": \"Stray\","
        " \"data\": [{\"u32\": [4, 6, 0, 0]}, {\"u64\": [1234567, 7654321]}]}]}]}";
    ASSERT_TRUE(ArchiveWriter::ParseDescription(text, "", desc, &error)) << error;
    Write("stray", desc);
    handle = Load("stray");
    ASSERT_NE(handle, nullptr);
    holder->SetSymbolSource(handle);
    EXPECT_NE(Run("require('Stray')").find("module contents are not loaded"), std::string::npos);
    Unload(handle);
    handle = nullptr;
    holder->SetSymbolSource(nullptr);
    EXPECT_EQ(ScriptModules::UnloadedCount(), 0u);
}

TEST_F(ScriptModulesTest, AModuleUnloadedBetweenFindAndLoadIsNotRead)
{
    LoadModules({{"Gone", "return {}"}});
    ScriptModuleRecord* module = ScriptModules::Find(handle, "Gone");
    ASSERT_NE(module, nullptr);
    Unload(handle);
    handle = nullptr;
    // The record's memory went with its archive: the loader answers from its own bookkeeping.
    EXPECT_NE(ScriptModules::LoadChunk(module, L, "Gone"), LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), "module contents are not loaded");
    lua_pop(L, 1);
}

// A precompiled chunk runs without a check of its code; only a loaded record's own contents say
// whether a module is one, never a record whose archive has gone.
TEST_F(ScriptModulesTest, OnlyALoadedChunkWithTheBinarySignatureIsPrecompiled)
{
    LoadModules({{"Text", "return {}"}, {"Binary", std::string("\x1bLua and then anything")}});
    ScriptModuleRecord* binary = ScriptModules::Find(handle, "Binary");
    ASSERT_NE(binary, nullptr);
    EXPECT_TRUE(ScriptModules::IsPrecompiled(binary));
    EXPECT_FALSE(ScriptModules::IsPrecompiled(ScriptModules::Find(handle, "Text")));
    EXPECT_FALSE(ScriptModules::IsPrecompiled(nullptr));
    Unload(handle);
    handle = nullptr;
    EXPECT_FALSE(ScriptModules::IsPrecompiled(binary));
}

TEST_F(ScriptModulesTest, TruncatedContentsFailToLoad)
{
    LoadModules({{"Short", "return {1, 2, 3}", false, 4}});
    EXPECT_EQ(Archive(handle)->GetState(), ResourceArchive::kFailed);
    EXPECT_NE(Run("require('Short')").find("unable to load module"), std::string::npos);
}

TEST(ScriptModuleContents, SizesBeyondTheStreamAShortReadAndBadNamesAreRefused)
{
    auto contents = [](const std::string& chunk, const std::string& nameBytes, uint8_t flag) {
        std::string s(8, '\0');
        s += chunk + nameBytes + std::string(1, char(flag));
        return s;
    };
    struct Case
    {
        uint32_t chunk, name, third;
        std::string bytes;
        bool ok;
    } cases[] = {
        {4, 4, 0, contents("abcd", std::string("A.B\0", 4), 1), true},
        {5, 4, 0, contents("abcd", std::string("A.B\0", 4), 1), false},          // longer than the stream
        {0xFFFFFFF0u, 4, 0, contents("abcd", std::string("A.B\0", 4), 1), false}, // huge
        {4, 4, 0, contents("abcd", std::string("A.BC", 4), 1), false},            // unterminated
        {4, 1, 0, contents("abcd", std::string("\0", 1), 1), false},              // empty
        {4, 4, 0, contents("abcd", std::string("A\0B\0", 4), 1), false},          // zero inside
        {4, 0, 0, contents("abcd", "", 1), false},
    };
    for (const Case& c : cases)
    {
        ScriptModuleRecord record{c.chunk, c.name, c.third, 0, nullptr, nullptr};
        ScriptModuleMemoryStream stream(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(ScriptModules::LoadContents(&record, stream), c.ok) << c.chunk << " " << c.name;
        EXPECT_EQ(record.contents != nullptr, c.ok);
        if (record.contents)
        {
            EXPECT_STREQ(record.contents->name, "A.B");
            EXPECT_EQ(record.contents->requireOnLoad, 1);
        }
        ScriptModules::FreeContents(&record);
    }
}
