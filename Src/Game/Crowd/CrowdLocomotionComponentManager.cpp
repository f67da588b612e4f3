// The crowd locomotion manager's particle side.
#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"

#include "Src/Game/Crowd/GroundTransforms.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace Game::Crowd
{
// SetMembers relies on the result here: on false neither output is written, so its values must not
// reach the particle. Five members, for example, give size 2.5 and radius 0.45, while eight fall
// to the default and write nothing.
bool CrowdGroupParticleSize(uint32_t members, float& size, float& radius)
{
    switch (members)
    {
    case 1: size = 1.0f; radius = 0.225f; return true;
    case 2: size = 1.5f; radius = 0.3f; return true;
    case 0:
    case 3:
    case 4: size = 2.0f; radius = 0.35f; return true;
    case 5:
    case 6: size = 2.5f; radius = 0.45f; return true;
    default: return false;
    }
}

CrowdLocomotionComponentManager::CrowdLocomotionComponentManager() : ComponentManagerBase("CrowdLocomotion") {}

// Stop is named with its class because a virtual call in a destructor does not reach further down
// anyway. It runs before the release so the queue lets go of the receiver first. Stop itself keeps
// the receiver object, which is why the release is needed here even after an earlier Stop.
CrowdLocomotionComponentManager::~CrowdLocomotionComponentManager()
{
    CrowdLocomotionComponentManager::Stop();
    if (m_inventoryReceiver)
        m_inventoryReceiver->Release();
}

void CrowdLocomotionComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    // A messaging manager given earlier through SetMessaging is kept.
    if (!m_messaging)
        m_messaging = GetMessagingManager();
}

void CrowdLocomotionComponentManager::Start()
{
    // A second Start while connected does nothing, so the receiver is not registered twice.
    if (m_inventoryConnected || !m_messaging)
        return;
    const MessageTypeInfo* type = m_messaging->FindType(GuestInventoryChangedMessage::kCode);
    // With the message type not registered the manager stays unconnected, and a later Start can
    // try again.
    if (!type)
        return;
    // A new receiver each start, replacing the one before.
    if (m_inventoryReceiver)
        m_inventoryReceiver->Release();
    m_inventoryReceiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnInventoryMessages(b); });
    // The queue is given the address of the member pointer, and Stop passes the same address to
    // remove it. The receiver's lambda also holds this manager's address, so the manager must stay
    // in place and alive while connected.
    m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_inventoryReceiver, Messaging::ReceiverKind::Any);
    m_inventoryConnected = true;
}

void CrowdLocomotionComponentManager::Stop()
{
    if (!m_inventoryConnected)
        return;
    if (const MessageTypeInfo* type = m_messaging->FindType(GuestInventoryChangedMessage::kCode))
        m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_inventoryReceiver);
    m_inventoryConnected = false;
}

void CrowdLocomotionComponentManager::OnInventoryMessages(const Messaging::MessageBatch& batch)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        // The cast below is unchecked, so the code must be tested first.
        if (batch[i]->code != GuestInventoryChangedMessage::kCode)
            continue;
        const auto* msg = static_cast<const GuestInventoryChangedMessage*>(batch[i]);
        const CrowdInventoryChange change{msg->guest, msg->slot, msg->carryKind};
        ApplyInventoryChanges(&change, 1);
    }
}

bool CrowdLocomotionComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        // The spec is a single byte, the size GetSpecSize reports; an entity without a spec gets
        // kind 0.
        const uint8_t kind = batch[i].spec ? *static_cast<const uint8_t*>(batch[i].spec) : 0;
        // A refused entity ends the batch; those added before it keep their rows and particles.
        if (!AddGroup(batch[i].entity, kind))
            return false;
    }
    return true;
}

void CrowdLocomotionComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // An empty list passes null, since element 0 may not be addressed when there is none.
    RemoveGroups(entities.Count() ? &entities[0] : nullptr, entities.Count());
    if (m_particles)
        for (uint64_t i = 0; i < entities.Count(); ++i)
            m_particles->RemoveParticle(entities[i]);
}

bool CrowdLocomotionComponentManager::AddGroup(EntityID group, uint8_t specKind)
{
    // HasParticle answers from the group rows, so a particle is made only once the row exists.
    if (!CrowdLocomotionBase::AddGroup(group, specKind))
        return false;
    if (m_particles)
        m_particles->AddParticle(group);
    return true;
}

// Copies each particle's motion into its group's record, then finds the ground under each member
// of a near group. The particle driver must be set, which Synchronise checks before it hands out
// rows.
void CrowdLocomotionComponentManager::SynchroniseRows(uint32_t begin, uint32_t end)
{
    // One transform read for the group and one for its near members: every record keeps the
    // transform index of its entity, so no look-up by entity is made while the index holds.
    EntityID entities[256];
    // A member count is a uint8_t, at most 255, so 256 entries hold any group. The arrays are
    // local, so runs on different workers share none of them.
    uint32_t indices[256];
    fTransformQ worlds[256];
    bool found[256];
    for (uint32_t row = begin; row < end; ++row)
    {
        const EntityID group = GroupAt(row);
        CrowdGroupLocomotion& g = GroupRecord(row);
        CrowdParticleMotion motion;
        m_particles->ParticleMotion(group, motion);
        const fVector3 p = motion.position;
        g.position[0] = p.X();
        g.position[1] = p.Y();
        g.position[2] = p.Z();
        g.velocity[0] = motion.velocity[0];
        g.velocity[1] = motion.velocity[1];
        g.crowdState = motion.state;
        g.speedSquared = g.velocity[0] * g.velocity[0] + g.velocity[1] * g.velocity[1];
        // The target has a meaning in state 1 only; in other states the record keeps its last one.
        if (g.crowdState == 1)
        {
            g.target[0] = motion.target[0];
            g.target[1] = motion.target[1];
        }
        g.distant = motion.detail;

        // Without a world the particle's own position stands in for the group's.
        fTransformQ groupWorld{fQuaternion::Identity(), p};
        if (m_world)
            m_world->WorldTransforms(&group, &g.transformIndex, 1, &groupWorld, found);
        // This is 0xFFFFFFFF for a group without members, so it may be used only inside loops
        // bounded by n.
        const uint32_t first = FirstSlot(row);
        const uint32_t n = MemberCount(row);
        // A far group skips the transform and ground queries; clearing both fields keeps an old
        // height from outliving the change of detail.
        if (g.distant)
        {
            for (uint32_t k = 0; k < n; ++k)
            {
                Member(first + k).groundHeight = 0.0f;
                Member(first + k).onGround = 0;
            }
            continue;
        }
        for (uint32_t k = 0; k < n; ++k)
        {
            const CrowdGroupMember& m = Member(first + k);
            entities[k] = m.guest;
            indices[k] = m.guestTransformIndex;
            worlds[k] = fTransformQ{fQuaternion::Identity(), groupWorld.position};
        }
        if (m_world && n != 0)
            m_world->WorldTransforms(entities, indices, n, worlds, found);
        for (uint32_t k = 0; k < n; ++k)
        {
            CrowdGroupMember& m = Member(first + k);
            float height = 0.0f;
            // The query takes x and z from the member but y from the group, so a member's own
            // height does not affect it. A group at (10, 2, 5) with a member at (11, 2.4, 5) asks
            // at (11, 2, 5).
            const bool onGround = m_particles->GroundHeight(
                fVector3(worlds[k].position.X(), groupWorld.position.Y(), worlds[k].position.Z()), height);
            m.onGround = onGround ? 1 : 0;
            // Height 0 also stands for no ground, so onGround has to be read with it.
            m.groundHeight = onGround ? height : 0.0f;
        }
    }
}

void CrowdLocomotionComponentManager::Synchronise()
{
    if (!m_particles)
        return;
    // Rows are independent (each writes its own group and member records and only reads the
    // crowd and the transforms), so with faces that take concurrent reads runs of rows may go to
    // the workers.
    const bool concurrent = m_particles->ConcurrentReads() && (!m_world || m_world->ConcurrentReads());
    // RowRun is a plain function pointer, so the lambda can capture nothing and gets the manager
    // back through self. The step is unused here, hence 0.
    ForEachRowRun(GroupCount(), concurrent, 0.0f, [](CrowdLocomotionBase& self, uint32_t begin, uint32_t end, float) {
        static_cast<CrowdLocomotionComponentManager&>(self).SynchroniseRows(begin, end);
    });
}

// Creates the members, then either keeps the given placement or works out a new one from the first
// member, and finally sizes the particle.
bool CrowdLocomotionComponentManager::SetMembers(EntityID group, const EntityID* guests, uint32_t count,
                                                 const CrowdPlacement& placement)
{
    if (!CreateMembers(group, guests, count))
        return false;
    const int32_t row = FindGroupRow(group);
    // An empty group is a success, but must leave before the division by count below.
    if (row < 0 || count == 0)
        return true;
    CrowdGroupLocomotion& g = GroupRecord(uint32_t(row));
    const uint32_t first = FirstSlot(uint32_t(row));

    float average[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t k = 0; k < count && m_world; ++k)
    {
        fTransformQ w{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        m_world->WorldTransform(guests[k], w);
        for (int i = 0; i < 3; ++i)
            average[i] += w.position[i];
    }
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        average[i] /= float(count);
        const float d = average[i] - placement.position[i];
        d2 += d * d;
    }
    // The limit is on the squared distance, height included, so it is about 0.84 in length.
    // Members averaging (3.5, 0, 2) against a placement at (3, 0, 1.5) give 0.5 and keep it;
    // offsets of 0.6 on both axes give 0.72 and do not.
    if (!placement.unplaced && d2 <= 0.7f)
    {
        g.heading[0] = placement.heading[0];
        g.heading[1] = placement.heading[1];
        g.placementHeading[0] = placement.placementHeading[0];
        g.placementHeading[1] = placement.placementHeading[1];
        if (m_particles)
            m_particles->PlaceParticle(
                group, fTransformQ{fQuaternion::Identity(),
                                   fVector3(placement.position[0], placement.position[1], placement.position[2])});
    }
    else
    {
        // The particle goes where the group stands once its first member's formation place is undone.
        fTransformQ world{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        fTransformQ local{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        if (m_world)
        {
            m_world->WorldTransform(group, world);
            m_world->LocalTransform(Member(first).guest, local);
        }
        // Without rotation, a group at (10, 0, 5) whose first member has the local place (1, 0, 0)
        // puts the particle at (9, 0, 5).
        const fTransformQ at = Compose(world, Inverse(local));
        if (m_particles)
            m_particles->PlaceParticle(group, at);
        GroundForward(at.orientation, g.heading);
        g.placementHeading[0] = g.heading[0];
        g.placementHeading[1] = g.heading[1];
    }

    // Groups with a known placement skip this, so their walks are not moved to a random point.
    if (placement.unplaced && m_animation)
        for (uint32_t k = 0; k < count; ++k)
        {
            const CrowdGroupMember& m = Member(first + k);
            // A new group's walks start at different points, so its members do not step in time.
            if (m.bakedInstance != kNoAnimationInstance && m_animation->IsBakedPlaying(m.bakedInstance))
                m_animation->SetBakedTime(m.bakedInstance,
                                          RandomDraw() * m_animation->BakedDuration(m.bakedInstance));
        }

    float size = 0.0f, radius = 0.0f;
    if (m_particles && CrowdGroupParticleSize(count, size, radius))
    {
        m_particles->SetParticleSize(group, size);
        m_particles->SetParticleRadius(group, radius);
    }
    return true;
}

void CrowdLocomotionComponentManager::Update()
{
    // This pass decides each group's hold, so it must run before the loop reads it.
    UpdateAnimation(TimeStep());
    uint64_t held = 0;
    for (uint32_t row = 0; row < GroupCount(); ++row)
    {
        const bool hold = GroupRecord(row).hold != 0;
        held += hold ? 1 : 0;
        // Sent every frame for both values, so a group whose hold has ended is released too.
        if (m_particles)
            m_particles->SetParticleHeld(GroupAt(row), hold);
    }
    m_heldGroups = held;
}

// The base fills the first eight counts; the ninth is always 0 here.
void CrowdLocomotionComponentManager::GuestCounts(EntityID particle, uint8_t counts[9]) const
{
    CountMembersByKind(particle, counts);
    counts[8] = 0;
}

// Writes at most max guests in slot order and returns how many: six members with a max of 4 give
// the first four. An unknown particle gives 0.
uint32_t CrowdLocomotionComponentManager::Guests(EntityID particle, EntityID* out, uint32_t max) const
{
    const int32_t row = FindGroupRow(particle);
    if (row < 0)
        return 0;
    uint32_t n = MemberCount(uint32_t(row));
    n = n < max ? n : max;
    for (uint32_t k = 0; k < n; ++k)
        out[k] = Member(FirstSlot(uint32_t(row)) + k).guest;
    return n;
}
} // namespace Game::Crowd
