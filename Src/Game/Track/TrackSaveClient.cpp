// The track's save client.
#include "Src/Game/Track/TrackSaveClient.h"

#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackHolderImpl.h"
#include "Src/Game/Track/TrackWorldServices.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <cmath>
#include <vector>

namespace Game::TrackLib
{
namespace
{
// Index 0 stands for no entity, and is also written when the writer has no ID table.
uint32_t TrackSaveIndexOf(Serialisation::Writer& writer, EntityID entity)
{
    Serialisation::EntityIDTable* ids = writer.GetEntityIDTable();
    return ids && entity != kNoEntity ? ids->SaveEntityID(entity) : 0u;
}

// Without an ID table every index gives kNoEntity; Stage relies on this when it removes the table
// from its copy.
EntityID TrackEntityOfSaveIndex(Serialisation::Reader& reader, uint32_t index)
{
    Serialisation::LoadedEntityIDs* ids = reader.GetEntityIDs();
    return ids ? ids->LoadEntityID(index) : kNoEntity;
}

// NaN or infinity in any of the four orientation lanes or the three position lanes refuses the
// transform.
bool TrackTransformIsFinite(const fTransformQ& t)
{
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(t.orientation.f[i]))
            return false;
    return std::isfinite(t.position.X()) && std::isfinite(t.position.Y()) && std::isfinite(t.position.Z());
}

// Each record takes at least one byte, so a count past the bytes left is damaged.
bool TrackCountFits(Serialisation::Reader& reader, uint32_t count)
{
    // After a failed read the count itself means nothing. With 40 bytes left, a count of 1000 is
    // refused before any loop starts; a reader that is not binary has no such bound.
    if (reader.HasFailed())
        return false;
    auto* bytes = dynamic_cast<Serialisation::BinaryReader*>(&reader);
    return !bytes || count <= bytes->BytesLeft();
}
} // namespace

TrackSaveClient::TrackSaveClient(Serialisation::WorldSerialisation& serialisation, TrackComponentManager& track,
                                 TrackHolderWorld& world, TrackRideTypes* types)
    : m_serialisation(serialisation), m_track(track), m_world(world), m_types(types)
{
    m_serialisation.RegisterClient(kName, kVersion, this);
}

TrackSaveClient::~TrackSaveClient() { m_serialisation.UnregisterClient(kName); }

void TrackSaveClient::SaveTracks(Serialisation::Writer& writer, TrackComponentManager& track)
{
    // The holders are gathered first because their number is written ahead of them, and it must
    // count only those of the type saved here.
    std::vector<TrackHolderImplRef> holders;
    track.ForEachHolder([&](TrackHolder& h) {
        if (auto* held = dynamic_cast<TrackHolderImpl*>(&h))
            holders.push_back(TrackHolderImplRef(held));
    });
    writer.WriteUInt(uint32_t(holders.size()), 32);
    std::vector<TrackSectionBaseRef> sections;
    for (const TrackHolderImplRef& h : holders)
    {
        // ReadTracks reads these fields in the same order, so a change here needs the same change
        // there and a new version.
        writer.WriteUInt(TrackSaveIndexOf(writer, h->Entity()), 32);
        writer.WriteStringRef(h->TrackPrefab());
        writer.WriteStringRef(h->RideType());
        writer.WriteTransformQ(h->CommittedTransform());
        sections.clear();
        h->CollectSavedSections(sections);
        writer.WriteUInt(uint32_t(sections.size()), 32);
        for (const TrackSectionBaseRef& s : sections)
        {
            // The kind goes before the section's own data, because the reader picks the section
            // type by it.
            writer.WriteUInt(TrackSaveIndexOf(writer, s->GetSectionEntity()), 32);
            writer.WriteUInt(uint32_t(s->GetSaveKind()), 32);
            s->Save(writer);
        }
    }
}

void TrackSaveClient::RepairRideType(TrackRideTypes* types, fStringA& rideType, fStringA& trackPrefab)
{
    if (!types)
        return;
    // Copies of both names are kept for the report, as the originals may be overwritten below.
    const fStringA savedType = rideType, savedPrefab = trackPrefab;
    bool repaired = false;
    // The type is guessed from the saved prefab name, so this must run before an unknown prefab is
    // replaced.
    if (!types->KnowsRideType(rideType))
    {
        fStringA guessed;
        rideType = types->GuessRideType(trackPrefab, guessed) ? guessed : fStringA("CustomLooping");
        repaired = true;
    }
    if (!types->PrefabExists(trackPrefab))
    {
        trackPrefab = fStringA("Track_002");
        repaired = true;
    }
    if (repaired)
        types->ReportRepair(savedType, rideType, savedPrefab, trackPrefab);
}

bool TrackSaveClient::LoadTracks(Serialisation::Reader& reader, uint32_t version, TrackComponentManager& track,
                                 TrackHolderWorld& world, TrackRideTypes* types)
{
    return ReadTracks(reader, version, &track, &world, types);
}

// Serves both the check and the real load: with null track and world it walks the same bytes but
// makes no holder and takes no token.
bool TrackSaveClient::ReadTracks(Serialisation::Reader& reader, uint32_t version, TrackComponentManager* track,
                                 TrackHolderWorld* world, TrackRideTypes* types)
{
    TrackWorldServices* services = track ? track->Services() : nullptr;
    const uint64_t token = services ? services->TakeRequestToken() : TrackHolder::kNoToken;
    // The editing scripts wait on the load's entities through this token.
    if (track && world && token != TrackHolder::kNoToken)
        track->SetLoadNumber(int64_t(token));
    const uint32_t holderCount = reader.ReadUInt(32);
    if (!TrackCountFits(reader, holderCount))
        return false;
    for (uint32_t h = 0; h < holderCount; ++h)
    {
        if (!reader.HasMore())
            return false;
        const EntityID entity = TrackEntityOfSaveIndex(reader, reader.ReadUInt(32));
        fStringA prefab, rideType;
        reader.ReadStringRef(prefab);
        // Saves before version 10 hold no ride type; the name stays empty and goes to
        // RepairRideType that way.
        if (version >= 10)
            reader.ReadStringRef(rideType);
        fTransformQ transform;
        // Saves before version 11 hold no transform and get identity at the origin.
        transform.orientation = fQuaternion::Identity();
        transform.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
        if (version >= 11)
            reader.ReadTransformQ(transform);
        const uint32_t sectionCount = reader.ReadUInt(32);
        // Tested before the holder is made, so a damaged transform or section count does not reach
        // the world.
        if (reader.HasFailed() || !TrackTransformIsFinite(transform) || (sectionCount && !TrackCountFits(reader, sectionCount)))
            return false;
        TrackHolderImplRef holder;
        if (track && world)
        {
            // The names are repaired first because the holder is constructed with them.
            RepairRideType(types, rideType, prefab);
            holder.Reset(new TrackHolderImpl(*track, *world, prefab, rideType, transform));
            holder->AddToWorld(entity, token);
        }
        for (uint32_t s = 0; s < sectionCount; ++s)
        {
            const EntityID sectionEntity = TrackEntityOfSaveIndex(reader, reader.ReadUInt(32));
            const uint32_t kind = reader.ReadUInt(32);
            if (reader.HasFailed())
                return false;
            // Sections are parsed even when only checking, since the next record starts where this
            // one's data ends. A null section refuses the whole load.
            TrackSectionBaseRef section = LoadTrackSection(kind, version, reader);
            if (!section)
                return false;
            if (holder)
                holder->SetSectionState(*section, kSectionCommitted, sectionEntity);
        }
    }
    return !reader.HasFailed();
}

bool TrackSaveClient::Stage(Serialisation::Reader& reader, uint32_t savedVersion)
{
    // Read into a scratch world: nothing is made, only the bytes are checked.
    auto* bytes = dynamic_cast<Serialisation::BinaryReader*>(&reader);
    // Cleared first, so a failed check cannot leave an earlier success standing.
    m_staged = false;
    if (!bytes)
        return false;
    // Working on a copy leaves the caller's reader at its start for Load.
    Serialisation::BinaryReader copy = *bytes;
    copy.SetEntityIDs(nullptr);
    // Bytes left over after the last holder also refuse the data.
    m_staged = ReadTracks(copy, savedVersion, nullptr, nullptr, nullptr) && copy.AtEnd();
    return m_staged;
}

void TrackSaveClient::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    // Without a successful Stage the same dry run happens here, so damaged data is dropped before
    // the first holder is made.
    if (!m_staged)
    {
        auto* bytes = dynamic_cast<Serialisation::BinaryReader*>(&reader);
        if (!bytes)
            return;
        Serialisation::BinaryReader copy = *bytes;
        if (!ReadTracks(copy, savedVersion, nullptr, nullptr, nullptr) || !copy.AtEnd())
            return;
    }
    // One check serves one load; the next Load must be staged again or check for itself.
    m_staged = false;
    LoadTracks(reader, savedVersion, m_track, m_world, m_types);
}
} // namespace Game::TrackLib
