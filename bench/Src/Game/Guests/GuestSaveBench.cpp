// The guests' save of a park of 10,000 guests in groups of 1 to 6: the marks, the gather through
// the brain's group member lists and the block written, against the plain form of the same save,
// (group, guest) records in a std::vector sorted by group and then written. Both sides read each
// guest's values from the same managers (data, names, brain, transforms) and write through the
// same writer; the written bytes are cross-checked outside the timing.
#include "common/PairedRatio.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"
#include "Src/Game/Guests/GuestSaveGather.h"
#include "Src/Game/Guests/GuestSerialisation.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Game::Guests;

namespace
{
bool GuestSaveBenchTransform(void* context, EntityID guest, fTransformQ& out)
{
    auto* transforms = static_cast<TransformManager*>(context);
    if (transforms->FindSlot(guest) == kNoTransform)
        return false;
    out = transforms->GetWorldTransform(guest);
    return true;
}

// The plain save: every marked guest's (group, entity) pair in a vector, sorted, and each group's
// run of pairs written with the values read for it (the same record filling as ours). Every guest
// of a park is marked, so a group's run holds its whole member list.
void PlainGuestSave(const GuestSaveSources& s, const std::vector<EntityID>& marked, GuestSaveData& out)
{
    out = GuestSaveData{};
    std::vector<std::pair<uint32_t, EntityID>> pairs;
    pairs.reserve(marked.size());
    for (EntityID guest : marked)
    {
        const uint32_t id = s.brain->GroupOfGuest(guest);
        const GuestGroupRecord* g = s.brain->Group(id);
        if (g && g->allocated && g->first != kNoSlot)
            pairs.emplace_back(id, guest);
    }
    std::sort(pairs.begin(), pairs.end());
    out.guests.reserve(pairs.size());
    std::vector<EntityID> members;
    for (size_t i = 0; i < pairs.size();)
    {
        const uint32_t id = pairs[i].first;
        const GuestGroupRecord& g = *s.brain->Group(id);
        members.clear();
        for (; i < pairs.size() && pairs[i].first == id; ++i)
            members.push_back(pairs[i].second);
        GuestSaveGroupRecord r = SavedGroupRecord(g, uint32_t(members.size()));
        const size_t first = out.guests.size();
        for (EntityID guest : members)
        {
            GuestSaveRecord& rec = out.guests.emplace_back();
            FillSavedGuest(s, g, guest, rec);
            if (const float* needs = s.brain->FindGuestNeeds(guest))
                std::memcpy(rec.needs, needs, sizeof(rec.needs));
        }
        ApplySavedBehaviour(r, g.behaviour, id, members, s.queueing, out.guests.data() + first);
        out.groups.push_back(r);
    }
}
} // namespace

KESTRO_BENCH_GROUP(GuestSave)
{
    constexpr uint32_t kGuests = 10000;
    GuestAISettings settings{};
    for (int j = 0; j < 6; ++j)
    {
        settings.needInitialMin[j] = 0.2f;
        settings.needInitialMax[j] = 0.9f;
    }
    GuestThoughtDefinition defs[kThoughtKindCount];
    for (uint16_t k = 0; k < kThoughtKindCount; ++k)
    {
        defs[k].kind = k;
        defs[k].commonVariantCount = 1;
    }
    GuestThoughtData thoughts{defs, uint16_t(kThoughtKindCount)};
    GuestBrainComponentManager brain;
    brain.SetSettings(&settings);
    brain.SetThoughtData(&thoughts);
    GuestDataComponentManager data;
    GuestNameComponentManager names;
    names.surnames = 200;
    names.forenames[0] = names.forenames[1] = 100;
    GuestSerialisationComponentManager marks;
    TransformManager transforms;

    // Groups allocated in a shuffled order, as a park's group table is reused: entity order is
    // not group order.
    std::mt19937 rng(138);
    std::vector<uint32_t> sizes;
    for (uint32_t guests = 0; guests < kGuests;)
    {
        sizes.push_back(std::min<uint32_t>(1 + rng() % 6, kGuests - guests));
        guests += sizes.back();
    }
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < sizes.size(); ++i)
        ids.push_back(brain.AllocateGroup());
    std::shuffle(ids.begin(), ids.end(), rng);
    std::vector<std::unique_ptr<GuestBrainSpec>> brainSpecs;
    std::vector<GuestDataSpec> dataSpecs(kGuests);
    std::vector<GuestNameID> nameSpecs(kGuests);
    EntityID next = 1;
    for (size_t k = 0; k < sizes.size(); ++k)
    {
        Entity::NativeAddBatch brainBatch, dataBatch, nameBatch, markBatch;
        for (uint32_t i = 0; i < sizes[k]; ++i, ++next)
        {
            brainSpecs.push_back(std::make_unique<GuestBrainSpec>());
            brainSpecs.back()->groupId = ids[k];
            brainBatch.PushBack({next, brainSpecs.back().get()});
            GuestDataSpec& d = dataSpecs[next - 1];
            d.gender = uint8_t(rng() & 1);
            d.age = uint8_t(rng() % 3);
            d.visualsSeed = rng();
            dataBatch.PushBack({next, &d});
            nameSpecs[next - 1] = names.GenerateName(d.gender);
            nameBatch.PushBack({next, &nameSpecs[next - 1]});
            markBatch.PushBack({next, nullptr});
            TransformSpec t;
            t.position = fVector3(float(rng() % 1000), 0.0f, float(rng() % 1000), 0.0f);
            transforms.AddComponentToEntity(next, t, nullptr);
        }
        brain.AddComponentsToEntities(brainBatch, nullptr);
        brain.Group(ids[k])->cashInHand = 500 + ids[k];
        data.AddComponentsToEntities(dataBatch, nullptr);
        names.AddComponentsToEntities(nameBatch, nullptr);
        marks.AddComponentsToEntities(markBatch, nullptr);
    }

    GuestSaveSources sources;
    sources.brain = &brain;
    sources.data = &data;
    sources.names = &names;
    sources.worldTransform = &GuestSaveBenchTransform;
    sources.transformContext = &transforms;

    fMemoryStream oursBytes, peerBytes;
    GuestSaveData oursData, peerData;
    auto save = [&](fMemoryStream& stream, GuestSaveData& d, bool ours) {
        stream.SetPosition(0);
        const std::vector<EntityID> marked = marks.Guests();
        if (ours)
            GatherGuestSave(sources, marked, d);
        else
            PlainGuestSave(sources, marked, d);
        Serialisation::BinaryWriter w(&stream);
        WriteGuestSave(w, d);
    };
    save(oursBytes, oursData, true);
    save(peerBytes, peerData, false);
    Bench::Check(oursData.guests.size() == kGuests && oursData.groups.size() == sizes.size(),
                 "the save holds every guest and group");
    Bench::Check(oursBytes.GetSize() == peerBytes.GetSize() &&
                     std::memcmp(oursBytes.GetData(), peerBytes.GetData(), oursBytes.GetSize()) == 0,
                 "both saves write the same bytes");
    Bench::Pair("guests' save of 10,000 guests (marks, gather, block) vs (group, guest) records in a sorted std::vector",
                1.0, [&] { return Bench::Time([&] { save(oursBytes, oursData, true); }); },
                [&] { return Bench::Time([&] { save(peerBytes, peerData, false); }); });
}
