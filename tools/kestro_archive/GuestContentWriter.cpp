#include "tools/kestro_archive/GuestContentWriter.h"

#include <cstdio>
#include <cstring>

namespace GuestContentWriter
{
namespace
{
void PutU32(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    for (uint32_t i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
void PutF32(std::vector<uint8_t>& b, uint32_t at, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutU32(b, at, u);
}
void PutFloats(std::vector<uint8_t>& b, uint32_t at, const float (&values)[6])
{
    for (uint32_t i = 0; i < 6; ++i)
        PutF32(b, at + 4 * i, values[i]);
}
uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }
} // namespace

// Needs fall from full towards their thresholds over a stay of a few park hours (a park hour is
// 25 s of brain time), happiness slowest; order: happiness, energy, hunger, thirst, toilet, nausea.
Block WriteAISettings()
{
    constexpr uint32_t kRoot = 232, kRepeat = 8;
    Block out;
    out.bytes.assign(kRoot + 2 * kRepeat * 4, 0);
    const float rate[6] = {-0.0005f, -0.0008f, -0.0012f, -0.0015f, -0.001f, 0.0f};
    const float satisfied[6] = {0.9f, 0.9f, 0.85f, 0.85f, 0.9f, 1.0f};
    const float threshold[6] = {0.3f, 0.3f, 0.35f, 0.35f, 0.3f, 0.4f};
    const float weight[6] = {1.0f, 0.8f, 1.0f, 1.0f, 1.2f, 0.6f};
    const float initialMin[6] = {0.8f, 0.8f, 0.6f, 0.6f, 0.6f, 1.0f};
    const float initialMax[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    PutFloats(out.bytes, 0, rate);
    PutFloats(out.bytes, 24, satisfied);
    PutFloats(out.bytes, 48, threshold);
    PutFloats(out.bytes, 72, weight);
    PutFloats(out.bytes, 96, initialMin);
    PutFloats(out.bytes, 120, initialMax);
    const float tail[] = {1.0f /*excitementWeight*/, 1.0f /*spendingSatisfied*/, 0.2f /*spendingUrgent*/,
                          0.5f /*shoppingWeight*/, 0.5f /*happinessPivot*/, 0.001f /*spendingRiseRate*/,
                          0.001f /*spendingFallRate*/, 0.1f /*spendingPerItem*/, 0.5f /*nauseaFactorAtTolerable*/,
                          1.5f /*currentTargetFactor*/};
    for (uint32_t i = 0; i < sizeof tail / sizeof tail[0]; ++i)
        PutF32(out.bytes, 144 + 4 * i, tail[i]);
    out.pointers.push_back({184, kRoot});
    out.pointers.push_back({192, kRoot + kRepeat * 4});
    PutU32(out.bytes, 200, kRepeat);
    PutU32(out.bytes, 204, kRepeat);
    PutF32(out.bytes, 208, 1.2f);   // cheapPriceFactor
    PutF32(out.bytes, 212, 3.0f);   // maxPriceRatio
    PutF32(out.bytes, 216, 0.5f);   // queueGuestCost
    PutF32(out.bytes, 220, 0.25f);  // queueLengthCost
    PutF32(out.bytes, 224, 150.0f); // searchRadius
    // A place visited recently scores less, the most recent least.
    for (uint32_t i = 0; i < kRepeat; ++i)
    {
        PutF32(out.bytes, kRoot + 4 * i, 0.2f + 0.1f * float(i));
        PutF32(out.bytes, kRoot + kRepeat * 4 + 4 * i, 0.4f + 0.075f * float(i));
    }
    return out;
}

// The group types in order: single teen, single adult, teen couple, adult couple, teen group,
// adult group, family; teens ride more intensely and carry less cash, families less intensely.
Block WriteDemographics()
{
    constexpr uint32_t kRoot = 16, kRecord = 48;
    Block out;
    out.bytes.assign(kRoot + kGroupTypes * kRecord, 0);
    out.pointers.push_back({0, kRoot});
    struct Ranges
    {
        float minIntensity[2], maxIntensity[2], comfortable[2], tolerable[2];
        uint32_t cash[2], reserve[2];
    };
    const Ranges teen = {{1.0f, 3.0f}, {6.0f, 10.0f}, {4.0f, 6.0f}, {6.0f, 9.0f}, {20, 60}, {10, 50}};
    const Ranges adult = {{0.0f, 2.0f}, {5.0f, 9.0f}, {3.0f, 5.0f}, {5.0f, 8.0f}, {40, 120}, {50, 200}};
    const Ranges family = {{0.0f, 1.0f}, {3.0f, 6.0f}, {2.0f, 4.0f}, {4.0f, 6.0f}, {30, 100}, {50, 150}};
    const Ranges ranges[kGroupTypes] = {teen, adult, teen, adult, teen, adult, family    };
    for (uint32_t t = 0; t < kGroupTypes; ++t)
    {
        const uint32_t at = kRoot + t * kRecord;
        const Ranges& r = ranges[t];
        const float floats[8] = {r.minIntensity[0], r.minIntensity[1], r.maxIntensity[0], r.maxIntensity[1],
                                 r.comfortable[0],  r.comfortable[1],  r.tolerable[0],    r.tolerable[1]};
        for (uint32_t i = 0; i < 8; ++i)
            PutF32(out.bytes, at + 4 * i, floats[i]);
        PutU32(out.bytes, at + 32, r.cash[0]);
        PutU32(out.bytes, at + 36, r.cash[1]);
        PutU32(out.bytes, at + 40, r.reserve[0]);
        PutU32(out.bytes, at + 44, r.reserve[1]);
    }
    return out;
}

// One definition per thought kind, its text stem "GuestThought_<stem>".
Block WriteThoughtData()
{
    static const char* const kStems[kThoughtKinds] = {
        "Unhappy",        "Tired",          "Hungry",        "Thirsty",        "NeedToilet",     "Sick",
        "Happy",          "Energetic",      "Full",          "Refreshed",      "Relieved",       "Settled",
        "RideGreat",      "RideBoring",     "RideTooIntense", "RideTooMild",   "RideExpensive",  "RideGoodValue",
        "QueueTooLong",   "CannotAfford",   "ShopExpensive", "ShopGoodValue",  "NoPath",         "Lost",
        "WantRide",       "WantFood",       "WantDrink",     "WantToilet",     "WantSit",        "WantShop",
        "ParkGreat",      "ParkDirty",      "ParkCrowded",   "LeavingPark",    "SceneryNice"};
    static const uint8_t kReference[kThoughtKinds] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                                      2, 1, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    constexpr uint32_t kRoot = 16, kDefinition = 24;
    const uint32_t namesAt = kRoot + kThoughtKinds * kDefinition;
    Block out;
    out.bytes.assign(namesAt, 0);
    out.pointers.push_back({0, kRoot});
    out.bytes[8] = uint8_t(kThoughtKinds);
    for (uint32_t k = 0; k < kThoughtKinds; ++k)
    {
        const uint32_t at = kRoot + k * kDefinition;
        const std::string name = std::string("GuestThought_") + kStems[k];
        const uint32_t nameAt = uint32_t(out.bytes.size());
        out.bytes.insert(out.bytes.end(), name.begin(), name.end());
        out.bytes.push_back(0);
        out.pointers.push_back({at, nameAt});
        out.bytes[at + 8] = uint8_t(k);
        out.bytes[at + 10] = uint8_t(k < 6 ? 0 : k < 12 ? 1 : k < 24 ? 2 : k < 30 ? 3 : 4);  // category
        out.bytes[at + 11] = kReference[k];
        out.bytes[at + 12] = 2;  // common variants
        out.bytes[at + 15] = 1;  // adult variants
        PutF32(out.bytes, at + 16, k < 12 ? 0.5f : 0.75f);
    }
    out.bytes.resize(Align(uint32_t(out.bytes.size()), 16), 0);
    return out;
}

// One reaction set, "Default", for the six age and gender groups: two neutral and two excited
// base variants, one of every other base reaction, and the flourishes and the halt as one-shots.
Block WriteOnRideAnimSettings()
{
    constexpr uint32_t kRoot = 16, kRecord = 80;
    static const char* const kPrefixes[6] = {"Rider_AM", "Rider_AF", "Rider_TM", "Rider_TF", "Rider_CM", "Rider_CF"};
    // Air, Bor, Bst, Exc, Exc_L, Exc_R, Int, Int_L, Int_R, Neu, Neu_L, Neu_R, Sic, Sic_L, Sic_R.
    static const uint8_t kBase[15] = {1, 1, 1, 2, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1};
    // Dck, Exc_Flo, Hlt, Int_Flo, Pho, Neu_Flo, Sic_Flo.
    static const uint8_t kOneShots[7] = {0, 1, 1, 1, 0, 1, 1};
    Block out;
    out.bytes.assign(kRoot + kRecord, 0);
    out.pointers.push_back({0, kRoot});
    PutU32(out.bytes, 8, 1);
    auto text = [&out](uint32_t slot, const char* value) {
        const uint32_t at = uint32_t(out.bytes.size());
        out.bytes.insert(out.bytes.end(), value, value + std::strlen(value) + 1);
        out.pointers.push_back({slot, at});
    };
    text(kRoot, "Default");
    for (uint32_t p = 0; p < 6; ++p)
        text(kRoot + 8 + 8 * p, kPrefixes[p]);
    std::memcpy(&out.bytes[kRoot + 56], kBase, sizeof kBase);
    std::memcpy(&out.bytes[kRoot + 71], kOneShots, sizeof kOneShots);
    out.bytes.resize(Align(uint32_t(out.bytes.size()), 16), 0);
    return out;
}

// The shops' "Default": the vendor's serve and finish loops and its countdown variable, and one
// entry per age group and gender (the body codes CM to AF) whose guests step back and aside as
// they turn away, children quickest. The vendor finishes two seconds before the service ends.
Block WriteShopInteractionSettings()
{
    constexpr uint32_t kRoot = 48, kEntry = 88, kEntries = 6;
    static const char* const kCodes[kEntries] = {"CM", "CF", "TM", "TF", "AM", "AF"};
    static const char* const kNames[7] = {"CounterStart", "CounterWait", "CounterEnd", "GroupWait", nullptr,
                                          "LeaveTurnLeft", "LeaveTurnRight"};
    static const float kTurnTime[3] = {0.6f, 0.7f, 0.8f};  // child, teen, adult
    Block out;
    out.bytes.assign(kRoot + kEntries * kEntry, 0);
    auto text = [&out](uint32_t slot, const std::string& value) {
        const uint32_t at = uint32_t(out.bytes.size());
        out.bytes.insert(out.bytes.end(), value.begin(), value.end());
        out.bytes.push_back(0);
        out.pointers.push_back({slot, at});
    };
    text(0, "ShopVendor");
    text(8, "FinishServing");
    text(16, "Serving");
    text(24, "ServeTimeRemaining");
    out.pointers.push_back({32, kRoot});
    PutU32(out.bytes, 40, kEntries);
    PutF32(out.bytes, 44, 2.0f);
    for (uint32_t k = 0; k < kEntries; ++k)
    {
        const uint32_t at = kRoot + k * kEntry, gender = k % 2, age = k / 2;
        out.bytes[at] = uint8_t(age);
        out.bytes[at + 1] = uint8_t(gender);
        for (uint32_t n = 0; n < 7; ++n)
            if (kNames[n])
                text(at + 8 + 8 * n, std::string("Shop_") + kNames[n] + "_" + kCodes[k]);
        const float offsets[4] = {-0.35f, -0.25f, 0.35f, -0.25f};  // left x, z; right x, z
        for (uint32_t i = 0; i < 4; ++i)
            PutF32(out.bytes, at + 64 + 4 * i, offsets[i]);
        PutF32(out.bytes, at + 80, kTurnTime[age]);
        PutF32(out.bytes, at + 84, kTurnTime[age]);
    }
    out.bytes.resize(Align(uint32_t(out.bytes.size()), 16), 0);
    return out;
}

bool ParseKind(const std::string& prefix, Kind& out)
{
    if (prefix == "guestai")
        out = Kind::AISettings;
    else if (prefix == "guestdemographics")
        out = Kind::Demographics;
    else if (prefix == "guestthoughts")
        out = Kind::ThoughtData;
    else if (prefix == "guestonrideanim")
        out = Kind::OnRideAnim;
    else if (prefix == "shopinteraction")
        out = Kind::ShopInteraction;
    else
        return false;
    return true;
}

void AddResource(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, Kind kind, const std::string& name)
{
    struct TypeInfo
    {
        const char* name;
        const char* extension;
        uint16_t version;
    };
    static const TypeInfo kTypes[] = {{"GuestAISettings", "guestaisettings", 13},
                                      {"GuestDemographicSettings", "guestdemographicsettings", 1},
                                      {"GuestThoughtData", "guestthoughtdata", 2},
                                      {"GuestOnRideAnimSettings", "guestonrideanimsettings", 2},
                                      {"ShopInteractionSettings", "shopinteractionsettings", 5}};
    const TypeInfo& info = kTypes[int(kind)];
    const Block block = kind == Kind::AISettings        ? WriteAISettings()
                        : kind == Kind::Demographics    ? WriteDemographics()
                        : kind == Kind::OnRideAnim      ? WriteOnRideAnimSettings()
                        : kind == Kind::ShopInteraction ? WriteShopInteractionSettings()
                                                        : WriteThoughtData();
    ArchiveWriter::AddRelocatedBlock(desc, part, {"Game", info.name, info.extension, info.version}, name, block.bytes,
                                     block.pointers);
}
} // namespace GuestContentWriter
