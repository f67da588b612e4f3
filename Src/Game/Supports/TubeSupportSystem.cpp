// Tube supports: records keyed by entity, support sets cached by name with their brace registry,
// and a tree of the built supports' boxes so that a changed volume finds the supports it touches.
#include "Src/Game/Supports/TubeSupportSystem.h"

#include "Src/Game/Supports/RuntimeSupportSet.h"
#include "Src/Game/World/ExtrusionParkLog.h"

#include <algorithm>
#include <cmath>

namespace Game::Supports
{
namespace
{
// Lays the three axes and the position out as columns of a row-major 3 x 4 matrix: row i holds
// component i of each, so the position ends up at indices 3, 7 and 11.
ExtrusionTransform TubeSupportMatrix(const fVector3& c0, const fVector3& c1, const fVector3& c2, const fVector3& p)
{
    ExtrusionTransform t;
    for (int i = 0; i < 3; ++i)
    {
        t.m[i * 4 + 0] = c0[i];
        t.m[i * 4 + 1] = c1[i];
        t.m[i * 4 + 2] = c2[i];
        t.m[i * 4 + 3] = p[i];
    }
    return t;
}

constexpr uint32_t kTubeSupportSampleColour = 0xFFFFFFFFu;

// The tube meshes' length factor: the stand-in's meshes carry none, so it reads 1.
constexpr float kTubeSupportLengthFactor = 1.0f;
} // namespace

// The order here is a contract with BuildMesh, which addresses the frames by index: segment i owns
// frames 2i and 2i + 1, and model j comes at 2 * segments + j. With 3 segments and 2 models there
// are 8 frames, the models at 6 and 7. Nothing may be skipped or reordered on one side alone.
std::vector<ExtrusionTransform> SupportMeshTransforms(const SupportBuild& build)
{
    std::vector<ExtrusionTransform> out;
    out.reserve(2 * build.segments.size() + build.models.size());
    for (const SupportSegment& s : build.segments)
    {
        out.push_back(TubeSupportMatrix(s.start.axis1, s.start.axis2, s.start.direction, s.start.point));
        out.push_back(TubeSupportMatrix(s.end.axis1, s.end.axis2, s.end.direction, s.end.point));
    }
    for (const SupportModelPlacement& m : build.models)
    {
        const fRotation r = SupportRotationOf(m.orientation);
        out.push_back(TubeSupportMatrix(r.R, r.U, r.F, m.position));
    }
    return out;
}

TubeSupportSystem::TubeSupportSystem(const SupportWorldQueries& queries, TubeSupportWorld& world)
    : m_queries(queries), m_world(world)
{
    m_bounds.Reserve(4096);
}

// Shutdown calls back into the world, so the world must outlive this object.
TubeSupportSystem::~TubeSupportSystem()
{
    Shutdown();
}

// Gives one entry per name. Records keep raw pointers to entries, which stay good because each
// entry has its own heap block and is dropped only in Shutdown. A new entry has only asked for its
// set's entity, so its set is null and the caller has to come back later.
SupportSetCacheEntry* TubeSupportSystem::FindOrCreateSupportSetEntry(const char* name)
{
    auto it = m_sets.find(name);
    if (it != m_sets.end())
    {
        SupportSetCacheEntry& e = *it->second;
        // An earlier request may have loaded by now; look again and tie the brace registry to
        // whatever is found, which can still be null.
        if (!e.set)
        {
            e.set = m_world.FindSupportSet(e.entity);
            e.braces.Bind(this, e.set);
        }
        return &e;
    }
    auto entry = std::make_unique<SupportSetCacheEntry>();
    entry->name = name;
    entry->entity = m_world.CreateSupportSetEntity(name);
    entry->braces.Bind(this, nullptr);
    SupportSetCacheEntry* raw = entry.get();
    m_sets.emplace(name, std::move(entry));
    return raw;
}

// Returns true once the record exists, even when the solver finds no support; that outcome is in
// the record's built flag. Adding an entity again reuses its record and rebuilds it.
bool TubeSupportSystem::AddTubeSupport(EntityID entity, const char* setName, const fVector3& curvature,
                                       std::string& error)
{
    const char* name = setName ? setName : "";
    SupportSetCacheEntry* entry = FindOrCreateSupportSetEntry(name);
    // Tested before the record map is touched, so a set that is not loaded leaves no half-made
    // record. The first call for a new name ends here, and a later call succeeds once the set can
    // be found.
    if (!entry || !entry->set)
    {
        error = std::string("Could not load support set '") + name + "'";
        return false;
    }
    std::unique_ptr<TubeSupportRecord>& slot = m_records[entity];
    if (!slot)
        slot = std::make_unique<TubeSupportRecord>();
    slot->entry = entry;
    slot->curvature = curvature;
    // The result of WorldTransform is not tested: the identity at the origin stands unless the
    // call writes another transform.
    fTransformQ t{fQuaternion::Identity(), fVector3(0, 0, 0, 1)};
    m_world.WorldTransform(entity, t);
    Rebuild(entity, *slot, t);
    m_world.WatchTransform(entity, true);
    return true;
}

// Use this rather than entry.set wherever the set may have been unloaded or remade since the last
// look. The registry is bound again only when the pointer differs, so repeated calls with an
// unchanged set leave it alone.
const RuntimeSupportSet* TubeSupportSystem::CurrentSet(SupportSetCacheEntry& entry)
{
    const RuntimeSupportSet* now = m_world.FindSupportSet(entry.entity);
    if (now != entry.set)
    {
        entry.set = now;
        entry.braces.Bind(this, now);
    }
    return now;
}

// Takes the record out of everything that refers to it: the bounds tree, the brace registry and
// the extrusion instance. The record itself stays for the caller to erase.
void TubeSupportSystem::Release(TubeSupportRecord& record)
{
    record.mesh.Clear();
    m_bounds.RemoveLeaf(record.box);
    if (record.entry)
    {
        // Brings the registry in line with the present set before the nodes are taken out of it.
        CurrentSet(*record.entry);
        record.entry->braces.RemoveBraceNodes(record.chain);
    }
    record.mesh.Clear();
    // The owner goes after the mesh, because the mesh's blocks were made in that extrusion
    // instance.
    record.meshOwner = {};
    record.built = false;
}

void TubeSupportSystem::RemoveTubeSupport(EntityID entity)
{
    auto it = m_records.find(entity);
    if (it == m_records.end())
        return;
    m_world.WatchTransform(entity, false);
    Release(*it->second);
    m_records.erase(it);
    // Erased last, so that a mark raised on this entity during its release goes too.
    m_rebuild.erase(entity);
}

// Records are released before the entries are dropped, because Release works through each record's
// entry and its brace registry. A second call finds the maps empty and does nothing.
void TubeSupportSystem::Shutdown()
{
    for (auto& [entity, record] : m_records)
    {
        m_world.WatchTransform(entity, false);
        Release(*record);
    }
    m_records.clear();
    m_sets.clear();
    m_rebuild.clear();
}

// Starts from nothing each time: the old mesh and box go, the solver fills record.last, and only a
// successful solve goes on to braces and mesh. On failure the nodes, mesh and owner are dropped,
// while record.last keeps what the solver emitted.
void TubeSupportSystem::Rebuild(EntityID entity, TubeSupportRecord& record, const fTransformQ& transform)
{
    record.mesh.Clear();
    // The old leaf must go before the new box is inserted, since record.box can name only one
    // leaf.
    m_bounds.RemoveLeaf(record.box);
    SupportBuild& build = record.last;
    build.Clear();
    build.segments.reserve(16);
    build.models.reserve(16);
    build.braceNodes.reserve(16);
    // With the set gone the solver does not run; the support counts as failed and its build,
    // bounds included, is empty.
    const RuntimeSupportSet* set = record.entry ? CurrentSet(*record.entry) : nullptr;
    bool ok = false;
    if (set)
    {
        SupportSolver solver(m_queries, *set, build);
        ok = solver.Solve(transform, record.curvature);
    }
    if (ok)
    {
        // The nodes are registered before bracing, and the mesh comes last because it takes its
        // frames from the same build that BuildBraces is given.
        record.entry->braces.RegisterBraceNodes(record.chain, transform, entity, build);
        record.entry->braces.BuildBraces(m_queries, record.chain, build);
        BuildMesh(record, build);
    }
    else
    {
        if (record.entry)
            record.entry->braces.RemoveBraceNodes(record.chain);
        record.mesh.Clear();
        record.meshOwner = {};
    }
    record.built = ok;
    // A failed support keeps the box of what it reached, so a change there retries it.
    if (!build.bounds.IsEmpty())
        m_bounds.InsertBox(build.bounds, entity, record.box);
}

// Makes one block per tube and per model that the build uses, all sharing a single transform
// block. Called only after a successful solve, so the entry's set is not null here.
void TubeSupportSystem::BuildMesh(TubeSupportRecord& record, const SupportBuild& build)
{
    const RuntimeSupportSet& set = *record.entry->set;
    ExtrusionManager& manager = *set.extrusion;
    const std::vector<ExtrusionTransform> frames = SupportMeshTransforms(build);
    ExtrusionClientPiece& piece = record.mesh;
    piece.Clear();
    piece.piece = manager.CreateMeshInstances();
    const ExtrusionRef<ExtrusionTransformBlock> transforms = manager.CreateTransformBlock(frames.data(), frames.size());
    piece.transforms.push_back(transforms);
    // A tube's block: one run of two samples per segment, from its start frame to its end frame.
    for (size_t tube = 0; tube < set.tubes.size(); ++tube)
    {
        std::vector<ExtrusionSample> samples;
        for (size_t i = 0; i < build.segments.size(); ++i)
        {
            const SupportSegment& s = build.segments[i];
            // Segments of other tubes are passed over but keep their frames, so i still gives the
            // right frame index.
            if (s.tube != int64_t(tube))
                continue;
            // The straight distance between the two ends; the fourth vector component is left out.
            const float dx = s.end.point.X() - s.start.point.X(), dy = s.end.point.Y() - s.start.point.Y(),
                        dz = s.end.point.Z() - s.start.point.Z();
            const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
            samples.push_back({2 * i, 0.0f, 0.0f, 0.0f, kTubeSupportSampleColour});
            // The second value grows by a sixteenth per unit of length: a segment 4 long gets 4 *
            // 1 * 0.0625 = 0.25 there and 4 in the fourth place.
            samples.push_back({2 * i + 1, length * kTubeSupportLengthFactor * 0.0625f, 0.0f, length, kTubeSupportSampleColour});
        }
        if (samples.empty())
            continue;
        // Each segment is a run of its own, so nothing is drawn out between separate segments.
        // Segments 0 and 2 of one tube give frames 0, 1, 4, 5 and runs {2, 2}.
        const std::vector<uint64_t> runs(samples.size() / 2, 2);
        piece.Add(set.tubes[tube].mesh.Get(),
                  manager.CreateFilledBlock(transforms.Get(), samples.data(), runs.data(), runs.size()), 0, int32_t(tube));
    }
    // A model's block: one run of every placement of that model.
    const uint64_t modelBase = 2 * build.segments.size();
    // Unlike the tubes, all placements of one model share a single run, with one sample each.
    for (size_t model = 0; model < set.models.size(); ++model)
    {
        std::vector<ExtrusionSample> samples;
        for (size_t i = 0; i < build.models.size(); ++i)
            if (build.models[i].model == int64_t(model))
                samples.push_back({modelBase + i, 0.0f, 0.0f, 0.0f, kTubeSupportSampleColour});
        if (samples.empty())
            continue;
        const uint64_t count = samples.size();
        piece.Add(set.models[model].mesh.Get(), manager.CreateFilledBlock(transforms.Get(), samples.data(), &count, 1), 1,
                  int32_t(model));
    }
    // Set last: assigning it may let go of the previous instance, whose blocks the piece gave up
    // at the top of this function.
    record.meshOwner = set.extrusion;
}

// Moved entities without a record, or whose set is not loaded at the moment, are skipped and keep
// what they have.
void TubeSupportSystem::OnTransformsChanged(const std::vector<std::pair<EntityID, fTransformQ>>& moved)
{
    for (const auto& [entity, transform] : moved)
    {
        auto it = m_records.find(entity);
        if (it == m_records.end() || !it->second->entry || !CurrentSet(*it->second->entry))
            continue;
        Rebuild(entity, *it->second, transform);
        // The rebuild has just used the new transform, so a pending mark would only repeat the
        // work. Marks it raised on neighbours stay for RebuildDirty.
        m_rebuild.erase(entity);
    }
}

// Only marks, so a support touched by many changes between two passes is rebuilt once. Terrain
// counts whatever its mask; shapes count only when the mask shares a bit with
// kSupportBlockingShapes.
void TubeSupportSystem::OnSpatialVolumeChanged(uint32_t kind, uint32_t categoryMask, const BoundsTreeBox& box)
{
    if (kind != kVolumeTerrain && !(kind == kVolumeShapes && (categoryMask & kSupportBlockingShapes) != 0))
        return;
    m_bounds.Walk(box, [&](uint64_t entity) { m_rebuild.insert(EntityID(entity)); });
}

void TubeSupportSystem::RebuildDirty()
{
    if (m_rebuild.empty())
        return;
    std::unordered_set<EntityID> local;
    // The set is emptied before the work starts. Rebuilding changes brace nodes, which can mark
    // supports through MarkSupportDirty; those marks go into the fresh set instead of disturbing
    // this loop.
    local.swap(m_rebuild);
    // A fixed order, so that rebuilds (and their notifications) do not follow the hash layout.
    std::vector<EntityID> order(local.begin(), local.end());
    std::sort(order.begin(), order.end());
    for (EntityID entity : order)
    {
        // A marked entity need not have a record, since MarkSupportDirty takes any entity.
        auto it = m_records.find(entity);
        if (it == m_records.end())
            continue;
        fTransformQ t{fQuaternion::Identity(), fVector3(0, 0, 0, 1)};
        m_world.WorldTransform(entity, t);
        Rebuild(entity, *it->second, t);
    }
}

const TubeSupportRecord* TubeSupportSystem::Find(EntityID entity) const
{
    auto it = m_records.find(entity);
    return it == m_records.end() ? nullptr : it->second.get();
}

// Walks every record and casts a terrain ray for each foot found, so its cost grows with the park.
TubeSupportCounts TubeSupportSystem::Counts() const
{
    TubeSupportCounts c;
    ExtrusionParkCounts meshes;
    for (const auto& [entity, r] : m_records)
    {
        (r->built ? c.built : c.failed) += 1;
        meshes.Add(r->meshOwner.Get());
        if (!r->built)
            continue;
        c.segments += r->last.segments.size();
        c.models += r->last.models.size();
        c.braceNodes += r->last.braceNodes.size();
        // Looked up without rebinding the entry, as this method must not change it. If the set is
        // gone, the segments, models and nodes still count, but braces and feet do not.
        const RuntimeSupportSet* set = m_world.FindSupportSet(r->entry->entity);
        if (!set)
            continue;
        if (!set->braceTypes.empty())
            for (const SupportSegment& s : r->last.segments)
                c.braces += s.tube == set->braceTypes[0].levelTube || s.tube == set->braceTypes[0].slantedTube;
        const SupportSegment* foot = nullptr;
        for (const SupportSegment& s : r->last.segments)
            for (const SupportColumnType& column : set->columnTypes)
                if (s.tube == column.tube && column.tube >= 0 && (!foot || s.end.point.Y() < foot->end.point.Y()))
                    foot = &s;
        if (!foot)
            continue;
        ++c.feet;
        const float lift = set->footerTypes.empty() ? 0.0f : set->footerTypes[0].height + set->footerTypes[0].clearance;
        const float below = m_queries.RayCastTerrain(foot->end.point, fVector3(0, -1, 0, 0), kSupportProbeLength);
        // A negative ray result never counts as grounded. With a footer 0.30 high and a clearance
        // of 0.05, the ground should lie 0.35 below the foot: 0.355 passes the 0.01 tolerance,
        // 0.37 does not.
        c.feetGrounded += below >= 0.0f && std::fabs(below - lift) <= kSupportFootTolerance;
    }
    c.meshEntries = meshes.entries;
    c.meshBlocks = meshes.blocks;
    c.meshPieces = meshes.pieces;
    return c;
}
} // namespace Game::Supports
