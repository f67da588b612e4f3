// Graph components: building mesh graphs from a model's triangle-mesh physics shapes and point
// graphs from their specification, and registering them with the path finder.
#include "simulation/pathfinding/MeshPathComponentManager.h"

#include "kestro/src/core/log/fLog.h"
#include "simulation/SimulationWorld.h"
#include "simulation/pathfinding/MeshPathGraphBuilder.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"
#include "simulation/pathfinding/PointPathGraph.h"
#include "simulation/physics/PhysicsDescription.h"

#include <cmath>

// Turns a component's specification into a path graph once, checks its input on the way, and gives
// the finished graph to the path finder entry of the entity that the specification names. Both
// AddComponentToEntity methods end in Register, which stores graph and target under the
// component's entity; RemoveComponentFromEntities reads the two maps back to undo it. SetWorld has
// to come before Init, because Init looks up the path finder through the world. A refused
// specification registers nothing.
KESTRO_LOG_CHANNEL(g_logPathFinder, "PathFinder");

namespace
{
// Logs the text, copies it to error when the caller passed one, and returns false, so that a check
// can refuse and leave in one statement.
bool Refuse(fStringA* error, const char* text)
{
    fLogError(g_logPathFinder, "PathFinder", "%s", text);
    if (error)
        *error = fStringA(text);
    return false;
}
} // namespace

PathGraphComponentManager::~PathGraphComponentManager()
{
    m_ownGraphs.Clear();
    m_targets.Clear();
}

void PathGraphComponentManager::Configure()
{
    ComponentRegistries* registries = GetRegistries();
    if (!registries)
        return;
    const uint32_t feature = registries->features.FindOrRegister("pathfinder");
    AddRequiredFeature(feature, false);
    m_requiredFeatures.Set(feature);
}

void PathGraphComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    // Without a world m_pathFinder stays null, and Register and removal then skip the path finder
    // but still keep their own maps. The cast is unchecked, so the name must belong to a
    // PathFinderComponentManager.
    if (m_world)
        m_pathFinder = static_cast<PathFinderComponentManager*>(m_world->FindComponentManager("PathFinder"));
}

void PathGraphComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch)
{
    for (const auto& row : batch)
        if (row.requirements)
            row.requirements->PushBack({row.entity, m_requiredFeatures});
}

void PathGraphComponentManager::Register(EntityID entity, EntityID target, const fSharedHandle<PathGraph>& graph)
{
    m_ownGraphs[entity] = graph;
    m_targets[entity] = target;
    if (m_pathFinder)
        m_pathFinder->SetGraph(target, graph);
}

fSharedHandle<PathGraph> PathGraphComponentManager::OwnGraph(EntityID entity) const
{
    const fSharedHandle<PathGraph>* h = m_ownGraphs.Find(entity);
    return h ? *h : fSharedHandle<PathGraph>();
}

void PathGraphComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        const fSharedHandle<PathGraph>* own = m_ownGraphs.Find(e);
        if (!own)
            continue;
        // The handle is copied because own points into the map; the copy keeps the graph alive
        // past the Erase below.
        const fSharedHandle<PathGraph> graph = *own;
        const EntityID* target = m_targets.Find(e);
        if (m_pathFinder && target)
            m_pathFinder->ClearGraph(*target, graph);
        m_ownGraphs.Erase(e);
        m_targets.Erase(e);
    }
}

bool MeshPathComponentManager::AddComponentToEntity(EntityID entity, const MeshPathSpec& spec, fStringA* error)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(spec.nodeSpacing > 0.0f) || !std::isfinite(spec.nodeSpacing))
        return Refuse(error, "MeshPath: nodeSpacing must be a finite number above 0.");
    const fPhysics::PhysicsDescription* physics =
        m_world && spec.resourceName ? m_world->FindModelPhysics(entity, spec.resourceName) : nullptr;
    if (!physics || physics->bodyCount == 0 || !physics->bodies)
        return Refuse(error, "MeshPath: the model is not loaded or has no physics bodies.");
    MeshPathGraphBuilder builder(spec.nodeSpacing, spec.snapMargin);
    // Index in the builder of the current mesh's first vertex. Mesh indices are local, so with 100
    // vertices in the first mesh, triangle 0, 1, 2 of the second becomes 100, 101, 102.
    uint64_t base = 0;
    for (uint32_t b = 0; b < physics->bodyCount; ++b)
    {
        const fPhysics::PhysicsShapeList& list = physics->bodies[b].shapeList;
        for (uint32_t s = 0; s < list.count && list.shapes; ++s)
        {
            const fPhysics::PhysicsShapeRecord& shape = list.shapes[s];
            if (shape.kind != fPhysics::ShapeKind_TriangleMesh || !shape.meshVertices)
                continue;
            const fTransform& t = shape.transform;
            for (uint32_t v = 0; v < shape.meshVertexCount; ++v)
            {
                const float* p = shape.meshVertices + 3 * v;
                // Applies the shape's axes and origin: with R, U and F as the x, y and z unit axes
                // and P = (10, 0, 0), vertex (1, 2, 3) lands on (11, 2, 3).
                const PathVec3 out{t.P[0] + t.R[0] * p[0] + t.U[0] * p[1] + t.F[0] * p[2],
                                   t.P[1] + t.R[1] * p[0] + t.U[1] * p[1] + t.F[1] * p[2],
                                   t.P[2] + t.R[2] * p[0] + t.U[2] * p[1] + t.F[2] * p[2]};
                if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z))
                    return Refuse(error, "MeshPath: a mesh vertex is not a finite position.");
                builder.AddVertex(out);
            }
            for (uint32_t i = 0; i < shape.meshTriangleCount && shape.meshIndices; ++i)
            {
                const uint16_t* tri = shape.meshIndices + 3 * i;
                // Checked against this mesh's own count before base is added; a larger index could
                // otherwise land on a vertex of another mesh.
                if (tri[0] >= shape.meshVertexCount || tri[1] >= shape.meshVertexCount || tri[2] >= shape.meshVertexCount)
                    return Refuse(error, "MeshPath: a triangle names a vertex outside its mesh.");
                if (!builder.AddTriangle(uint32_t(base + tri[0]), uint32_t(base + tri[1]), uint32_t(base + tri[2])))
                    return Refuse(error, "MeshPath: the graph would pass the path finder's node or link limit.");
            }
            // Advances even for a mesh without indices, since its vertices went into the builder.
            base += shape.meshVertexCount;
        }
    }
    if (base == 0)
        return Refuse(error, "MeshPath: the model has no triangle-mesh vertices.");
    fSharedHandle<PathGraph> graph = builder.Build();
    if (!graph)
        return Refuse(error, "MeshPath: the graph could not be built.");
    Register(entity, spec.pathFinderEntity, graph);
    return true;
}

bool PointPathComponentManager::AddComponentToEntity(EntityID entity, const PointPathSpec& spec, fStringA* error)
{
    // Tested before anything is allocated, and it bounds both loops below.
    if (spec.pointCount > kMaxPathGraphNodes || spec.linkCount > kMaxPathGraphLinks)
        return Refuse(error, "PointPath: the graph would pass the path finder's node or link limit.");
    PathGraphBuildData data;
    auto* graph = new PointPathGraph;
    // The handle owns the graph from here, so a refusal further down frees it; the raw pointer
    // only serves to fill it.
    fSharedHandle<PathGraph> handle = fSharedHandle<PathGraph>::Make(graph);
    for (uint64_t i = 0; i < spec.pointCount; ++i)
    {
        graph->nodePosition.PushBack(spec.points[i]);
        data.nodeValues.PushBack(0.0f);
    }
    for (uint64_t i = 0; i < spec.linkCount; ++i)
    {
        const PointPathLink& l = spec.links[i];
        if (l.from >= spec.pointCount || l.to >= spec.pointCount)
            return Refuse(error, "PointPath: a link names a point outside the point list.");
        // A negative cost on a cycle would let the searches relax without end.
        if (!(l.weight >= 0.0f) || !std::isfinite(l.weight))
            return Refuse(error, "PointPath: a link weight must be a finite number of at least 0.");
        // The cost grows with the square of the length: at weight 1, one link of length 2 costs 4,
        // while two links of length 1 cost 2 together.
        const float cost = LengthSq(spec.points[l.from] - spec.points[l.to]) * l.weight;
        data.links.PushBack({l.from, l.to, cost});
    }
    graph->searchGraph = PathSearchGraph::Build(data);
    Register(entity, spec.pathFinderEntity, handle);
    return true;
}
