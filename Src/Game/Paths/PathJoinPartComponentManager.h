// "PathJoinPart": the component manager around the join part registry. It keeps the join shapes of
// the entities that carry the component, receives 'pjcc' on any thread into the groups, and
// answers the registry's lookups (the transform hierarchy gives parents for the up-hierarchy one).
#pragma once

#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <memory>

class TransformManager;
class SpatialDatabase;
namespace Messaging
{
class Manager;
class MessageReceiver;
} // namespace Messaging

namespace Game::PathsLib
{
class PathSystemComponentManager;
class PathSystem;
class PathJoinResources;
class PathJoinResourceAdapter;

// A spec array as the compiled specification lays it out: element pointer, then count.
struct PathSpecArray
{
    const void* data;
    uint64_t count;
};

// One shape of the compiled "PathJoinPart" specification (arrays of 12-byte vectors, 4-byte widths
// and string pointers).
struct PathJoinShapeSpecRecord
{
    PathSpecArray endPositions;
    PathSpecArray endDirections;
    PathSpecArray endWidths;
    PathSpecArray outline;
    PathSpecArray splineNames;
    const char* typeName;
    uint8_t joinKind;
    uint8_t drawAsPath;
};
static_assert(sizeof(PathJoinShapeSpecRecord) == 96, "a shape entry is 96 bytes apart in the spec array");

struct PathJoinPartSpec
{
    PathSpecArray shapes;
};
static_assert(sizeof(PathJoinPartSpec) == 16, "the PathJoinPart specification is one array");

// The shapes of a compiled specification. The end count is the positions'; directions and widths
// are read only as far as their own arrays go (a missing entry reads 0).
std::vector<PathJoinShapeSpec> ReadPathJoinPartSpec(const PathJoinPartSpec& spec);

class PathJoinPartComponentManager final : public ComponentManagerBase, public PathJoinPartRegistry
{
public:
    PathJoinPartComponentManager();
    ~PathJoinPartComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return int64_t(sizeof(PathJoinPartSpec)); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The frame step "Game::PathsLib::PathJoinPartComponentManager::Update": nothing waits on it
    // until junction joins queue work for the frame.
    void Update() {}

    // Joins messaging without a world (tests, tools): 'pjcc' deliveries reach the groups.
    void ConnectMessaging(Messaging::Manager* messaging);
    // The world links without a world (tests, tools); Init fills them from the world.
    void SetLinks(TransformManager* transforms, PathSystemComponentManager* pathSystems)
    {
        m_transforms = transforms;
        m_pathSystems = pathSystems;
    }
    TransformManager* Transforms() const { return m_transforms; }
    SpatialDatabase* Spatial() const { return m_spatial; }
    PathSystemComponentManager* PathSystems() const { return m_pathSystems; }
    // The primary path system, or null.
    PathSystem* PrimaryPathSystem() const;
    // Path type and guide spline lookups for building join parts; not owned (none: defaults).
    void SetJoinResources(const PathJoinResources* resources) { m_resources = resources; }
    const PathJoinResources* JoinResources() const { return m_resources; }

private:
    void DisconnectMessaging();

    TransformManager* m_transforms = nullptr;
    PathSystemComponentManager* m_pathSystems = nullptr;
    const PathJoinResources* m_resources = nullptr;
    // The world's lookups, made by Init when nobody gave the manager others.
    std::unique_ptr<PathJoinResourceAdapter> m_ownResources;
    Messaging::Manager* m_messaging = nullptr;
    SpatialDatabase* m_spatial = nullptr;
    Messaging::MessageReceiver* m_receiver = nullptr;
    bool m_connected = false;
};
} // namespace Game::PathsLib
