// Packs compiled specification data (a spec data builder's chunks and fix-ups) as a resource of an
// archive description: one block per chunk, the root chunk first, every fix-up a pointer fix-up, so
// the loaded resource's internal pointers are absolute addresses. The addresses of other resources
// written into the data (a struct "Ref" SpecDef, an integer field's Enum or Flags list) become
// fix-ups to those resources packed in the same part; data naming one that is not is refused.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <map>
#include <string>
#include <vector>

struct SpecBlobBuilder;

namespace ArchiveWriter
{
constexpr uint32_t kRefusedEntry = ~0u;

// The root blocks of resources packed in a part, by kind (SpecBlobExternal::Kind) and lower-case
// name: where the addresses of other resources written into compiled data point once loaded.
using PackedRoots = std::map<std::pair<uint8_t, std::string>, uint32_t>;

// Adds an entry of the type and its blocks to part; returns the entry index. Each address of
// another resource in the data becomes a fix-up to its root block in roots; one that is not there
// (or any, without roots) refuses the blob: kRefusedEntry, nothing added, the message in error.
uint32_t AddSpecBlob(ArchiveDesc& desc, PartDesc& part, const TypeDesc& type, const std::string& name,
                     const SpecBlobBuilder& builder, const PackedRoots* roots = nullptr, std::string* error = nullptr);
// A "SpecDef" resource ("Kestro", version 5, extension "specdef") holding a ComponentSpec record.
uint32_t AddSpecDef(ArchiveDesc& desc, PartDesc& part, const std::string& name, const SpecBlobBuilder& builder,
                    const PackedRoots* roots = nullptr, std::string* error = nullptr);
// A "Prefab" resource ("Kestro", version 9, extension "prefab") holding a prefab image compiled for
// a resource (PrefabCompileContext::CompileForResource).
uint32_t AddPrefab(ArchiveDesc& desc, PartDesc& part, const std::string& name, const SpecBlobBuilder& builder,
                   const PackedRoots* roots = nullptr, std::string* error = nullptr);

// A specification or prefab written as script source.
struct SpecSource
{
    enum Kind
    {
        SpecDef,    // a chunk that returns the ComponentSpec table
        Prefab,     // a script module: a chunk that returns a table whose GetRoot gives the definition
        EnumNamer,  // the names of an enum or flags definition, one a line
    };
    Kind kind = SpecDef;
    std::string name;    // the resource's symbol
    std::string source;  // the chunk's text, or the names
    std::string module;  // a prefab's module name (default "Prefabs.<name>")
};

// Compiles the sources in the script host's main state (which must be running) and packs them
// into part: the name lists first (as "EnumNamer" resources), then every SpecDef, then each prefab, checked against those SpecDefs (and compiled
// over base prefabs given here), with its script module packed beside it as a "LuaModule"
// resource. False with the first fault ("<name>: <message>"); desc may then hold some of them.
bool AddSpecSources(ArchiveDesc& desc, PartDesc& part, const std::vector<SpecSource>& sources, std::string& error);
} // namespace ArchiveWriter
