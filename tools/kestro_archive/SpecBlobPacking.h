// Packs compiled specification data (a spec data builder's chunks and fix-ups) as a resource of an
// archive description: one block per chunk, the root chunk first, every fix-up a pointer fix-up, so
// the loaded resource's internal pointers are absolute addresses. Plain addresses written into the
// data (a struct "Ref", an enumeration's list) are process addresses and are not packed meaningfully.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <string>
#include <vector>

struct SpecBlobBuilder;

namespace ArchiveWriter
{
// The index of the type in desc, added when missing.
uint32_t FindOrAddType(ArchiveDesc& desc, const TypeDesc& type);
// Adds an entry of the type and its blocks to part; returns the entry index.
uint32_t AddSpecBlob(ArchiveDesc& desc, PartDesc& part, const TypeDesc& type, const std::string& name,
                     const SpecBlobBuilder& builder);
// A "SpecDef" resource ("Kestro", version 5, extension "specdef") holding a ComponentSpec record.
uint32_t AddSpecDef(ArchiveDesc& desc, PartDesc& part, const std::string& name, const SpecBlobBuilder& builder);
// A "Prefab" resource ("Kestro", version 9, extension "prefab") holding a prefab image compiled for
// a resource (PrefabCompileContext::CompileForResource).
uint32_t AddPrefab(ArchiveDesc& desc, PartDesc& part, const std::string& name, const SpecBlobBuilder& builder);

// A specification or prefab written as script source.
struct SpecSource
{
    enum Kind
    {
        SpecDef,  // a chunk that returns the ComponentSpec table
        Prefab,   // a script module: a chunk that returns a table whose GetRoot gives the definition
    };
    Kind kind = SpecDef;
    std::string name;    // the resource's symbol
    std::string source;  // the chunk's text
    std::string module;  // a prefab's module name (default "Prefabs.<name>")
};

// Compiles the sources in the script host's main state (which must be running) and packs them
// into part: every SpecDef first, then each prefab, checked against those SpecDefs (and compiled
// over base prefabs given here), with its script module packed beside it as a "LuaModule"
// resource. False with the first fault ("<name>: <message>"); desc may then hold some of them.
bool AddSpecSources(ArchiveDesc& desc, PartDesc& part, const std::vector<SpecSource>& sources, std::string& error);
} // namespace ArchiveWriter
