// The three section kinds: join points, joining by state, builds and saved forms.
#include "Src/Game/Track/TrackSections.h"

#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Track/ElementCurve.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/RailEndRegistry.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackHolderImpl.h"
#include "Src/Game/Track/TrackHolderWorld.h"
#include "Src/Game/Track/TrackMesh.h"
#include "Src/Game/Track/TrackSegment.h"
#include "Src/Game/Track/StationEditToken.h"
#include "Src/Game/Track/TrackLocation.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <cmath>

namespace Game::TrackLib
{
namespace
{
// One NaN or infinity in any of the seven values fails the point. LoadTrackSection tests both
// points with this before it builds a curve from them.
bool JoinPointIsFinite(const JoinPointData& p)
{
    return std::isfinite(p.pos[0]) && std::isfinite(p.pos[1]) && std::isfinite(p.pos[2]) && std::isfinite(p.heading) &&
           std::isfinite(p.slope) && std::isfinite(p.bank) && std::isfinite(p.twist);
}

// The sweep of a curve between two join points stays within the section sample limit.
bool JoinPointSamplesFit(const JoinPointData& start, const JoinPointData& end)
{
    JoinPointCurve curve(start, end);
    curve.Build();
    // A length of 10 gives ceil(2.5) + 1 = 4 samples. The longest curve that passes is 262140,
    // which gives 65535 + 1 = 65536; a length that is not finite is refused.
    const float length = curve.GetLength();
    return std::isfinite(length) && std::ceil(length / 4.0f) + 1.0f <= float(kMaxSectionSamples);
}

} // namespace

TrackSectionBase::~TrackSectionBase() = default;

// Only the ids are forgotten: no entity is destroyed here, and the state, the end records and the
// join points stay as they are.
void TrackSectionBase::Reset()
{
    m_sectionEntity = kNoEntity;
    m_trackEntity = kNoEntity;
    m_railEntity = kNoEntity;
    m_segmentEntity = kNoEntity;
}

JoinPointData TrackSectionBase::GetJoinPoint(int32_t end, bool inward) const
{
    // The stored start faces into the section, the stored end out of it.
    if (end == 0)
        return inward ? m_start : JoinPointData::Reversed(m_start);
    // Any end other than 0 counts as the far end.
    return inward ? JoinPointData::Reversed(m_end) : m_end;
}

int32_t TrackSectionBase::FindNearestJoinPoint(const fVector3& position) const
{
    int32_t best = 0;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < EndCount(); ++i)
    {
        const JoinPointData p = GetJoinPoint(i, false);
        const float dx = p.pos[0] - position.X(), dy = p.pos[1] - position.Y(), dz = p.pos[2] - position.Z();
        // Squared distances are enough, since only their order matters. The first end seeds the
        // search and a NaN distance never compares less, so such input yields 0.
        const float d = dx * dx + dy * dy + dz * dz;
        if (i == 0 || d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// The registry is touched only when the state crosses the joinable boundary. Going from committed
// (2) to committed and being removed (34) keeps the ends as they are, while going from 2 to a
// preview or to removed takes them out.
void TrackSectionBase::SetState(uint32_t state, RailEndRegistry& registry)
{
    const uint32_t old = m_state.load(std::memory_order_relaxed);
    m_state.store(state, std::memory_order_relaxed);
    const bool was = IsJoinableState(old), now = IsJoinableState(state);
    if (was == now)
        return;
    if (now)
    {
        for (int32_t i = 0; i < EndCount(); ++i)
        {
            auto end = std::make_unique<SectionEnd>();
            const JoinPointData p = GetJoinPoint(i, false);
            // The position is copied unchanged from the join point, because ends meet only on
            // bit-for-bit equality; any rounding here would leave neighbours unjoined.
            end->position[0] = p.pos[0];
            end->position[1] = p.pos[1];
            end->position[2] = p.pos[2];
            end->section = this;
            end->index = i;
            // The record is stored before it is joined, so the address the registry and a
            // neighbour see is the heap object that m_ends owns until the section stops being
            // joinable.
            m_ends[i] = std::move(end);
            registry.Join(*m_ends[i]);
        }
        return;
    }
    for (auto& end : m_ends)
    {
        if (!end)
            continue;
        // Both links are cleared before the neighbour joins again and before this record is freed;
        // otherwise the neighbour would keep a pointer to a dead record.
        if (RailEnd* other = end->joined)
        {
            // The neighbour waits again, or meets a third section waiting at the same place.
            other->joined = nullptr;
            end->joined = nullptr;
            registry.Join(*other);
        }
        else
            registry.Erase(end->position, end.get());
        end.reset();
    }
}

// A section gets one group, so the order of the tests is a priority: flags with both brakes and
// booster give "Brakes".
const char* TrackSectionBase::MeshGroupOf(uint32_t flags)
{
    if (flags & TBF_ChainLift)
        return "ChainLift";
    if (flags & TBF_Brakes)
        return "Brakes";
    if (flags & TBF_Booster)
        return "Booster";
    return "Default";
}

// The stored points can be used as they are: the start faces in and the end faces out, so both
// point along the section.
std::unique_ptr<RailCurve> TrackSectionBase::MakeCurve(TrackHolderImpl&) const
{
    auto curve = std::make_unique<JoinPointCurve>(m_start, m_end);
    curve->Build();
    return curve;
}

void TrackSectionBase::FillRailRequest(RailSectionRequest& request) const
{
    request.start = m_start;
    request.end = m_end;
    // The rail flags and the mesh group come from different virtuals. A station returns
    // TBF_Station as its rail flags but does not override GetTrackBehaviourFlags, so its mesh
    // group is "Default".
    request.flags = RailFlags();
    request.meshGroup = fStringA(MeshGroupOf(GetTrackBehaviourFlags()));
    request.elementName = fStringA();
    request.elementScale = 1.0f;
    request.transform = Rides::IdentityTransform();
}

// Works from the state stored by SetState, so the state must be set first. Each step handles both
// a first build and a repeat, using the entity ids kept from the build before.
void TrackSectionBase::Build(TrackHolderImpl& holder, EntityID sectionEntity, uint64_t token)
{
    TrackHolderWorld& world = holder.World();
    m_sectionEntity = sectionEntity;
    if (HasRailState(GetStateFlags()))
    {
        // An existing rail keeps its entity and is rebuilt; only a first rail is queued under the
        // completion token.
        if (m_railEntity != kNoEntity)
            world.RebuildRail(m_railEntity);
        else
        {
            RailSectionRequest request;
            FillRailRequest(request);
            m_railEntity = world.QueueRailSection(request, token, sectionEntity);
        }
    }
    else if (m_railEntity != kNoEntity)
    {
        world.DestroyEntity(m_railEntity);
        // Clearing the id makes a later build in a rail state queue a new rail instead of
        // rebuilding the destroyed one. State 34 comes here: it is still joinable, but being
        // removed is not a rail state.
        m_railEntity = kNoEntity;
    }
    // The segment is made again with every build.
    const std::unique_ptr<RailCurve> curve = MakeCurve(holder);
    // A special section has no curve while the track has no services; the segment step is then
    // skipped and m_segmentEntity keeps its value.
    if (curve)
    {
        const fStringA group(MeshGroupOf(GetTrackBehaviourFlags()));
        holder.Track().WithTrackMesh(holder.Entity(), [&](const TrackMesh& mesh) {
            TrackSegment::Create(world, sectionEntity, token, mesh, group, *curve, GetStateFlags(), m_segmentEntity);
        });
    }
    BuildExtra(holder, token);
}

// Appends to `shapes` one point set for each piece of the curve. Without a curve, a support
// profile or a usable length it appends nothing.
void TrackSectionBase::CollectCommitShapes(TrackHolderImpl& holder, std::vector<std::vector<fVector4>>& shapes,
                                           float margin) const
{
    std::vector<fVector4> profile;
    holder.Track().WithTrackMesh(holder.Entity(), [&](const TrackMesh& mesh) {
        for (const TrackMeshPart& part : mesh.Parts())
            if (part.kind == TrackMesh::kKindSupportProfile)
            {
                // The points are copied out because the mesh is at hand only inside the callback;
                // the first support profile part is the one used.
                profile = part.supportPoints;
                break;
            }
    });
    const std::unique_ptr<RailCurve> curve = MakeCurve(holder);
    if (!curve || profile.empty())
        return;
    const float length = curve->GetLength();
    if (!std::isfinite(length))
        return;
    // A length of 10 gives 3 pieces, hence 4 frames and 3 shapes. A length of 0 gives 0 pieces,
    // which is raised to 1 when sampling.
    const float n = std::ceil(length / 4.0f);
    // Written as a negated comparison so that NaN is refused too. The upper bound is tested before
    // any frames are allocated.
    if (!(n >= 0.0f) || n > float(kMaxSectionSamples))
        return;
    std::vector<fTransform> frames;
    // n pieces: n + 1 frames at k / n.
    RailCurve::SampleTransforms(frames, *curve, n < 1.0f ? 1.0f : n, false, false, IdentityRailFrame(), 0.0f);
    // Starts at 1 because each slice spans a frame and the one before it; fewer than two frames
    // give no slices.
    for (size_t i = 1; i < frames.size(); ++i)
    {
        shapes.emplace_back();
        TrackSegment::AppendSlice(frames[i - 1], frames[i], profile, margin, shapes.back());
    }
}

void TrackSectionBase::GetStationLocalGrid(fTransformQ& transform, fVector3& size, bool) const
{
    transform = Rides::IdentityTransform();
    size = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
}

// ---- spline ----

void SplineTrackSection::Save(Serialisation::Writer& writer) const
{
    // The order of the writes must match the reads in LoadTrackSection. The kind is not written
    // here; the loader receives it as an argument.
    JoinPointData::Write(m_start, writer);
    JoinPointData::Write(m_end, writer);
    writer.WriteInt(int32_t(m_flags));
}

TrackSectionBaseRef SplineTrackSection::CreateWithJoinPoints(const JoinPointData pair[2], uint32_t flags) const
{
    // pair[0] faces out of the section while a stored start faces in, so it is reversed; pair[1]
    // already faces the way a stored end does.
    return TrackSectionBaseRef(new SplineTrackSection(JoinPointData::Reversed(pair[0]), pair[1], flags));
}

// ---- special ----

void SpecialTrackSection::Save(Serialisation::Writer& writer) const
{
    JoinPointData::Write(m_start, writer);
    JoinPointData::Write(m_end, writer);
    writer.WriteStringRef(m_element);
    writer.WriteTransformQ(m_placement);
    // The scale comes last, and the loader reads it only from version 9 on.
    writer.WriteFloat(m_scale);
}

TrackSectionBaseRef SpecialTrackSection::CreateWithJoinPoints(const JoinPointData pair[2], uint32_t) const
{
    // The flags argument is ignored. Element, placement and scale carry over unchanged, and
    // MakeCurve works from those three alone, so new join points do not alter the curve.
    return TrackSectionBaseRef(
        new SpecialTrackSection(JoinPointData::Reversed(pair[0]), pair[1], m_element, m_placement, m_scale));
}

std::unique_ptr<RailCurve> SpecialTrackSection::MakeCurve(TrackHolderImpl& holder) const
{
    TrackWorldServices* services = holder.Track().Services();
    // Build and CollectCommitShapes both test for this null.
    if (!services)
        return nullptr;
    return std::make_unique<ElementCurve>(services->Resources(), holder.Entity(), m_element, m_placement, m_scale);
}

void SpecialTrackSection::FillRailRequest(RailSectionRequest& request) const
{
    // The base call must come first, since it writes an empty element name, scale 1 and an
    // identity transform over these fields.
    TrackSectionBase::FillRailRequest(request);
    request.elementName = m_element;
    request.elementScale = m_scale;
    request.transform = m_placement;
}

// ---- station ----

StationTrackSection::StationTrackSection(const JoinPointData& start, const JoinPointData& end, uint32_t flags)
    : TrackSectionBase(start, end), m_flags(flags), m_token(new StationEditToken(start, end))
{
}

// Defined here, where StationEditToken is a complete type; the header only forward-declares it.
StationTrackSection::~StationTrackSection() = default;

// The cast to the base comes before the conversion to void*, so the pointer must be cast back to
// Rides::RideStationEditToken and not to the derived token, whose address could differ.
void* StationTrackSection::GetEditToken() const { return static_cast<Rides::RideStationEditToken*>(m_token.Get()); }

void StationTrackSection::Reset()
{
    TrackSectionBase::Reset();
    m_platform = kNoEntity;
    // Lets the next build create the platform again. The token object itself is kept and only
    // forgets its entities, so references to it stay valid.
    m_platformCreated = false;
    m_token->ForgetEntities();
}

void StationTrackSection::SetLoaded(EntityID platform, int64_t joinId)
{
    // m_platformCreated stays false, so the first build still queues the platform and passes this
    // loaded id along.
    m_platform = platform;
    m_token->joinId = joinId;
}

void StationTrackSection::BuildExtra(TrackHolderImpl& holder, uint64_t token)
{
    // The platform and gates are queued once, until Reset clears the mark; later builds leave them
    // alone. An invisible station gets neither.
    if (m_platformCreated || (m_flags & TBF_InvisibleStation))
        return;
    TrackHolderWorld& world = holder.World();
    fTransformQ at;
    at.orientation = JoinPointData::GetQuaternion(m_end);
    at.position = fVector3(m_end.pos[0], m_end.pos[1], m_end.pos[2], 0.0f);
    const fStringA prefab = world.PlatformPrefab(holder.Entity());
    // m_platform goes in as kNoEntity for a new station or as the saved id for a loaded one, and
    // the result replaces it.
    m_platform = world.QueueCreateEntity(prefab.CStr(), token, m_sectionEntity, m_platform, at);
    // The token must know the platform before the two gate calls, which are given only the edit
    // token and the completion token.
    m_token->SetPlatform(m_platform);
    world.CreateStationGates(*m_token, token);
    world.QueueStationGatePlacements(*m_token, token);
    m_platformCreated = true;
}

bool StationTrackSection::PlaceLocationAtEnd(TrackHolderImpl& holder, bool flag, TrackLocation& location) const
{
    if (flag || m_railEntity == kNoEntity)
        return false;
    RailComponentManager* rails = holder.Track().Rails();
    RailRecord* rail = rails ? rails->FindRail(m_railEntity) : nullptr;
    if (!rail)
        return false;
    // Detaching waits until the rail is found, so a false return leaves the location untouched.
    Detach(location);
    // The last entry of the rail's list, at its far end, facing on.
    PlaceAtRailEnd(*rail, location, 1, true);
    location.reversed = 0;
    return true;
}

void StationTrackSection::Save(Serialisation::Writer& writer) const
{
    JoinPointData::Write(m_start, writer);
    JoinPointData::Write(m_end, writer);
    writer.WriteInt(int32_t(m_flags));
    Serialisation::EntityIDTable* ids = writer.GetEntityIDTable();
    // Without a table or a platform a 0 is written in the same 32 bits, so the fields after it
    // keep their place.
    writer.WriteUInt(ids && m_platform != kNoEntity ? ids->SaveEntityID(m_platform) : 0u, 32);
    // The join id as two 32-bit halves, high first.
    const uint64_t join = uint64_t(m_token->joinId);
    // An id of -1 is written as two halves of 0xFFFFFFFF, which the loader joins to -1 again.
    writer.WriteUInt(uint32_t(join >> 32), 32);
    writer.WriteUInt(uint32_t(join), 32);
    m_token->WriteAccessTokens(writer);
}

TrackSectionBaseRef StationTrackSection::CreateWithJoinPoints(const JoinPointData pair[2], uint32_t) const
{
    // The new station keeps this one's flags, not the argument's, and starts with its own edit
    // token and no platform.
    return TrackSectionBaseRef(new StationTrackSection(JoinPointData::Reversed(pair[0]), pair[1], m_flags));
}

void StationTrackSection::GetStationLocalGrid(fTransformQ& transform, fVector3& size, bool lowGrid) const
{
    transform.orientation = JoinPointData::GetQuaternion(m_end);
    const fRotation r = JoinPointData::GetRotation(m_end);
    // The origin is the stored end moved by -2 along R and -4 along F. With R = (1, 0, 0) and F =
    // (0, 0, 1), an end at (10, 0, 20) gives (8, 0, 16).
    const fVector3 offset(-2.0f * r.R.m + -4.0f * r.F.m);
    transform.position = fVector3(fVector3(m_end.pos[0], m_end.pos[1], m_end.pos[2], 0.0f).m + offset.m);
    size = lowGrid ? fVector3(4.0f, 1.0f, 4.0f, 0.0f) : fVector3(4.0f, 4.0f, 4.0f, 0.0f);
}

// Fields are read in the order the Save methods write them, and a field newer than `version` is
// not read at all, since one read too many would shift everything after it. The gates are 4 for
// spline flags, 7 for the join id, 8 for the platform and access tokens, and 9 for the scale.
TrackSectionBaseRef LoadTrackSection(uint32_t kind, uint32_t version, Serialisation::Reader& reader)
{
    const JoinPointData start = JoinPointData::Read(reader);
    const JoinPointData end = JoinPointData::Read(reader);
    if (!JoinPointIsFinite(start) || !JoinPointIsFinite(end))
        return {};
    TrackSectionBaseRef section;
    switch (TrackSectionKind(kind))
    {
    case TrackSectionKind::Spline:
    {
        const uint32_t flags = version >= 4 ? uint32_t(reader.ReadInt()) : 0u;
        if (!JoinPointSamplesFit(start, end))
            return {};
        section.Reset(new SplineTrackSection(start, end, flags));
        break;
    }
    case TrackSectionKind::Station:
    {
        const uint32_t flags = uint32_t(reader.ReadInt());
        EntityID platform = kNoEntity;
        if (version >= 8)
        {
            // The index is read even when there is no id table, to keep the reader in step.
            const uint32_t index = reader.ReadUInt(32);
            Serialisation::LoadedEntityIDs* ids = reader.GetEntityIDs();
            platform = ids ? ids->LoadEntityID(index) : kNoEntity;
        }
        // Saves before version 7 hold no join id and keep this -1.
        int64_t joinId = -1;
        if (version >= 7)
        {
            // The high half has its own statement because C++ does not fix the order in which the
            // operands of | are evaluated. Halves 1 and 2 give 0x100000002.
            const uint64_t high = reader.ReadUInt(32);
            joinId = int64_t(high << 32 | reader.ReadUInt(32));
        }
        if (!JoinPointSamplesFit(start, end))
            return {};
        fRefHandle<StationTrackSection> station(new StationTrackSection(start, end, flags));
        station->SetLoaded(platform, joinId);
        // The access tokens are read straight into the station's edit token, so the station has to
        // exist first; they come last because Save writes them last.
        if (version >= 8 && !station->Token().ReadAccessTokens(reader))
            return {};
        section.Reset(station.Get());
        break;
    }
    case TrackSectionKind::Special:
    {
        fStringA element;
        reader.ReadStringRef(element);
        fTransformQ placement;
        reader.ReadTransformQ(placement);
        const float scale = version >= 9 ? reader.ReadFloat() : 1.0f;
        // The placement is tested whole because both the curve and the rail request use it.
        const bool finite = std::isfinite(placement.orientation.X()) && std::isfinite(placement.orientation.Y()) &&
                            std::isfinite(placement.orientation.Z()) && std::isfinite(placement.orientation.W()) &&
                            std::isfinite(placement.position.X()) && std::isfinite(placement.position.Y()) &&
                            std::isfinite(placement.position.Z());
        // A NaN or non-positive scale would give a rail of no usable length whose ends still join.
        if (!finite || !std::isfinite(scale) || !(scale > 0.0f))
            return {};
        section.Reset(new SpecialTrackSection(start, end, element, placement, scale));
        break;
    }
    default:
        return {};
    }
    // Catches a reader that failed partway: the section was then made from incomplete data, and it
    // is dropped instead of returned.
    if (reader.HasFailed())
        return {};
    return section;
}
} // namespace Game::TrackLib
