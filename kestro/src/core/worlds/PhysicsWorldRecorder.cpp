// The physics world stand-in's component rows and body records.
#include "kestro/src/core/worlds/PhysicsWorldRecorder.h"

// Keeps a list of body addresses for each entity that carries a physics world. Adding the
// component makes the list, which AddBody and RemoveBody need to find, and removing the component
// drops it without touching the bodies. AddBody keeps an address at most once per list, and the
// other methods build on that.
bool PhysicsWorldRecorder::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        m_worlds[row.entity];
    return true;
}

void PhysicsWorldRecorder::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        m_worlds.Erase(e);
}

bool PhysicsWorldRecorder::AddBody(EntityID world, const void* body)
{
    fArray<const void*>* bodies = m_worlds.Find(world);
    if (!bodies || !body)
        return false;
    for (const void* b : *bodies)
        if (b == body)
            return true;
    bodies->PushBack(body);
    return true;
}

bool PhysicsWorldRecorder::RemoveBody(EntityID world, const void* body)
{
    fArray<const void*>* bodies = m_worlds.Find(world);
    if (!bodies)
        return false;
    for (uint64_t i = 0; i < bodies->Count(); ++i)
        if ((*bodies)[i] == body)
        {
            // Stopping at the first match is enough, since AddBody never stores an address twice
            // in one list.
            bodies->Erase(i);
            return true;
        }
    return false;
}

void PhysicsWorldRecorder::ForgetBody(const void* body)
{
    for (auto& node : m_worlds)
        node.value.RemoveAll(body);
}

uint32_t PhysicsWorldRecorder::WorldsHolding(const void* body) const
{
    uint32_t n = 0;
    for (const auto& node : m_worlds)
        for (const void* b : node.value)
            n += b == body;
    return n;
}
