// Module resources: reading their contents, the pending and unloaded lists under one lock, the
// chunk loading for the resource searcher, and the resource type with its content loader.
#include "script/host/ScriptModules.h"

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaScript.h"

#include <cstring>
#include <new>

using namespace Kestro::Lua;

namespace
{
fCriticalSection& ModuleLock()
{
    static fCriticalSection lock;
    return lock;
}

fArray<ScriptModuleRecord*>& Pending()
{
    static fArray<ScriptModuleRecord*> list;
    return list;
}

fArray<LuaRef*>& Unloaded()
{
    static fArray<LuaRef*> list;
    return list;
}

// The records between a successful contents read and their unloading. A record lives in its
// archive's part memory, which is freed right after Unload leaves the lock; a reader that found
// a record through a reference checks it here, under the lock, before touching it.
fArray<ScriptModuleRecord*>& Live()
{
    static fArray<ScriptModuleRecord*> list;
    return list;
}

bool IsLive(const ScriptModuleRecord* module)
{
    for (const ScriptModuleRecord* m : Live())
        if (m == module)
            return true;
    return false;
}

void FreeContentsRecord(ScriptModuleContents* c)
{
    if (!c)
        return;
    MemFree(c->chunk);
    MemFree(c->name);
    MemFree(c->third);
    MemFree(c);
}

// Reads a whole chunk of the archive stream, then parses it once the bytes are in place.
class LuaModuleLoader : public ResourceTypeLoaderBase
{
public:
    explicit LuaModuleLoader(ScriptModuleRecord* module) : m_module(module) {}
    ~LuaModuleLoader() override { MemFree(m_bytes); }

    bool PrepareChunk(uint32_t size, uint32_t) override
    {
        // The record's sizes come from the archive: refuse any the chunk cannot hold.
        if (uint64_t(m_module->chunkSize) + m_module->nameSize + m_module->thirdSize + 9 > size)
            return false;
        MemFree(m_bytes);
        m_size = size;
        m_bytes = size ? static_cast<uint8_t*>(MemAllocAligned(16, size)) : nullptr;
        return size == 0 || m_bytes != nullptr;
    }
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t) override
    {
        return size == m_size && (size == 0 || reader.Read(m_bytes, size));
    }
    void FinaliseChunk(uint32_t) override
    {
        ScriptModuleMemoryStream stream(m_bytes, m_size);
        if (ScriptModules::LoadContents(m_module, stream))
            ScriptModules::Queue(m_module);
        MemFree(m_bytes);
        m_bytes = nullptr;
    }

private:
    ScriptModuleRecord* m_module;
    uint8_t* m_bytes = nullptr;
    uint32_t m_size = 0;
};

class LuaModuleType : public ResourceTypeDesc
{
public:
    LuaModuleType() : ResourceTypeDesc("VELK", "LuaModule", ScriptModules::kTypeVersion, fStringA("lua")) {}
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void*, ResourceTypeDesc*) override
    {
        return new (std::nothrow) LuaModuleLoader(static_cast<ScriptModuleRecord*>(data));
    }
    void OnPartDataUnloading(void* data) override { ScriptModules::Unload(static_cast<ScriptModuleRecord*>(data)); }
};

LuaModuleType* g_type = nullptr;

struct ChunkReaderState
{
    const char* data;
    size_t size;
};

const char* ReadWholeChunk(lua_State*, void* ud, size_t* size)
{
    ChunkReaderState* s = static_cast<ChunkReaderState*>(ud);
    *size = s->size;
    s->size = 0;
    return *size ? s->data : nullptr;
}
} // namespace

bool ScriptModuleMemoryStream::Read(void* buffer, uint64_t size)
{
    if (size > m_size - m_pos)
        return false;
    if (size)
        std::memcpy(buffer, m_data + m_pos, size);
    m_pos += size;
    return true;
}

namespace ScriptModules
{
void RegisterType()
{
    ResourceSystemAddUse();
    if (!g_type)
        g_type = new (std::nothrow) LuaModuleType();
}

void UnregisterType()
{
    {
        fScopedLock lock(ModuleLock());
        Pending().Clear();
        Pending().SetCapacity(0);
        Unloaded().Clear();
        Unloaded().SetCapacity(0);
        Live().Clear();
        Live().SetCapacity(0);
    }
    delete g_type;
    g_type = nullptr;
    ResourceSystemReleaseUse();
}

bool IsTypeRegistered()
{
    return g_type != nullptr;
}

ScriptModuleRecord* Find(ResourceProvider* source, const char* name)
{
    if (!g_type)
        return nullptr;
    ResourceReference ref(g_type->MakeSymbolKey(name), source);
    return ref.IsResolved() ? static_cast<ScriptModuleRecord*>(ref.Data()) : nullptr;
}

fStringA MakeKey(const char* name)
{
    return g_type ? g_type->MakeSymbolKey(name) : fStringA();
}

bool LoadContents(ScriptModuleRecord* module, ScriptModuleStream& stream)
{
    const uint64_t chunkSize = module->chunkSize, nameSize = module->nameSize, thirdSize = module->thirdSize;
    // The record's sizes come from the archive: check them against the stream before allocating.
    if (nameSize == 0 || 4 + 4 + chunkSize + nameSize + thirdSize + 1 > stream.Remaining())
        return false;
    ScriptModuleContents* c = static_cast<ScriptModuleContents*>(MemAllocAligned(16, sizeof(ScriptModuleContents)));
    if (!c)
        return false;
    std::memset(c, 0, sizeof *c);
    c->chunk = static_cast<char*>(MemAllocAligned(16, chunkSize ? chunkSize : 1));
    c->name = static_cast<char*>(MemAllocAligned(16, nameSize));
    c->third = static_cast<char*>(MemAllocAligned(16, thirdSize ? thirdSize : 1));
    bool ok = c->chunk && c->name && c->third;
    ok = ok && stream.Read(&c->word0, 4) && stream.Read(&c->word1, 4) && stream.Read(c->chunk, chunkSize) &&
         stream.Read(c->name, nameSize) && stream.Read(c->third, thirdSize) && stream.Read(&c->requireOnLoad, 1);
    // The name must be one non-empty string ending at its last byte.
    ok = ok && c->name[nameSize - 1] == 0 && c->name[0] != 0 && std::strlen(c->name) == nameSize - 1;
    if (!ok)
    {
        FreeContentsRecord(c);
        return false;
    }
    c->chunkSize = module->chunkSize;
    fScopedLock lock(ModuleLock());
    FreeContentsRecord(module->contents);
    module->contents = c;
    module->cachedValue = nullptr;
    if (!IsLive(module))
        Live().PushBack(module);
    return true;
}

void Queue(ScriptModuleRecord* module)
{
    fScopedLock lock(ModuleLock());
    if (module->contents && module->contents->requireOnLoad)
        Pending().PushBack(module);
}

void FreeContents(ScriptModuleRecord* module)
{
    fScopedLock lock(ModuleLock());
    FreeContentsRecord(module->contents);
    module->contents = nullptr;
}

void Unload(ScriptModuleRecord* module)
{
    fScopedLock lock(ModuleLock());
    Pending().RemoveAll(module);
    Live().RemoveAll(module);
    FreeContents(module);
    if (module->cachedValue)
    {
        Unloaded().PushBack(module->cachedValue);
        module->cachedValue = nullptr;
    }
}

int LoadChunk(ScriptModuleRecord* module, lua_State* L, const char* name)
{
    // The chunk is copied under the lock and parsed outside it: parsing can run finalizers, and
    // those may take the resource lock, which the unloading side holds before this one.
    char* copy = nullptr;
    size_t size = 0;
    {
        fScopedLock lock(ModuleLock());
        if (module && IsLive(module) && module->cachedValue)
        {
            module->cachedValue->Push(L);
            return LUA_OK;
        }
        if (!module || !IsLive(module) || !module->contents)
        {
            lua_pushstring(L, "module contents are not loaded");
            return LUA_ERRFILE;
        }
        size = module->contents->chunkSize;
        copy = static_cast<char*>(MemAllocAligned(16, size ? size : 1));
        if (copy && size)
            std::memcpy(copy, module->contents->chunk, size);
    }
    if (!copy)
    {
        lua_pushstring(L, "not enough memory");
        return LUA_ERRMEM;
    }
    fStringA chunkName;
    LuaScript::MakeChunkName(name, chunkName);
    ChunkReaderState state{copy, size};
    const int status = lua_load(L, &ReadWholeChunk, &state, chunkName.CStr(), nullptr);
    MemFree(copy);
    return status;
}

bool RequireNextPending(lua_State* L)
{
    fScopedLock lock(ModuleLock());
    if (Pending().IsEmpty())
        return false;
    ScriptModuleRecord* module = Pending().Back();
    Pending().Erase(Pending().Count() - 1);
    const char* name = module->contents ? module->contents->name : nullptr;
    if (!name)
        return true;
    lua_getglobal(L, "require");
    lua_pushstring(L, name);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK)
    {
        fStringA lower = fStringA(name).ToLower();
        lua_pop(L, 1);
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaded");
        lua_pushnil(L);
        lua_setfield(L, -2, lower.CStr());
        lua_pop(L, 2);
        return true;
    }
    LuaRef* box = new (std::nothrow) LuaRef();
    if (box)
    {
        LuaRef::Pop(*box, L);
        module->cachedValue = box;
    }
    else
    {
        lua_pop(L, 1);
    }
    FreeContents(module);
    return true;
}

void ReleaseUnloaded(lua_State* L)
{
    fScopedLock lock(ModuleLock());
    if (Unloaded().IsEmpty())
        return;
    for (LuaRef* box : Unloaded())
    {
        box->Release();
        delete box;
    }
    Unloaded().Clear();
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

uint64_t PendingCount()
{
    fScopedLock lock(ModuleLock());
    return Pending().Count();
}

uint64_t UnloadedCount()
{
    fScopedLock lock(ModuleLock());
    return Unloaded().Count();
}
} // namespace ScriptModules
