// Script module resources ("LuaModule", extension "lua"): the fixed record in the archive's data,
// the contents read from the archive stream, the queue of modules required once loaded and the
// module values released on the script thread after their resources unload. The two lists are
// guarded by one lock; script values are touched on the script thread only.
#pragma once

#include "script/vm/Lua.h"

#include <cstddef>
#include <cstdint>

class LuaRef;
class fStringA;
class ResourceProvider;

struct ScriptModuleContents
{
    char* chunk;
    uint32_t chunkSize;
    char* name;
    char* third;
    uint32_t word0;
    uint32_t word1;
    uint8_t requireOnLoad;
};

// The module's fixed 32-byte record in the archive's structured data.
struct ScriptModuleRecord
{
    uint32_t chunkSize;
    uint32_t nameSize;  // including the terminating zero
    uint32_t thirdSize;
    uint32_t reserved;
    ScriptModuleContents* contents;
    LuaRef* cachedValue;
};
static_assert(sizeof(ScriptModuleRecord) == 32, "module record layout");

// The archive stream as the contents reader sees it.
class ScriptModuleStream
{
public:
    virtual ~ScriptModuleStream() = default;
    // False on a short read.
    virtual bool Read(void* buffer, uint64_t size) = 0;
    virtual uint64_t Remaining() const = 0;
};

class ScriptModuleMemoryStream : public ScriptModuleStream
{
public:
    ScriptModuleMemoryStream(const void* data, uint64_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    bool Read(void* buffer, uint64_t size) override;
    uint64_t Remaining() const override { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_pos = 0;
};

namespace ScriptModules
{
constexpr uint32_t kTypeVersion = 6;

void RegisterType();
void UnregisterType();
bool IsTypeRegistered();

// The module resource of that name in the provider, or null. The record may unload as soon as
// this returns: readers go through LoadChunk, which checks it is still loaded.
ScriptModuleRecord* Find(ResourceProvider* source, const char* name);
// The resource key of the module name ("name:lua"); empty while the type is not registered.
fStringA MakeKey(const char* name);

// Reads the contents: two words, the chunk, the name, the third block and the flag. Sizes the
// stream cannot hold, a short read, or an empty or unterminated name fail with nothing kept.
bool LoadContents(ScriptModuleRecord* module, ScriptModuleStream& stream);
// After loading: a module with the flag set joins the pending queue.
void Queue(ScriptModuleRecord* module);
void FreeContents(ScriptModuleRecord* module);
// Leaves the queue, frees the contents and hands a cached value to the unloaded list. A record
// whose chunk this type never loaded is left alone: its runtime words are the archive's bytes.
void Unload(ScriptModuleRecord* module);

// True when the record's contents are loaded and its chunk is precompiled (it begins with the
// script machine's binary signature), which the machine runs without checking its code.
bool IsPrecompiled(ScriptModuleRecord* module);
// Pushes the cached value, or loads the chunk as "@.\A\B.lua" (status, function or message).
// A record that has unloaded since it was found fails with a message; it is never read.
int LoadChunk(ScriptModuleRecord* module, Kestro::Lua::lua_State* L, const char* name);
// Requires the last queued module in a protected call; false when none is queued.
bool RequireNextPending(Kestro::Lua::lua_State* L);
// Releases the values of unloaded modules, then two full collections.
void ReleaseUnloaded(Kestro::Lua::lua_State* L);

uint64_t PendingCount();
uint64_t UnloadedCount();

// A module whose chunk does not load (its source does not compile, its code is damaged): one
// error line per module names it, its archive and the compiler's message, and the count grows.
// Content ships whole, so a run reads a non-zero count as damaged content. Any thread.
void ReportLoadFailure(const char* name, const char* archive, const char* message);
uint32_t LoadFailureCount();
} // namespace ScriptModules
