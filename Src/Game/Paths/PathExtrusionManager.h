// The extrusion renderer's share that path render geometry fills: mesh entries, transform blocks,
// instance blocks and the holders that bind blocks to meshes. Until the extrusion renderer exists
// this is its recording stand-in: it keeps what it is given so the program's log and the tests can
// read it back. Registries change under the manager's recursive lock; the renderer would read them
// from its own tasks.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/refcount/fRefCounted.h"

#include <cfloat>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Game::PathsLib
{
// One instance transform: the transposed upper three rows of a transform (rotation columns and
// the position in lane 3).
struct ExtrusionInstanceTransform
{
    float rows[3][4];
};

// {64-bit transform index; U; 0; fraction along the strip; -1}.
struct ExtrusionInstanceRecord
{
    uint64_t transform;
    float u;
    float v;
    float fraction;
    int32_t flags;
};

struct ExtrusionRange
{
    uint64_t first;  // index of the range's first record in its block
    uint64_t count;
};

class ExtrusionMeshEntry final : public fRefCounted
{
public:
    std::string name;
    uint8_t flag = 0;  // 0 edge meshes, 1 posts and end pieces
};
using ExtrusionMeshEntryRef = fRefHandle<ExtrusionMeshEntry>;

class ExtrusionTransformBlock final : public fRefCounted
{
public:
    std::vector<ExtrusionInstanceTransform> transforms;
};
using ExtrusionTransformBlockRef = fRefHandle<ExtrusionTransformBlock>;

class ExtrusionInstanceBlock final : public fRefCounted
{
public:
    ExtrusionTransformBlockRef transforms;
    std::vector<ExtrusionRange> ranges;
    std::vector<ExtrusionInstanceRecord> records;
};
using ExtrusionInstanceBlockRef = fRefHandle<ExtrusionInstanceBlock>;

class ExtrusionManager;

// Sub-mesh instances of blocks bound to meshes, with bounds, a flag word and a state.
class ExtrusionMeshInstances final : public fRefCounted
{
public:
    struct SubMesh
    {
        ExtrusionMeshEntryRef mesh;
        ExtrusionInstanceBlockRef block;
    };

    explicit ExtrusionMeshInstances(ExtrusionManager& manager) : m_manager(&manager) {}
    ~ExtrusionMeshInstances() override;

    // One sub-mesh instance per sub-mesh of the entry (the stand-in's meshes have one).
    void Rebuild(const ExtrusionMeshEntryRef& mesh, const ExtrusionInstanceBlockRef& block);
    // Unlinks the sub-mesh instances and leaves the manager's registry.
    void Clear();

    fVector4 boundsMin{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    fVector4 boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32_t flags = 159;
    uint32_t state = 0;
    std::vector<SubMesh> subMeshes;

private:
    friend class ExtrusionManager;
    ExtrusionManager* m_manager;
};
using ExtrusionMeshInstancesRef = fRefHandle<ExtrusionMeshInstances>;

class ExtrusionManager final : public fRefCounted
{
public:
    ExtrusionMeshEntryRef AcquireMeshEntry(const std::string& name, uint8_t flag);
    ExtrusionTransformBlockRef CreateTransformBlock(std::vector<ExtrusionInstanceTransform> transforms);
    ExtrusionInstanceBlockRef CreateInstanceBlock(const ExtrusionTransformBlockRef& transforms,
                                                  std::vector<ExtrusionRange> ranges,
                                                  std::vector<ExtrusionInstanceRecord> records);
    // A new holder, registered in the holder registry.
    ExtrusionMeshInstancesRef CreateHolder();

    // What the registries hold, for logs and checks.
    uint64_t HolderCount() const;
    uint64_t TransformCount() const;
    // Sub-mesh instances of registered holders bound to meshes of the given flag.
    uint64_t InstanceCount(uint8_t flag) const;

private:
    friend class ExtrusionMeshInstances;
    void Unregister(ExtrusionMeshInstances* holder);

    mutable std::recursive_mutex m_lock;
    std::set<ExtrusionMeshInstances*> m_holders;
    std::vector<ExtrusionMeshEntryRef> m_meshes;
    uint64_t m_transforms = 0;
};
using ExtrusionManagerRef = fRefHandle<ExtrusionManager>;
} // namespace Game::PathsLib
