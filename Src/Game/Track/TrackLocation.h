// Track locations: places on rails (t along the rail's curve, a facing, the rail) kept in each
// rail's location list in ascending t, moved along the track across joined rail ends with
// notifications to their owners. No lock of their own: the moves of locations that can meet keep
// one order (a world's trains and its scripts' locations: its tracked-ride state lock).
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace Serialisation
{
class Writer;
class Reader;
}

namespace Game::TrackLib
{
struct RailRecord;
class TrackLocationObject;

struct TrackLocation
{
    float t = 0.0f;
    uint8_t flag = 1;      // the owner's; never tested here
    uint8_t reversed = 0;  // 1: faces towards t = 0
    RailRecord* rail = nullptr;
    TrackLocation* next = nullptr;
    TrackLocation* prev = nullptr;
    TrackLocationObject* owner = nullptr;

    bool OnTrack() const { return rail != nullptr; }
};

// Location operations (the list links of a rail's sentinels are set up by the rail record).
void PlaceAtRailEnd(RailRecord& rail, TrackLocation& location, uint8_t end, bool backwards);
void Detach(TrackLocation& location);
void CopyFrom(TrackLocation& destination, const TrackLocation& source, bool ahead, bool reverse);
void InsertSorted(TrackLocation& location);

class TrackLocationObject
{
public:
    TrackLocationObject();
    virtual ~TrackLocationObject();
    TrackLocationObject(const TrackLocationObject&) = delete;
    TrackLocationObject& operator=(const TrackLocationObject&) = delete;

    virtual void Move(float distance);
    virtual float MoveToRailEnd(bool backwards);
    virtual void OnLeaveRail(RailRecord* rail, bool towardsEnd, bool backwards) {}
    virtual void OnEnterRail(RailRecord* rail, uint8_t end, bool backwards) {}
    virtual void OnPass(TrackLocationObject* other, bool backwards, bool sameDirection) {}
    virtual const char* GetName() const { return nullptr; }
    virtual void OnPassedBy(TrackLocationObject* mover, bool moverBackwards, bool sameDirection) {}
    virtual void SetOffTrack() { Detach(m_location); }
    virtual void Reserved() {}

    TrackLocation& Location() { return m_location; }
    const TrackLocation& Location() const { return m_location; }

protected:
    TrackLocation m_location;
};

class TrackLocationFilter
{
public:
    virtual bool CanEnterRail(RailRecord* rail, uint8_t end, bool backwards) = 0;
    virtual bool CanPass(TrackLocationObject* other, bool backwards, bool sameDirection) = 0;

protected:
    ~TrackLocationFilter() = default;
};

// A location that can roll back: a refused rail or pass leaves it just before the refusing
// object, and running off an unjoined end leaves it at that end instead of off the track.
class GuardedTrackLocation : public TrackLocationObject
{
public:
    ~GuardedTrackLocation() override;
    void Move(float distance) override;
    float MoveToRailEnd(bool backwards) override;
    void OnLeaveRail(RailRecord* rail, bool towardsEnd, bool backwards) override;
    void OnEnterRail(RailRecord* rail, uint8_t end, bool backwards) override;
    void OnPass(TrackLocationObject* other, bool backwards, bool sameDirection) override;

    void SetFilter(TrackLocationFilter* filter) { m_filter = filter; }
    const TrackLocationObject& Backup() const { return m_backup; }

private:
    void Restore();

    TrackLocationObject m_backup;
    TrackLocationFilter* m_filter = nullptr;
    bool m_aborted = false;
};

// Runs along the track from origin in its facing in the constructor, until it passes target
// (found), comes round to origin again, or runs off an open end.
class TrackDistanceScan final : public TrackLocationObject
{
public:
    TrackDistanceScan(const TrackLocationObject* origin, const TrackLocationObject* target, uint8_t callerByte);
    void OnPass(TrackLocationObject* other, bool backwards, bool sameDirection) override;

    float Distance() const { return m_distance; }
    bool Found() const { return m_found; }
    bool TargetSameDirection() const { return m_targetSameDirection; }
    uint8_t CallerByte() const { return m_callerByte; }

private:
    const TrackLocationObject* m_origin;
    const TrackLocationObject* m_target;
    float m_distance = 0.0f;
    bool m_found = false;
    bool m_targetSameDirection = false;
    uint8_t m_callerByte;
};

// The entity paths and lookups a saved location needs.
class TrackLocationResolver
{
public:
    // The rail entity's sectionEntityID; false when it has no TrackSection component.
    virtual bool GetSectionEntity(EntityID railEntity, EntityID& section) const = 0;
    virtual bool HasSection(EntityID sectionEntity) const = 0;
    virtual fStringA GetEntityPath(EntityID entity) const = 0;
    virtual EntityID FindEntityByPath(EntityID from, const char* path) const = 0;
    virtual RailRecord* FindRail(EntityID railEntity) const = 0;
    // The section's rail when it has exactly one, else none. A rail's name carries the prefab
    // counter of the run that made it, so the path a save holds need not name it in a later run.
    virtual EntityID FindOnlyRail(EntityID) const { return kNoEntity; }

protected:
    ~TrackLocationResolver() = default;
};

struct SavedTrackLocation
{
    static constexpr uint32_t kVersion = 11;
    static constexpr uint32_t kOldestVersion = 6;

    EntityID sectionEntity = kNoEntity;
    fStringA railPath;
    float t = 0.0f;
    bool reversed = false;

    static SavedTrackLocation FromLocation(const TrackLocation& location, const TrackLocationResolver& resolver);
    static void Resolve(const SavedTrackLocation& saved, TrackLocation& location, const TrackLocationResolver& resolver);
    void Write(Serialisation::Writer& writer) const;
    bool Read(Serialisation::Reader& reader);
};
} // namespace Game::TrackLib
