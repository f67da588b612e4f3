// api.guests: what the guest managers hold reaches scripts unchanged (demographic data, needs,
// tolerances, groups, names, decision states, thoughts), the park's thought summary is the count
// by type and reference over the last 10,000 thoughts, and hides nest through the visuals' counts.
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"
#include "Src/Game/Guests/GuestVisualComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Game::Guests;

namespace
{
// Supplies a thought catalogue, guests with known tolerances, and a way to run a chunk and get its
// text back. Inside WithPark a test fetches managers by name, hands m_data to the brain, fills the
// managers from C++ and compares what apis.guests answers with those same records. The catalogue
// and the specs are members, so their addresses stay valid until after WithPark has destroyed its
// world.
class GuestsScript : public ParkScriptWorld
{
protected:
    GuestsScript()
    {
        for (uint16_t k = 0; k < kThoughtKindCount; ++k)
        {
            // The definition takes a pointer into m_names, not a copy of the text, so each kind
            // needs its own buffer. Kind 7 becomes "K07", which the UI strings then extend to
            // "[K07_Common_01]".
            std::snprintf(m_names[k], sizeof m_names[k], "K%02u", unsigned(k));
            m_defs[k].name = m_names[k];
            m_defs[k].kind = k;
            // The arrival thought (kind 31) is silent, so that each guest holds only what a case
            // gives it; kinds 28 to 30 draw their summary text from two adult variants too.
            m_defs[k].commonVariantCount = k == 31 ? 0 : 1;
            m_defs[k].adultVariantCount = k >= 28 && k <= 30 ? 2 : 0;
            // With a chance of 1 a group thought reaches both guests of a pair, which the summary
            // test counts on for its total.
            m_defs[k].groupChance = 1.0f;
        }
    }

    template <class T>
    static T* Manager(GameWorld& world, const char* name)
    {
        // The cast gives null when the manager found under the name is of another type, so callers
        // assert the pointer before they use it.
        return dynamic_cast<T*>(world.GetComponentManagers()->FindManager(fStringA(name)));
    }

    // A group of the guests, each with its own tolerances.
    uint32_t AddGroup(GuestBrainComponentManager& brain, std::initializer_list<EntityID> guests)
    {
        const uint32_t id = brain.AllocateGroup();
        Entity::NativeAddBatch batch;
        for (EntityID g : guests)
        {
            // The batch holds raw pointers to the specs. Allocating them one by one keeps their
            // addresses fixed while m_specs grows.
            m_specs.push_back(std::make_unique<GuestBrainSpec>());
            GuestBrainSpec& s = *m_specs.back();
            s.groupId = id;
            // Tolerances vary with the entity number so that a mixed-up guest shows. Guest 502
            // gets 0.25 * (502 % 7 = 5) = 1.25, 3.5 + (502 % 5 = 2) = 5.5 and 2.0625 + (502 % 3 =
            // 1) = 3.0625, values a float holds exactly.
            s.minRideIntensity = 0.25f * float(g % 7);
            s.maxRideIntensity = 3.5f + float(g % 5);
            s.maxRideNauseaComfortable = 1.125f;
            s.maxRideNauseaTolerable = 2.0625f + float(g % 3);
            batch.PushBack({g, &s});
        }
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns the id.
        EXPECT_TRUE(brain.AddComponentsToEntities(batch, nullptr));
        return id;
    }

    // Runs the chunk, which sets the global `out` to a string, and answers it.
    std::string Out(const char* chunk)
    {
        // A failed chunk comes back as "error: ..." so that the comparison in the test prints the
        // Lua message. The chunk has to assign `out` itself, since the global keeps its value from
        // one call to the next.
        const std::string error = Run(chunk);
        if (!error.empty())
            return "error: " + error;
        Kestro::Lua::lua_getglobal(L, "out");
        const char* text = Kestro::Lua::lua_tostring(L, -1);
        // The characters belong to the Lua string, so they are copied before the pop gives up the
        // stack's reference to it.
        std::string result = text ? text : "(not a string)";
        Kestro::Lua::lua_pop(L, 1);
        return result;
    }

    char m_names[kThoughtKindCount][8] = {};
    GuestThoughtDefinition m_defs[kThoughtKindCount];
    GuestThoughtData m_data{m_defs, uint16_t(kThoughtKindCount)};
    std::vector<std::unique_ptr<GuestBrainSpec>> m_specs;
};

// Nine significant digits are enough to tell any two floats apart, so equal text means equal
// values. Each number is followed by a space, just as the Lua helper f writes it.
std::string Numbers(std::initializer_list<float> values)
{
    std::string out;
    char part[32];
    for (float v : values)
    {
        std::snprintf(part, sizeof part, "%.9g ", double(v));
        out += part;
    }
    return out;
}
} // namespace

TEST_F(GuestsScript, RecordsReachScriptsAsTheManagersHoldThemAndOthersGiveNothing)
{
    WithPark([&](GameWorld& world) {
        auto* brain = Manager<GuestBrainComponentManager>(world, "GuestBrain");
        auto* data = Manager<GuestDataComponentManager>(world, "GuestData");
        auto* names = Manager<GuestNameComponentManager>(world, "GuestName");
        // A failing ASSERT leaves just this lambda, so WithPark still takes the world down in
        // order.
        ASSERT_TRUE(brain && data && names);
        brain->SetThoughtData(&m_data);
        // Two guests share one group and a third is alone, so the script can tell the two group
        // ids apart and GetNumGuests answers 3.
        const uint32_t family = AddGroup(*brain, {501, 502});
        const uint32_t single = AddGroup(*brain, {503});

        // The five values all differ, so a field copied to the wrong key changes the output. Guest
        // 501 alone gets this record, which leaves 502 as the guest that has a brain but no data.
        GuestDataSpec d;
        d.gender = 1;
        d.age = 2;
        d.ethnicity = 3;
        d.groupType = 6;
        d.groupPos = 8;
        Entity::NativeAddBatch rows;
        rows.PushBack({501, &d});
        ASSERT_TRUE(data->AddComponentsToEntities(rows, nullptr));
        names->surnames = 3;
        names->forenames[0] = names->forenames[1] = 2;
        // The 2 at bit 24 comes back below as Surname_00003, one higher than packed, so with three
        // surnames it is the last one.
        const GuestNameID name = (uint64_t(2) << 24) | (uint64_t(0xFFFF) << 40) | (uint64_t(1) << 8) | 1;
        Entity::NativeAddBatch named;
        named.PushBack({501, &name});
        ASSERT_TRUE(names->AddComponentsToEntities(named, nullptr));

        // An entity may come as the string '501', the integer 501 or the float 501.0, but 501.5
        // matches nothing. select('#', ...) counts returned values, so an explicit nil would count
        // as 1 and fail. Group ids go through %s, where a float id would print with ".0" and not
        // match.
        EXPECT_EQ(Out("local G = apis.guests\n"
                      "local d = G:GetGuestData('501')\n"
                      "assert(G.Guests_Gender_Female == 1 and G.Guests_Age_Adult == 2 and G.Guests_GroupType_Family == 6)\n"
                      "assert(G.Guests_GroupPos_BackRight == 8 and G.Guests_VoiceActor_V_09 == 8 and G.Guests_Age_Teen == 1)\n"
                      "assert(select('#', G:GetGuestData(502)) == 0 and select('#', G:GetGuestData(501.5)) == 0,\n"
                      "       'no record, or no exact entity: nothing, not an empty table')\n"
                      "out = string.format('%d %d %d %d %d; groups %s %s %s; n %d', d.nGender, d.nAge, d.nEthnicity,\n"
                      "                    d.nGroupType, d.nGroupPos, G:GetGuestGroupID(501.0), G:GetGuestGroupID(503),\n"
                      "                    select('#', G:GetGuestGroupID(9999)), G:GetNumGuests())"),
                  "1 2 3 6 8; groups " + std::to_string(family) + " " + std::to_string(single) + " 0; n 3");

        // Needs and tolerances exactly as the records hold them.
        const float* needs = brain->FindGuestNeeds(502);
        // Expected values are read from the records rather than written as literals, so the test
        // holds whatever needs a new guest starts with.
        const GuestBrainSpec* spec = brain->FindGuestSpec(502);
        const float* average = brain->ParkAverageNeeds();
        ASSERT_TRUE(needs && spec);
        // Fields are joined by ipairs over a key list, because the order of pairs is not defined.
        // That list also fixes the meaning of the array: needs[0] is nHappiness and needs[5] is
        // nNausea.
        EXPECT_EQ(Out("local G = apis.guests\n"
                      "local function f(t, keys) local s = '' for _, k in ipairs(keys) do\n"
                      "  s = s .. string.format('%.9g ', t[k]) end return s end\n"
                      "local needs = { 'nHappiness', 'nEnergy', 'nHunger', 'nThirst', 'nToilet', 'nNausea' }\n"
                      "local tolerances = { 'nMinIntensity', 'nMaxIntensity', 'nMaxNauseaComfortable', 'nMaxNauseaTolerable' }\n"
                      "assert(select('#', G:GetGuestNeeds(9999)) == 0 and select('#', G:GetGuestRideTolerances()) == 0)\n"
                      "out = f(G:GetGuestNeeds('502'), needs) .. '| ' .. f(G:GetGuestRideTolerances(502), tolerances) ..\n"
                      "      '| ' .. f(G:GetGlobalAverageNeeds(), needs)"),
                  Numbers({needs[0], needs[1], needs[2], needs[3], needs[4], needs[5]}) + "| " +
                      Numbers({spec->minRideIntensity, spec->maxRideIntensity, spec->maxRideNauseaComfortable,
                               spec->maxRideNauseaTolerable}) +
                      "| " + Numbers({average[0], average[1], average[2], average[3], average[4], average[5]}));

        // Names: a named guest's token, an unnamed one's invalid key.
        EXPECT_EQ(Out("out = apis.guests:GetGuestUIName(501) .. ' ' .. apis.guests:GetGuestUIName(502)"),
                  "[GuestName_Default:Forename=[GuestName_Forename_Female_00002]:Surname=[GuestName_Surname_00003]] "
                  "[GuestName_Invalid]");

        // Decision states: the names, and the target only when there is one.
        GuestGroupRecord* g = brain->Group(family);
        // The states are written straight into the group records, so the script reads exactly
        // these values without any decision logic having to run.
        g->endeavour = kEndeavourGuestDestination;
        g->behaviour = kBehaviourQueueing;
        g->target = 4242;
        brain->Group(single)->endeavour = kEndeavourLeavePark;
        brain->Group(single)->behaviour = kBehaviourOnRide;
        // A target of 0 means none, and the script then sees no targetEntity field. The chunk
        // wraps it in tostring, since concatenating nil would raise an error.
        brain->Group(single)->target = 0;
        EXPECT_EQ(Out(("local G = apis.guests\n"
                       "local a, b = G:GetGroupDecisionState(" + std::to_string(family) + "), G:GetGroupDecisionState('" +
                       std::to_string(single) + "')\n"
                       "assert(select('#', G:GetGroupDecisionState(1000000)) == 0 and select('#', G:GetGroupDecisionState(-1)) == 0)\n"
                       "out = a.sEndeavour .. ' ' .. a.sBehaviour .. ' ' .. a.targetEntity .. '; ' .. b.sEndeavour .. ' ' ..\n"
                       "      b.sBehaviour .. ' ' .. tostring(b.targetEntity)")
                          .c_str()),
                  "GuestDestination Queueing 4242; LeavePark OnRide nil");

        // Thoughts: 25 in one guest give the 15th to the 24th, 3 in another give all three.
        for (uint32_t k = 0; k < 25; ++k)
            brain->AddGroupThought(single, k, 0);
        // Kinds 7, 8 and 9 go to both family guests, and 501 is then asked. The kinds used here
        // have a single common variant, so the text is sure to end in _Common_01.
        for (uint32_t k = 0; k < 3; ++k)
            brain->AddGroupThought(family, 7 + k, 0);
        // The answer is the latest ten, oldest first: guest 503 was given kinds 0 to 24, so the
        // list starts at 25 - 10 = 15.
        EXPECT_EQ(Out("local G = apis.guests\n"
                      "local s = G:GetGuestThoughtUIStrings(503)\n"
                      "assert(#s == 10 and select('#', G:GetGuestThoughtUIStrings(9999)) == 0)\n"
                      "out = table.concat(s, ',') .. '; ' .. table.concat(G:GetGuestThoughtUIStrings(501), ',')"),
                  "[K15_Common_01],[K16_Common_01],[K17_Common_01],[K18_Common_01],[K19_Common_01],[K20_Common_01],"
                  "[K21_Common_01],[K22_Common_01],[K23_Common_01],[K24_Common_01]; "
                  "[K07_Common_01],[K08_Common_01],[K09_Common_01]");

        // Nothing pending: the world's load completion gives nothing; AllocateGroup reserves a new id.
        EXPECT_EQ(Out("local G = apis.guests\n"
                      "local a, b = G:AllocateGroup(), G:AllocateGroup()\n"
                      "assert(select('#', G:OnRideReactions_RideInputOverride(1, 2)) == 0)\n"
                      "assert(type(G:OnRideReactions_GetSupportedAnimSets()) == 'table')\n"
                      "out = string.format('%d %s', select('#', G:CompleteWorldSerialisationLoad()), tostring(a ~= b))"),
                  "0 true");
    });
}

TEST_F(GuestsScript, TheThoughtSummaryCountsTheLastTenThousandByTypeAndReference)
{
    WithPark([&](GameWorld& world) {
        auto* brain = Manager<GuestBrainComponentManager>(world, "GuestBrain");
        ASSERT_NE(brain, nullptr);
        brain->SetThoughtData(&m_data);
        const uint32_t group = AddGroup(*brain, {601, 602});
        // Nearly 12,000 thoughts (two a call, none of the silent kind): the first ones fall out of the
        // park's ring. Kind 33 has two references.
        for (uint32_t i = 0; i < 6173; ++i)
        {
            // 11 and 35 share no factor, so 35 calls in a row visit every kind once. Kind 33 comes
            // up at i = 3, 38, 73 and so on, alternately odd and even, so its reference switches
            // between 701 and 700.
            const uint32_t kind = (i * 11u) % 35u;
            brain->AddGroupThought(group, kind, kind == 33 ? EntityID(700 + i % 2) : EntityID(kind % 4));
        }
        // Proves that the ring has wrapped, and keeps the unsigned subtraction below from going
        // under zero.
        ASSERT_GT(brain->Thoughts().ParkCount(), 11000u);
        std::map<std::pair<uint32_t, EntityID>, uint32_t> expected;
        const uint64_t count = brain->Thoughts().ParkCount();
        // Counts run on without wrapping, and only the slot is taken modulo the ring size. With
        // 11,992 thoughts and 10,000 slots, i runs from 1,992 to 11,991.
        for (uint64_t i = count - kParkThoughtSlots; i < count; ++i)
        {
            const GuestThought& t = brain->Thoughts().ParkRing()[i % kParkThoughtSlots];
            ++expected[{t.kind, t.reference}];
        }
        ASSERT_EQ(Run("summary = apis.guests:GetGlobalThoughtSummary()"), "");
        std::map<std::pair<uint32_t, EntityID>, uint32_t> got;
        Kestro::Lua::lua_getglobal(L, "summary");
        const int64_t n = int64_t(Kestro::Lua::lua_rawlen(L, -1));
        bool textsMatch = true;
        for (int64_t i = 1; i <= n; ++i)
        {
            Kestro::Lua::lua_rawgeti(L, -1, i);
            // Reads one integer from the entry on top of the stack and leaves the stack as it was.
            // An absent field reads as 0.
            auto field = [&](const char* key) {
                Kestro::Lua::lua_getfield(L, -1, key);
                const int64_t v = int64_t(Kestro::Lua::lua_tointegerx(L, -1, nullptr));
                Kestro::Lua::lua_pop(L, 1);
                return v;
            };
            const uint32_t type = uint32_t(field("nType"));
            // A repeated pair would overwrite its earlier entry here, which is why the length n is
            // compared below as well as the map.
            got[{type, EntityID(field("nReference"))}] = uint32_t(field("nCount"));
            Kestro::Lua::lua_getfield(L, -1, "sUIString");
            const std::string text = Kestro::Lua::lua_tostring(L, -1);
            // Drops the text and the entry together, so that the summary table is at -1 again for
            // the next lua_rawgeti.
            Kestro::Lua::lua_pop(L, 2);
            // An adult variant of the type: its common one, or for kinds 28 to 30 one of two adult ones.
            char k[8];
            std::snprintf(k, sizeof k, "K%02u", type);
            const std::string key = std::string("[") + k;
            textsMatch &= text == key + "_Common_01]" ||
                          (type >= 28 && type <= 30 && (text == key + "_Adult_01]" || text == key + "_Adult_02]"));
        }
        Kestro::Lua::lua_pop(L, 1);
        EXPECT_EQ(n, int64_t(expected.size()));
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(textsMatch);
        EXPECT_EQ(got.count({33u, EntityID(700)}) + got.count({33u, EntityID(701)}), 2u)
            << "one type about two references is two entries";
        // The global lives in the script state, so it is cleared to let the table be collected.
        Run("summary = nil");
    });
}

TEST_F(GuestsScript, HidesNestThroughTheVisualsCountsAndAMissingFlagShows)
{
    WithPark([&](GameWorld& world) {
        auto* logical = Manager<GuestLogicalComponentManager>(world, "GuestLogical");
        auto* visual = Manager<GuestVisualComponentManager>(world, "GuestVisual");
        ASSERT_TRUE(logical && visual);
        // Guest 801 is the logical entity and 901 its visual one. Scripts name 801, while the
        // counts sit on 901.
        logical->Register(801, 901);
        visual->AddVisuals(901);
        ASSERT_NE(visual->Find(901), nullptr);
        // Writes each hide count as one digit, which works for counts up to 9.
        auto counts = [&] {
            std::string out;
            for (uint8_t c : visual->Find(901)->hideCount)
                out += char('0' + c);
            return out;
        };
        ASSERT_EQ(Run("local G = apis.guests\n"
                      "assert(G:GetGuestVisualEntityID(801) == 901 and select('#', G:GetGuestVisualEntityID(802)) == 0)\n"
                      "G:SetPeepHidden(801, true) G:SetPeepHidden(801, true) G:SetPeepHidden(801, false)"),
                  "");
        EXPECT_EQ(counts(), "11111") << "two hides and one show leave the guest hidden";
        // From 11111 the head hide raises the last three counts, giving 11222. The 1 is not the
        // boolean true, so the next call shows and lowers all five to 00111.
        ASSERT_EQ(Run("apis.guests:SetPeepHeadHidden(801, true) apis.guests:SetPeepHidden(801, 1)"), "");
        EXPECT_EQ(counts(), "00111") << "only the boolean true hides: 1 shows";
        // The first show reaches 00000. The other two calls find zeros, where lowering a uint8_t
        // further would wrap to 255.
        ASSERT_EQ(Run("apis.guests:SetPeepHidden(801) apis.guests:SetPeepHidden(801) apis.guests:SetPeepHeadHidden(801)"), "");
        EXPECT_EQ(counts(), "00000") << "a missing flag shows; a show at 0 leaves 0";
        ASSERT_EQ(Run("apis.guests:SetPeepHidden(802, true)"), "") << "a guest without visuals: nothing happens";
    });
}
