// Physics shape factories.
#include "kestro/src/core/worlds/PhysicsShapeComponentManager.h"

#include "kestro/src/core/strings/fStringA.h"

#include <new>

PhysicsShapeComponentManager::PhysicsShapeComponentManager(const char* name, PhysicsShapeKind kind)
    : ComponentManagerBase(fStringA(name)), m_kind(kind)
{
}

PhysicsShapeComponentManager::~PhysicsShapeComponentManager()
{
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
    switch (m_kind)
    {
    case PhysicsShapeKind::Sphere: return sizeof(PhysicsSphereShapeSpec);
    case PhysicsShapeKind::Box: return sizeof(PhysicsBoxShapeSpec);
    case PhysicsShapeKind::Capsule: return sizeof(PhysicsCapsuleShapeSpec);
    case PhysicsShapeKind::ConvexHull: return sizeof(PhysicsConvexHullShapeSpec);
    }
    return 0;
}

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
        auto inserted = m_shapes.Insert(row.entity, shape);
        if (!inserted.node)
        {
            delete shape;
            continue;
        }
        if (!inserted.inserted)
        {
            delete inserted.node->value;
            inserted.node->value = shape;
            continue;
        }
        ++m_count;
    }
    return true;
}

void PhysicsShapeComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        if (PhysicsShape* const* s = m_shapes.Find(e))
        {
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

bool PhysicsSpeedTreeShapeComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    if (batch.Count() == 0)
        return true;
    if (error)
        *error = String::Format("Entity %llu has no speed tree instance.", static_cast<unsigned long long>(batch[0].entity));
    return false;
}
