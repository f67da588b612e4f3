// The track sections a holder owns: a named element placed by a transform and a scale (special),
// one curve between two join points with behaviour flags (spline), and a straight station. Each
// keeps its state, its built entities and, while joinable, an end record per end in the holder's
// end registry; ends join only where their positions are bit-for-bit equal.
#pragma once

#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Track/TrackHolder.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"
#include "scripting/game/JoinPointData.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Serialisation
{
class Reader;
class Writer;
}

namespace Game::TrackLib
{
class RailCurve;
class RailEndRegistry;
class TrackHolderImpl;
class TrackHolderWorld;
class TrackMesh;
class TrackSectionBase;

enum TrackSectionState : uint32_t
{
    kSectionRemoved = 1,
    kSectionCommitted = 2,
    kSectionPreviewAdd = 4,
    kSectionPreviewReplace = 8,
    kSectionPreviewLooksReal = 16,
    kSectionBeingRemoved = 32,
};

// Joined, and saved: no bits outside committed and being removed.
constexpr bool IsJoinableState(uint32_t s) { return (s & ~uint32_t(kSectionCommitted | kSectionBeingRemoved)) == 0; }
// Blocks other sections in the commit test: no bits outside committed and the three previews.
constexpr bool IsBlockingState(uint32_t s)
{
    return (s & ~uint32_t(kSectionCommitted | kSectionPreviewAdd | kSectionPreviewReplace | kSectionPreviewLooksReal)) == 0;
}
// Has a rail: the blocking states.
constexpr bool HasRailState(uint32_t s) { return IsBlockingState(s); }

// A section's end while it is joinable; `joined` of a held section's end is always another
// section's end.
struct SectionEnd : RailEnd
{
    TrackSectionBase* section = nullptr;
    int64_t index = 0;
};

enum class TrackSectionKind : uint32_t
{
    Spline = 0,
    Station = 1,
    Special = 2,
};

// The largest number of samples (frames of the profile sweep, ceil(length / 4) + 1) a section's
// curve may have; a saved one past it is refused.
constexpr uint32_t kMaxSectionSamples = 65536;

class TrackSectionBase : public TrackSection
{
public:
    TrackSectionBase(const JoinPointData& start, const JoinPointData& end) : m_start(start), m_end(end) {}
    ~TrackSectionBase() override;

    // TrackSection
    EntityID GetTrackEntity() const override { return m_trackEntity; }
    // Written under the holder lock; read from anywhere.
    uint32_t GetStateFlags() const override { return m_state.load(std::memory_order_relaxed); }
    void Reset() override;

    EntityID GetSectionEntity() const { return m_sectionEntity; }
    void SetEntities(EntityID section, EntityID track)
    {
        m_sectionEntity = section;
        m_trackEntity = track;
    }
    EntityID RailSectionEntity() const { return m_railEntity; }
    EntityID TrackSegmentEntity() const { return m_segmentEntity; }

    int32_t EndCount() const { return 2; }
    static int32_t OtherEnd(int32_t end) { return 1 - end; }
    // The join point at the end facing out of the section, or into it when inward.
    JoinPointData GetJoinPoint(int32_t end, bool inward) const;
    const JoinPointData& StoredStart() const { return m_start; }
    const JoinPointData& StoredEnd() const { return m_end; }
    // The join point nearest the position; the first of equal distances wins.
    int32_t FindNearestJoinPoint(const fVector3& position) const;
    const SectionEnd* End(int32_t end) const { return m_ends[end & 1].get(); }

    // Stores the state and joins or unjoins the ends in the registry (holder lock held).
    void SetState(uint32_t state, RailEndRegistry& registry);

    // Rail, curve and segment for the current state.
    void Build(TrackHolderImpl& holder, EntityID sectionEntity, uint64_t token);

    virtual TrackSectionKind GetSaveKind() const = 0;
    virtual void Save(Serialisation::Writer& writer) const = 0;
    virtual bool IsStation() const { return false; }
    virtual fStringA GetElementName() const { return fStringA(); }
    virtual bool CanModifyJoinPoint() const { return false; }
    virtual bool CanSmooth() const { return false; }
    virtual uint32_t GetTrackBehaviourFlags() const { return 0; }
    // A new, unheld section of the same kind; pair[0] faces out of the section at its start.
    virtual fRefHandle<TrackSectionBase> CreateWithJoinPoints(const JoinPointData pair[2], uint32_t flags) const = 0;
    // The section's centre-line; null when it has none (a missing element).
    virtual std::unique_ptr<RailCurve> MakeCurve(TrackHolderImpl& holder) const;
    // The flags of its rail's spec.
    virtual uint32_t RailFlags() const { return GetTrackBehaviourFlags(); }
    virtual void FillRailRequest(struct RailSectionRequest& request) const;
    // The hull slices of the track's cross-section profile swept along the curve.
    void CollectCommitShapes(TrackHolderImpl& holder, std::vector<std::vector<fVector4>>& shapes, float margin) const;
    // The local grid of a station; identity and size 0 otherwise.
    virtual void GetStationLocalGrid(fTransformQ& transform, fVector3& size, bool lowGrid) const;

    static const char* MeshGroupOf(uint32_t flags);

protected:
    virtual void BuildExtra(TrackHolderImpl&, uint64_t) {}

    EntityID m_sectionEntity = kNoEntity;
    EntityID m_trackEntity = kNoEntity;
    std::atomic<uint32_t> m_state{kSectionRemoved};
    std::unique_ptr<SectionEnd> m_ends[2];
    JoinPointData m_start;  // faces into the section
    JoinPointData m_end;    // faces out of it
    EntityID m_railEntity = kNoEntity;
    EntityID m_segmentEntity = kNoEntity;
};
using TrackSectionBaseRef = fRefHandle<TrackSectionBase>;

class SplineTrackSection final : public TrackSectionBase
{
public:
    SplineTrackSection(const JoinPointData& start, const JoinPointData& end, uint32_t flags)
        : TrackSectionBase(start, end), m_flags(flags)
    {
    }
    TrackSectionKind GetSaveKind() const override { return TrackSectionKind::Spline; }
    void Save(Serialisation::Writer& writer) const override;
    bool IsStation() const override { return (m_flags & TBF_Station) != 0; }
    bool CanModifyJoinPoint() const override { return true; }
    bool CanSmooth() const override { return true; }
    uint32_t GetTrackBehaviourFlags() const override { return m_flags; }
    TrackSectionBaseRef CreateWithJoinPoints(const JoinPointData pair[2], uint32_t flags) const override;

private:
    uint32_t m_flags;
};

class SpecialTrackSection final : public TrackSectionBase
{
public:
    SpecialTrackSection(const JoinPointData& start, const JoinPointData& end, const fStringA& element,
                        const fTransformQ& placement, float scale)
        : TrackSectionBase(start, end), m_element(element), m_placement(placement), m_scale(scale)
    {
    }
    TrackSectionKind GetSaveKind() const override { return TrackSectionKind::Special; }
    void Save(Serialisation::Writer& writer) const override;
    fStringA GetElementName() const override { return m_element; }
    TrackSectionBaseRef CreateWithJoinPoints(const JoinPointData pair[2], uint32_t flags) const override;
    std::unique_ptr<RailCurve> MakeCurve(TrackHolderImpl& holder) const override;
    void FillRailRequest(RailSectionRequest& request) const override;
    const fTransformQ& Placement() const { return m_placement; }
    float Scale() const { return m_scale; }

private:
    fStringA m_element;
    fTransformQ m_placement;
    float m_scale;
};

class StationEditToken;

class StationTrackSection final : public TrackSectionBase
{
public:
    StationTrackSection(const JoinPointData& start, const JoinPointData& end, uint32_t flags);
    ~StationTrackSection() override;
    void Reset() override;
    void* GetEditToken() const override;
    StationEditToken& Token() const { return *m_token; }
    EntityID PlatformEntity() const { return m_platform; }
    bool PlatformCreated() const { return m_platformCreated; }
    // Moves the location to the end of the station's rail (t = 1, not reversed); false without a
    // rail or when asked with the flag.
    bool PlaceLocationAtEnd(TrackHolderImpl& holder, bool flag, struct TrackLocation& location) const;
    TrackSectionKind GetSaveKind() const override { return TrackSectionKind::Station; }
    void Save(Serialisation::Writer& writer) const override;
    bool IsStation() const override { return true; }
    uint32_t RailFlags() const override { return TBF_Station; }
    TrackSectionBaseRef CreateWithJoinPoints(const JoinPointData pair[2], uint32_t flags) const override;
    void GetStationLocalGrid(fTransformQ& transform, fVector3& size, bool lowGrid) const override;
    uint32_t StationFlags() const { return m_flags; }
    // The saved platform entity and join id; gates are read into the token.
    void SetLoaded(EntityID platform, int64_t joinId);

protected:
    void BuildExtra(TrackHolderImpl& holder, uint64_t token) override;

private:
    uint32_t m_flags;
    EntityID m_platform = kNoEntity;
    bool m_platformCreated = false;
    fRefHandle<StationEditToken> m_token;
};

// Reads a section of the kind saved by the given version of the track's saves; null when the
// kind is unknown, the reader fails or a float is not finite.
TrackSectionBaseRef LoadTrackSection(uint32_t kind, uint32_t version, Serialisation::Reader& reader);
} // namespace Game::TrackLib
