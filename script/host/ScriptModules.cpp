// Module resources: reading their contents, the pending and unloaded lists under one lock, the
// chunk loading for the resource searcher, and the resource type with its content loader.
// Lock order: the resource system's lock before the module lock, never the reverse. The resource
// stages queue and unload modules while holding theirs, so the module lock is held only around
// the lists and is never held while a script runs or a resource reference resolves.
#include "script/host/ScriptModules.h"

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/log/fLog.h"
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
#include "script/vm/LuaUndump.h"

#include <cstddef>
#include <cstring>
#include <new>

using namespace Kestro::Lua;

KESTRO_LOG_CHANNEL_EXTERN(g_logLuaManager);

namespace
{
// The modules whose load failure has been logged, by a hash of their names: no heap, as the
// record outlives the engine heap. Its own lock, as logging can run while the module lock's
// holders wait. Past the table's size every further failure is logged and counted.
struct ModuleLoadFailures
{
    static constexpr uint32_t kKept = 64;
    fCriticalSection lock;
    uint64_t hashes[kKept] = {};
    uint32_t count = 0;
};
ModuleLoadFailures& LoadFailures()
{
    static ModuleLoadFailures failures;
    return failures;
}

uint64_t ModuleNameHash(const char* name)
{
    uint64_t h = 1469598103934665603ull;
    for (const char* p = name; *p; ++p)
        h = (h ^ uint8_t(*p)) * 1099511628211ull;
    return h;
}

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

// Records whose two runtime words (contents, cached value) this type owns: cleared when their
// first chunk is prepared, given up when they unload. Until then those words are whatever bytes
// the archive held, which nothing may free or follow.
// Made by RegisterType and destroyed by UnregisterType, so that nothing of it outlives the
// engine heap; null outside, when no record is adopted.
fHashSet<ScriptModuleRecord*>* g_adopted = nullptr;

bool IsAdopted(ScriptModuleRecord* module) { return g_adopted && g_adopted->Contains(module); }

bool Adopt(ScriptModuleRecord* module)
{
    fScopedLock lock(ModuleLock());
    if (!g_adopted)
        return false;
    if (g_adopted->Contains(module))
        return true;
    module->contents = nullptr;
    module->cachedValue = nullptr;
    return g_adopted->Insert(module);
}

// The module RequireNextPending is requiring outside the lock; an unload meanwhile clears it, and
// the require then hands its value to the unloaded list instead of the gone record.
ScriptModuleRecord* g_requiring = nullptr;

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
        if (!Adopt(m_module))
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
    // The part's contents go, loaded or not (a load that failed after this chunk was finalised
    // leaves no unload event): the module leaves the queue and frees what it holds.
    void ReleaseChunk(uint32_t) override { ScriptModules::Unload(m_module); }

private:
    ScriptModuleRecord* m_module;
    uint8_t* m_bytes = nullptr;
    uint32_t m_size = 0;
};

class LuaModuleType : public ResourceTypeDesc
{
public:
    LuaModuleType() : ResourceTypeDesc("VELK", "LuaModule", ScriptModules::kTypeVersion, fStringA("lua"))
    {
        SetDataRecord(sizeof(ScriptModuleRecord), offsetof(ScriptModuleRecord, contents),
                      sizeof(ScriptModuleRecord) - offsetof(ScriptModuleRecord, contents));
    }
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void*, ResourceTypeDesc*) override
    {
        // The record sits where the archive put it: one out of its alignment is damaged data.
        if (reinterpret_cast<uintptr_t>(data) % alignof(ScriptModuleRecord) != 0)
            return nullptr;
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
    {
        fScopedLock lock(ModuleLock());
        if (!g_adopted)
            g_adopted = new (std::nothrow) fHashSet<ScriptModuleRecord*>();
    }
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
        delete g_adopted;
        g_adopted = nullptr;
        g_requiring = nullptr;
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
    if (!g_adopted || !g_adopted->Erase(module))
        return;
    Pending().RemoveAll(module);
    if (g_requiring == module)
        g_requiring = nullptr;
    FreeContents(module);
    if (module->cachedValue)
    {
        Unloaded().PushBack(module->cachedValue);
        module->cachedValue = nullptr;
    }
}

bool IsPrecompiled(ScriptModuleRecord* module)
{
    fScopedLock lock(ModuleLock());
    return module && IsAdopted(module) && module->contents && module->contents->chunkSize &&
           module->contents->chunk[0] == LUA_SIGNATURE[0];
}

int LoadChunk(ScriptModuleRecord* module, lua_State* L, const char* name)
{
    // The chunk is copied under the lock and parsed outside it: parsing can run finalizers, and
    // those may take the resource lock, which the unloading side holds before this one.
    char* copy = nullptr;
    size_t size = 0;
    {
        fScopedLock lock(ModuleLock());
        if (module && IsAdopted(module) && module->cachedValue)
        {
            module->cachedValue->Push(L);
            return LUA_OK;
        }
        if (!module || !IsAdopted(module) || !module->contents)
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
    ScriptModuleRecord* module = nullptr;
    fStringA name;
    {
        fScopedLock lock(ModuleLock());
        if (Pending().IsEmpty())
            return false;
        module = Pending().Back();
        Pending().Erase(Pending().Count() - 1);
        if (!module->contents)
            return true;
        name = module->contents->name;
        g_requiring = module;
    }
    // The require resolves the module's reference and runs its chunk: both may take the resource
    // system's lock, so the module lock is not held here.
    lua_getglobal(L, "require");
    lua_pushstring(L, name.CStr());
    const bool required = lua_pcall(L, 1, 1, 0) == LUA_OK;
    LuaRef* box = nullptr;
    if (required)
    {
        box = new (std::nothrow) LuaRef();
        if (box)
            LuaRef::Pop(*box, L);
        else
            lua_pop(L, 1);
    }
    else
    {
        fStringA lower = name.ToLower();
        lua_pop(L, 1);
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaded");
        lua_pushnil(L);
        lua_setfield(L, -2, lower.CStr());
        lua_pop(L, 2);
    }
    fScopedLock lock(ModuleLock());
    if (g_requiring != module)
    {
        // Unloaded while its chunk ran: the record is gone, its value waits for ReleaseUnloaded.
        if (box)
            Unloaded().PushBack(box);
        return true;
    }
    g_requiring = nullptr;
    if (required)
    {
        module->cachedValue = box;
        FreeContents(module);
    }
    return true;
}

void ReleaseUnloaded(lua_State* L)
{
    // Taken off the list under the lock, released outside it: a value's collection may release
    // resource references, which take the resource system's lock.
    fArray<LuaRef*> boxes;
    {
        fScopedLock lock(ModuleLock());
        if (Unloaded().IsEmpty())
            return;
        for (LuaRef* box : Unloaded())
            boxes.PushBack(box);
        Unloaded().Clear();
    }
    for (LuaRef* box : boxes)
    {
        box->Release();
        delete box;
    }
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
void ReportLoadFailure(const char* name, const char* archive, const char* message)
{
    const char* module = name ? name : "";
    const uint64_t hash = ModuleNameHash(module);
    {
        ModuleLoadFailures& failures = LoadFailures();
        fScopedLock lock(failures.lock);
        const uint32_t kept = failures.count < ModuleLoadFailures::kKept ? failures.count : ModuleLoadFailures::kKept;
        for (uint32_t i = 0; i < kept; ++i)
            if (failures.hashes[i] == hash)
                return;
        if (failures.count < ModuleLoadFailures::kKept)
            failures.hashes[failures.count] = hash;
        ++failures.count;
    }
    fLogError(g_logLuaManager, "LuaManager", "Script module %s in archive %s did not load: %s", module,
              archive && *archive ? archive : "(unknown)", message && *message ? message : "(no message)");
}

uint32_t LoadFailureCount()
{
    ModuleLoadFailures& failures = LoadFailures();
    fScopedLock lock(failures.lock);
    return failures.count;
}
} // namespace ScriptModules
