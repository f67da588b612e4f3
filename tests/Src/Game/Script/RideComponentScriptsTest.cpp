// The content's ride scripts on a recording rides class and messaging: a group boarded on the
// carousel walks to its places and sits (the walk callbacks), the controller brings the cabin in
// when the station's access message says it waits and lets it go on its train-can-leave message,
// turns its arm and brings it back at rest, the riders get off on the arrival message, walk out and
// the group is reported finished and released; a forced
// close and a guest that goes away mid-ride reach the guest list too.
#include "tests/script/host/LuaManagerFixture.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#if defined(KESTRO_GAME_SCRIPTS)
namespace
{
// Reads a whole script as bytes. A file that cannot be opened gives an empty string, which SetUp
// turns into a failure naming the module.
std::string ReadScript(const char* name)
{
    std::ifstream in(std::string(KESTRO_GAME_SCRIPTS) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the real ride scripts against Lua tables that stand for the rides class, messaging and
// transforms. Each test starts with the controller on ride 1 and guests 901 and 902 of group 7
// added at places 101 and 102, with no call recorded yet.
class RideComponentScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        // The three modules as the content loads them, the base under its module name; the world's
        // rides class records its calls and answers as a one-station guest list would.
        modules = {{"Components.ScriptedComponentBase", ReadScript("GameComponentManager.lua")},
                   {"Components.GuestOnRide", ReadScript("GuestOnRide.lua")},
                   {"Components.FlatRideController", ReadScript("FlatRideController.lua")}};
        // The tables keep one station's state and log calls in order. post runs the receivers at
        // once, so the 'Arriving' message reaches them before OnTrainArrivedAtStation returns. A
        // guest is seated only while a train is in and nobody is left to unload, and the seat is
        // the place plus 400: place 101 gives seat 501. SetOrientation folds the yaw into the
        // range from minus pi to pi.
        ASSERT_EQ(Run("loaded = {}\n"
                      "function require(name) return loaded[name] end\n"
                      "calls = {}\n"
                      "station = {state = 'Waiting', places = 2, reserved = 2, seated = 0, unloading = false,\n"
                      "           ready = false, train = nil}\n"
                      "local function log(...) calls[#calls + 1] = table.concat({...}, ' ') end\n"
                      "receivers = {}\n"
                      "messaging = {MsgType_StationAccessChangedMessage = 1, MsgType_TrainCanLeaveMessage = 2,\n"
                      "             MsgType_TrainInStationMessage = 3}\n"
                      "function messaging.RegisterReceiver(t, f) receivers[t] = receivers[t] or {}; table.insert(receivers[t], f) end\n"
                      "-- A delivery hands each receiver the batch posted since the last one.\n"
                      "function post(t, message) for _, f in ipairs(receivers[t] or {}) do f({message}) end end\n"
                      "rides = {}\n"
                      "function rides:OnTrainArrivedAtStation(s, t) log('arrive', s, t); station.train = t\n"
                      "  station.unloading = station.seated > 0; station.state = 'Loading'\n"
                      "  post(3, {rideID = s, trainID = t, stationID = s, sMsgType = 'Arriving'}) end\n"
                      "function rides:GroupFinishedRide(r, g) log('finished', r, g) end\n"
                      "function rides:OnTrainLeftStation(s) log('leave', s); station.train = nil; station.state = 'Waiting' end\n"
                      "function rides:TryAddGuestToTrain(r, s, p, n)\n"
                      "  if not station.train or station.unloading then return nil end\n"
                      "  log('seat', s, p); station.seated = station.seated + 1; return station.train, p + 400\n"
                      "end\n"
                      "function rides:RemoveGuestFromTrain(r, t, seat, n) log('unseat', t, seat)\n"
                      "  station.seated = station.seated - 1; station.unloading = station.seated > 0; return 1, seat - 400 end\n"
                      "function rides:SetRouteType(g, r) log('route', g, r) end\n"
                      "function rides:RemoveGroupFromRideStation(s, g, m) log('release', s, g, table.concat(m, ',')) end\n"
                      "function rides:RemoveAllGroupsFromRide(r, g) log('removeall', r, table.concat(g, ',')) end\n"
                      "function rides:OnGuestOnRideDeleted(r, g) log('deleted', r, g) end\n"
                      "-- The carousel (entity 1) has its arm, entity 11; the last orientation given to it is kept.\n"
                      "local function Q(y, w) return {Y = function() return y end, W = function() return w end,\n"
                      "  WithY = function(_, v) return Q(v, w) end, WithW = function(_, v) return Q(y, v) end} end\n"
                      "Quaternion = {Identity = Q(0, 1)}\n"
                      "transform = {}\n"
                      "function transform:SetOrientation(e, q) armEntity, armYaw = e, 2 * math.atan(q:Y(), q:W())\n"
                      "  if armYaw > math.pi then armYaw = armYaw - 2 * math.pi end end\n"
                      "api = {messaging = messaging, world = {GetWorldAPIs = function() return {rides = rides, transform = transform} end},\n"
                      "       entity = {FindEntityByName = function(path, root)\n"
                      "         if path == 'Arm' and root == 1 then return 11 end end}}\n"),
                  "");
        // The order of the list is the load order: each module's result is put in the loaded
        // table, where the replaced require finds it for the modules after it.
        for (const auto& [name, text] : modules)
        {
            ASSERT_FALSE(text.empty()) << name;
            // The function wrapper turns the module's own return into the stored value. The line
            // break before "end" keeps a comment on the script's last line from swallowing it.
            ASSERT_EQ(Run(("loaded['" + name + "'] = (function() " + text + "\nend)()").c_str()), "") << name;
        }
        // Both guests have the same GroupID, so the script must treat them as one party when they
        // leave.
        ASSERT_EQ(Run("guests = loaded['Components.GuestOnRide']:new()\n"
                      "controller = loaded['Components.FlatRideController']:new()\n"
                      "controller:AddComponentsToEntities({{entityID = 1, tParams = {}}})\n"
                      "guests:AddComponentsToEntities({\n"
                      "  {entityID = 901, tParams = {StationID = 1, RideID = 1, PlaceID = 101, GroupID = 7}},\n"
                      "  {entityID = 902, tParams = {StationID = 1, RideID = 1, PlaceID = 102, GroupID = 7}}})\n"),
                  "");
    }
    // Returns the calls logged since the last time it was asked, joined by "; ", and empties the
    // log. Each expectation therefore covers just the steps since the previous one, and a skipped
    // call to this would spill into the next check.
    std::string Calls()
    {
        Run("text = table.concat(calls, '; '); calls = {}");
        Kestro::Lua::lua_getglobal(L, "text");
        // The text is copied before the pop, because the pointer belongs to the Lua string on the
        // stack. A null pointer becomes an empty string.
        std::string out = Kestro::Lua::lua_tostring(L, -1) ? Kestro::Lua::lua_tostring(L, -1) : "";
        Kestro::Lua::lua_pop(L, 1);
        return out;
    }
    // Reads a global number and leaves the stack as it was. A global that is unset or not a number
    // gives -999, so an arm that was never turned cannot pass for one standing at 0.
    double Number(const char* global)
    {
        Kestro::Lua::lua_getglobal(L, global);
        const double value = Kestro::Lua::lua_isnumber(L, -1) ? double(Kestro::Lua::lua_tonumber(L, -1)) : -999.0;
        Kestro::Lua::lua_pop(L, 1);
        return value;
    }
    std::vector<std::pair<std::string, std::string>> modules;
};

// Follows one full cycle in small steps and reads the log after each. The steps without calls
// matter as much as the others: they show that the scripts wait for the station, the clock or the
// rest of the group.
TEST_F(RideComponentScripts, AGroupRidesOneCycleAndIsReleased)
{
    ASSERT_EQ(Run("controller:Advance(0.1, 0.1)"), "");
    EXPECT_EQ(Calls(), "") << "no word from the station yet";
    ASSERT_EQ(Run("post(1, {stationID = 2, rideID = 2, sNewState = 'NotReady'}); controller:Advance(0.1, 0.1)"), "");
    EXPECT_EQ(Calls(), "") << "another ride's station";
    // 'NotReady' is the state that calls the cabin in; the same message for ride 2 just before had
    // no effect.
    ASSERT_EQ(Run("post(1, {stationID = 1, rideID = 1, sNewState = 'NotReady'}); controller:Advance(0.1, 0.1)"), "");
    EXPECT_EQ(Calls(), "arrive 1 1") << "the open ride's station waits: the cabin comes in";
    // The guests go through the walk callbacks in order: waiting, ready to move, target reached.
    // The cabin must already be in, since the station table refuses a seat without a train.
    ASSERT_EQ(Run("guests:OnGuestsStartingToWait({901, 902}); guests:OnGuestsReadyToMove({901, 902})\n"
                  "guests:OnGuestsReachedTarget({901}); guests:OnGuestsReachedTarget({902})"),
              "");
    EXPECT_EQ(Calls(), "seat 1 101; seat 1 102");
    ASSERT_EQ(Run("controller:Advance(0.1, 0.1)"), "");
    EXPECT_EQ(Calls(), "") << "the station has not let the cabin go";
    // Seated riders alone do not start the ride; this message together with the next Advance does.
    ASSERT_EQ(Run("post(2, {stationID = 1, rideID = 1, trainID = 1}); controller:Advance(0.1, 0.1)"), "");
    EXPECT_EQ(Calls(), "leave 1");
    // A train-can-leave message posted as the cabin went is stale once it is out.
    ASSERT_EQ(Run("post(2, {stationID = 1, rideID = 1, trainID = 1})\n"
                  "for i = 1, 479 do controller:Advance(0.125, 0.125); guests:Advance(0.125, 0.125) end"),
              "");
    // 479 steps of 0.125 s make 59.875 s, one step short of the minute. 0.125 is exact in binary,
    // so the sum carries no rounding and the next step lands on 60 exactly.
    EXPECT_EQ(Calls(), "") << "the ride lasts a minute";
    // The arm turns a turn in ten seconds: 59.875 s in, it stands 0.125 s short of its sixth turn.
    EXPECT_EQ(Number("armEntity"), 11.0);
    // 0.125 s of a ten-second turn is 0.0125 of a turn. It is negative because the recorded yaw is
    // folded, so an arm just short of a full turn reads slightly below zero.
    EXPECT_NEAR(Number("armYaw"), -2.0 * 3.14159265 * 0.0125, 1e-3);
    ASSERT_EQ(Run("controller:Advance(0.125, 0.125); guests:Advance(0.125, 0.125)"), "");
    // One step brings the whole arrival: both riders are still seated, so the station is
    // unloading, and each guest is taken off its seat and given route type 2 for the walk out.
    EXPECT_EQ(Calls(), "arrive 1 1; unseat 1 501; route 901 2; unseat 1 502; route 902 2");
    EXPECT_NEAR(Number("armYaw"), 0.0, 1e-6) << "the arm comes in at rest";
    // Guest 902 is out, but 901 of the same group is still walking, so nothing is reported yet.
    ASSERT_EQ(Run("guests:OnGuestsReachedTarget({902})"), "");
    EXPECT_EQ(Calls(), "") << "the group leaves together";
    ASSERT_EQ(Run("controller:Advance(0.125, 0.125)"), "");
    EXPECT_EQ(Calls(), "") << "the cabin waits for its next load";
    // The last member's arrival completes group 7. The release names both members, including 902,
    // who was out first.
    ASSERT_EQ(Run("guests:OnGuestsReachedTarget({901})"), "");
    EXPECT_EQ(Calls(), "finished 1 7; release 1 7 901,902") << "reported finished, then released";
    // A late callback for a guest already released must be ignored, or the group would be reported
    // finished twice.
    ASSERT_EQ(Run("guests:OnGuestsReachedTarget({901})"), "");
    EXPECT_EQ(Calls(), "") << "a released guest is no longer on the ride";
}

// Nobody has been seated and the controller is never advanced, so no unseat call is expected, only
// the calls that tell the guest list who is gone.
TEST_F(RideComponentScripts, ForcedClosesAndGoneGuestsReachTheGuestList)
{
    // Guest 903 forms a second group on the same ride, so the forced close has two groups to
    // clear. Removing 902 first is reported as one deleted guest, the close then names groups 7
    // and 8 in a single call, and removing 901 after it adds nothing.
    ASSERT_EQ(Run("guests:AddComponentsToEntities({\n"
                  "  {entityID = 903, tParams = {StationID = 1, RideID = 1, PlaceID = 101, GroupID = 8}}})\n"
                  "guests:RemoveComponentFromEntities({902})\n"
                  "guests:OnGuestsForceRemoved(1)\n"
                  "guests:RemoveComponentFromEntities({901})"),
              "");
    EXPECT_EQ(Calls(), "deleted 1 902; removeall 1 7,8") << "a guest already taken off is not deleted again";
}
} // namespace
#endif
