// Compiled specification data as archive blocks.
#include "tools/kestro_archive/SpecBlobPacking.h"

#include "data/prefab/PrefabCompileContext.h"
#include "data/prefab/PrefabResourceLookup.h"
#include "data/prefab/PublicProperties.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecBlobBuilder.h"
#include "data/spec/SpecBlobBuilder.h"
#include "data/spec/SpecFieldCompilerSet.h"
#include "data/spec/SpecScriptValues.h"
#include "data/spec/SpecValueTypeSet.h"
#include "kestro/src/core/memory/fMemory.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"
#include "tools/kestro_archive/LuaModuleWriter.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace ArchiveWriter
{
// Packs a builder's chunks as consecutive blocks under one new entry and returns that entry's
// index, or kRefusedEntry when an external name has no packed root. Names are resolved in a first
// pass that only fills targets, so a refusal leaves desc and part as they were. The chunk bytes
// are copied, and releasing the builder stays with the caller.
uint32_t AddSpecBlob(ArchiveDesc& desc, PartDesc& part, const TypeDesc& type, const std::string& name,
                     const SpecBlobBuilder& builder, const PackedRoots* roots, std::string* error)
{
    // Every external address must land on a packed root before anything is added.
    std::vector<uint32_t> targets;
    for (const SpecBlobExternal& e : builder.externals)
    {
        std::string key = e.name.CStr();
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        // The kind is part of the key, so a SpecDef and an EnumNamer may share a name; the name is
        // lower-cased because AddSpecSources files its roots that way. Without roots the default
        // iterator is never compared and any external is refused.
        const auto it = roots ? roots->find({e.kind, key}) : PackedRoots::const_iterator();
        if (!roots || it == roots->end())
        {
            if (error)
                *error = std::string(e.kind == SpecBlobExternal::kSpecDef ? "SpecDef" : "EnumNamer") + " " +
                         e.name.CStr() + " is not packed in this archive; its address cannot be stored";
            return kRefusedEntry;
        }
        targets.push_back(it->second);
    }
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, FindOrAddType(desc, type)});
    const uint32_t first = uint32_t(part.blocks.size());
    // Chunk i becomes block first + i, and the fix-ups below rely on that: with first at 10, a
    // fix-up from chunk 0 to chunk 2 joins blocks 10 and 12.
    for (const SpecBlobChunk* chunk : builder.chunks)
    {
        BlockDesc block;
        block.bytes.assign(chunk->buffer, chunk->buffer + chunk->length);
        // Capped at 16: a chunk asking for 64 is stored with 16.
        block.alignment = uint16_t(chunk->alignment < 16 ? chunk->alignment : 16);
        block.owner = entry;
        part.blocks.push_back(std::move(block));
    }
    // The entry links to chunk 0, so a builder must add its root chunk first.
    part.links.push_back({entry, first, 0});
    for (const SpecBlobFixup& f : builder.fixups)
        part.pointerFixups.push_back({uint32_t(first + f.sourceChunk), uint32_t(f.sourceOffset),
                                      uint32_t(first + f.targetChunk), uint32_t(f.targetOffset)});
    for (uint64_t i = 0; i < builder.externals.Count(); ++i)
    {
        const SpecBlobExternal& e = builder.externals[i];
        const uint32_t slotBlock = uint32_t(first + e.chunk);
        // The slot's eight bytes are cleared so that whatever address was left there does not
        // reach the archive; the fix-up then points the slot at the start of the target's root
        // block. targets was filled in the order of externals, so index i matches.
        std::fill_n(part.blocks[slotBlock].bytes.begin() + long(e.offset), 8, uint8_t(0));
        part.pointerFixups.push_back({slotBlock, uint32_t(e.offset), targets[i], 0});
    }
    return entry;
}

uint32_t AddSpecDef(ArchiveDesc& desc, PartDesc& part, const std::string& name, const SpecBlobBuilder& builder,
                    const PackedRoots* roots, std::string* error)
{
    return AddSpecBlob(desc, part, {"Kestro", "SpecDef", "specdef", 5}, name, builder, roots, error);
}

uint32_t AddPrefab(ArchiveDesc& desc, PartDesc& part, const std::string& name, const SpecBlobBuilder& builder,
                   const PackedRoots* roots, std::string* error)
{
    return AddSpecBlob(desc, part, {"Kestro", "Prefab", "prefab", 9}, name, builder, roots, error);
}

namespace
{
std::string Lower(const std::string& s)
{
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Runs a chunk in the main state; its first result, or false with the message.
bool RunChunk(const SpecSource& s, LuaRef& result, std::string& error)
{
    using namespace Kestro::Lua;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    const std::string chunkName = "=" + s.name;
    // Mode "t" admits only source text, and the "=" in chunkName makes Lua show the name as it
    // stands in messages. A failed load and a failed call each leave one message on the stack, so
    // one pop serves both; a chunk that returns nothing yields nil.
    if (luaL_loadbufferx(L, s.source.data(), s.source.size(), chunkName.c_str(), "t") || lua_pcall(L, 0, 1, 0))
    {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "script error";
        lua_pop(L, 1);
        return false;
    }
    LuaRef::Pop(result, L);
    return true;
}

// What compilation finds by name: the SpecDefs compiled here and the prefab sources' definitions
// (each asked-for table made anew, as compilation changes the tables it is given).
class SourceLookup final : public PrefabResourceLookup
{
public:
    // The flattened specs and enums belong to this object; prefabs only points into the caller's
    // sources.
    ~SourceLookup()
    {
        for (auto& [name, spec] : specs)
            MemFree(spec);
        for (auto& [name, list] : enums)
            MemFree(list);
    }
    const void* FindEnumNamer(const fStringA& name, fStringA* error) override
    {
        const auto it = enums.find(Lower(name.CStr()));
        if (it != enums.end())
            return it->second;
        if (error)
            *error = "Resource not found.";
        return nullptr;
    }
    // Finds only SpecDefs that AddSpecSources has already compiled, so a SpecDef must come after
    // the ones it refers to in the source list.
    const ComponentSpec* FindSpecDef(const fStringA& name, fStringA* error) override
    {
        const auto it = specs.find(Lower(name.CStr()));
        if (it != specs.end())
            return it->second;
        if (error)
            String::Printf(*error, "SpecDef %s not found.", name.CStr());
        return nullptr;
    }
    // Compiled prefabs are not kept, so this finds nothing and leaves error alone; prefab sources
    // are reached through GetPrefabTable.
    const Kestro::PrefabRes::Prefab* FindPrefab(const fStringA&, fStringA*) override { return nullptr; }
    LuaRef GetPrefabTable(const fStringA& name, fStringA* error) override
    {
        LuaRef table;
        std::string message;
        const auto it = prefabs.find(Lower(name.CStr()));
        if (it == prefabs.end())
            message = std::string("Prefab ") + name.CStr() + " not found.";
        else if (!Definition(*it->second, table, message))
            message = std::string(name.CStr()) + ": " + message;
        if (error && !message.empty())
            *error = fStringA(message.c_str());
        return table;
    }
    // The table the source's module gives through GetRoot.
    static bool Definition(const SpecSource& s, LuaRef& table, std::string& error)
    {
        using namespace Kestro::Lua;
        LuaRef module;
        if (!RunChunk(s, module, error))
            return false;
        const LuaRef getRoot = SpecScript::GetField(module, "GetRoot");
        if (getRoot.Type() != LUA_TFUNCTION)
        {
            error = "the module has no GetRoot function";
            return false;
        }
        lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
        getRoot.Push(L);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK)
        {
            const char* message = lua_tostring(L, -1);
            error = std::string("GetRoot failed: ") + (message ? message : "script error");
            lua_pop(L, 1);
            return false;
        }
        LuaRef::Pop(table, L);
        if (!SpecScript::IsTable(table))
        {
            error = "GetRoot gave no table";
            return false;
        }
        return true;
    }
    std::map<std::string, ComponentSpec*> specs;
    std::map<std::string, void*> enums;
    std::map<std::string, const SpecSource*> prefabs;
};

// An enum or flags definition as SpecNameList data: {count, padding, pointer to the name
// pointers}, each name its own chunk.
void BuildNameList(const std::string& text, SpecBlobBuilder& builder)
{
    std::vector<std::string> names;
    size_t start = 0;
    // Blank lines are dropped and take no index, and a trailing carriage return is stripped:
    // "A\r\n\nB" gives the two names A and B. The last line needs no newline, as end falls back to
    // the text's size and start then passes it.
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            names.push_back(line);
        start = end + 1;
    }
    // The root goes in first so that it becomes the linked block. Its 16 bytes are the count, four
    // bytes of padding and an 8-byte pointer; for two names the list chunk is also 16 bytes. With
    // no names the pointer is null, though the empty list chunk is still added.
    SpecBlobChunk* root = builder.AddChunk(16, 8);
    SpecBlobChunk* list = builder.AddChunk(8 * names.size(), 8);
    root->AppendU32(uint32_t(names.size()));
    root->AppendU32(0);
    root->AppendPointer(names.empty() ? nullptr : list, 0);
    for (const std::string& n : names)
        list->AppendString(n.c_str());
}
} // namespace

// Packs in three passes, enums, then SpecDefs, then prefabs, because later passes resolve names
// against what earlier ones put in roots and lookup. roots holds block indices for the archive,
// while lookup holds in-memory copies for the compilers. On failure the entries added so far
// remain in desc and part, so false does not mean that nothing was added.
bool AddSpecSources(ArchiveDesc& desc, PartDesc& part, const std::vector<SpecSource>& sources, std::string& error)
{
    if (!Kestro::LuaManager::MainStateHolder())
    {
        error = "no script state";
        return false;
    }
    // Declared before the compilers that point to it, so it is destroyed after them.
    SourceLookup lookup;
    SpecFieldCompilerSet compilers(&lookup);
    SpecValueTypeSet valueTypes;
    PublicPropertyCompiler properties(compilers);
    PackedRoots roots;
    // AddSpecBlob links each entry it adds to its root block last.
    const auto lastRoot = [&part] { return part.links.back().block; };
    // Prefab sources are registered before any is compiled, so they can be found whatever their
    // order; when names differ only in case, the last one wins.
    for (const SpecSource& s : sources)
        if (s.kind == SpecSource::Prefab)
            lookup.prefabs[Lower(s.name)] = &s;
    for (const SpecSource& s : sources)
    {
        if (s.kind != SpecSource::EnumNamer)
            continue;
        SpecBlobBuilder builder;
        BuildNameList(s.source, builder);
        AddSpecBlob(desc, part, {"Kestro", "EnumNamer", "enumnamer", 1}, s.name, builder);
        roots[{SpecBlobExternal::kEnumNamer, Lower(s.name)}] = lastRoot();
        // A repeated name, ignoring case, replaces the earlier copy, just as roots now leads to
        // the newer block; both entries stay in the archive.
        void*& kept = lookup.enums[Lower(s.name)];
        MemFree(kept);
        kept = builder.Flatten();
        builder.Release();
    }
    for (const SpecSource& s : sources)
    {
        if (s.kind != SpecSource::SpecDef)
            continue;
        LuaRef table;
        fStringA message;
        std::string text;
        if (!RunChunk(s, table, text))
        {
            error = s.name + ": " + text;
            return false;
        }
        if (!CheckComponentSpecTable(compilers, table, message))
        {
            error = s.name + ": " + message.CStr();
            return false;
        }
        SpecBlobBuilder builder;
        CompileComponentSpec(compilers, table, builder);
        const uint32_t entry = AddSpecDef(desc, part, s.name, builder, &roots, &text);
        if (entry == kRefusedEntry)
        {
            builder.Release();
            error = s.name + ": " + text;
            return false;
        }
        roots[{SpecBlobExternal::kSpecDef, Lower(s.name)}] = lastRoot();
        // Later SpecDefs and the prefabs resolve this one by name, as loaded resources would.
        ComponentSpec*& kept = lookup.specs[Lower(s.name)];
        MemFree(kept);
        kept = static_cast<ComponentSpec*>(builder.Flatten());
        builder.Release();
    }
    const TypeDesc moduleType{"VELK", "LuaModule", "lua", 6};
    for (const SpecSource& s : sources)
    {
        if (s.kind != SpecSource::Prefab)
            continue;
        LuaRef definition;
        std::string text;
        if (!SourceLookup::Definition(s, definition, text))
        {
            error = s.name + ": " + text;
            return false;
        }
        // A source without a module name gets one from its own name: Door becomes Prefabs.Door.
        // The prefab's compilation and the module entry below are given the same string, so they
        // must keep sharing it.
        const std::string module = s.module.empty() ? "Prefabs." + s.name : s.module;
        SpecBlobBuilder builder;
        PrefabCompileContext context(lookup, valueTypes, properties, definition, fStringA("Root"));
        fStringA message;
        if (!context.CompileForResource(builder, module.c_str(), message))
        {
            builder.Release();
            error = s.name + ": " + message.CStr();
            return false;
        }
        const uint32_t prefab = AddPrefab(desc, part, s.name, builder, &roots, &text);
        // AddPrefab has copied the chunks by now, so this one release covers both success and
        // refusal.
        builder.Release();
        if (prefab == kRefusedEntry)
        {
            error = s.name + ": " + text;
            return false;
        }

        LuaModuleDesc code;
        code.chunk.assign(s.source.begin(), s.source.end());
        code.name = module;
        const uint32_t entry = uint32_t(desc.entries.size());
        desc.entries.push_back({module, FindOrAddType(desc, moduleType)});
        BlockDesc record;
        record.bytes = LuaModuleRecordBytes(code);
        record.alignment = 8;
        record.owner = entry;
        // The size is read before the push, so the link names the record's block that is about to
        // be added.
        part.links.push_back({entry, uint32_t(part.blocks.size()), 0});
        part.blocks.push_back(std::move(record));
        GroupDesc group;
        group.entry = entry;
        group.chunks.push_back({0, LuaModuleContentsBytes(code)});
        part.groups.push_back(std::move(group));
    }
    return true;
}
} // namespace ArchiveWriter
