// One compilation of a prefab definition table: flattening over its base prefabs, the check of
// every node against the component specifications, and the build of the compiled image. The passes
// change the definition table in place; after flattening no node names a base any more.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"

#include <cstdint>

class PrefabResourceLookup;
class PublicPropertyCompiler;
class SpecResourcePins;
class SpecValueTypeSet;
struct SpecBlobBuilder;
struct SpecBlobChunk;
enum class SpecValidation : int32_t;

namespace Kestro::PrefabRes
{
struct Prefab;
}

class PrefabCompileContext
{
public:
    PrefabCompileContext(PrefabResourceLookup& lookup, const SpecValueTypeSet& valueTypes,
                         const PublicPropertyCompiler& properties, const LuaRef& definition, const fStringA& rootPath);
    virtual ~PrefabCompileContext() = default;

    // Flattens, checks and builds; the image (MemFree) or null with the failing pass's message.
    // baseNames, when given, receives the bases named directly in the definition; pins, when
    // given, pin every resource the image points into by plain address.
    Kestro::PrefabRes::Prefab* Compile(fStringA& error, fArray<fStringA>* baseNames, SpecResourcePins* pins = nullptr);
    // The same passes into the caller's builder, for a resource image: the root records the script
    // module whose GetRoot gives the definition, the image is not instance-counted, and no block is
    // shared with another image (addresses of other images mean nothing in an archive).
    bool CompileForResource(SpecBlobBuilder& builder, const char* moduleName, fStringA& error);

    bool FlattenNode(const LuaRef& node, const fStringA& path, fStringA& error);
    SpecValidation CheckNode(const LuaRef& node, const fStringA& path, fStringA& error, uint64_t depth);
    SpecBlobChunk* BuildNode(const LuaRef& node, SpecBlobBuilder& builder);
    // Each name once, in the order first met.
    static void CollectBasePrefabNames(const LuaRef& node, fArray<fStringA>& names);

    bool CheckNodeAgainstBase(const LuaRef& node, const LuaRef& base, const fStringA& path, fStringA& error);
    void MergeBaseNode(const LuaRef& node, const LuaRef& base, const fStringA& sourceName);
    static void MergeTables(const LuaRef& derived, const LuaRef& base);
    static void MergeArrays(const LuaRef& derived, const LuaRef& base);

    const LuaRef& Definition() const { return m_definition; }
    const fStringA& RootPath() const { return m_rootPath; }

private:
    PrefabResourceLookup& m_lookup;
    const SpecValueTypeSet& m_valueTypes;
    const PublicPropertyCompiler& m_properties;
    LuaRef m_definition;
    fStringA m_rootPath;
    bool m_shareBaseBlocks = true;
};
