// The guests script class: lookups in the world's guest managers turned into Lua values.
#include "Src/Game/Script/GuestsAPI.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Guests/GuestSerialisation.h"
#include "Src/Game/Guests/GuestVisualComponentManager.h"
#include "Src/Game/World/GameEditorServices.h"
#include "Src/Game/World/GameWorld.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/time/fRandom.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using GuestsAPI = Game::LuaScript::API::Guests;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
namespace GG = Game::Guests;

namespace
{
// The label that GUESTS_METHOD hands to the binding along with the method name, so that a call
// with a foreign self can be reported under this class.
const char kGuestsClass[] = "Game::LuaScript::API::Guests";

// Expects the Lua state to be called L and declares frame, ctx and self in the function's own
// scope. It therefore has to stand as a plain statement at the top, once per function, and not
// under an if. The code below it counts arguments from 1 through ctx, with self not counted.
#define GUESTS_METHOD(method) \
    CallFrame frame;          \
    ArgumentContext ctx;      \
    GuestsAPI* self = LuaScript::EnterMethodOf<GuestsAPI>(L, frame, ctx, kGuestsClass, method)

// nEntityID and nGroupID: an integer as it is, an exact float or numeric string converted, else 0.
EntityID GuestsEntityArgument(const ArgumentContext& ctx) { return EntityID(LuaScript::OptInt64(ctx, 1, 0)); }

// Works on the table at the top of the stack. Once the value is pushed the table sits at -2, and
// lua_setfield pops the value again, so the stack ends as it began and calls can follow one
// another.
void GuestsSetNumber(lua_State* L, const char* key, float value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// The same stack contract as GuestsSetNumber. Integers have their own helper because a trip
// through float would round large entity ids.
void GuestsSetInteger(lua_State* L, const char* key, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

// Leaves one new table on top of the stack for the caller to return. It reads kNeedCount floats
// from needs, so the pointer must cover that many.
void GuestsPushNeeds(lua_State* L, const float* needs)
{
    // The position is the link between need and key: needs[0] is written as nHappiness and
    // needs[5] as nNausea. If kNeedCount grows, a key must be added here, because the missing
    // entries would be null pointers handed to lua_setfield.
    static const char* const kNeedKeys[GG::kNeedCount] = {"nHappiness", "nEnergy", "nHunger",
                                                          "nThirst",    "nToilet", "nNausea"};
    lua_createtable(L, 0, GG::kNeedCount);
    for (uint32_t i = 0; i < GG::kNeedCount; ++i)
        GuestsSetNumber(L, kNeedKeys[i], needs[i]);
}

// Gives a number in any case: a world without the brain manager counts 0 guests.
int GuestsGetNumGuests(lua_State* L)
{
    GUESTS_METHOD("GetNumGuests");
    const GG::GuestBrainComponentManager* brain = self->Get().brain;
    lua_pushinteger(L, lua_Integer(brain ? brain->GuestCount() : 0));
    return 1;
}

// Builds a fresh table per call, so a script that changes it does not touch the guest's record.
int GuestsGetGuestData(lua_State* L)
{
    GUESTS_METHOD("GetGuestData");
    const GG::GuestDataComponentManager* data = self->Get().data;
    const GG::GuestDataSpec* d = data ? data->Find(GuestsEntityArgument(ctx)) : nullptr;
    // Returning 0 means no results, which a script reads as nil on assignment. The manager being
    // absent and the guest being unknown end the same way.
    if (!d)
        return 0;
    lua_createtable(L, 0, 5);
    // The values go out as raw integers, to be compared with the Guests_ constants set up in
    // Register: an nAge of 1, for example, equals Guests_Age_Teen.
    GuestsSetInteger(L, "nGender", d->gender);
    GuestsSetInteger(L, "nAge", d->age);
    GuestsSetInteger(L, "nEthnicity", d->ethnicity);
    GuestsSetInteger(L, "nGroupType", d->groupType);
    GuestsSetInteger(L, "nGroupPos", d->groupPos);
    return 1;
}

// A guest's visuals are an entity of their own, and the visual manager is addressed by that id and
// not by the guest's. Both the id getter and the hide methods go through here.
EntityID GuestsVisualsOf(GuestsAPI* self, EntityID guest)
{
    const GG::GuestLogicalComponentManager* logical = self->Get().logical;
    return logical ? logical->GetVisualsEntityID(guest) : kNoEntity;
}

int GuestsGetGuestVisualEntityID(lua_State* L)
{
    GUESTS_METHOD("GetGuestVisualEntityID");
    const EntityID visuals = GuestsVisualsOf(self, GuestsEntityArgument(ctx));
    // kNoEntity is turned into no value, so scripts never receive the marker as if it were a
    // usable id.
    if (visuals == kNoEntity)
        return 0;
    lua_pushinteger(L, lua_Integer(visuals));
    return 1;
}

// The id given here is the one GetGroupDecisionState takes as its argument.
int GuestsGetGuestGroupID(lua_State* L)
{
    GUESTS_METHOD("GetGuestGroupID");
    const GG::GuestBrainComponentManager* brain = self->Get().brain;
    // A missing brain is folded into kNoSlot, so the one test below covers both that and a guest
    // without a group.
    const uint32_t group = brain ? brain->GroupOfGuest(GuestsEntityArgument(ctx)) : GG::kNoSlot;
    if (group == GG::kNoSlot)
        return 0;
    lua_pushinteger(L, lua_Integer(group));
    return 1;
}

// The needs are copied into a new table, which does not follow the guest afterwards; scripts have
// to ask again for current values.
int GuestsGetGuestNeeds(lua_State* L)
{
    GUESTS_METHOD("GetGuestNeeds");
    const GG::GuestBrainComponentManager* brain = self->Get().brain;
    const float* needs = brain ? brain->FindGuestNeeds(GuestsEntityArgument(ctx)) : nullptr;
    if (!needs)
        return 0;
    GuestsPushNeeds(L, needs);
    return 1;
}

// Unlike GetGuestNeeds this returns a table in every case. Without the brain the static array,
// which is zero-initialised, gives 0 for each need, so scripts can index the result without a nil
// test.
int GuestsGetGlobalAverageNeeds(lua_State* L)
{
    GUESTS_METHOD("GetGlobalAverageNeeds");
    static const float kNoGuests[GG::kNeedCount] = {};
    const GG::GuestBrainComponentManager* brain = self->Get().brain;
    GuestsPushNeeds(L, brain ? brain->ParkAverageNeeds() : kNoGuests);
    return 1;
}

// The four limits come from the guest's brain spec, unlike the demographic values of GetGuestData,
// which sit with the data manager.
int GuestsGetGuestRideTolerances(lua_State* L)
{
    GUESTS_METHOD("GetGuestRideTolerances");
    const GG::GuestBrainComponentManager* brain = self->Get().brain;
    const GG::GuestBrainSpec* spec = brain ? brain->FindGuestSpec(GuestsEntityArgument(ctx)) : nullptr;
    if (!spec)
        return 0;
    lua_createtable(L, 0, 4);
    GuestsSetNumber(L, "nMinIntensity", spec->minRideIntensity);
    GuestsSetNumber(L, "nMaxIntensity", spec->maxRideIntensity);
    GuestsSetNumber(L, "nMaxNauseaComfortable", spec->maxRideNauseaComfortable);
    GuestsSetNumber(L, "nMaxNauseaTolerable", spec->maxRideNauseaTolerable);
    return 1;
}

// Gives a string for unknown guests too, since whatever NameOf returns goes straight on to
// FormatName.
int GuestsGetGuestUIName(lua_State* L)
{
    GUESTS_METHOD("GetGuestUIName");
    const GG::GuestNameComponentManager* names = self->Get().name;
    // Without the manager every guest has the invalid key.
    const fStringA token =
        names ? names->FormatName(names->NameOf(GuestsEntityArgument(ctx))) : fStringA("[GuestName_Invalid]");
    // lua_pushstring pushes nil for a null pointer, so an empty text is replaced by "" to keep the
    // result a string.
    lua_pushstring(L, token.CStr() ? token.CStr() : "");
    return 1;
}

// One body serves both methods. Head is fixed at compile time and picks the name given to the
// binding as well as the setter called, so the two cannot drift apart in how they read their
// arguments.
template <bool Head>
int GuestsSetHidden(lua_State* L)
{
    GUESTS_METHOD(Head ? "SetPeepHeadHidden" : "SetPeepHidden");
    const EntityID visuals = GuestsVisualsOf(self, GuestsEntityArgument(ctx));
    // Only the boolean true hides; anything else, or nothing, shows.
    const int index = LuaScript::ArgumentIndex(ctx, 2);
    // The type is tested first because lua_toboolean alone is true for everything except nil and
    // false: the number 0 or the string "false" would hide the guest. An index of 0 means the
    // argument is absent and is not passed on to Lua.
    const bool hidden = index && lua_type(L, index) == LUA_TBOOLEAN && lua_toboolean(L, index);
    GG::GuestVisualComponentManager* visual = self->Get().visual;
    if (visuals == kNoEntity || !visual)
        return 0;
    if (Head)
        visual->SetPeepHeadHidden(visuals, hidden);
    else
        visual->SetPeepHidden(visuals, hidden);
    return 0;
}

// Takes a group id, not a guest id. A missing argument reads as 0 and so asks for group 0.
int GuestsGetGroupDecisionState(lua_State* L)
{
    GUESTS_METHOD("GetGroupDecisionState");
    const GG::GuestBrainComponentManager* brain = self->Get().brain;
    const int64_t id = LuaScript::OptInt64(ctx, 1, 0);
    // The range is checked before the id is narrowed to 32 bits. Without that, 4294967296 would
    // become 0 and give the state of group 0 instead of no value.
    const GG::GuestGroupRecord* g = brain && id >= 0 && id <= int64_t(UINT32_MAX) ? brain->Group(uint32_t(id)) : nullptr;
    // Both enum values are checked against their counts before they are used to look up names, so
    // a group in a state outside the named ones gives no value at all.
    if (!g || g->endeavour >= GG::kEndeavourCount || g->behaviour >= GG::kBehaviourCount)
        return 0;
    lua_createtable(L, 0, 3);
    lua_pushstring(L, GG::GroupEndeavourName(g->endeavour));
    lua_setfield(L, -2, "sEndeavour");
    lua_pushstring(L, GG::GroupBehaviourName(g->behaviour));
    lua_setfield(L, -2, "sBehaviour");
    // The field is left out when the group has no target, so a script sees nil there and not the
    // kNoEntity marker.
    if (g->target != kNoEntity)
        GuestsSetInteger(L, "targetEntity", lua_Integer(g->target));
    return 1;
}

// Pushes exactly one string, which the callers then store in their own table. FormatThought also
// uses the thought's variant, so that has to be set beforehand.
void GuestsPushThoughtText(lua_State* L, const GG::GuestThoughtTable& thoughts, const GG::GuestThought& thought)
{
    const fStringA text = thoughts.FormatThought(thought);
    lua_pushstring(L, text.CStr() ? text.CStr() : "");
}

// The memory's count runs on past the number of slots and a thought's slot is its number modulo
// the slots. With ten slots and a count of 13, first is 3 and the loop visits slots 3 to 9 and
// then 0 to 2.
int GuestsGetGuestThoughtUIStrings(lua_State* L)
{
    GUESTS_METHOD("GetGuestThoughtUIStrings");
    const GG::GuestBrainComponentManager* brain = self->Get().brain;
    const GG::GuestThoughtMemory* memory = brain ? brain->GetGuestThoughtMemory(GuestsEntityArgument(ctx)) : nullptr;
    if (!memory)
        return 0;
    // The last ten of the ring, oldest first.
    const uint64_t first = memory->count > GG::kGuestThoughtSlots ? memory->count - GG::kGuestThoughtSlots : 0;
    lua_createtable(L, int(memory->count - first), 0);
    for (uint64_t i = first; i < memory->count; ++i)
    {
        GuestsPushThoughtText(L, brain->Thoughts(), memory->slots[i % GG::kGuestThoughtSlots]);
        // Shifts the running number to Lua's keys from 1: with first at 3, thought 3 gets key 1
        // and thought 12 gets key 10.
        lua_rawseti(L, -2, lua_Integer(i - first + 1));
    }
    return 1;
}

// The summary's key: one thought type about one reference.
struct GuestThoughtSummaryKey
{
    // Thoughts of one kind about different references are counted apart, for instance the same
    // remark about two different rides.
    uint16_t kind;
    EntityID reference;
};
// Lets the key struct be used in fHashMap. The kind is moved to the top 16 bits so that small
// reference ids and kinds do not overlap before hashing; kind 2 adds 2 << 48. References that
// reach those bits can only cause collisions, which Equal settles by comparing both fields.
struct GuestThoughtSummaryTraits
{
    static uint32_t Hash(const GuestThoughtSummaryKey& k) { return fHashInt64(k.reference ^ (uint64_t(k.kind) << 48)); }
    static bool Equal(const GuestThoughtSummaryKey& a, const GuestThoughtSummaryKey& b)
    {
        return a.kind == b.kind && a.reference == b.reference;
    }
};

// Works in two passes: it first counts equal thoughts in the park's ring, then writes one table
// per distinct kind and reference.
int GuestsGetGlobalThoughtSummary(lua_State* L)
{
    GUESTS_METHOD("GetGlobalThoughtSummary");
    // Pushed before the brain is looked for, so the early return below hands out an empty table
    // and scripts can iterate over the result without a nil test.
    lua_newtable(L);
    const GG::GuestBrainComponentManager* brain = self->Get().brain;
    if (!brain)
        return 1;
    const GG::GuestThoughtTable& thoughts = brain->Thoughts();
    const GG::GuestThought* ring = thoughts.ParkRing();
    const uint64_t count = thoughts.ParkCount();
    fHashMap<GuestThoughtSummaryKey, uint32_t, GuestThoughtSummaryTraits> counts;
    // Starts at the oldest thought still in the ring: at most kParkThoughtSlots back from the end,
    // or at 0 while the ring has not yet been filled. Starting earlier would count slots twice.
    for (uint64_t i = count > GG::kParkThoughtSlots ? count - GG::kParkThoughtSlots : 0; i < count; ++i)
    {
        const GG::GuestThought& t = ring[i % GG::kParkThoughtSlots];
        // Entries marked kNoThought are passed over and do not show up in the summary as a kind of
        // their own.
        if (t.kind != GG::kNoThought)
            ++counts[GuestThoughtSummaryKey{t.kind, t.reference}];
    }
    // In the map's own order; each entry's text is drawn from the adult variants of its type.
    lua_Integer key = 1;
    // The order is not sorted by count and should not be relied on; a script that wants the
    // commonest thoughts first must sort by nCount.
    for (const auto& node : counts)
    {
        GG::GuestThought thought;
        thought.kind = node.key.kind;
        thought.reference = node.key.reference;
        const GG::GuestThoughtDefinition* def = thoughts.Definition(thought.kind);
        const uint32_t variants = def ? uint32_t(def->commonVariantCount) + def->adultVariantCount : 0;
        // A draw of k becomes variant 4 * k + 2, so 0 gives 2 and 3 gives 14. The byte holds this
        // up to a draw of 63, which gives 254. The test for zero variants keeps variants - 1 from
        // wrapping round to the largest unsigned value. As the draw is made anew on each call, the
        // text for the same entry can change between two calls.
        thought.variant = variants ? uint8_t(4 * fRandomRange(0, variants - 1) + 2) : 0;
        lua_createtable(L, 0, 4);
        GuestsSetInteger(L, "nCount", node.value);
        GuestsSetInteger(L, "nType", thought.kind);
        GuestsSetInteger(L, "nReference", lua_Integer(thought.reference));
        GuestsPushThoughtText(L, thoughts, thought);
        lua_setfield(L, -2, "sUIString");
        // Pops the entry's table into the result under the next key, so the keys run from 1
        // without gaps, one per distinct thought.
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

// Not a plain query: a call has the brain set a group aside, so scripts should call it once per
// group they want and keep the id.
int GuestsAllocateGroup(lua_State* L)
{
    GUESTS_METHOD("AllocateGroup");
    GG::GuestBrainComponentManager* brain = self->Get().brain;
    if (!brain)
        return 0;
    lua_pushinteger(L, lua_Integer(brain->AllocateGroup()));
    return 1;
}

// The names are taken as a vector of strings that lives until the function ends, so the character
// pointers stay valid while Lua copies them. Without the manager the result is an empty table, not
// nil.
int GuestsGetSupportedAnimSets(lua_State* L)
{
    GUESTS_METHOD("OnRideReactions_GetSupportedAnimSets");
    const GG::GuestOnRideReactionsComponentManager* reactions = self->Get().onRideReactions;
    const std::vector<fStringA> sets = reactions ? reactions->GetSupportedAnimSets() : std::vector<fStringA>();
    lua_createtable(L, int(sets.size()), 0);
    for (size_t i = 0; i < sets.size(); ++i)
    {
        lua_pushstring(L, sets[i].CStr() ? sets[i].CStr() : "");
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

// Goes to the world instead of a guest manager. A missing world is given the value -1, so it
// shares the path of a negative token and the script gets no value; 0 is a valid token and is
// returned.
int GuestsCompleteWorldSerialisationLoad(lua_State* L)
{
    GUESTS_METHOD("CompleteWorldSerialisationLoad");
    GameWorld* world = self->World();
    const int64_t token = world ? world->CompleteGuestSerialisationLoad() : -1;
    if (token < 0)
        return 0;
    lua_pushinteger(L, lua_Integer(token));
    return 1;
}

// The names scripts call, walked by Register at the end of the file. The two entries bound to
// NoOpMethod keep their names callable although nothing is done for them here. A new method has to
// be entered here to become visible to scripts.
const luaL_Reg kGuestsMethods[] = {
    {"GetNumGuests", &GuestsGetNumGuests},
    {"GetGuestData", &GuestsGetGuestData},
    {"GetGuestVisualEntityID", &GuestsGetGuestVisualEntityID},
    {"GetGuestGroupID", &GuestsGetGuestGroupID},
    {"GetGuestNeeds", &GuestsGetGuestNeeds},
    {"GetGlobalAverageNeeds", &GuestsGetGlobalAverageNeeds},
    {"GetGuestRideTolerances", &GuestsGetGuestRideTolerances},
    {"GetGuestUIName", &GuestsGetGuestUIName},
    {"SetPeepHidden", &GuestsSetHidden<false>},
    {"SetPeepHeadHidden", &GuestsSetHidden<true>},
    {"GetGroupDecisionState", &GuestsGetGroupDecisionState},
    {"GetGuestThoughtUIStrings", &GuestsGetGuestThoughtUIStrings},
    {"GetGlobalThoughtSummary", &GuestsGetGlobalThoughtSummary},
    {"AllocateGroup", &GuestsAllocateGroup},
    {"OnRideReactions_RideInputOverride", &LuaScript::NoOpMethod},
    {"OnRideReactions_GetDebugString", &LuaScript::NoOpMethod},
    {"OnRideReactions_GetSupportedAnimSets", &GuestsGetSupportedAnimSets},
    {"CompleteWorldSerialisationLoad", &GuestsCompleteWorldSerialisationLoad},
};
#undef GUESTS_METHOD
} // namespace

namespace Game::LuaScript::API
{
void Guests::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Guests>(stateHandle->State());
}

void Guests::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Guests>(L, table, name);
}

// Forgets the managers found through an earlier context, so the next Get looks them up afresh.
// Without the reset, pointers into the previous world would still be handed out.
void Guests::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_managers = Managers{};
    m_resolved = false;
}

// Searches again on each call until the brain is found, then answers from the cached pointers.
// Before that the members may be null, which is why the methods above test their manager each
// time.
const Guests::Managers& Guests::Get()
{
    if (m_resolved || !m_context)
        return m_managers;
    auto* set = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    if (!set)
        return m_managers;
    auto find = [set](const char* name) { return set->FindManager(fStringA(name)); };
    // dynamic_cast gives null both for a name that is not in the set and for a manager of another
    // type, so either case reads as the manager being absent.
    m_managers.brain = dynamic_cast<GG::GuestBrainComponentManager*>(find("GuestBrain"));
    m_managers.data = dynamic_cast<GG::GuestDataComponentManager*>(find("GuestData"));
    m_managers.logical = dynamic_cast<GG::GuestLogicalComponentManager*>(find("GuestLogical"));
    m_managers.name = dynamic_cast<GG::GuestNameComponentManager*>(find("GuestName"));
    m_managers.onRideReactions = dynamic_cast<GG::GuestOnRideReactionsComponentManager*>(find("GuestOnRideReactions"));
    m_managers.serialisation = dynamic_cast<GG::GuestSerialisationComponentManager*>(find("GuestSerialisation"));
    m_managers.visual = dynamic_cast<GG::GuestVisualComponentManager*>(find("GuestVisual"));
    // A set without the brain has not made its managers yet.
    m_resolved = m_managers.brain != nullptr;
    return m_managers;
}

// Looked up anew on each call and not cached, unlike the managers.
GameWorld* Guests::World()
{
    GameEditorServices* services = GameEditorServices::Of(m_context);
    return services ? services->World() : nullptr;
}
} // namespace Game::LuaScript::API

// Fills the class table that CreateClassTable leaves on top of the stack; the loop below relies on
// it being there.
void LuaScript::ClassInfo<GuestsAPI>::Register(lua_State* L)
{
    CreateClassTable<GuestsAPI>(L);
    // The values are stated outright and do not follow the order of the rows: adult is 2 although
    // it comes first. They must agree with the integers GetGuestData passes through, as nothing
    // here ties the two together.
    const LuaScript::IntegerConstant constants[] = {
        {"Guests_Gender_Male", 0},
        {"Guests_Gender_Female", 1},
        {"Guests_Age_Adult", 2},
        {"Guests_Age_Child", 0},
        {"Guests_Age_Teen", 1},
        {"Guests_Ethnicity_Caucasian", 0},
        {"Guests_Ethnicity_Black", 1},
        {"Guests_Ethnicity_Asian", 2},
        {"Guests_Ethnicity_Hispanic", 3},
        {"Guests_GroupType_SingleTeen", 0},
        {"Guests_GroupType_SingleAdult", 1},
        {"Guests_GroupType_TeenCouple", 2},
        {"Guests_GroupType_AdultCouple", 3},
        {"Guests_GroupType_TeenGroup", 4},
        {"Guests_GroupType_AdultGroup", 5},
        {"Guests_GroupType_Family", 6},
        {"Guests_GroupPos_MiddleCenter", 0},
        {"Guests_GroupPos_MiddleLeft", 1},
        {"Guests_GroupPos_MiddleRight", 2},
        {"Guests_GroupPos_FrontCenter", 3},
        {"Guests_GroupPos_FrontLeft", 4},
        {"Guests_GroupPos_FrontRight", 5},
        {"Guests_GroupPos_BackCenter", 6},
        {"Guests_GroupPos_BackLeft", 7},
        {"Guests_GroupPos_BackRight", 8},
        {"Guests_VoiceActor_V_01", 0},
        {"Guests_VoiceActor_V_02", 1},
        {"Guests_VoiceActor_V_03", 2},
        {"Guests_VoiceActor_V_04", 3},
        {"Guests_VoiceActor_V_05", 4},
        {"Guests_VoiceActor_V_06", 5},
        {"Guests_VoiceActor_V_07", 6},
        {"Guests_VoiceActor_V_08", 7},
        {"Guests_VoiceActor_V_09", 8},
    };
    SetIntegerConstants(L, constants);
    for (const luaL_Reg& method : kGuestsMethods)
    {
        // With the function pushed, the class table is at -2; lua_setfield pops the function, so
        // the table is on top again for the next one.
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
}
