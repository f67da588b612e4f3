// The "PathJoinPart" component manager: spec reading, the 'pjcc' receiver and the world links.
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "scripting/game/GameComponentLookups.h"

#include "Src/Game/Paths/PathCommitMessages.h"
#include "Src/Game/Paths/PathJoinPartBuilding.h"
#include "Src/Game/Paths/PathJoinResourceAdapter.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/AssetPackageLoader.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"
#include "simulation/spatial/SpatialDatabase.h"

#include <cstring>

namespace Game::PathsLib
{
namespace
{
// Vectors lie 12 bytes apart, so entry 2 starts at byte 24. A null array or an index past the end
// gives the zero vector, which lets the reader ask for directions that are missing. The copy
// through memcpy asks nothing of the data's alignment.
fVector3 SpecVectorAt(const PathSpecArray& a, uint64_t i)
{
    if (!a.data || i >= a.count)
        return fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    float v[3];
    std::memcpy(v, static_cast<const uint8_t*>(a.data) + 12 * i, sizeof(v));
    return fVector3(v[0], v[1], v[2], 0.0f);
}

// The counterpart for widths, with a stride of 4 bytes and the same zero for anything absent.
float SpecFloatAt(const PathSpecArray& a, uint64_t i)
{
    if (!a.data || i >= a.count)
        return 0.0f;
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(a.data) + 4 * i, sizeof(v));
    return v;
}
} // namespace

std::vector<PathJoinShapeSpec> ReadPathJoinPartSpec(const PathJoinPartSpec& spec)
{
    std::vector<PathJoinShapeSpec> shapes;
    const auto* records = static_cast<const PathJoinShapeSpecRecord*>(spec.shapes.data);
    if (!records)
        return shapes;
    for (uint64_t s = 0; s < spec.shapes.count; ++s)
    {
        // Indexing steps by the record's size, which the header's static_assert holds at 96: five
        // arrays of 16 bytes, one pointer and two flag bytes make 90, padded to 96. A new field in
        // the record would shift each later shape.
        const PathJoinShapeSpecRecord& r = records[s];
        PathJoinShapeSpec out;
        // Null positions mean no ends, even when directions or widths have entries.
        const uint64_t ends = r.endPositions.data ? r.endPositions.count : 0;
        for (uint64_t i = 0; i < ends; ++i)
        {
            out.endPositions.PushBack(SpecVectorAt(r.endPositions, i));
            out.endDirections.PushBack(SpecVectorAt(r.endDirections, i));
            out.endWidths.PushBack(SpecFloatAt(r.endWidths, i));
        }
        // The null test belongs in the loop condition: SpecVectorAt answers null data with zeros,
        // so without it a null outline with a count would fill up with zero points.
        for (uint64_t i = 0; r.outline.data && i < r.outline.count; ++i)
            out.outline.PushBack(SpecVectorAt(r.outline, i));
        const auto* names = static_cast<const char* const*>(r.splineNames.data);
        // A null entry still adds a name, so the list keeps the record's count.
        for (uint64_t i = 0; names && i < r.splineNames.count; ++i)
            out.splineNames.PushBack(fStringA(names[i] ? names[i] : ""));
        out.typeName = fStringA(r.typeName ? r.typeName : "");
        out.joinKind = r.joinKind;
        out.drawAsPath = r.drawAsPath != 0;
        shapes.push_back(std::move(out));
    }
    return shapes;
}

PathJoinPartComponentManager::PathJoinPartComponentManager()
    : ComponentManagerBase(fStringA("PathJoinPart")),
      PathJoinPartRegistry([this](EntityID e) { return m_transforms ? m_transforms->GetParentEntity(e) : EntityID(0); })
{
}

PathJoinPartComponentManager::~PathJoinPartComponentManager()
{
    // Disconnecting has to come first, because the queue was given the address of m_receiver.
    // After a Shutdown this call does nothing.
    DisconnectMessaging();
    if (m_receiver)
        m_receiver->Release();
}

void PathJoinPartComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    if (set)
    {
        m_transforms = static_cast<TransformManager*>(FindComponentManager_Transform(*set));
        // The dynamic_cast leaves a null link if the manager found is of another type, and
        // PrimaryPathSystem then returns null.
        m_pathSystems = dynamic_cast<PathSystemComponentManager*>(FindGameManager_PathSystem(*set));
        m_spatial = static_cast<SpatialDatabase*>(FindComponentManager_SpatialDatabase(*set));
    }
    if (world)
    {
        ConnectMessaging(world->GetMessaging());
        // Join parts take their owners' path types from the world's path resources and their guide
        // splines from the owner's asset package; a manager given other lookups keeps them.
        if (ResourceContext* context = world->GetResourceContext(); context && !m_resources)
        {
            auto* loader =
                set ? static_cast<Resource::AssetPackageLoader*>(FindComponentManager_AssetPackageLoader(*set)) : nullptr;
            // The callback holds the raw loader pointer, so the loader must outlive the adapter's
            // use of it. With no loader, or no package registered for the entity, it hands back a
            // null context.
            m_ownResources = std::make_unique<PathJoinResourceAdapter>(context, [loader](EntityID entity) {
                const Resource::AssetPackage* package = loader ? loader->FindRegistered(entity) : nullptr;
                return package ? package->Context() : static_cast<ResourceContext*>(nullptr);
            });
            m_resources = m_ownResources.get();
        }
    }
}

void PathJoinPartComponentManager::ConnectMessaging(Messaging::Manager* messaging)
{
    if (m_connected || !messaging)
        return;
    // An unknown message type leaves the manager unconnected, so a later call can try again. Once
    // connected, further calls return at once.
    const MessageTypeInfo* type = messaging->FindType(PathJoinPartChangeCommitedMessage::kCode);
    if (!type)
        return;
    if (!m_receiver)
        m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
                if (m && m->code == PathJoinPartChangeCommitedMessage::kCode)
                    OnJoinPartChangeCommitted(*static_cast<const PathJoinPartChangeCommitedMessage*>(m));
        });
    m_messaging = messaging;
    // The queue is handed the address of the member, and RemoveReceiver is later given the same
    // address, so this object must not move while connected.
    messaging->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Any);
    m_connected = true;
}

void PathJoinPartComponentManager::DisconnectMessaging()
{
    if (!m_connected)
        return;
    // The messaging manager must still be alive here, since it is asked for the queue again.
    if (const MessageTypeInfo* type = m_messaging->FindType(PathJoinPartChangeCommitedMessage::kCode))
        m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    m_connected = false;
    m_messaging = nullptr;
}

// The receiver itself is kept until the destructor, so connecting again after a shutdown reuses
// it.
void PathJoinPartComponentManager::Shutdown()
{
    ClearJoinShapes();
    DisconnectMessaging();
}

bool PathJoinPartComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* spec = static_cast<const PathJoinPartSpec*>(batch[i].spec);
        // An entity with a null spec is still registered, with an empty list of shapes.
        AddJoinShapesFromSpec(batch[i].entity, spec ? ReadPathJoinPartSpec(*spec) : std::vector<PathJoinShapeSpec>());
    }
    return true;
}

void PathJoinPartComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // A removed owner's committed join parts leave the network at once, before its shapes go.
    for (uint64_t i = 0; i < entities.Count(); ++i)
    {
        // RemoveCommittedJoinParts gives up when the owner has no shapes, so calling
        // RemoveJoinShapes first would leave the committed parts in the path system.
        RemoveCommittedJoinParts(*this, PrimaryPathSystem(), entities[i]);
        RemoveJoinShapes(entities[i]);
    }
}

// Looked up on each call rather than kept, so a change of primary system is followed.
PathSystem* PathJoinPartComponentManager::PrimaryPathSystem() const
{
    return m_pathSystems ? m_pathSystems->GetPathSystem(m_pathSystems->GetPrimaryPathSystemEntityID()) : nullptr;
}
} // namespace Game::PathsLib
