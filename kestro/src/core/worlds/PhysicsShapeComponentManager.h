// The physics shape components ("PhysicsSphereShape", "PhysicsCapsuleShape", "PhysicsBoxShape",
// "PhysicsConvexHullShape", "PhysicsSpeedTreeShape"): per entity one shape made from its spec by the
// manager's shape factory, kept until the component is removed.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

class SpeedTreeComponentManager;

// Shape kinds of the physics system.
enum class PhysicsShapeKind : uint32_t
{
    Sphere = 0,
    Box = 1,
    Capsule = 2,
    ConvexHull = 3,
};

// A shape as the factories make it: the physics system's header with its defaults, then the
// kind's dimensions (box: full size; capsule: radius, length; sphere: radius).
struct PhysicsShape
{
    static constexpr uint32_t kDefaultMask = 0x1fffffffu;
    PhysicsShapeKind kind;
    uint32_t count = 1;
    uint32_t mask = kDefaultMask;
    uint32_t flags = 1;
    fVector3 size = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    fArray<fVector3> points;  // convex hull only
};

struct PhysicsBoxShapeSpec
{
    float halfExtents[3];
};
struct PhysicsCapsuleShapeSpec
{
    float radius;
    float length;
};
struct PhysicsSphereShapeSpec
{
    float radius;
};
struct PhysicsConvexHullShapeSpec
{
    const float* points;  // x, y, z triples
    uint64_t pointCount;
};

class PhysicsShapeComponentManager : public ComponentManagerBase
{
public:
    PhysicsShapeComponentManager(const char* name, PhysicsShapeKind kind);
    ~PhysicsShapeComponentManager() override;

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override;
    int64_t GetSpecSize() const override;
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // A new shape from the spec, or null (allocation failure, or a kind that makes none).
    virtual PhysicsShape* CreateShape(const void* spec);

    const PhysicsShape* FindShape(EntityID e) const
    {
        PhysicsShape* const* s = m_shapes.Find(e);
        return s ? *s : nullptr;
    }
    uint64_t Count() const { return m_count; }

protected:
    // Takes the shape as the entity's, replacing (and deleting) one it had.
    void KeepShape(EntityID entity, PhysicsShape* shape);

private:
    PhysicsShapeKind m_kind;
    fHashMap<EntityID, PhysicsShape*> m_shapes;
    uint64_t m_count = 0;
};

// Tree shapes come from the tree's own collision objects, which the tree system holds; without a
// tree instance the entity is refused.
class PhysicsSpeedTreeShapeComponentManager final : public PhysicsShapeComponentManager
{
public:
    PhysicsSpeedTreeShapeComponentManager();
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 0; }
    // Stops at the first entity without a tree instance (the tree component must come first).
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    PhysicsShape* CreateShape(const void*) override { return nullptr; }
    // Outside a world (tests): where the instances come from.
    void BindTrees(const SpeedTreeComponentManager* trees) { m_trees = trees; }

private:
    const SpeedTreeComponentManager* m_trees = nullptr;
};
