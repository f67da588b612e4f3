// Physics shape factories.
#include "kestro/src/core/worlds/PhysicsShapeComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/trees/component/SpeedTreeComponentManager.h"
#include "render/trees/kit/KitTree.h"
#include "render/trees/manager/frSpeedTreeManager.h"

#include <new>

// Builds and owns the physics shape of each entity that carries a shape component. A batch add
// goes row by row through the virtual CreateShape, which reads the untyped spec according to the
// manager's kind, and the result goes to KeepShape, which updates the map and the count. The speed
// tree variant builds a hull from the tree's trunk capsules instead and hands it to the same
// KeepShape. It needs its tree manager first, through Init or BindTrees, or it refuses the first
// row. Removal, replacement and Shutdown delete shapes, so a pointer from FindShape lasts no
// longer than that.
PhysicsShapeComponentManager::PhysicsShapeComponentManager(const char* name, PhysicsShapeKind kind)
    : ComponentManagerBase(fStringA(name)), m_kind(kind)
{
}

PhysicsShapeComponentManager::~PhysicsShapeComponentManager()
{
    // A virtual call in a destructor resolves to this class's own Shutdown. The map is empty after
    // an earlier Shutdown, so a second run deletes nothing.
    Shutdown();
}

void PhysicsShapeComponentManager::Shutdown()
{
    for (auto& node : m_shapes)
        delete node.Value();
    m_shapes.Clear();
    m_count = 0;
}

int64_t PhysicsShapeComponentManager::GetSpecSize() const
{
    // Each kind must name the same struct that CreateShape casts the spec to, or the two disagree
    // on the spec's layout.
    switch (m_kind)
    {
    case PhysicsShapeKind::Sphere: return sizeof(PhysicsSphereShapeSpec);
    case PhysicsShapeKind::Box: return sizeof(PhysicsBoxShapeSpec);
    case PhysicsShapeKind::Capsule: return sizeof(PhysicsCapsuleShapeSpec);
    case PhysicsShapeKind::ConvexHull: return sizeof(PhysicsConvexHullShapeSpec);
    }
    return 0;
}

// The manager's kind alone decides how the spec's bytes are read, so the spec must be of that
// kind's struct. The caller owns the returned shape until KeepShape takes it.
PhysicsShape* PhysicsShapeComponentManager::CreateShape(const void* spec)
{
    auto* shape = new (std::nothrow) PhysicsShape{m_kind};
    if (!shape)
        return nullptr;
    switch (m_kind)
    {
    case PhysicsShapeKind::Box:
    {
        const auto* s = static_cast<const PhysicsBoxShapeSpec*>(spec);
        // Half extents become full sizes: 0.5, 1, 2 is stored as 1, 2, 4.
        shape->size = fVector3(s->halfExtents[0] * 2.0f, s->halfExtents[1] * 2.0f, s->halfExtents[2] * 2.0f, 0.0f);
        break;
    }
    case PhysicsShapeKind::Capsule:
    {
        const auto* s = static_cast<const PhysicsCapsuleShapeSpec*>(spec);
        shape->size = fVector3(s->radius, s->length, 0.0f, 0.0f);
        break;
    }
    case PhysicsShapeKind::Sphere:
        shape->size = fVector3(static_cast<const PhysicsSphereShapeSpec*>(spec)->radius, 0.0f, 0.0f, 0.0f);
        break;
    case PhysicsShapeKind::ConvexHull:
    {
        const auto* s = static_cast<const PhysicsConvexHullShapeSpec*>(spec);
        // Points are packed floats, so point 2 is read from floats 6, 7 and 8. A null array gives
        // a hull without points.
        for (uint64_t i = 0; s->points && i < s->pointCount; ++i)
            shape->points.PushBack(fVector3(s->points[3 * i], s->points[3 * i + 1], s->points[3 * i + 2], 0.0f));
        break;
    }
    }
    return shape;
}

bool PhysicsShapeComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        PhysicsShape* shape = CreateShape(row.spec);
        if (!shape)
            continue;
        KeepShape(row.entity, shape);
    }
    return true;
}

// Ownership passes here on every path: the shape is stored, or deleted when the map can't take it.
void PhysicsShapeComponentManager::KeepShape(EntityID entity, PhysicsShape* shape)
{
    auto inserted = m_shapes.Insert(entity, shape);
    if (!inserted.node)
    {
        delete shape;
        return;
    }
    if (!inserted.inserted)
    {
        // The entity was already counted, so replacing its shape leaves m_count alone.
        delete inserted.node->value;
        inserted.node->value = shape;
        return;
    }
    ++m_count;
}

void PhysicsShapeComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        if (PhysicsShape* const* s = m_shapes.Find(e))
        {
            // The map holds plain pointers, so the shape is deleted by hand. This comes before
            // Erase because s points into the map's own storage.
            delete *s;
            m_shapes.Erase(e);
            --m_count;
        }
    }
}

PhysicsSpeedTreeShapeComponentManager::PhysicsSpeedTreeShapeComponentManager()
    : PhysicsShapeComponentManager("PhysicsSpeedTreeShape", PhysicsShapeKind::ConvexHull)
{
}

void PhysicsSpeedTreeShapeComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // Trees that are already bound stay, so a BindTrees call before Init wins over the set's
    // manager.
    if (set && !m_trees)
        m_trees = dynamic_cast<SpeedTreeComponentManager*>(set->FindManager(fStringA("SpeedTree")));
}

bool PhysicsSpeedTreeShapeComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& row : batch)
    {
        const frSpeedTreeInstance* instance = m_trees ? m_trees->FindInstance(row.entity) : nullptr;
        const TreeKit::KitTree* kit = instance && instance->baseTree ? instance->baseTree->kitTree : nullptr;
        if (!kit)
        {
            if (error)
                *error = String::Format("Entity %llu has no speed tree instance.", static_cast<unsigned long long>(row.entity));
            // Rows before this one keep their shapes: if the third row fails, the first two
            // entities already have their hulls.
            return false;
        }
        // A hull around the trunks: each capsule's ends widened by its radius across the ground,
        // in metres with the kit's x mirrored.
        auto* shape = new (std::nothrow) PhysicsShape{PhysicsShapeKind::ConvexHull};
        if (!shape)
            return false;
        float scale = 1.0f;
        m_trees->FindScale(row.entity, &scale);
        const float e = scale * 0.3048f;
        for (uint32_t c = 0; c < kit->CapsuleCount(); ++c)
        {
            const TreeKit::Capsule& cap = kit->Capsules()[c];
            for (const float* end : {cap.a, cap.b})
                for (int k = 0; k < 4; ++k)
                {
                    // Each capsule gives eight points, four around each end. With scale 1, radius
                    // 1 and an end at (10, 0, 5), k = 0 gives x = -0.3048 * 11 = -3.3528, y = 0
                    // and z = 0.3048 * 5 = 1.524.
                    const float dx = k == 0 ? cap.radius : k == 1 ? -cap.radius : 0.0f;
                    const float dz = k == 2 ? cap.radius : k == 3 ? -cap.radius : 0.0f;
                    shape->points.PushBack(fVector3(-e * (end[0] + dx), e * end[1], e * (end[2] + dz), 0.0f));
                }
        }
        KeepShape(row.entity, shape);
    }
    return true;
}
