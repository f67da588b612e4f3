// The program's own log of the stand-ins' calls (the "Game" channel at debug level), kept by the
// QLM.final.headless.content.gamelog test and named by QLM_GAME_LOG: the park world's services are
// created, initialised and destroyed in the game's orders, its managers are set up in their
// creation order, and every frame's game tasks follow the orders their gates give. Only stand-ins
// record: each order is checked over the calls that the log holds, so a stand-in that a real
// class replaces drops out of the check. The application also logs the park's money and clock at
// its activation (beside what the park's script read), at the park's first active frame and after
// its frames. Skipped without a log.
#include "tests/Src/Game/Application/ParkCameraProjection.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char kPrefix[] = "[Game] ";

// "object::operation" of every stand-in call in the log, in log order.
std::vector<std::string> ReadCalls(const char* path)
{
    std::vector<std::string> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(kPrefix, 0) == 0)
            calls.push_back(line.substr(sizeof kPrefix - 1));
    return calls;
}

std::string Operation(const std::string& call)
{
    const auto at = call.rfind("::");
    return at == std::string::npos ? std::string() : call.substr(at + 2);
}

std::string Object(const std::string& call)
{
    const auto at = call.rfind("::");
    return at == std::string::npos ? call : call.substr(0, at);
}

// The objects of the calls whose operation is one of `operations`, in order.
std::vector<std::string> With(const std::vector<std::string>& calls, std::initializer_list<const char*> operations)
{
    std::vector<std::string> out;
    for (const std::string& c : calls)
        for (const char* op : operations)
            if (Operation(c) == op)
                out.push_back(c);
    return out;
}

// The entries of `order` that `present` holds, in `order`'s order.
std::vector<std::string> Present(const std::vector<std::string>& order, const std::set<std::string>& present)
{
    std::vector<std::string> out;
    for (const std::string& x : order)
        if (present.count(x))
            out.push_back(x);
    return out;
}

// The terrain lines of a log: "Park Park: terrain: entity E, stored leaves ..., LOD leaves ..., settled|refining; ...".
struct TerrainLine
{
    unsigned long long entity = 0, stored = 0, leaves = 0, surfaces = 0, surfaceVertices = 0, surfaceTriangles = 0,
                       transitions = 0, transitionVertices = 0, transitionTriangles = 0, skirts = 0, skirtVertices = 0,
                       skirtTriangles = 0, decals = 0, scenery = 0;
    std::string state;
};

// The run's last line that holds `marker`, or an empty one.
std::string LastLineWith(const std::vector<std::string>& lines, const char* marker)
{
    std::string last;
    for (const std::string& line : lines)
        if (line.find(marker) != std::string::npos)
            last = line;
    return last;
}

// The run's last render line, or an empty one.
std::string LastRenderLine(const std::vector<std::string>& lines) { return LastLineWith(lines, "Park Park: render: "); }

// The frames an effects line's park view ran its tone map (0 when the line names none).
unsigned long long ParkViewToneFrames(const std::string& effects)
{
    const size_t tone = effects.find(", tone map level ", effects.find("effects: ParkView "));
    unsigned long long frames = 0;
    if (tone == std::string::npos || std::sscanf(effects.c_str() + tone, ", tone map level %*u frames %llu", &frames) != 1)
        return 0;
    return frames;
}

std::vector<TerrainLine> TerrainLines(const std::vector<std::string>& lines)
{
    std::vector<TerrainLine> out;
    for (const std::string& line : lines)
    {
        TerrainLine t;
        char state[16] = {};
        if (std::sscanf(line.c_str(),
                        "Park Park: terrain: entity %llu, stored leaves %llu, LOD leaves %llu, %15[a-z]; surface meshes %llu (%llu "
                        "vertices, %llu triangles), transition meshes %llu (%llu vertices, %llu triangles), skirt meshes "
                        "%llu (%llu vertices, %llu triangles); decals %llu; scenery %llu",
                        &t.entity, &t.stored, &t.leaves, state, &t.surfaces, &t.surfaceVertices, &t.surfaceTriangles,
                        &t.transitions, &t.transitionVertices, &t.transitionTriangles, &t.skirts, &t.skirtVertices,
                        &t.skirtTriangles, &t.decals, &t.scenery) == 15)
        {
            t.state = state;
            out.push_back(t);
        }
    }
    return out;
}

// The one-worker run's log beside the eight-worker run's (which runs after it), or "" when this
// log is not the eight-worker run's. The crowd runs' eight-worker park hour is left out: it has no
// ordering after its one-worker run, and under the sanitizers, which carry its checks and others'
// on it alone, no one-worker run at all.
std::string WorkersOneLog()
{
    const char* log = std::getenv("QLM_GAME_LOG");
    const std::string path = log ? log : "";
    const std::string suffix = ".workers8.txt", crowd = ".crowd.workers8.txt";
    if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();
    if (path.size() >= crowd.size() && path.compare(path.size() - crowd.size(), crowd.size(), crowd) == 0)
        return std::string();
    return path.substr(0, path.size() - suffix.size()) + ".workers1.txt";
}

class GameProgramLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* path = std::getenv("QLM_GAME_LOG");
        if (!path || !path[0])
            GTEST_SKIP() << "QLM_GAME_LOG names no log of the program";
        calls = ReadCalls(path);
        ASSERT_FALSE(calls.empty()) << path;
        logged.insert(calls.begin(), calls.end());
    }
    // A sequence of the log against the game's order of everything that may record.
    void ExpectOrder(const std::vector<std::string>& seen, const std::vector<std::string>& order)
    {
        EXPECT_FALSE(seen.empty());
        EXPECT_EQ(seen, Present(order, std::set<std::string>(seen.begin(), seen.end())));
    }
    // The flat rides of the run's first rides line (0 without one).
    unsigned FlatRideCount() const
    {
        for (const std::string& line : calls)
        {
            unsigned rides = 0;
            if (std::sscanf(line.c_str(), "Park Park: rides: flat rides %u", &rides) == 1)
                return rides;
        }
        return 0;
    }
    // The shipped park's rides, its carousel and its coaster (the scenarios' parks have neither).
    unsigned ShippedRides() const { return FlatRideCount() == 1 ? 2u : 0u; }
    // The ride queues laid by a paths line with this many join parts: the shipped park lays its
    // props' joins first (the arch's and the two booths'), then each ride's queue with its two
    // gates' joins, the carousel's and then the coaster's.
    static unsigned RideQueuesLaid(unsigned joins) { return joins >= 5 ? (joins - 3u) / 2u : 0u; }
    // The shipped park's two walks from its ring to each ride's booth and exit gate, laid on the
    // ground in one commit before the ring's fill.
    unsigned RideArms() const { return 2u * ShippedRides(); }
    // The commits that lay the walks: one.
    unsigned RideArmCommits() const { return RideArms() != 0 ? 1u : 0u; }
    // The levels the shipped park's carousel and coaster station, their booths and their gates
    // stand at.
    static constexpr double kRideLevel = -22.0;
    static constexpr double kCoasterLevel = -15.8;
    std::vector<std::string> calls;
    std::set<std::string> logged;
};

// Orders within one frame: each chain's calls occur once each, in the chain's order.
const std::vector<std::vector<const char*>> kFrameChains = {
    // TerrainEditor.
    {"TerrainEditor::UpdateFirstStep", "TerrainEditor::UpdateSecondStep"},
    // FlatRides with its script update, then the ride-guest chain (game gates 3 and 4).
    {"FlatRide::Update", "RideStation::Update", "Messaging::FlatRideCreatedMessage",
     "Messaging::EntranceExitPickedUpPlacedMessage", "Messaging::OpenStateChangedMessage", "StationGuestList::Update",
     "Components.GuestOnRide::Advance", "Components.FlatRideController::Advance", "Messaging::TrainCanLeaveMessage",
     "GuestOnNavSpline::Update", "Messaging::StationAccessChangedMessage", "RideEIN::Advance",
     "GuestOnRideReactions::Update", "GuestOnRideReactionsStatsCollector::Task_Update"},
    {"GuestOnRideReactions::Update", "GuestOnRideReactions::Task_DebugRender"},
    // GuestSimulation after FlatRides (game gate 3) and the whole crowd update (game gate 11).
    {"Messaging::StationAccessChangedMessage", "GuestEntranceExit::Advance", "StaffDebugSpawner::Advance",
     "GuestQueueing::Advance", "ToiletInteraction::Advance", "ShopInteraction::Advance",
     "Messaging::GroupOnRideMessage", "GuestBrain::Advance"},
    {"StaffDebugSpawner::Advance", "GuestAtShop::Advance", "ToiletInteraction::Advance"},
    {"StaffDebugSpawner::Advance", "GuestLost::Advance", "ToiletInteraction::Advance"},
    {"StaffDebugSpawner::Advance", "FreeformQueue::Advance", "ToiletInteraction::Advance"},
    // UpdateCrowd, then GuestSimulation (game gate 11).
    {"Game::Crowd::CrowdSimulation::Update", "CrowdLocomotion::Synchronise",
     "CrowdMotionGraphLocomotion::Synchronise", "Messaging::AnimationPlayedMessage", "CrowdAmbienceAudio::Update",
     "Messaging::CrowdFineDetailAudioPlayEventMessage", "Messaging::CrowdFineDetailAudioStopEventMessage",
     "Messaging::CrowdFineDetailAudioUpdatePositionMessage", "CrowdLocomotion::Update",
     "CrowdMotionGraphLocomotion::Update", "GuestEntranceExit::Advance"},
    // GameAudio after the crowd's audio messages (game gate 1), its deliveries in order.
    {"Messaging::CrowdFineDetailAudioUpdatePositionMessage", "Messaging::PauseMessage", "Messaging::SetVolumeMessage",
     "Messaging::MuteMessage", "Messaging::SetMultiPointSourceLocationMessage", "Messaging::SpeedChangedAudioMessage",
     "Messaging::CrowdAudioMaskCreatedMessage", "Messaging::CrowdAudioMaskDestroyedMessage",
     "Messaging::CrowdAudioMaskMessage", "Messaging::PlacementAudioMessage", "Messaging::MovementAudioMessage",
     "Messaging::LandscapeAudioMessage", "Messaging::WorldActivatedMessage"},
    // The animated scenery's audio after the crowd's animation messages (world gate 14).
    {"Messaging::AnimationPlayedMessage", "AnimatedSceneryAudio::Update"},
    // The script managers; the scenery neighbours' first step before the mode helper (game gate 9),
    // the mode helper before the paths, placement parts and second neighbour step (game gate 0).
    {"Components.Input.InputManager::Advance", "Components.UI.InfoPanelComponent::Advance",
     "Components.ModeHelperComponent::Advance", "Components.Cameras.CameraModeManager::Advance"},
    {"PropNeighbour::UpdateFirstStep", "Components.ModeHelperComponent::Advance", "PathSystem::UpdatePartGeometryTask",
     "PathSystem::UpdateCrowdGoalsTask"},
    {"Components.ModeHelperComponent::Advance", "PlacementPartManager::ProcessPartsRequiringUpdate"},
    {"Components.ModeHelperComponent::Advance", "PropNeighbour::UpdateSecondStep"},
    // The camera modes after the crowd (game gate 2) and the trains (game gate 6).
    {"CrowdMotionGraphLocomotion::Update", "Components.Cameras.CameraModeManager::Advance"},
    {"TrackedRideTrain::Update", "Components.Cameras.CameraModeManager::Advance"},
    // TrackedRides and its audio (game gate 6).
    {"TrackedRideTrain::Update", "TrackedRideTrain::PostUpdate"},
    {"TrackedRideTrain::Update", "TrackedRideTrainAudio::Update"},
    // BuildingAudio and SupportUpdate.
    {"Messaging::ObjectPlacedMessage", "PlacementAudioService::Update", "MultipointAudioSource::Update",
     "MultipointAudioSource::PostUpdate", "MultipointAudioSource::MarkRenderDataChanged"},
    {"TubeSupport::OnTransformsChanged", "TubeSupport::RebuildDirty"},
    // Tasks of a single call.
    {"UndoManager::Advance"},
    {"ParkBoundsService::Update"},
    {"PathJoinPart::Update"},
    {"ParkRating::Advance"},
    {"ParkTheming::Advance"},
    {"ParkTime::Advance"},
    {"NightLighting::Advance"},
    {"GuestsOnRideAudio::Update"},
};
// Digits in groups of three, the sign before them, as the top bar shows amounts.
std::string GroupedAmount(long long value)
{
    std::string digits = std::to_string(value < 0 ? -value : value), out;
    for (size_t i = 0; i < digits.size(); ++i)
    {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return (value < 0 ? "-" : "") + out;
}

// The top bar's clock beside a park line's "hh:mm": the bar takes the status its controller sent at
// the interface's frame, which comes before the worlds' and may stand a minute before the clock the
// line was logged at once the hour has turned.
bool BarShowsParkTime(const std::string& shown, const std::string& parkTime)
{
    unsigned hour = 0, minute = 0;
    if (shown == parkTime || std::sscanf(parkTime.c_str(), "%u:%u", &hour, &minute) != 2)
        return shown == parkTime;
    const unsigned before = (hour * 60 + minute + 24 * 60 - 1) % (24 * 60);
    char text[8];
    std::snprintf(text, sizeof text, "%02u:%02u", before / 60, before % 60);
    return shown == text;
}

// The top bar's guests beside a park line's count: the bar stands one world frame behind the line
// (its status is sent at the interface's frame), and in that frame at most one arriving group
// (six at most) may have joined the park or one leaving group left it.
bool BarShowsParkGuests(const std::string& shown, const std::string& parkGuests)
{
    if (shown == parkGuests)
        return true;
    const auto count = [](const std::string& text, long long& out) {
        const size_t at = text.find_first_of("0123456789");
        if (text.rfind("Guests ", 0) != 0 || at == std::string::npos)
            return false;
        std::string digits;
        for (size_t i = at; i < text.size(); ++i)
            if (text[i] >= '0' && text[i] <= '9')
                digits += text[i];
            else if (text[i] != ',')
                return false;
        out = std::stoll(digits);
        return true;
    };
    long long bar = 0, park = 0;
    return count(shown, bar) && count(parkGuests, park) && bar != park && std::llabs(bar - park) <= 6;
}
} // namespace

TEST_F(GameProgramLog, TheParkWorldsServicesFollowTheGamesOrders)
{
    const std::vector<std::string> creation = {
        "Game::Crowd::CrowdSimulation::Create", "CrowdLocomotionManagerSettings::Create", "CrowdAmbienceAudio::Create",
        "PlacementAudioService::Create",        "GameSpeedAudioNotifier::Create",         "UndoManager::Create",
        "UndoHistory::Create",                  "ParkBoundsService::Create",              "ParkOpenForGuestsState::Create",
        "PlacementPartManager::Create",         "SceneryNameManager::Create",           "FixedStepClock::Create"};
    ExpectOrder(With(calls, {"Create"}), creation);
    const std::vector<std::string> initialisation = {
        "Game::Crowd::CrowdSimulation::Initialise", "CrowdLocomotionManagerSettings::Load",
        "CrowdAmbienceAudio::Initialise",           "PlacementAudioService::Initialise",
        "GameSpeedAudioNotifier::RegisterPauseReceiver", "ParkBoundsService::Initialise",
        "PlacementPartManager::Initialise",         "SceneryNameManager::Initialise"};
    ExpectOrder(With(calls, {"Initialise", "Load", "RegisterPauseReceiver"}), initialisation);
    // The park services go when the unload begins; the rest with the world.
    const std::vector<std::string> destruction = {
        "ParkBoundsService::Destroy",      "ParkOpenForGuestsState::Destroy",      "CrowdAmbienceAudio::Destroy",
        "PlacementAudioService::Destroy",  "GameSpeedAudioNotifier::Destroy",      "Game::Crowd::CrowdSimulation::Destroy",
        "CrowdLocomotionManagerSettings::Destroy", "PlacementPartManager::Destroy", "SceneryNameManager::Destroy",
        "FixedStepClock::Destroy",         "UndoHistory::Destroy",                 "UndoManager::Destroy"};
    ExpectOrder(With(calls, {"Destroy"}), destruction);
}

TEST_F(GameProgramLog, TheParkWorldsManagersAreSetUpInTheirCreationOrder)
{
    // The game's managers in creation order (the four proxies and the script-implemented managers
    // are the game's own and record nothing).
    const std::vector<std::string> order = {
        "CrowdLocomotion", "CrowdMotionGraphLocomotion", "CrowdObstacle", "CrowdDiscomfort", "CrowdGoal",
        "GuestLogical", "GuestVisual", "GuestInCrowd", "GuestInventory", "GuestVisualCreator", "GuestWanderPoint",
        "GuestInventoryVisuals", "AttractionOpenState", "FreeformQueue", "FreeformQueueMember", "ShopInteraction",
        "ShopInteractionVendor", "ShopInventory",
        "ToiletInteraction", "Facility", "AnimatedSceneryAudio", "PlacementSound", "TicketBoothAudio", "ShopAudio",
        "TrackedRideTrainAudio", "MultipointAudioSource", "GuestsOnRideAudio", "GuestAtShop", "GuestBrain",
        "GuestData", "GuestDestination", "GuestEntranceExit", "GuestLost", "StaffDebugSpawner", "StaffData",
        "StaffDebugSpawnerRequirement", "GuestOnRideReactions", "GuestOnRideReactionsStatsCollector", "GuestQueueing", "GuestSerialisation",
        "GuestName", "LocalGrid", "AutoMergeWall", "PropNeighbour", "PathSystem", "PathJoinPart", "Money",
        "ParkRating", "ParkTheming", "ParkTime", "NightLighting", "RideAccessPoint", "RideEIN",
        "RideMotionAnalysis", "RideMotionAnalysisProxy", "RideGuestDestination", "StationGuestList", "GuestOnNavSpline", "RideNavigation",
        "TrackStationLayout", "StationNavigation", "RideStation", "FlatRide", "Ride", "SupportSet", "TubeSupport",
        "Track", "TrackSection", "Rail", "TrackedRideCar", "TrackedRide", "TrackedRideEIN", "TrackedRideTrain",
        "TrackedRideWheel", "TerrainEditor"};
    std::vector<std::string> inits;
    for (const std::string& c : With(calls, {"Init"}))
        inits.push_back(Object(c));
    ExpectOrder(inits, order);
}

TEST_F(GameProgramLog, EveryFramesTasksFollowTheirGates)
{
    // Frames run one after another: a frame's calls lie between its mark and the next one. The
    // last frame is left out (the unload's calls follow it).
    std::vector<size_t> marks;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == "GameWorld::RunFrameTasks")
            marks.push_back(i);
    ASSERT_GE(marks.size(), 101u) << "the park runs 100 frames as the active world";
    size_t fixedSteps = 0;
    for (size_t f = 0; f + 1 < marks.size(); ++f)
    {
        const std::vector<std::string> frame(calls.begin() + long(marks[f]) + 1, calls.begin() + long(marks[f + 1]));
        auto index = [&](const char* call) {
            long at = -1;
            int count = 0;
            for (size_t i = 0; i < frame.size(); ++i)
                if (frame[i] == call)
                {
                    at = long(i);
                    ++count;
                }
            return count == 1 ? at : -1;
        };
        for (const auto& chain : kFrameChains)
        {
            long previous = -1;
            for (const char* call : chain)
            {
                if (!logged.count(call))
                    continue;  // not a stand-in any more
                const long at = index(call);
                ASSERT_GE(at, 0) << "frame " << f << ": " << call << " is not there once";
                ASSERT_GT(at, previous) << "frame " << f << ": " << call << " came before " << chain.front();
                previous = at;
            }
        }
        // The tracked rides' fixed steps come before the trains' update, and the motion analysis
        // runs at most once.
        const long trains = index("TrackedRideTrain::Update");
        int analyses = 0;
        for (size_t i = 0; i < frame.size(); ++i)
        {
            if (Operation(frame[i]) == "FixedStep")
            {
                EXPECT_LT(long(i), trains) << "frame " << f;
                ++fixedSteps;
            }
            analyses += frame[i] == "RideMotionAnalysis::Analyse";
        }
        EXPECT_LE(analyses, 1) << "frame " << f;
    }
    EXPECT_GT(fixedSteps, 0u);
}

// The park world from the game's content has its money and its clock from the first active frame
// on: the prefabs its description lists come from its own archive. Over the frames the clock
// runs on within the opening hours, the cash stays the prefab's, and the park stays open; its
// lamps are taken by the night lighting and its scenery by the theming and the rating.
TEST_F(GameProgramLog, TheParkHasItsMoneyAndItsClockRunsOn)
{
    struct State
    {
        std::string money, clock;
        long long cash = -1;
        double day = -1.0;
        unsigned hour = 99, minute = 99, year = 0, month = 0;
        std::string open;
        int lamps = -1, lit = -1, themed = -1;
        unsigned long long rating = 0;
    };
    std::vector<State> states;
    for (const std::string& line : calls)
    {
        char money[16] = {}, clock[16] = {}, open[16] = {};
        long long cash = 0;
        if (std::sscanf(line.c_str(), "Park Park: money %15[a-z], cash %lld; clock %15[a-z]", money, &cash, clock) == 3)
        {
            states.push_back(State{money, clock, cash});
            continue;
        }
        State s;
        if (!states.empty() && std::sscanf(line.c_str(), "Park Park: lamps %d, lit %d; themed %d; rating %llu", &s.lamps,
                                           &s.lit, &s.themed, &s.rating) == 4)
        {
            State& last = states.back();
            last.lamps = s.lamps;
            last.lit = s.lit;
            last.themed = s.themed;
            last.rating = s.rating;
            continue;
        }
        if (!states.empty() &&
            std::sscanf(line.c_str(), "Park Park: day %lf %u:%u, year %u month %u, %15s", &s.day, &s.hour, &s.minute,
                        &s.year, &s.month, open) == 6)
        {
            State& last = states.back();
            last.day = s.day;
            last.hour = s.hour;
            last.minute = s.minute;
            last.year = s.year;
            last.month = s.month;
            last.open = open;
        }
    }
    // The first active frame and the last of the frames the run asks for.
    ASSERT_EQ(states.size(), 2u);
    for (const State& s : states)
    {
        EXPECT_EQ(s.money, "present");
        // The PlayerMoney prefab's, less the 250 of the park script's scenery edit once it is done.
        EXPECT_TRUE(s.cash == 20000 || (&s == &states.back() && s.cash == 19750)) << s.cash;
        EXPECT_EQ(s.clock, "present");
        EXPECT_EQ(s.open, "open");
        // The ParkTime prefab's day starts at 09:00 and a hundred frames stay far from closing.
        EXPECT_EQ(s.hour, 9u);
        EXPECT_EQ(s.year, 1u);
        EXPECT_EQ(s.month, 1u);
    }
    EXPECT_NEAR(states[0].day, 0.375, 0.01);
    EXPECT_GT(states[1].day, states[0].day);
    // The description's lamps and scenery are made after the park's script loads: both lamps are
    // taken (and dark at 09:00), the themed and the rated scenery count in their managers.
    for (const State& s : states)
    {
        EXPECT_EQ(s.lamps, 2);
        EXPECT_EQ(s.lit, 0);
        EXPECT_EQ(s.themed, 1);
    }
    EXPECT_EQ(states[1].rating, 25u);  // the RatedScenery prefab's points
}

// The park's path network: the real managers make the description's path system and join owner;
// the park's script makes that system the primary one and commits a change list on it through the
// undo system; the join owner's component and the placed arch's give the registry one shape each.
// The shipped park then puts its arch down again through the editors: its join part joins the
// network in one more commit.
TEST_F(GameProgramLog, TheParkHasItsPathSystemAndJoinOwner)
{
    int lines = 0;
    for (const std::string& line : calls)
    {
        unsigned systems = 0, revision = 99, parts = 99, shapes = 0, owners = 0, segments = 0, plazas = 0, joins = 99,
                 valid = 0, total = 0;
        char primary[8] = {};
        if (std::sscanf(line.c_str(),
                        "Park Park: paths: systems %u, primary %7[a-z], revision %u, parts %u; join shapes %u on %u entities; "
                        "segments %u, plazas %u, join parts %u, valid %u of %u",
                        &systems, primary, &revision, &parts, &shapes, &owners, &segments, &plazas, &joins, &valid,
                        &total) != 11)
            continue;
        ++lines;
        EXPECT_EQ(systems, 1u) << line;
        EXPECT_EQ(std::string(primary), "set") << line;
        // The ring and the lone parts (revision 1), the fill (2), undone (1) and redone (2): the
        // plaza stands in for the ring's four segments; the arch's and the booths' join parts,
        // when laid, are one commit each, and each ride's queue with its two joins one more.
        // The rides' walks from the ring are one commit more, two parts a ride.
        const unsigned queue = RideQueuesLaid(joins), arms = RideArms();
        const unsigned props = joins - 2u * queue;
        EXPECT_LE(props, 3u) << line;
        EXPECT_EQ(revision, 2u + props + queue + RideArmCommits()) << line;
        EXPECT_EQ(parts, 4u + joins + queue + arms) << line;
        // The arch's, the join owner's and the two booths' join shapes, and two gates of each
        // ride the shipped park has.
        EXPECT_EQ(shapes, 4u + 2u * ShippedRides()) << line;
        EXPECT_EQ(owners, 4u + 2u * ShippedRides()) << line;
    }
    EXPECT_EQ(lines, 2) << "the first active frame and the last of the run's frames";
}

// The shipped park's path props go through the editors' placement path: by the run's last frame
// the arch's join part is committed to the park's network beside its two join shapes. The
// scenarios' park scripts lay networks of their own: only the plain run reads this.
class ShippedParkLog : public GameProgramLog
{
};

TEST_F(ShippedParkLog, ThePathPropJoinsTheParksNetwork)
{
    std::string last;
    for (const std::string& line : calls)
        if (line.rfind("Park Park: paths: ", 0) == 0)
            last = line;
    unsigned systems = 0, revision = 0, parts = 0, shapes = 0, owners = 0, segments = 0, plazas = 0, joins = 0,
             valid = 0, total = 0;
    char primary[8] = {};
    ASSERT_EQ(std::sscanf(last.c_str(),
                          "Park Park: paths: systems %u, primary %7[a-z], revision %u, parts %u; join shapes %u on %u entities; "
                          "segments %u, plazas %u, join parts %u, valid %u of %u",
                          &systems, primary, &revision, &parts, &shapes, &owners, &segments, &plazas, &joins, &valid, &total),
              11)
        << last;
    // The arch's, the two booths' and the carousel's and the coaster station's entrance and exit
    // joins.
    EXPECT_EQ(joins, 7u) << last;
    // The rides' gates carry ride platform shapes too.
    EXPECT_EQ(FlatRideCount(), 1u);
    EXPECT_EQ(shapes, 8u) << last;
    EXPECT_EQ(owners, 8u) << last;
    EXPECT_EQ(valid, total) << last;
}

// Once the park's script has seen the placement pass make its props' entities it puts the four
// props down again through the editors: from the first line after the first active frame on (the
// first park hour in a run of park hours) no placement part waits, the four props carry their join
// parts and the paths line holds every join the park lays (the arch's, the booths', the rides' gates').
TEST_F(ShippedParkLog, ThePropsJoinThePathsFromTheFirstParkHourOn)
{
    std::vector<std::string> scenery, paths;
    for (const std::string& line : calls)
    {
        if (line.rfind("Park Park: scenery: ", 0) == 0)
            scenery.push_back(line);
        if (line.rfind("Park Park: paths: ", 0) == 0)
            paths.push_back(line);
    }
    ASSERT_GE(scenery.size(), 2u);
    ASSERT_EQ(paths.size(), scenery.size());
    for (size_t i = 1; i < scenery.size(); ++i)
    {
        unsigned joins = 99, pending = 99;
        const size_t at = scenery[i].find("prop join parts ");
        ASSERT_NE(at, std::string::npos) << scenery[i];
        ASSERT_EQ(std::sscanf(scenery[i].c_str() + at, "prop join parts %u, pending %u", &joins, &pending), 2) << scenery[i];
        EXPECT_EQ(joins, 4u) << scenery[i];
        EXPECT_EQ(pending, 0u) << scenery[i];
        unsigned pathJoins = 0;
        const size_t joinsAt = paths[i].find(", join parts ");
        ASSERT_NE(joinsAt, std::string::npos) << paths[i];
        std::sscanf(paths[i].c_str() + joinsAt, ", join parts %u", &pathJoins);
        EXPECT_EQ(pathJoins, 7u) << paths[i];
    }
}

namespace
{
// The render objects of particle effects the render line lists by kind (0 when none).
unsigned ParticleRowsOf(const std::string& line)
{
    const size_t kinds = line.find(", by kind");
    const size_t at = line.find(", Particle ", kinds);
    unsigned n = 0;
    return at != std::string::npos && at < line.find(';', kinds) && std::sscanf(line.c_str() + at, ", Particle %u", &n) == 1
               ? n
               : 0u;
}

// The rows the render line's table added (+) or removed (-) since the render side's last apply
// step, by kind name.
std::map<std::string, int> PendingLifetimesOf(const std::string& line)
{
    std::map<std::string, int> out;
    const size_t at = line.find("; pending ");
    if (at == std::string::npos)
        return out;
    const std::string list = line.substr(at + 10, line.find(';', at + 1) - (at + 10));
    if (list == "none")
        return out;
    size_t start = 0;
    while (start < list.size())
    {
        const size_t end = std::min(list.find(", ", start), list.size());
        const std::string entry = list.substr(start, end - start);
        const size_t space = entry.rfind(' ');
        out[entry.substr(0, space)] += std::stoi(entry.substr(space + 1));
        start = end + 2;
    }
    return out;
}
} // namespace


// The render line beside each park line: the park's render component table and the render side
// it feeds agree on the number of render objects after every apply step, the path system, the
// terrain and the terrain editor each hold one record of their kind, and every bounding volume the
// render subset sees is one the park has. At the run's end the park's viewpoint, looking across
// the plaza to the gatehouse, sees the pieces in front of it and culls the wall behind it.
TEST_F(GameProgramLog, TheRenderLineFollowsTheParkLines)
{
    std::vector<std::string> lines;
    std::vector<unsigned> viewUpdates;
    for (const std::string& line : calls)
    {
        unsigned objects = 99, handles = 0, renderSide = 98;
        int at = 0;
        if (std::sscanf(line.c_str(), "Park Park: render: objects %u (handles %u), render side %u, by kind%n", &objects,
                        &handles, &renderSide, &at) != 3 ||
            at == 0)
            continue;
        lines.push_back(line);
        // The render side takes the table's rows at its apply step: the rows added or removed
        // since then are still to come.
        int pending = 0;
        for (const auto& [kind, delta] : PendingLifetimesOf(line))
            pending += delta;
        EXPECT_EQ(int64_t(objects), int64_t(renderSide) + pending) << line;
        EXPECT_LE(objects, handles) << line;
        const std::string rest = line.substr(size_t(at));
        const std::string kinds = rest.substr(0, rest.find(';')) + ",";
        for (const char* kind : {" terrain 1,", " paths 1,", " terrain editor 1,", " Camera 1,"})
            EXPECT_NE(kinds.find(kind), std::string::npos) << kind << " in " << line;
        unsigned volumes = 0, visible = 0;
        const size_t v = rest.find("; bounding volumes ");
        ASSERT_NE(v, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(rest.c_str() + v, "; bounding volumes %u, visible for subset 2 from ParkCamera %u", &volumes,
                              &visible),
                  2)
            << line;
        EXPECT_LE(visible, volumes) << line;
        // The park's camera has its view, built at the window's size by the first active frame:
        // the view's colour, depth, scene copies, linear depths and highlight mask, the post
        // chain's two targets and its effects' own (bloom's three, the lens flare's four, the
        // tone map's one), the sky image and its softened copy (the world's table is the world's,
        // not the view's), the froxel volume and the ambient occlusion's fourteen at half size
        // (eight jitter tables, the normals, the deinterleaved depth and occlusion arrays, the two
        // blur targets and the output), and the clouds' twelve (the automaton's five volumes and
        // its cells' random samples, the noise volume, the march's slices, the colourised image,
        // the two temporal images and the blurred composite); the sun is its one bound light. The
        // render system's frame updates the view and the camera's transform has reached it.
        unsigned views = 0, w = 0, h = 0, targets = 0, updates = 0, moves = 0, lights = 9;
        const size_t viewsAt = rest.find("; views ");
        ASSERT_NE(viewsAt, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(rest.c_str() + viewsAt, "; views %u %ux%u targets %u updated %u camera moves %u, lights bound %u",
                              &views, &w, &h, &targets, &updates, &moves, &lights),
                  7)
            << line;
        viewUpdates.push_back(updates);
        EXPECT_GE(moves, 1u) << line;
        EXPECT_EQ(views, 1u) << line;
        EXPECT_GT(w, 0u) << line;
        EXPECT_GT(h, 0u) << line;
        EXPECT_EQ(targets, 46u) << line;
        EXPECT_EQ(lights, 1u) << line;
    }
    ASSERT_EQ(lines.size(), 2u) << "the first active frame and the last of the run's frames";
    const std::string& last = lines.back();
    // Each of the hundred active frames between the two lines updated the view.
    EXPECT_GE(viewUpdates[0], 1u) << lines[0];
    EXPECT_GE(viewUpdates[1], viewUpdates[0] + 99u) << last;
    // Two lamps, seven placed pieces, the sign by the entrance where placed and each particle
    // effect placed so far (the plaza's fountain, the kiosk's chimney, the coaster station's
    // sparks, a ride's confetti once it opens) carry volumes. The park camera looks
    // north-north-west from south of the carousel: the lamps by the park's origin and the five
    // pieces south-west of the ring are behind it, the kiosk east of the ring, the wall north of
    // it and the sign are in view, and so may the effects be.
    unsigned volumes = 0, visible = 0;
    ASSERT_EQ(std::sscanf(last.c_str() + last.find("; bounding volumes "),
                          "; bounding volumes %u, visible for subset 2 from ParkCamera %u", &volumes, &visible),
              2);
    const unsigned effects = unsigned(int(ParticleRowsOf(last)) + PendingLifetimesOf(last)["Particle"]);
    // The sign stands where the park's script placed its entities; its wrapper shows on the
    // interface line.
    unsigned sign = 0;
    for (const std::string& call : calls)
        if (call.rfind("Park Park: interface: ", 0) == 0 && call.find(" Sign 1") != std::string::npos)
            sign = 1;
    EXPECT_EQ(volumes, 9u + sign + effects) << last;
    EXPECT_GE(visible, 2u + sign) << last;
    EXPECT_LE(visible, 2u + sign + effects) << last;
    EXPECT_NE(last.find("; pieces seen 5,7, culled 1,2,3,4,6"), std::string::npos) << last;
}

namespace
{
// The number of placed pieces the render line lists as culled for the render subset.
unsigned CulledPieces(const std::string& line)
{
    const size_t at = line.find(", culled ");
    if (at == std::string::npos)
        return 0;
    const std::string list = line.substr(at + 9, line.find(';', at) - at - 9);
    return list == "none" ? 0u : unsigned(std::count(list.begin(), list.end(), ',') + 1);
}
} // namespace

// Culling decides what is drawn: every placed piece's render object is bound to its bounding
// volume, those the render subset culls are hidden, and the pieces' model instances drawn are the
// ones it sees, on every render line.
TEST_F(GameProgramLog, TheRenderSubsetsCullingHidesThePiecesItCulls)
{
    int lines = 0;
    for (const std::string& line : calls)
    {
        const size_t bound = line.find("; render objects bound ");
        const size_t d = line.find("; extrusion records ");
        if (line.find("Park Park: render: ") == std::string::npos || bound == std::string::npos || d == std::string::npos)
            continue;
        ++lines;
        unsigned objects = 0, hidden = 99;
        ASSERT_EQ(std::sscanf(line.c_str() + bound, "; render objects bound %u, culled %u", &objects, &hidden), 2) << line;
        const unsigned culled = CulledPieces(line), effects = ParticleRowsOf(line);
        EXPECT_EQ(objects, 7u + effects) << "the seven placed pieces and the particle effects: " << line;
        EXPECT_GE(hidden, culled) << line;
        EXPECT_LE(hidden, culled + effects) << line;
        unsigned long long records = 0, ranges = 0, batches = 0, drawn = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + d, "; extrusion records %llu, surface ranges %llu, model batches %llu, instances drawn %llu",
                              &records, &ranges, &batches, &drawn),
                  4)
            << line;
        EXPECT_EQ(drawn, 7u - culled) << line;
        // The render subset's shadow casters: the park camera's frustum swept against the sun, one
        // convex volume within the caster builder's room of twelve planes.
        unsigned casters = 0, planes = 0;
        const size_t c = line.find("; shadow caster volumes ");
        ASSERT_NE(c, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + c, "; shadow caster volumes %u (planes %u)", &casters, &planes), 2) << line;
        EXPECT_EQ(casters, 1u) << line;
        EXPECT_GE(planes, 5u) << line;
        EXPECT_LE(planes, 12u) << line;
    }
    EXPECT_EQ(lines, 2) << "the first active frame and the last of the run's frames";
}

// The placed pieces carry models: each has its "Model" record on the render side, and the render
// line counts the render objects' extrusion records and surface ranges and the model batches and
// instances drawn of the last frame. Every piece's model resolves in the park's model set: one
// batch for each of the four kinds (four walls, the arch, the kiosk, the statue) holds the seven,
// of which those in the park camera's view are drawn and their batches counted. The camera's view reaches the render objects each frame: the
// path's extrusion entries fill records for it and the terrain's surface batches keep ranges for it.
TEST_F(GameProgramLog, TheRenderLineCountsThePlacedPiecesModels)
{
    std::string last;
    for (const std::string& line : calls)
        if (line.find("Park Park: render: objects ") != std::string::npos)
            last = line;
    ASSERT_FALSE(last.empty());
    unsigned models = 0;
    const size_t m = last.find(", Model ");
    ASSERT_NE(m, std::string::npos) << last;
    ASSERT_EQ(std::sscanf(last.c_str() + m, ", Model %u", &models), 1) << last;
    EXPECT_EQ(models, 7u) << "the seven placed pieces: " << last;
    unsigned long long records = 9, ranges = 9, batches = 9, drawn = 9;
    const size_t d = last.find("; extrusion records ");
    ASSERT_NE(d, std::string::npos) << last;
    ASSERT_EQ(std::sscanf(last.c_str() + d, "; extrusion records %llu, surface ranges %llu, model batches %llu, instances drawn %llu",
                          &records, &ranges, &batches, &drawn),
              4)
        << last;
    // A batch counts when the view sees one of its instances: at most one per kind, at least one
    // while a piece is seen.
    EXPECT_EQ(drawn, 7u - CulledPieces(last)) << last;
    EXPECT_LE(batches, std::min<unsigned long long>(4u, drawn)) << last;
    EXPECT_GE(batches, drawn ? 1u : 0u) << last;
    EXPECT_GT(records, 0u) << last;
    EXPECT_GT(ranges, 0u) << last;
}

// The park camera's view post-processes every frame it draws: by the run's last lines ParkView's
// bloom (level 1, four levels, the shipped settings switch it on), lens flare and tone map (its
// luminance chain 512 x 256 in nine levels at 1280 x 720) ran and swapped once per frame the view
// was updated, and the depth pyramid built its six mips in three dispatches a frame. The shipped
// park selects its far wall in its first frames: from its first pass on the wall's instance is drawn
// into the highlight mask and the highlight draws, with one dispatch and swap, in every frame the
// tone map runs. A scenario's park selects nothing: the highlight is walked every frame and draws in
// none, and the mask draws nothing.
TEST_F(GameProgramLog, TheParkViewsEffectsRunEveryFrameItDraws)
{
    std::string effects;
    std::vector<std::string> effectsLines;
    for (const std::string& line : calls)
        if (line.find("Park Park: effects: ") != std::string::npos)
            effectsLines.push_back(effects = line);
    const std::string render = LastRenderLine(calls);
    ASSERT_FALSE(effects.empty());
    ASSERT_FALSE(render.empty());
    unsigned updated = 0;
    const size_t v = render.find("; views 1 ");
    ASSERT_NE(v, std::string::npos) << render;
    ASSERT_EQ(std::sscanf(render.c_str() + v, "; views 1 %*ux%*u targets %*u updated %u", &updated), 1) << render;
    ASSERT_GT(updated, 0u) << render;
    unsigned long long bloomFrames = 0, bloomSwaps = 0, lensFrames = 0, lensSwaps = 0, toneFrames = 0, toneSwaps = 0;
    unsigned bloomLevel = 0, levels = 0, lensLevel = 0, lw = 0, lh = 0, mips = 0;
    const size_t at = effects.find("effects: ParkView bloom ");
    ASSERT_NE(at, std::string::npos) << effects;
    ASSERT_EQ(std::sscanf(effects.c_str() + at,
                          "effects: ParkView bloom level %u frames %llu swaps %llu levels %u, lens flare level %u frames %llu "
                          "swaps %llu, tone map level %*u frames %llu swaps %llu luminance %ux%u mips %u",
                          &bloomLevel, &bloomFrames, &bloomSwaps, &levels, &lensLevel, &lensFrames, &lensSwaps, &toneFrames,
                          &toneSwaps, &lw, &lh, &mips),
              12)
        << effects;
    EXPECT_EQ(bloomLevel, 1u);
    EXPECT_EQ(levels, 4u);
    EXPECT_EQ(lensLevel, 1u);
    EXPECT_EQ(lw, 512u);
    EXPECT_EQ(lh, 256u);
    EXPECT_EQ(mips, 9u);
    // The line and the view's count are read between frames: the effects ran in every frame the
    // view was updated for, and each swapped once.
    for (const auto& [name, frames, swaps] : {std::tuple{"bloom", bloomFrames, bloomSwaps}, std::tuple{"lens flare", lensFrames, lensSwaps},
                                              std::tuple{"tone map", toneFrames, toneSwaps}})
    {
        EXPECT_LE(frames, updated) << name << ": " << effects;
        EXPECT_GE(frames + 1, updated) << name << ": " << effects;
        EXPECT_EQ(swaps, frames) << name << ": " << effects;
    }
    unsigned pyramidMips = 0, lastDispatches = 0;
    unsigned long long dispatches = 0, pyramidFrames = 0;
    const size_t p = effects.find(", pyramid mips ");
    ASSERT_NE(p, std::string::npos) << effects;
    ASSERT_EQ(std::sscanf(effects.c_str() + p, ", pyramid mips %u dispatches %llu (last frame %u) frames %llu", &pyramidMips,
                          &dispatches, &lastDispatches, &pyramidFrames),
              4)
        << effects;
    EXPECT_EQ(pyramidMips, 6u);
    EXPECT_EQ(lastDispatches, 3u);
    EXPECT_EQ(dispatches, 3 * pyramidFrames);
    EXPECT_EQ(pyramidFrames, toneFrames);
    // The scene depth it reduces, read back only when a line asks: each line asks, the render
    // thread takes the sample in its next frame and the next line reports it (the first has none;
    // requests between two frames share one sample). On the Vulkan device the depth pre-pass
    // (terrain, paths, pieces, trees) covers the ground below the park camera's horizon, nearly
    // all of its picture; the recording device draws nothing.
    ASSERT_GE(effectsLines.size(), 2u) << effects;
    EXPECT_EQ(effectsLines.front().find(" scene depth covered "), std::string::npos) << effectsLines.front();
    unsigned long long firstFrames = 0;
    const size_t fp = effectsLines.front().find(", pyramid mips ");
    ASSERT_NE(fp, std::string::npos) << effectsLines.front();
    ASSERT_EQ(std::sscanf(effectsLines.front().c_str() + fp, ", pyramid mips %*u dispatches %*u (last frame %*u) frames %llu",
                          &firstFrames),
              1)
        << effectsLines.front();
    unsigned covered = 0, texels = 0;
    unsigned long long sampleFrame = 0, samples = 0;
    const size_t d = effects.find(" scene depth covered ", p);
    ASSERT_NE(d, std::string::npos) << effects;
    ASSERT_EQ(std::sscanf(effects.c_str() + d, " scene depth covered %u of %u at frame %llu (samples %llu)", &covered, &texels,
                          &sampleFrame, &samples),
              4)
        << effects;
    EXPECT_GE(samples, 1u) << effects;
    EXPECT_LT(samples, effectsLines.size()) << effects;
    EXPECT_GE(sampleFrame, firstFrames) << "taken after the first line's request: " << effects;
    EXPECT_LE(sampleFrame, pyramidFrames) << "taken before this line: " << effects;
    bool vulkan = false;
    for (const std::string& line : calls)
        vulkan = vulkan || line.find("graphics back end: vulkan") != std::string::npos;
    if (vulkan)
    {
        EXPECT_GT(covered, texels / 4 * 3) << effects;
        EXPECT_LE(covered, texels) << effects;
    }
    unsigned highlightLevel = 0;
    unsigned long long highlightFrames = 0, highlightSwaps = 0, highlightDispatches = 0, idle = 0, idleSinceShown = 0;
    unsigned long long maskFrames = 0, maskInstances = 0;
    const size_t h = effects.find(", highlight ");
    ASSERT_NE(h, std::string::npos) << effects;
    ASSERT_EQ(std::sscanf(effects.c_str() + h,
                          ", highlight level %u frames %llu swaps %llu dispatches %llu idle %llu (since shown %llu) mask frames %llu "
                          "instances %llu",
                          &highlightLevel, &highlightFrames, &highlightSwaps, &highlightDispatches, &idle, &idleSinceShown,
                          &maskFrames, &maskInstances),
              8)
        << effects;
    EXPECT_EQ(highlightLevel, 1u) << effects;
    // The selected wall is drawn into the mask in the frames its outline is drawn: its instance
    // alone, and no other piece of the park.
    if (ShippedRides())
    {
        EXPECT_GT(highlightFrames, toneFrames / 2) << effects;
        EXPECT_GT(maskFrames, toneFrames / 2) << effects;
        EXPECT_LE(maskFrames, toneFrames) << effects;
        EXPECT_EQ(maskInstances, 1u) << effects;
    }
    else
    {
        EXPECT_EQ(highlightFrames, 0u) << effects;
        EXPECT_EQ(maskFrames, 0u) << effects;
        EXPECT_EQ(maskInstances, 0u) << effects;
    }
    EXPECT_EQ(highlightFrames + idle, toneFrames) << effects;
    EXPECT_EQ(idleSinceShown, 0u) << effects;
    EXPECT_EQ(highlightSwaps, highlightFrames) << effects;
    EXPECT_EQ(highlightDispatches, highlightFrames) << effects;

    // The park's two ponds, made with the world, advance by a fixed 1/60 s in every frame the
    // render-wide water node runs (it runs from before the world was made, and so do the views).
    unsigned surfaces = 0;
    unsigned long long waterFrames = 0;
    float times[2] = {};
    const size_t w = effects.find("; water surfaces ");
    ASSERT_NE(w, std::string::npos) << effects;
    ASSERT_EQ(std::sscanf(effects.c_str() + w, "; water surfaces %u frames %llu times %f %f", &surfaces, &waterFrames, &times[0],
                          &times[1]),
              4)
        << effects;
    EXPECT_EQ(surfaces, 2u) << effects;
    EXPECT_EQ(times[0], times[1]) << effects;
    EXPECT_GT(times[0] * 60.0f, float(toneFrames) * 0.5f) << effects;
    EXPECT_LE(times[0] * 60.0f, float(waterFrames) * 1.001f + 1.0f) << effects;
    EXPECT_GE(waterFrames + 1, toneFrames) << effects;
    // The environment captures at the plaza's probe: two capture views give the two targets a
    // face each per frame, drawn with the face's camera and copied on the device, a capture is
    // prefiltered one face a frame after its sixth face, and the first prefilter built the BRDF
    // table. A capture is taken again when its target moved or a minute (3600 frames) after its
    // last, not every frame.
    unsigned long long copied = 0, prefiltered = 0, captured = 0, drawn = 0, filtered = 0;
    unsigned ready = 0;
    char brdf[16] = {};
    const size_t env = effects.find(", environment faces ");
    ASSERT_NE(env, std::string::npos) << effects;
    ASSERT_EQ(std::sscanf(effects.c_str() + env,
                          ", environment faces %llu prefiltered %llu captures %llu ready %u brdf %15[a-z] drawn %llu filtered %llu",
                          &copied, &prefiltered, &captured, &ready, brdf, &drawn, &filtered),
              7)
        << effects;
    EXPECT_EQ(ready, 2u) << effects;
    EXPECT_STREQ(brdf, "built") << effects;
    EXPECT_GT(captured, 0u) << effects;
    EXPECT_GE(copied, 6 * captured) << effects;
    EXPECT_GE(prefiltered, 6 * captured) << effects;
    EXPECT_EQ(drawn, copied) << effects;
    EXPECT_EQ(filtered, prefiltered) << effects;
    EXPECT_LE(copied, 2 * (waterFrames + 1)) << effects;
    EXPECT_LE(captured, 2 * (waterFrames / 3600 + 3)) << effects;
    // The skinning node maps its entries every frame: 64 identity entries and 1024 spare, with no
    // skinned object queued (no animation runtime registers any).
    EXPECT_NE(effects.find(", skinning entries 1088 queued 0, "), std::string::npos) << effects;
}

// The sun's shadow in the park camera's view: four cascades fitted every frame the view draws,
// ending at the shipped distances 5, 20 and 80 m and at the camera's far plane (300 m), each with a
// caster volume of the cascade's culling camera cut by the view's slice. The cascades beyond the
// first hold the pieces their volumes hold in the atlas, drawn that frame or kept from the frame
// that filled the tile (the first 5 m of the high camera's view are open air, so its cascade
// holds none). The view collects the sun's shadow from them every frame.
TEST_F(GameProgramLog, TheParkViewFitsTheSunsShadowCascadesEveryFrame)
{
    std::string effects;
    for (const std::string& line : calls)
        if (line.find("Park Park: effects: ") != std::string::npos)
            effects = line;
    const size_t s = effects.find(", shadows cascades ");
    ASSERT_NE(s, std::string::npos) << effects;
    unsigned count = 0, planes[4] = {}, casters[4] = {};
    float ends[4] = {};
    unsigned long long fits = 0, toneFrames = 0;
    ASSERT_EQ(std::sscanf(effects.c_str() + s, ", shadows cascades %u ends %f %f %f %f volume planes %u %u %u %u fits %llu casters %u %u %u %u",
                          &count, &ends[0], &ends[1], &ends[2], &ends[3], &planes[0], &planes[1], &planes[2], &planes[3], &fits,
                          &casters[0], &casters[1], &casters[2], &casters[3]),
              14)
        << effects;
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(casters[i], 0u) << effects;
    EXPECT_EQ(count, 4u);
    const float want[4] = {5.0f, 20.0f, 80.0f, 300.0f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ends[i], want[i]) << effects;
        EXPECT_GE(planes[i], 6u) << effects;
    }
    const size_t t = effects.find(", tone map level ");
    ASSERT_NE(t, std::string::npos) << effects;
    ASSERT_EQ(std::sscanf(effects.c_str() + t, ", tone map level %*u frames %llu", &toneFrames), 1) << effects;
    EXPECT_GE(fits, toneFrames) << effects;
    EXPECT_LE(fits, toneFrames + 1) << effects;
    // The shipped settings feed the light propagation volumes from the cascades' reflective maps,
    // and the cascades still keep their static casters apart at every fit (the first may fill
    // them), whatever order the renderer table holds: a fit that keeps nothing draws the terrain
    // into every cascade again.
    unsigned long long kept = 0;
    const size_t k = effects.find(" kept ", s);
    ASSERT_NE(k, std::string::npos) << effects;
    ASSERT_EQ(std::sscanf(effects.c_str() + k, " kept %llu", &kept), 1) << effects;
    EXPECT_GE(kept + 1, fits) << effects;
    EXPECT_LE(kept, fits) << effects;
    // Every cascade of a keeping fit either serves its kept tile or fills it again; once the park
    // stands, the placed pieces and paths stay still and the kept tiles serve most fits. A
    // revision that moved every frame would refill every tile.
    unsigned long long reused = 0, refilled = 0;
    ASSERT_EQ(std::sscanf(effects.c_str() + k, " kept %*u tiles reused %llu refilled %llu", &reused, &refilled), 2) << effects;
    EXPECT_EQ(reused + refilled, count * kept) << effects;
    EXPECT_GT(reused, refilled) << effects;
    // The view's collected shadows: the shipped linear filter, and the sun's pass every frame.
    const size_t c = effects.find(" collected filter ", s);
    ASSERT_NE(c, std::string::npos) << effects;
    unsigned filter = 0;
    unsigned long long collected = 0, lit = 0;
    ASSERT_EQ(std::sscanf(effects.c_str() + c, " collected filter %u frames %llu lit %llu", &filter, &collected, &lit), 3) << effects;
    EXPECT_EQ(filter, 1u) << effects;
    EXPECT_GE(collected + 1, fits) << effects;
    EXPECT_EQ(lit, collected) << effects;
}

// The park camera's view draws its sky before its scene, every frame its effects run: its sky
// image is 256 texels square at the shipped cloud quality 1, softened, and each frame the world's
// table rebuilt one light's layer, the two in turn. The sun flare draws only while the sun is in view.
TEST_F(GameProgramLog, TheParkViewDrawsItsSkyEveryFrameWithTheTablesInTurn)
{
    const std::string effects = LastLineWith(calls, "Park Park: effects: ");
    const size_t at = effects.find("effects: ParkView ");
    const size_t sky = effects.find(", sky side ", at);
    const unsigned long long toneFrames = ParkViewToneFrames(effects);
    ASSERT_GT(toneFrames, 0u) << effects;
    ASSERT_NE(sky, std::string::npos) << effects;
    unsigned long long skyFrames = 0, layer0 = 0, layer1 = 0;
    unsigned side = 0;
    char source[16] = {};
    ASSERT_EQ(std::sscanf(effects.c_str() + sky, ", sky side %u %15s frames %llu table layers %llu %llu", &side, source, &skyFrames,
                          &layer0, &layer1),
              5)
        << effects;
    EXPECT_EQ(side, 256u) << effects;
    EXPECT_STREQ(source, "blurred") << effects;
    EXPECT_GT(skyFrames, 0u) << effects;
    EXPECT_EQ(skyFrames, toneFrames) << effects;
    EXPECT_EQ(layer0 + layer1, skyFrames) << effects;
    EXPECT_LE(layer0 - layer1, 1u) << "layer 0 is built first: " << effects;
    // The sun flare runs its passes, and swaps, only in frames whose sun is in view.
    const size_t sun = effects.find(", sun flare level ", at);
    ASSERT_NE(sun, std::string::npos) << effects;
    unsigned long long sunFrames = 0, sunSwaps = 0, sunVisible = 0;
    ASSERT_EQ(std::sscanf(effects.c_str() + sun, ", sun flare level %*u frames %llu swaps %llu visible %llu", &sunFrames,
                          &sunSwaps, &sunVisible),
              3)
        << effects;
    EXPECT_EQ(sunFrames, sunSwaps) << effects;
    EXPECT_LE(sunFrames, sunVisible) << effects;
    EXPECT_LE(sunVisible, toneFrames) << effects;
}

// The park camera's view looks through its froxel volume at the shipped quality 1 (16 slices),
// filled in every frame but the first (its scattering constants come from the clouds node of the
// frame before). Its clouds run at the shipped cloud quality 1 in the same frames (the first only
// fills their constant blocks): the automaton completes a step every fourth frame after that first
// one, floor((frames drawn - 1) / 4) steps, fed by all 256 ellipsoids, and each frame composites
// and swaps on the Vulkan device. Its light propagation volumes are fed by the sun.
TEST_F(GameProgramLog, TheParkViewFillsItsFroxelVolumeAndRunsItsCloudsEveryFrameAfterTheFirst)
{
    const std::string effects = LastLineWith(calls, "Park Park: effects: ");
    const size_t at = effects.find("effects: ParkView ");
    const size_t froxels = effects.find(", froxels slices ", at);
    ASSERT_NE(froxels, std::string::npos) << effects;
    const unsigned long long toneFrames = ParkViewToneFrames(effects);
    unsigned long long froxelFrames = 0;
    unsigned slices = 0;
    ASSERT_EQ(std::sscanf(effects.c_str() + froxels, ", froxels slices %u frames %llu", &slices, &froxelFrames), 2) << effects;
    EXPECT_EQ(slices, 16u) << effects;
    ASSERT_GT(toneFrames, 1u) << effects;
    EXPECT_EQ(froxelFrames + 1, toneFrames) << effects;
    const size_t clouds = effects.find(", clouds ", at);
    ASSERT_NE(clouds, std::string::npos) << effects;
    unsigned level = 0, ellipsoids = 0;
    unsigned long long cloudFrames = 0, cloudSwaps = 0, steps = 0;
    ASSERT_EQ(std::sscanf(effects.c_str() + clouds, ", clouds level %u frames %llu swaps %llu steps %llu ellipsoids %u", &level,
                          &cloudFrames, &cloudSwaps, &steps, &ellipsoids),
              5)
        << effects;
    EXPECT_EQ(level, 1u) << effects;
    EXPECT_EQ(cloudFrames, froxelFrames) << effects;
    ASSERT_GT(cloudFrames, 0u) << effects;
    EXPECT_EQ(steps, (toneFrames - 1) / 4) << effects;
    EXPECT_EQ(ellipsoids, 256u) << effects;
    bool vulkan = false;
    for (const std::string& line : calls)
        vulkan = vulkan || line.find("graphics back end: vulkan") != std::string::npos;
    if (vulkan)
    {
        EXPECT_EQ(cloudSwaps, cloudFrames) << effects;
    }
    // The park's camera and sun run at lighting complexity 2: the sun is the one light feeding
    // the view's four light propagation volume cascades, and its reflective maps are injected in
    // every frame the volumes run.
    const size_t volumes = effects.find(", volumes ", froxels);
    ASSERT_NE(volumes, std::string::npos) << effects;
    unsigned cascades = 0, lights = 0;
    unsigned long long volumeFrames = 0, injections = 0;
    ASSERT_EQ(std::sscanf(effects.c_str() + volumes, ", volumes cascades %u lights %u frames %llu injections %llu", &cascades,
                          &lights, &volumeFrames, &injections),
              4)
        << effects;
    EXPECT_EQ(cascades, 4u) << effects;
    EXPECT_EQ(lights, 1u) << effects;
    ASSERT_GT(volumeFrames, 0u) << effects;
    EXPECT_EQ(injections, volumeFrames) << effects;
}

// The park camera's view declares no reflection target: its reflections stay off whatever the
// quality level, and the line says so.
TEST_F(GameProgramLog, TheParkViewsReflectionsAreOff)
{
    const std::string effects = LastLineWith(calls, "Park Park: effects: ");
    const size_t at = effects.find("effects: ParkView ");
    ASSERT_NE(at, std::string::npos) << effects;
    const size_t end = effects.find(';', at);
    const size_t reflections = effects.find(", reflections ", at);
    ASSERT_NE(reflections, std::string::npos) << effects;
    EXPECT_LT(reflections, end) << effects;
    EXPECT_EQ(effects.compare(reflections, 18, ", reflections off,"), 0) << effects;
}

// The park camera's view system finds its five post-effect textures (the flares', the clouds'
// and the grain's) in the start-up content: by the run's last render line every one is loaded.
TEST_F(GameProgramLog, TheParksViewsLoadTheirResources)
{
    const std::string last = LastRenderLine(calls);
    EXPECT_NE(last.find(", view resources loaded 5 of 5"), std::string::npos) << last;
}

// The render line sums the draws of every frame since the line before, not only the last
// frame's: between the first active frame's line and the run's last, every one of the hundred
// frames drew the terrain with its skirt, the decals, the paths' surfaces, the pieces in view and
// the path's extrusions.
TEST_F(GameProgramLog, TheRenderLineSumsTheDrawsOfEveryFrameSinceTheLineBefore)
{
    std::vector<std::string> lines;
    for (const std::string& line : calls)
        if (line.find("Park Park: render: ") != std::string::npos && line.find("; since the last line ") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    const std::string& last = lines.back();
    unsigned long long frames = 0, surfaces = 0, terrain = 0, decals = 0, paths = 0, models = 0, extrusions = 0;
    ASSERT_EQ(std::sscanf(last.c_str() + last.find("; since the last line "),
                          "; since the last line frames %llu, draws of surfaces %llu (terrain and skirt %llu, decals %llu, "
                          "paths %llu), models %llu, extrusions %llu",
                          &frames, &surfaces, &terrain, &decals, &paths, &models, &extrusions),
              7)
        << last;
    EXPECT_GE(frames, 99u) << last;
    EXPECT_GE(surfaces, terrain + decals + paths) << "the kinds are surfaces too: " << last;
    for (unsigned long long kind : {terrain, decals, paths, models, extrusions})
        EXPECT_GE(kind, frames) << last;
}

// The particles line: the park archive's six shipped effects loaded through their type, the block
// pool up, the particle renderer in the scene renderer's table with a list for every view and the
// layer defaults of the start-up content's "ParticleNone", its
// frame stamp stepping with the frames between the first line and the last, and the park world's
// backend holding its particle render side.
TEST_F(GameProgramLog, TheParticlesLineShowsTheShippedEffectsAndTheRenderersFrames)
{
    std::vector<std::string> lines;
    for (const std::string& line : calls)
        if (line.rfind("Park Park: particles: ", 0) == 0)
            lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    unsigned stamps[2] = {}, effects = 0, blocks = 0, renderers = 0, layers = 0, views = 0, drawn = 0, rows = 0;
    unsigned long long byViews = 0;
    int slot = -1;
    char side[8] = {};
    for (size_t i : {size_t(0), lines.size() - 1})
    {
        const std::string& l = lines[i];
        ASSERT_EQ(std::sscanf(l.c_str(),
                              "Park Park: particles: effects loaded %u; block pool on, blocks in use %u; renderers %u, slot %d, "
                              "default layers %u, view lists %u, frame stamp %u, particles drawn %u, drawn by the views %llu; "
                              "render side %7[a-z], effect rows %u",
                              &effects, &blocks, &renderers, &slot, &layers, &views, &stamps[i ? 1 : 0], &drawn, &byViews, side, &rows),
                  11)
            << l;
        EXPECT_EQ(effects, 6u) << l;
        EXPECT_EQ(renderers, 1u) << l;
        EXPECT_GE(slot, 0) << l;
        EXPECT_GE(layers, 1u) << "ParticleNone's program in the main pass at least: " << l;
        EXPECT_GE(views, 1u) << "the park camera's view at least: " << l;
        EXPECT_LE(drawn, blocks * 8u) << "every particle drawn lives in a block: " << l;
        EXPECT_STREQ(side, "on") << l;
    }
    EXPECT_GE(stamps[1] - stamps[0], 99u) << "one reset per frame: " << lines.front() << "\n" << lines.back();
}

// The park's terrain body is in the park's physics world from the first active frame on, and the
// terrain's decals (park bounds, paths) have meshes by the run's last line.
TEST_F(GameProgramLog, TheParkTerrainCollidesInTheParksPhysicsWorld)
{
    int lines = 0;
    std::string last;
    for (const std::string& line : calls)
    {
        if (line.find("Park Park: terrain: ") == std::string::npos)
            continue;
        ++lines;
        EXPECT_NE(line.find("; physics worlds 1"), std::string::npos) << line;
        last = line;
    }
    EXPECT_GE(lines, 2);
    EXPECT_NE(last.find("; decal meshes built"), std::string::npos) << last;
}

// The park terrain's render fields on the render line: its occlusion heights went out whole (16 x 16
// tiles) by the first active frame.
TEST_F(GameProgramLog, TheRenderLineCountsTheTerrainsOcclusionTiles)
{
    int lines = 0;
    for (const std::string& line : calls)
    {
        const size_t at = line.find("Park Park: render: ");
        const size_t fields = line.find("; occlusion tiles sent ");
        if (at == std::string::npos || fields == std::string::npos)
            continue;
        unsigned tiles = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + fields, "; occlusion tiles sent %u", &tiles), 1) << line;
        ++lines;
        EXPECT_GE(tiles, 256u) << line;
    }
    EXPECT_EQ(lines, 2) << "the first active frame and the last of the run's frames";
}

// Every occlusion tile the terrain sent reached the world's sky-occlusion node, which had its maps
// from the start: by the run's last lines each was consumed or is still queued, none dropped.
TEST_F(GameProgramLog, TheSkyOcclusionTakesEveryTileTheTerrainSent)
{
    unsigned long long sent = 0, consumed = 0, queued = 0, dropped = 0;
    bool render = false, effects = false;
    for (const std::string& line : calls)
    {
        const size_t r = line.find("Park Park: render: ") != std::string::npos ? line.find("; occlusion tiles sent ") : std::string::npos;
        if (r != std::string::npos)
            render = std::sscanf(line.c_str() + r, "; occlusion tiles sent %llu", &sent) == 1;
        const size_t e =
            line.find("Park Park: effects: ") != std::string::npos ? line.find("; sky occlusion tiles consumed ") : std::string::npos;
        if (e != std::string::npos)
            effects = std::sscanf(line.c_str() + e, "; sky occlusion tiles consumed %llu queued %llu dropped %llu", &consumed,
                                  &queued, &dropped) == 3;
    }
    ASSERT_TRUE(render);
    ASSERT_TRUE(effects);
    EXPECT_GT(consumed, 0u);
    EXPECT_EQ(consumed + queued, sent);
    EXPECT_EQ(dropped, 0u);
}

// The park captures its environment from the plaza and its skirt's two ponds hold water: every
// render line lists the capture point's and the ponds' render records, the two capture views the
// cube-map pass node asks for (built while the park's world is active) and the capture point's
// one probe, and a water surface per pond.
TEST_F(GameProgramLog, TheParkCapturesItsEnvironmentAtThePlazaAndItsPondsHoldWater)
{
    int lines = 0;
    for (const std::string& line : calls)
    {
        const size_t at = line.find("Park Park: render: ");
        const size_t fields = line.find("; capture views ");
        if (at == std::string::npos || fields == std::string::npos)
            continue;
        ++lines;
        const std::string kinds = line.substr(0, line.find(';')) + ",";
        EXPECT_NE(kinds.find(" EnvironmentCapture 1,"), std::string::npos) << line;
        EXPECT_NE(kinds.find(" WaterSurface 2,"), std::string::npos) << line;
        unsigned views = 0, probes = 0, surfaces = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + fields, "; capture views %u, probes %u; water surfaces %u", &views, &probes, &surfaces),
                  3)
            << line;
        EXPECT_EQ(views, 2u) << line;
        EXPECT_EQ(probes, 1u) << line;
        EXPECT_EQ(surfaces, 2u) << line;
    }
    EXPECT_EQ(lines, 2) << "the first active frame and the last of the run's frames";
}

// The park camera's view draws the ponds' water after its opaque scene in every frame it draws:
// by every effects line both ponds drew in the view's last frame, every frame the tone map ran
// drew water, and each pond drew at least one and at most every piece of its patch mesh (a
// level's interior and its strips towards the five other levels, 78 at most) a frame, with the
// built-in water material. On the recording device and on the Vulkan one alike.
TEST_F(GameProgramLog, TheParkViewDrawsItsPondsWaterInEveryFrame)
{
    int lines = 0;
    for (const std::string& line : calls)
    {
        const size_t at = line.find("Park Park: effects: ParkView ");
        if (at == std::string::npos)
            continue;
        ++lines;
        unsigned long long toneFrames = 0, draws = 0, frames = 0;
        unsigned surfaces = 0;
        const size_t tone = line.find(", tone map level ", at);
        ASSERT_NE(tone, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + tone, ", tone map level %*u frames %llu", &toneFrames), 1) << line;
        const size_t w = line.find(", water draws ", at);
        ASSERT_NE(w, std::string::npos) << line;
        char after = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + w, ", water draws %llu surfaces %u frames %llu%c", &draws, &surfaces, &frames, &after), 4)
            << line;
        EXPECT_EQ(after, ';') << "the view has its water material: " << line;
        EXPECT_EQ(surfaces, 2u) << line;
        EXPECT_EQ(frames, toneFrames) << line;
        EXPECT_GE(draws, 2 * frames) << line;
        EXPECT_LE(draws, 2 * 78 * frames) << line;
    }
    EXPECT_GE(lines, 2);
}

// The terrain's render side keeps one surface per mesh id the terrain announced: at the run's end
// (the terrain settled) the render line's terrain and skirt surfaces are the terrain line's meshes,
// in draw groups of at most 64, and the park's path and boundary decals have surfaces of their
// loaded materials. The skirt's material-mask and normals textures, which the park's archive
// holds beside the skirt, reach the skirt's binder, and the terrain's four materials give their
// diffuse textures to one texture array (the skirt names one material: no array of its own).
TEST_F(GameProgramLog, TheRunsRenderLineCountsTheTerrainsSurfacesGroupsAndDecalSurfaces)
{
    const std::vector<TerrainLine> terrain = TerrainLines(calls);
    ASSERT_FALSE(terrain.empty());
    const std::string last = LastRenderLine(calls);
    const size_t fields = last.find("; terrain surfaces ");
    ASSERT_NE(fields, std::string::npos) << last;
    unsigned long long surfaces = 0, skirts = 0, groups = 0, decals = 0, decalGroups = 0, skirtTextures = 0, arrays = 0;
    ASSERT_EQ(std::sscanf(last.c_str() + fields,
                          "; terrain surfaces %llu, skirt surfaces %llu, terrain groups %llu, decal surfaces %llu, decal "
                          "groups %llu, skirt textures %llu, texture arrays %llu",
                          &surfaces, &skirts, &groups, &decals, &decalGroups, &skirtTextures, &arrays),
              7)
        << last;
    EXPECT_EQ(skirtTextures, 2u) << last;
    EXPECT_EQ(arrays, 1u) << last;
    const TerrainLine& t = terrain.back();
    if (t.state == "settled")
    {
        EXPECT_GE(surfaces, t.surfaces + t.transitions) << last;
        EXPECT_EQ(skirts, t.skirts) << last;
    }
    EXPECT_GE(groups * 64, surfaces + skirts) << last;
    EXPECT_GT(decals, 0u) << last;
    EXPECT_GE(decalGroups * 64, decals) << last;
}

// The terrain's, skirt's and decals' materials have the terrain's main-pass programs: by the run's
// last render line the park camera's view drew the terrain's batch, the skirt's and the path and
// park-bounds decals' (at least one indexed draw each in the frame drawn before), on the recording
// device and on the Vulkan one alike.
TEST_F(GameProgramLog, TheRunsTerrainSkirtAndDecalsAreDrawnInTheParkCamerasView)
{
    const std::string last = LastRenderLine(calls);
    const size_t at = last.find(", terrain draws ");
    ASSERT_NE(at, std::string::npos) << last;
    unsigned long long draws = 0;
    ASSERT_EQ(std::sscanf(last.c_str() + at, ", terrain draws %llu", &draws), 1) << last;
    EXPECT_GE(draws, 4u) << last;
}

// The raised parts' surfaces (the raised curve's top, underside and fascia) have the path
// surfaces' main-pass program and the park camera sees them: by the run's last render line their
// batches drew at least three indexed draws in the frame drawn before (counted among the surface
// draws), on the recording device and on the Vulkan one alike.
TEST_F(GameProgramLog, TheRunsRaisedPathSurfacesAreDrawnInTheParkCamerasView)
{
    const std::string last = LastRenderLine(calls);
    const size_t at = last.find(", surface draws ");
    ASSERT_NE(at, std::string::npos) << last;
    unsigned long long all = 0, paths = 0;
    ASSERT_EQ(std::sscanf(last.c_str() + at, ", surface draws %llu, path surface draws %llu", &all, &paths), 2) << last;
    EXPECT_GE(paths, 3u) << last;
    EXPECT_LE(paths, all) << last;
}

// The atlas renderer draws in the park camera's view: the placed pieces' batches (an instanced
// draw per batch and level, every submitted instance drawn) and the path's kerbs, posts and end
// pieces from their extrusion records. Every extrusion mesh (the paths', the track's and the
// supports') draws with its own materials, none with the default one.
TEST_F(GameProgramLog, TheRunsPlacedModelsAndExtrusionPiecesAreDrawnInTheParkCamerasView)
{
    const std::string last = LastRenderLine(calls);
    const size_t d = last.find("; extrusion records ");
    const size_t a = last.find(", model draws ");
    // One atlas renderer, the render system's, draws the pieces and the extrusions of every world.
    EXPECT_NE(last.find(", model renderers 1, model draws "), std::string::npos) << last;
    ASSERT_NE(d, std::string::npos) << last;
    ASSERT_NE(a, std::string::npos) << last;
    unsigned long long records = 0, ranges = 0, batches = 0, submitted = 0;
    ASSERT_EQ(std::sscanf(last.c_str() + d, "; extrusion records %llu, surface ranges %llu, model batches %llu, instances drawn %llu",
                          &records, &ranges, &batches, &submitted),
              4)
        << last;
    unsigned long long modelDraws = 0, modelInstances = 0, extrusionDraws = 0, extrusionInstances = 0, onDefault = 1;
    ASSERT_EQ(std::sscanf(last.c_str() + a,
                          ", model draws %llu (instances %llu), extrusion draws %llu (instances %llu), extrusion meshes on the "
                          "default material %llu",
                          &modelDraws, &modelInstances, &extrusionDraws, &extrusionInstances, &onDefault),
              5)
        << last;
    EXPECT_EQ(onDefault, 0u) << last;
    EXPECT_GE(modelDraws, batches) << last;
    EXPECT_GT(batches, 0u) << last;
    EXPECT_GE(modelInstances, submitted) << last;
    EXPECT_GT(submitted, 0u) << last;
    EXPECT_GT(extrusionDraws, 0u) << last;
    EXPECT_GE(extrusionInstances, extrusionDraws) << last;
    // A record draws once per mesh of its level: the railing's edge has two, every other
    // extrusion piece one (the queues' railings are in the camera's view).
    EXPECT_LE(extrusionInstances, 2 * records) << "an instance is a record of the view, once per mesh: " << last;
}

// The park's model sets load with the park (its drawn pieces, six models; the track's parts,
// eight; the tube support set's tubes and pieces, fourteen) and the main archive's set of path
// meshes (six) with the game: every render line counts them all (a set refused by the loader
// would count none and log why).
TEST_F(GameProgramLog, TheRenderLineCountsTheParksLoadedModels)
{
    int lines = 0;
    for (const std::string& line : calls)
    {
        const size_t fields = line.find("; models loaded ");
        if (line.find("Park Park: render: ") == std::string::npos || fields == std::string::npos)
            continue;
        unsigned models = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + fields, "; models loaded %u", &models), 1) << line;
        EXPECT_EQ(models, 34u) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 2) << "the first active frame and the last of the run's frames";
    for (const std::string& line : calls)
        EXPECT_EQ(line.find("model set refused"), std::string::npos) << line;
}

// The self-check park's script sets three interface colours and hides the terrain through the
// scene graph's script class: the last render line gives what the render side applied.
TEST_F(GameProgramLog, TheRunsSceneGraphScriptColoursTheInterfaceAndHidesTheTerrain)
{
    std::string last;
    for (const std::string& line : calls)
        if (line.find("Park Park: render: ") == 0)
            last = line;
    ASSERT_FALSE(last.empty());
    const size_t at = last.find("; ui colours ");
    ASSERT_NE(at, std::string::npos) << last;
    unsigned c[4] = {}, hidden = 0;
    ASSERT_EQ(std::sscanf(last.c_str() + at, "; ui colours %X %X %X %X, hidden %u", &c[0], &c[1], &c[2], &c[3], &hidden), 5)
        << last;
    EXPECT_EQ(c[0], 0xFFFF8000u);
    EXPECT_EQ(c[1], 0xFF010203u);
    EXPECT_EQ(c[2], 0u);
    EXPECT_EQ(c[3], 0x280A141Eu);
    EXPECT_GE(hidden, 1u) << last;
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("Park scene graph: the terrain is hidden")), calls.end());
}

// The placed arch is a real join owner: its join part takes the path type its shape names through
// the world's path resources ("StandardPath": material "Path_01"), not a facility join's default
// ("Standard_01"); the rides' booths take the queue's ("QueuePath").
TEST_F(GameProgramLog, ThePathPropsJoinPartTakesThePathTypeItsDataNames)
{
    int lines = 0, booths = 0;
    for (const std::string& line : calls)
    {
        char type[16] = {}, material[16] = {}, ground[16] = {}, queue[8] = {}, inherits[8] = {};
        unsigned ends = 0;
        if (std::sscanf(line.c_str(),
                        "Park Park: a path prop's join part takes path type %15[^,], material %15[^,], ground extrusion "
                        "%15[^,], queue %7[a-z], inherits %7[a-z]; ends %u",
                        type, material, ground, queue, inherits, &ends) != 6)
            continue;
        ++lines;
        EXPECT_EQ(ends, 2u) << line;
        // The carousel's entrance booth names the queue path resource.
        if (std::string(type) == "Queue")
        {
            ++booths;
            EXPECT_STREQ(material, "Queue_01") << line;
            EXPECT_STREQ(ground, "Railing_01") << line;
            EXPECT_STREQ(queue, "true") << line;
            EXPECT_STREQ(inherits, "false") << line;
            continue;
        }
        EXPECT_STREQ(type, "Standard") << line;
        EXPECT_STREQ(material, "Path_01") << line;
        EXPECT_STREQ(ground, "Kerb_01") << line;
        EXPECT_STREQ(queue, "false") << line;
        EXPECT_STREQ(inherits, "true") << line;
    }
    EXPECT_EQ(lines, 6) << "the arch's and the two booths', at the first active frame and the last of the run's frames";
    EXPECT_EQ(booths, 4);
}

// The park script lays a ring of grounded segments (filled into a plaza), a dead-end tile, a
// grounded walk and a raised curve through the undo system; every committed part is valid.
TEST_F(GameProgramLog, TheParkScriptLaysAValidPathNetwork)
{
    int lines = 0;
    for (const std::string& line : calls)
    {
        unsigned systems = 0, parts = 0, shapes = 0, owners = 0;
        unsigned segments = 99, plazas = 99, joins = 99, valid = 0, total = 0, revision = 0;
        char primary[8] = {};
        if (std::sscanf(line.c_str(),
                        "Park Park: paths: systems %u, primary %7[a-z], revision %u, parts %u; join shapes %u on %u entities; "
                        "segments %u, plazas %u, join parts %u, valid %u of %u",
                        &systems, primary, &revision, &parts, &shapes, &owners, &segments, &plazas, &joins, &valid, &total) != 11)
            continue;
        ++lines;
        // Each ride's queue, once laid, is one segment more, and the rides' walks from the ring
        // two more each in a commit of their own.
        const unsigned queue = RideQueuesLaid(joins), arms = RideArms();
        EXPECT_EQ(segments, 3u + queue + arms) << line;
        EXPECT_EQ(plazas, 1u) << line;
        // The first line comes before the props' join parts are laid.
        EXPECT_EQ(joins, lines == 1 ? 0u : joins) << line;
        EXPECT_LE(joins - 2u * queue, 3u) << line;
        EXPECT_EQ(valid, 4u + joins + queue + arms) << line;
        EXPECT_EQ(total, 4u + joins + queue + arms) << line;
        EXPECT_EQ(revision, 2u + joins - queue + RideArmCommits()) << line;
    }
    EXPECT_EQ(lines, 2);
}

// The world grounds its path network on the park terrain: the script lays the grounded parts
// 0.4 m above the ground the terrain class finds there, and the path system's own ground search
// puts every end marked on the ground onto it; the walk climbs, so its ends sit at different
// heights. The program checks each end against the terrain's ground queries directly.
TEST_F(GameProgramLog, TheParksGroundedPathEndsSitOnTheTerrain)
{
    const std::string area = "Park Park: terrain editor: ", grounded = "grounded path ends ";
    int lines = 0;
    for (const std::string& whole : calls)
    {
        if (whole.rfind(area, 0) != 0 || whole.find(grounded) == std::string::npos)
            continue;
        const std::string head = "Park Park: grounded path ends ";
        const std::string line = "Park Park: " + whole.substr(whole.find(grounded));
        ++lines;
        unsigned ends = 0, found = 0;
        double worst = -1.0;
        int used = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%u, ground found under %u, farthest off the ground %lf; heights %n",
                              &ends, &found, &worst, &used),
                  3)
            << line;
        // With the rides, their walks' ends and the plaza's ends where they leave the ring; once
        // the rides' joins are laid, the ends of the booths and the gate platforms that the walks
        // and queues meet (the carousel's three, the coaster's four), which take their ride's
        // level, within half a metre of the ground there, and the grounded queues' two ends each.
        const bool rideJoins = lines > 1 && RideArms() != 0;
        EXPECT_EQ(ends, 3u + 3u * RideArms() + (rideJoins ? 7u + 2u * ShippedRides() : 0u))
            << line << ": the walk's two ends and the dead-end tile's";
        EXPECT_EQ(found, ends) << line;
        std::istringstream pairs(line.substr(head.size() + size_t(used)));
        std::string pair;
        std::vector<double> heights;
        unsigned atRideLevel = 0;
        while (pairs >> pair)
        {
            double y = 0.0, ground = 0.0;
            ASSERT_EQ(std::sscanf(pair.c_str(), "%lf/%lf", &y, &ground), 2) << line;
            const bool atLevel = std::fabs(y - kRideLevel) < 1e-3 || std::fabs(y - kCoasterLevel) < 1e-3;
            if (rideJoins && atLevel && std::fabs(y - ground) >= 1e-3)
            {
                EXPECT_LT(std::fabs(y - ground), 0.5) << line;
                ++atRideLevel;
            }
            else
                EXPECT_NEAR(y, ground, 1e-3) << line;
            heights.push_back(y);
        }
        EXPECT_LE(atRideLevel, 7u) << line;
        ASSERT_EQ(heights.size(), size_t(ends)) << line;
        const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
        EXPECT_GT(*high - *low, 1.0) << line << ": the ends follow the slope";
        EXPECT_LT(worst, rideJoins ? 0.5 : 1e-3) << line;
    }
    EXPECT_EQ(lines, 2) << "the first active frame and the last of the run's frames";
}

// Away from its ring the park script deletes a junction's arm (the junction repaired into two-ended
// pieces, every affected part with a free end), merges two free ends 0.05 apart midway, commits
// that through the undo system and undoes it: the arm leaves the network and comes back.
TEST_F(GameProgramLog, TheParkScriptDeletesAJunctionArmAndJoinsTwoEnds)
{
    const std::string head = "Park Park: the park script's deletion and join: ";
    int lines = 0;
    for (const std::string& line : calls)
    {
        if (line.rfind(head, 0) != 0)
            continue;
        ++lines;
        const std::string text = line.substr(head.size());
        unsigned affected = 0;
        char ends[64] = {}, rest[128] = {};
        double meet = 0.0;
        ASSERT_EQ(std::sscanf(text.c_str(),
                              "laid true; deleted true, affected parts %u with ends %63[0-9,]; joined true, ends meet "
                              "at x %lf; committed true, undone true; the arm committed %127[^\n]",
                              &affected, ends, &meet, rest),
                  4)
            << line;
        EXPECT_GE(affected, 1u) << line;
        for (const char* c = ends; *c; ++c)
            EXPECT_TRUE(*c == ',' || *c == '2') << line;
        EXPECT_NEAR(meet, 144.025, 1e-3) << line;
        EXPECT_STREQ(rest, "true before, false after the commit, true after the undo") << line;
    }
    EXPECT_GE(lines, 1);
}

// The park script makes a junction on its ring, leads a new segment from the junction's new end,
// commits the edit through the undo system and undoes it: three ends, the new one at least one
// radian off the others; the new segment in the network after the commit and out after the undo.
TEST_F(GameProgramLog, TheParkScriptMakesAJunctionOnItsRing)
{
    const std::string head = "Park Park: the park script's ring junction: ";
    int lines = 0;
    for (const std::string& line : calls)
    {
        if (line.rfind(head, 0) != 0)
            continue;
        ++lines;
        const std::string text = line.substr(head.size());
        unsigned ends = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "ends %u,", &ends), 1) << line;
        EXPECT_EQ(ends, 3u) << line;
        const size_t from = text.find("turned ") + 7, to = text.find(" rad");
        ASSERT_LT(from, to) << line;
        std::string turns = text.substr(from, to - from);
        int count = 0;
        for (size_t at = 0; at < turns.size();)
        {
            const double turn = std::strtod(turns.c_str() + at, nullptr);
            EXPECT_GE(turn, 1.0) << line;
            ++count;
            const size_t comma = turns.find(',', at);
            at = comma == std::string::npos ? turns.size() : comma + 1;
        }
        EXPECT_EQ(count, 2) << line;
        EXPECT_NE(text.find("committed true, undone true; the new segment committed false before, true after the "
                            "commit, false after the undo"),
                  std::string::npos)
            << line;
    }
    EXPECT_GE(lines, 1);
}

// The park acts as a path tool on its dead end: a ray from above picks it, the tool's settings go
// into the path system and read back, a segment leads out of its free end into the end of a walk
// laid ahead of it, and the edit is committed through the undo system and undone. Every part the
// edit adds is in the network after the commit and out after the undo, and the paths line after
// it shows the park's own network again, whole and valid.
TEST_F(GameProgramLog, TheParkUsesThePathToolOnItsDeadEnd)
{
    const std::string head = "Park Park: the park script's path tool: ";
    int lines = 0;
    bool reported = false;
    std::string first, next;
    for (const std::string& line : calls)
    {
        if (line.rfind("Park Park: paths: ", 0) == 0)
        {
            if (!reported)
                first = line;
            else if (next.empty())
                next = line;
            continue;
        }
        if (line.rfind(head, 0) != 0)
            continue;
        ++lines;
        reported = true;
        const std::string text = line.substr(head.size());
        unsigned added = 0, before = 9, after = 0, undone = 9;
        char rest[128] = {};
        ASSERT_EQ(std::sscanf(text.c_str(),
                              "picked the dead end true; context kept true; led true, joined into a part true; "
                              "committed true, undone true; of %u added parts %u committed before, %u after the "
                              "commit, %u after the undo; the dead end committed %127[^\n]",
                              &added, &before, &after, &undone, rest),
                  5)
            << line;
        EXPECT_GE(added, 2u) << line;
        EXPECT_EQ(before, 0u) << line;
        EXPECT_EQ(after, added) << line;
        EXPECT_EQ(undone, 0u) << line;
        EXPECT_STREQ(rest, "true after the commit, true after the undo") << line;
    }
    EXPECT_EQ(lines, 1);
    // The line after the report is the one before it: the undo left the network as it was.
    ASSERT_FALSE(first.empty() || next.empty()) << "no paths line before and after the path tool's report";
    const auto network = [](const std::string& line) { return line.substr(0, line.find("; payloads")); };
    EXPECT_EQ(network(next), network(first));
    unsigned valid = 0, total = 1;
    const size_t at = next.find("valid ");
    ASSERT_NE(at, std::string::npos) << next;
    ASSERT_EQ(std::sscanf(next.c_str() + at, "valid %u of %u", &valid, &total), 2) << next;
    EXPECT_EQ(valid, total) << next;
}

// What the park's path commits set off: the geometry step posts 'pgum' payloads, the grounded
// plaza, dead-end tile and walk are on the terrain's decal set, and the raised curve stands on a
// support and has its surfaces on the render side.
TEST_F(GameProgramLog, ThePathCommitsPaintDecalsAndSupportTheRaisedCurve)
{
    int lines = 0;
    for (const std::string& line : calls)
    {
        unsigned long long payloads = 0, decals = 0, supports = 0, surfaces = 0, groups = 0, holders = 0, edge = 0,
                           pieces = 0;
        unsigned painted = 0, elevated = 0;
        const size_t at = line.find("; payloads ");
        if (line.rfind("Park Park: paths: ", 0) != 0 || at == std::string::npos ||
            std::sscanf(line.c_str() + at,
                        "; payloads %llu, grounded parts painted %u, elevated parts %u, supports %llu, surfaces %llu; "
                        "render groups %llu, holders %llu, edge samples %llu, posts and end pieces %llu",
                        &payloads, &painted, &elevated, &supports, &surfaces, &groups, &holders, &edge, &pieces) != 9)
            continue;
        // The terrain's decals as its own line beside this one gives them.
        const std::vector<TerrainLine> terrain = TerrainLines(calls);
        ASSERT_GT(terrain.size(), size_t(lines));
        decals = terrain[size_t(lines)].decals;
        ++lines;
        EXPECT_GE(payloads, 1u) << line;
        // The raised curve, and the shipped park's join parts once laid (the arch's and the
        // carousel's booth's); the rides' gate platforms and the coaster's booth stand on their
        // ground, and so do the rides' queues.
        unsigned joins = 0;
        const size_t joinsAt = line.find(", join parts ");
        if (joinsAt != std::string::npos)
            std::sscanf(line.c_str() + joinsAt, ", join parts %u", &joins);
        const unsigned queue = RideQueuesLaid(joins);
        // The plaza, the dead-end tile and the walk, the rides' walks from the ring and their queues.
        const unsigned arms = RideArms();
        EXPECT_EQ(painted, 3u + arms + queue) << line;
        EXPECT_EQ(decals, 7u + arms + queue) << line << ": the boundary's four strips and the grounded path parts";
        EXPECT_EQ(elevated, 1u + std::min(joins - 2u * queue, 2u)) << line;
        EXPECT_GE(supports, 1u) << line;
        EXPECT_EQ(surfaces, 1u) << line;
        // The plaza, the dead-end tile, the walk, the raised curve, the queues and the rides'
        // walks each draw their edges from one holder.
        EXPECT_EQ(groups, 4u + queue + arms) << line;
        EXPECT_EQ(holders, 4u + queue + arms) << line;
        EXPECT_GT(edge, 0u) << line;
        EXPECT_GT(pieces, 0u) << line;
    }
    EXPECT_EQ(lines, 2);
}

// The path system's extrusion manager holds what its render groups built: one placed piece per
// group build, the blocks they draw and a mesh entry per drawn mesh and mode (the main archive's
// kerb and railing meshes resolve); its raised parts' surfaces are meshes of the render side's
// surface material, batched by material (top, underside, fascia at least).
TEST_F(GameProgramLog, ThePathSystemsExtrusionManagerAndSurfaceMaterialHoldItsGeometry)
{
    int lines = 0;
    for (const std::string& line : calls)
    {
        unsigned long long surfaces = 0, groups = 0, holders = 0, edge = 0, pieces = 0, entries = 0, blocks = 0,
                           placed = 0, meshes = 0, batches = 0;
        const size_t at = line.find(", surfaces ");
        if (line.rfind("Park Park: paths: ", 0) != 0 || at == std::string::npos ||
            std::sscanf(line.c_str() + at,
                        ", surfaces %llu; render groups %llu, holders %llu, edge samples %llu, posts and end pieces %llu; "
                        "extrusion entries %llu, blocks %llu, pieces %llu; surface meshes %llu, surface batches %llu",
                        &surfaces, &groups, &holders, &edge, &pieces, &entries, &blocks, &placed, &meshes, &batches) != 10)
            continue;
        ++lines;
        EXPECT_EQ(placed, holders) << line;
        EXPECT_GE(blocks, placed) << "every piece draws its edge strips at least: " << line;
        EXPECT_GE(entries, 3u) << "an edge, an end piece and a post mesh at least: " << line;
        EXPECT_LE(entries, 6u) << "the kerb's and the railing's three meshes at most: " << line;
        ASSERT_GT(surfaces, 0u) << line;
        EXPECT_GE(meshes, 3 * surfaces) << line;
        EXPECT_LE(meshes, 4 * surfaces) << line;
        EXPECT_GE(batches, 3u) << line;
    }
    EXPECT_EQ(lines, 2);
}

// Every park line (its first active frame, each park hour, the last as the run quits) is followed
// by one line of each area the world keeps, in the order the areas registered.
TEST_F(GameProgramLog, EveryParkLineIsFollowedByTheAreasLines)
{
    const std::vector<std::string> areas = {"terrain: ", "terrain editor: ", "paths: ", "scenery: ", "guests: ", "crowd: ", "track: "};
    int parkLines = 0;
    for (size_t i = 0; i < calls.size(); ++i)
    {
        unsigned hour = 99, minute = 99;
        if (std::sscanf(calls[i].c_str(), "Park Park %u:%u, day ", &hour, &minute) != 2)
            continue;
        ++parkLines;
        ASSERT_LE(i + areas.size(), calls.size() - 1) << calls[i];
        for (size_t a = 0; a < areas.size(); ++a)
            EXPECT_EQ(calls[i + 1 + a].rfind("Park Park: " + areas[a], 0), 0u) << calls[i + 1 + a];
    }
    EXPECT_GE(parkLines, 2) << "the first active frame's and the quit's";
}

// The park's crowd runs with its real managers: the content's kiosk doorway is a goal group that
// every main part hands to the consumers. The world script wires the crowd before the paths are
// laid, so every park line finds the network taken in: no section pending, grid segments with
// walkable sub-cells laid by the parts the network holds, and a route graph node for each of the
// path system's parts (the park has no queues), the part under the
// kiosk's goal a key part. The guests' particles walk on the grid: none stands off it and none is
// orphaned.
TEST_F(GameProgramLog, TheRunsCrowdStandsOnThePathsAndHandsTheKioskGoalToItsConsumers)
{
    int lines = 0;
    unsigned parts = 0;
    unsigned long long nearCamera = 0;
    for (const std::string& line : calls)
    {
        unsigned systems = 0, revision = 0, count = 0, shapes = 0, owners = 0, pathSegments = 0, plazas = 0, joins = 0;
        char primary[8] = {};
        const int read = std::sscanf(line.c_str(),
                                     "Park Park: paths: systems %u, primary %7[a-z], revision %u, parts %u; join shapes "
                                     "%u on %u entities; segments %u, plazas %u, join parts %u",
                                     &systems, primary, &revision, &count, &shapes, &owners, &pathSegments, &plazas, &joins);
        // The shipped park's arch join part, laid through the editors after the crowd took the
        // network in and drawn as no path, lays no ground; its commit still rebuilds the route
        // graph, which takes it as a node like every other part. The carousel's queue, its booth
        // and its two joins are no walking ground.
        if (read >= 4)
            parts = count - (read == 9 ? 4u * RideQueuesLaid(joins) : 0u);
        unsigned groups = 0, consumers = 0, nodes = 0;
        unsigned long long handed = 0, segments = 0, arrivals = 1, orphans = 1, pending = 1, walkable = 0, twoLevel = 0,
                           keys = 0;
        size_t onGrid = 1, offGrid = 1;
        if (std::sscanf(line.c_str(),
                        "Park Park: crowd: goal groups %u (%llu handed out to %u consumers), segments %llu, particles %zu "
                        "on the grid and %zu off it, arrivals %llu, orphans %llu, pending sections %llu, walkable "
                        "sub-cells %llu, two-level cells %llu, route graph %u nodes and %llu key parts",
                        &groups, &handed, &consumers, &segments, &onGrid, &offGrid, &arrivals, &orphans, &pending,
                        &walkable, &twoLevel, &nodes, &keys) != 13)
            continue;
        ++lines;
        EXPECT_GE(groups, 1u) << line;
        EXPECT_EQ(handed, groups) << line;
        EXPECT_GE(consumers, 1u) << line;
        EXPECT_EQ(pending, 0u) << line;
        EXPECT_GT(segments, 0u) << line;
        EXPECT_GE(walkable, segments) << line;
        EXPECT_LE(walkable, segments * 16) << line;
        ASSERT_GT(parts, 0u) << "the paths line comes before the crowd's";
        EXPECT_EQ(nodes, parts) << line;
        // The ground is laid by the network's parts as they stand: a part that a later commit took
        // away (the ring's arcs under the plaza) lays none. The arch lays none either.
        const size_t laidAt = line.find(", parts laid ");
        ASSERT_NE(laidAt, std::string::npos) << line;
        const unsigned long long laid = std::strtoull(line.c_str() + laidAt + 13, nullptr, 10);
        EXPECT_LE(laid, nodes) << line;
        EXPECT_GE(laid + 1, nodes) << line;
        // The kiosk doorway's goal stands on the ring's plaza, which holds it as a key part.
        EXPECT_GE(keys, 1u) << line;
        EXPECT_LE(keys, nodes) << line;
        EXPECT_EQ(offGrid, 0u) << line;
        EXPECT_EQ(orphans, 0u) << line;
        const size_t nearAt = line.find(" key parts, segments near the camera ");
        ASSERT_NE(nearAt, std::string::npos) << line;
        nearCamera = std::strtoull(line.c_str() + nearAt + 37, nullptr, 10);
        EXPECT_LE(nearCamera, segments) << line;
    }
    EXPECT_GE(lines, 2) << "the first active frame's and the quit's";
    // The shipped park's script (the park with its rides) makes the park camera the world's main
    // camera; it stands over the plaza, and the segments within 50 m of it walk their particles in
    // detail.
    if (ShippedRides() > 0)
    {
        EXPECT_GT(nearCamera, 0u) << "no segment near the main camera";
    }
    // The crowd and its feature managers are the real ones: no stand-in records their calls.
    for (const std::string& line : calls)
        for (const char* stub : {"CrowdGoal::", "CrowdDiscomfort::", "CrowdObstacle::"})
            EXPECT_NE(line.rfind(stub, 0), 0u) << line;
}

// The content gives each of the park's fourteen script-implemented managers its module, so every
// one of them runs as a script instance in the program.
TEST_F(GameProgramLog, TheParksScriptManagersRunFromTheContent)
{
    std::vector<std::pair<unsigned, unsigned>> counts;
    for (const std::string& line : calls)
    {
        unsigned running = 0, scripted = 0;
        if (std::sscanf(line.c_str(), "Park Park: script managers %u of %u running", &running, &scripted) == 2)
            counts.emplace_back(running, scripted);
    }
    ASSERT_FALSE(counts.empty());
    for (const auto& [running, scripted] : counts)
    {
        EXPECT_EQ(scripted, 14u);
        EXPECT_EQ(running, 14u);
    }
}

// What the run reports of itself at its end: the task workers the options allow, every frame with
// its world work, every state of the quit sequence, the language and the save titles from the
// content, and the park's frames as the active world.
TEST_F(GameProgramLog, TheRunKeepsItsOptionsFramesAndQuitSequence)
{
    unsigned workers = 0, planned = 0, limit = 0, frames = 0, worldFrames = 0, quitStates = 0, titles = 0, types = 0,
             parkFrames = 0;
    char single[8] = {}, thread[8] = {}, language[32] = {};
    int found = 0;
    for (const std::string& line : calls)
    {
        found += std::sscanf(line.c_str(), "Run: workers %u, planned %u, limit %u, single-threaded %7[a-z]; render tasks %7[a-z]",
                             &workers, &planned, &limit, single, thread) == 5;
        found += std::sscanf(line.c_str(), "Run: frames %u, world frames %u, quit states 0x%x", &frames, &worldFrames,
                             &quitStates) == 3;
        found += std::sscanf(line.c_str(), "Run: language %31[^,], save titles %u of %u, park frames %u", language,
                             &titles, &types, &parkFrames) == 4;
    }
    ASSERT_EQ(found, 3) << "the run's three summary lines";
    // "-singlethreaded" allows no workers and "-maxworkers N" at most N; the plan decides the rest.
    EXPECT_EQ(workers, planned);
    EXPECT_LE(workers, limit);
    if (std::string(single) == "yes")
    {
        EXPECT_EQ(workers, 0u);
    }
    EXPECT_EQ(std::string(thread), "on");
    EXPECT_GT(frames, 0u);
    EXPECT_EQ(worldFrames, frames) << "frames ran without their world frame work";
    constexpr unsigned kQuitStates = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6);
    EXPECT_EQ(quitStates & kQuitStates, kQuitStates) << "the quit sequence skipped a state";
    EXPECT_EQ(std::string(language), "English_UK") << "the start-up content gives the language";
    EXPECT_EQ(titles, types) << "the localised start-up content gives every save type its title";
    EXPECT_GE(parkFrames, 100u) << "the park runs its frames as the active world";
}

// The park's ground model is found through the park world's resources: the physics description
// the content build packed from its mesh (one body, a 3 x 3 grid of vertices, eight triangles),
// every time the park's state is logged.
TEST_F(GameProgramLog, TheRunFindsTheParksGroundModel)
{
    const std::string head = "Park Park: ground model ParkPathMesh: ";
    int seen = 0;
    for (const std::string& line : calls)
        if (line.rfind(head, 0) == 0)
        {
            EXPECT_EQ(line.substr(head.size()), "1 bodies, 9 vertices, 8 triangles");
            ++seen;
        }
    EXPECT_GT(seen, 0) << "the park's state was never logged";
}

// The park's path finder answers a path across its ground: the "ParkPaths" prefab's MeshPath graph
// is made from the ground model (found through the world's resources) and handed to the path
// finder on the same entity, which must exist first; the path from one corner of the ground to
// the other is delivered by the world's frame work.
TEST_F(GameProgramLog, TheRunFindsAMeshPathAcrossTheParksGround)
{
    const std::string head = "Park Park: mesh path across the ground: ";
    std::vector<std::string> answers;
    for (const std::string& line : calls)
        if (line.rfind(head, 0) == 0)
            answers.push_back(line.substr(head.size()));
    ASSERT_EQ(answers.size(), 1u) << "one request, one delivery";
    unsigned points = 0;
    float length = 0.0f;
    ASSERT_EQ(std::sscanf(answers[0].c_str(), "found, %u points, length %f", &points, &length), 2) << answers[0];
    EXPECT_GE(points, 2u);
    // At least the straight line between the corners (-15, 0, -15) and (15, 0, 15).
    EXPECT_GE(length, 42.4f);
    EXPECT_LT(length, 60.0f);
}

// The program keeps its log in a file of the user's cache folder while its run loop runs (the
// file a crash report copies the tail of): every line the run logged from the line naming the
// file to the end of its run loop is in the file; nothing else is.
TEST_F(GameProgramLog, TheRunsLogLinesAreCopiedIntoTheProgramsLogFile)
{
    const char* path = std::getenv("QLM_GAME_LOG");
    const std::string head = "[BaseGame] log file ";
    std::vector<std::string> output;
    std::string file;
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line))
        {
            if (file.empty() && line.rfind(head, 0) == 0)
                file = line.substr(head.size());
            if (!file.empty())
                output.push_back(line);
        }
    }
    ASSERT_FALSE(file.empty()) << "the run names no log file";
    // The engine path of a host file: the host root is mounted under "\".
    std::replace(file.begin(), file.end(), '\\', '/');
    std::vector<std::string> copied;
    {
        std::ifstream in(file);
        ASSERT_TRUE(in.good()) << file;
        std::string line;
        while (std::getline(in, line))
            copied.push_back(line);
    }
    ASSERT_FALSE(copied.empty());
    EXPECT_EQ(copied.front(), output.front());
    // Threads log concurrently: each line once, in any order the copy took them.
    std::multiset<std::string> left(output.begin(), output.end());
    for (const std::string& line : copied)
    {
        const auto at = left.find(line);
        ASSERT_NE(at, left.end()) << "a line the run did not log: " << line;
        left.erase(at);
    }
    EXPECT_EQ(std::count(copied.begin(), copied.end(), "[Game] World Park is the active world"), 1);
    // What is left was logged after the run loop, from its summary lines on.
    const auto summary = std::find_if(output.begin(), output.end(),
                                      [](const std::string& line) { return line.rfind("[Game] Run: ", 0) == 0; });
    ASSERT_NE(summary, output.end());
    std::multiset<std::string> after(summary, output.end());
    for (const std::string& line : left)
        EXPECT_TRUE(after.count(line)) << "a line of the run missing from its log file: " << line;
}

// The park world's script, run by its world's activation, reaches the park through its world's
// script interfaces: it sets the park bounds and reads them back, reads cash, clock, date and
// rating, and saves the world by request and poll. The application logs the park's money and
// clock as they stand at that point of the activation beside what the script read; the boundary
// strips are made by the updates that follow, before the park's first active frame.
TEST_F(GameProgramLog, TheParkScriptSetsTheBoundsReadsTheParkAndSavesTheWorld)
{
    const std::string park = "Park Park, activating: ", read = "Park Park, its script read: ",
                      readBounds = "Park Park: its script read bounds ", bounds = "Park Park: bounds ",
                      activationBounds = "Park Park, activating, bounds ",
                      saved = "WorldSerialisation: the script's world save succeeded",
                      failed = "WorldSerialisation: the script's world save failed";
    auto rest = [](const std::string& line, const std::string& head) {
        return line.rfind(head, 0) == 0 ? line.substr(head.size()) : std::string();
    };
    long parkAt = -1, readAt = -1, readBoundsAt = -1, boundsAt = -1, savedAt = -1;
    std::string parkValues, readValues, readBox, box, activationBox;
    int saves = 0;
    for (size_t i = 0; i < calls.size(); ++i)
    {
        const std::string& line = calls[i];
        if (!rest(line, park).empty() && parkAt < 0)
            parkAt = long(i), parkValues = rest(line, park);
        else if (!rest(line, read).empty() && readAt < 0)
            readAt = long(i), readValues = rest(line, read);
        else if (!rest(line, readBounds).empty() && readBoundsAt < 0)
            readBoundsAt = long(i), readBox = rest(line, readBounds);
        else if (!rest(line, bounds).empty() && boundsAt < 0)
            boundsAt = long(i), box = rest(line, bounds);
        else if (!rest(line, activationBounds).empty() && activationBox.empty())
            activationBox = rest(line, activationBounds);
        else if (line == saved)
        {
            ++saves;
            if (savedAt < 0)
                savedAt = long(i);
        }
        EXPECT_NE(line.rfind(failed, 0), 0u) << line;
    }
    ASSERT_GE(parkAt, 0) << "the park's activation logged no money and clock";
    ASSERT_GE(readAt, 0) << "the park's script read nothing of the park";
    ASSERT_GE(readBoundsAt, 0) << "the park's script read no bounds back";
    ASSERT_GE(boundsAt, 0) << "the park logged no bounds";

    // What the script read is the park's money and clock at the moment it read them.
    EXPECT_EQ(readValues, parkValues);
    long long cash = 0;
    EXPECT_EQ(std::sscanf(readValues.c_str(), "cash %lld", &cash), 1) << readValues;
    EXPECT_EQ(cash, 20000) << "the PlayerMoney prefab's cash";

    // The box the script set and read back is the park's; its six strips come after the script
    // ran and are there at the first active frame.
    const std::string scriptBox = "0.0 10.0 0.0 half 200.0 50.0 200.0";
    EXPECT_EQ(readBox, scriptBox);
    EXPECT_EQ(activationBox, scriptBox + ", 0 boundary entities");
    EXPECT_EQ(box, scriptBox + ", 6 boundary entities");
    EXPECT_LT(parkAt, readAt);
    EXPECT_LT(readBoundsAt, boundsAt);

    // The save the script asked for on activation is taken by its poll on deactivation.
    EXPECT_EQ(saves, 1);
    EXPECT_GT(savedAt, boundsAt);
}

// The main script brings the park up through api.world in a coroutine (loaded, then active), waits
// for the park script's three entities under their token and finds each again by its path; the
// two script managers that declare "Riding" in their Configure step provide and require it.
TEST_F(GameProgramLog, TheRunBringsTheParkUpThroughTheScriptInterface)
{
    auto has = [&](const std::string& line) { return logged.count(line) != 0; };
    EXPECT_TRUE(has("Park Park: the main script saw it inactive after its load, active after its activation; "
                    "active world \"park\""));
    // Script SQL through api.database: a merge read back by a bound run, and a read-only switch
    // that script SQL cannot turn off.
    EXPECT_TRUE(has("Park Park: the main script's databases: merged true, rows Wheel,Drop; read-only true, "
                    "\"PRAGMA query_only=0;\" refused true, read-only true"));
    std::string prefabs;
    std::vector<std::string> entities;
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: the main script's root prefabs ";
        if (line.rfind(head, 0) == 0)
            prefabs = line.substr(head.size());
        if (line.rfind("Park Park: its script's ", 0) == 0)
            entities.push_back(line);
    }
    // The compiled prefab is listed by its name; names are listed once each.
    EXPECT_NE((',' + prefabs + ',').find(",ScriptMarker,"), std::string::npos) << prefabs;
    EXPECT_NE((',' + prefabs + ',').find(",ParkLamp,"), std::string::npos) << prefabs;
    ASSERT_EQ(entities.size(), 3u);
    const struct
    {
        const char* key;
        const char* name;
        const char* components;
    } expected[] = {
        {"holder", "ScriptHolder", "Transform,EntityName"},
        {"box", "ScriptBox", "Transform,PhysicsBoxShape,EntityName"},
        {"marker", "ScriptMarker1", "Transform,EntityName"},
    };
    for (size_t i = 0; i < 3; ++i)
    {
        char key[32] = {}, name[64] = {}, path[64] = {}, components[128] = {};
        long long id = 0, byPath = -1;
        ASSERT_EQ(std::sscanf(entities[i].c_str(),
                              "Park Park: its script's %31s entity %lld \"%63[^\"]\" at \"%63[^\"]\", found by path %lld, "
                              "components %127s",
                              key, &id, name, path, &byPath, components),
                  6)
            << entities[i];
        EXPECT_STREQ(key, expected[i].key);
        EXPECT_STREQ(name, expected[i].name);
        EXPECT_STREQ(path, expected[i].name) << "a root entity's path is its name";
        EXPECT_GT(id, 0);
        EXPECT_EQ(byPath, id) << entities[i];
        EXPECT_STREQ(components, expected[i].components) << entities[i];
    }
    EXPECT_TRUE(has("Park Park: script manager GuestOnRide provides Riding, requires -"));
    EXPECT_TRUE(has("Park Park: script manager RideSeat provides -, requires Riding"));
}


// The park's terrain is built from the build's height map at its first active frame and has
// refined around the focus by the hundredth: settled, with surface, transition and skirt meshes,
// the boundary's four strips and the park's three grounded path parts as decals and the skirt
// resource's scenery (six listed points, the grove's three, the three trees near the camera, the
// far grove's four and two ponds). The refinement depends only on the focus
// and the frames, so the runs with one and with eight workers (the later one checks the earlier
// one's log) log the same counts.
TEST_F(GameProgramLog, TheRunsTerrainSettlesAroundItsFocusWithEveryMeshKind)
{
    const std::vector<TerrainLine> lines = TerrainLines(calls);
    ASSERT_EQ(lines.size(), 2u) << "the terrain's lines at the first active frame and after the hundredth";
    const TerrainLine& first = lines[0];
    const TerrainLine& last = lines[1];
    EXPECT_GT(first.stored, 100000u) << "the height map filled the grid";
    EXPECT_EQ(first.stored, last.stored) << "no edit outlives the hundredth frame (the self-check park's hill is undone)";
    EXPECT_EQ(last.state, "settled");
    EXPECT_GT(last.leaves, first.leaves);
    EXPECT_GT(last.surfaces, 0u);
    EXPECT_GT(last.surfaceTriangles, 0u);
    EXPECT_GT(last.transitions, 0u);
    EXPECT_GT(last.transitionTriangles, 0u);
    EXPECT_GT(last.skirts, first.skirts) << "the skirt refines around the focus too";
    EXPECT_GT(last.skirtTriangles, 0u);
    // With the rides, their walks from the ring and their queues are on the ground too.
    EXPECT_EQ(last.decals, 7u + RideArms() + ShippedRides()) << "the shown boundary's four strips and the grounded path parts";
    EXPECT_EQ(first.scenery, 18u);
    EXPECT_EQ(last.scenery, 18u);

    const std::string other = WorkersOneLog();
    if (other.empty())
        return;
    const std::vector<TerrainLine> one = TerrainLines(ReadCalls(other.c_str()));
    ASSERT_EQ(one.size(), 2u) << other;
    EXPECT_EQ(one[1].stored, last.stored);
    EXPECT_EQ(one[1].leaves, last.leaves);
    EXPECT_EQ(one[1].surfaces, last.surfaces);
    EXPECT_EQ(one[1].surfaceVertices, last.surfaceVertices);
    EXPECT_EQ(one[1].surfaceTriangles, last.surfaceTriangles);
    EXPECT_EQ(one[1].transitions, last.transitions);
    EXPECT_EQ(one[1].transitionTriangles, last.transitionTriangles);
    EXPECT_EQ(one[1].skirts, last.skirts);
    EXPECT_EQ(one[1].skirtTriangles, last.skirtTriangles);
}

// The park script draws a hill on the park's ground through its terrain editor, previews it (the
// render side got its triangles), commits it and undoes it through api.undo. Where the terrain
// script class finds ground, the hill's top is raised by the commit and back where it was after the
// undo.
TEST_F(GameProgramLog, TheParkScriptsHillIsPreviewedCommittedAndUndone)
{
    std::string stroke, previews;
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: the park script's terrain stroke: ";
        if (line.rfind(head, 0) == 0)
            stroke = line.substr(head.size());
        if (line.rfind("Park Park: terrain editor: ", 0) == 0)
            previews = line;
    }
    ASSERT_FALSE(stroke.empty());
    ASSERT_EQ(stroke.rfind("preview committable true; ", 0), 0u) << stroke;
    unsigned long long editors = 0, drawn = 0, triangles = 0;
    ASSERT_EQ(std::sscanf(previews.c_str(), "Park Park: terrain editor: editors %llu, previews drawn %llu, preview triangles %llu",
                          &editors, &drawn, &triangles),
              3)
        << previews;
    EXPECT_EQ(editors, 1u);
    EXPECT_GE(drawn, 1u);
    EXPECT_GT(triangles, 100u) << "the hill's preview is on the render side";

    char before[32] = {}, committed[32] = {}, undone[32] = {};
    const size_t at = stroke.find("ground at the top");
    ASSERT_NE(at, std::string::npos) << stroke;
    ASSERT_EQ(std::sscanf(stroke.c_str() + at, "ground at the top before %31[^,], after the commit %31[^,], after the undo %31s",
                          before, committed, undone),
              3)
        << stroke;
    if (std::string(before) == "n/a")
        return;  // no ground finder in the terrain script class
    const double b = std::atof(before), c = std::atof(committed), u = std::atof(undone);
    EXPECT_GT(c, b + 0.5) << stroke;
    EXPECT_NEAR(u, b, 1e-3) << stroke;
}

// The park script's scenery edit through api.editors and api.scenery: two blocks placed and moved,
// grouped with a cash delta, committed, undone and redone; the group's name served to the interface
// carries the content's prefix.
TEST_F(GameProgramLog, TheRunsParkScriptEditsSceneryThroughTheEditors)
{
    std::string edit, named;
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: the park script's scenery edit: ";
        if (line.rfind(head, 0) == 0)
            edit = line.substr(head.size());
        if (line.rfind("Park Park: the scenery edit's group ", 0) == 0)
            named = line;
    }
    ASSERT_FALSE(edit.empty());
    ASSERT_EQ(edit.rfind("committable true; ", 0), 0u) << edit;
    // step -> (pieces, members, cash)
    struct Step
    {
        std::string pieces;
        int members = -1;
        long long cash = 0, delta = 0;
    };
    std::map<std::string, Step> steps;
    for (const char* name : {"placed", "moved", "grouped", "committed", "undone", "redone"})
    {
        const size_t at = edit.find(std::string(name) + ": pieces ");
        ASSERT_NE(at, std::string::npos) << name << " in " << edit;
        const size_t group = edit.find(", group ", at);
        Step step;
        step.pieces = edit.substr(at + std::strlen(name) + 9, group - at - std::strlen(name) - 9);
        char token[64] = {};
        ASSERT_EQ(std::sscanf(edit.c_str() + group, ", group %63s of %d, cash %lld, delta %lld", token, &step.members, &step.cash,
                              &step.delta),
                  4)
            << edit.substr(group);
        steps[name] = step;
    }
    EXPECT_EQ(steps["placed"].pieces, "(30 1 30) (34 1 30)");
    EXPECT_EQ(steps["moved"].pieces, "(36 1 30) (34 1 30)");
    EXPECT_EQ(steps["grouped"].members, 2);
    EXPECT_EQ(steps["grouped"].delta, -250);
    EXPECT_EQ(steps["committed"].pieces, steps["grouped"].pieces);
    EXPECT_EQ(steps["committed"].members, 2);
    EXPECT_EQ(steps["committed"].cash, steps["placed"].cash - 250);
    EXPECT_EQ(steps["undone"].pieces, "none none");
    EXPECT_EQ(steps["undone"].members, 0);
    EXPECT_EQ(steps["undone"].cash, steps["placed"].cash);
    EXPECT_EQ(steps["redone"].pieces, steps["committed"].pieces);
    EXPECT_EQ(steps["redone"].members, 2);
    EXPECT_EQ(steps["redone"].cash, steps["committed"].cash);
    EXPECT_NE(named.find("is named \"Building 1\""), std::string::npos) << named;
}

// The park script's timers, sleep, pause and scaler, seeded stream and telemetry event, reported at
// the park's hundredth active frame. Frames follow the wall clock, so the clock-dependent parts are
// replayed by TheRunsParkTimersAndSleeperFollowAModelOfTheLoggedClock; the rest is fixed.
TEST_F(GameProgramLog, TheRunsParkScriptReportsItsClockWork)
{
    std::string report;
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: the park script's clock work: ";
        if (line.rfind(head, 0) == 0)
            report = line.substr(head.size());
    }
    ASSERT_FALSE(report.empty());
    // Seeded with 1, the stream's first draws of 1..5 are fixed.
    EXPECT_NE(report.find("; stream 1,1,4;"), std::string::npos) << report;
    // The run's session has a user for telemetry: the platform client takes the event.
    EXPECT_NE(report.find("; telemetry true"), std::string::npos) << report;
    // The sleeper is done within a few frames of its start, long before the report: the pause and
    // the half-speed scaler read back as the "World" level's rate while they held, then 1 again.
    EXPECT_NE(report.find("; World rate paused 0.0, scaled 0.5, after 1.0;"), std::string::npos) << report;
}

namespace
{
// The park script's timers replayed over the scaled clock the run logged: a ticker (unthrottled,
// interval 0, no results), "plain" (0.02 s, false), "rearmed" (0.01 s, re-armed twice by 0.01 s)
// and "unthrottled" (0.03 s, false), set in that order at the first total; each later total is a
// frame on which the clock moved. Each frame fires the unthrottled timers, then the throttled
// ones, earliest first (ties in setting order); the ticker counts the frames the others note.
std::vector<std::string> ReplayParkTimers(const std::vector<float>& totals)
{
    struct Timer
    {
        float fire;
        int kind;  // 0 ticker, 1 plain, 2 rearmed, 3 unthrottled
        uint64_t order;
    };
    std::vector<Timer> lists[2];  // throttled, unthrottled
    uint64_t order = 0;
    const float t0 = totals[0];
    lists[1].push_back({t0 + 0.0f, 0, order++});
    lists[0].push_back({t0 + 0.02f, 1, order++});
    lists[0].push_back({t0 + 0.01f, 2, order++});
    lists[1].push_back({t0 + 0.03f, 3, order++});
    std::vector<std::string> notes;
    int frame = 0, rearms = 0;
    for (size_t k = 1; k < totals.size(); ++k)
    {
        const float now = totals[k];
        for (int unthrottled : {1, 0})
        {
            std::vector<Timer>& list = lists[unthrottled];
            std::stable_sort(list.begin(), list.end(), [](const Timer& a, const Timer& b) {
                return a.fire < b.fire || (a.fire == b.fire && a.order < b.order);
            });
            std::vector<Timer> due;
            while (!list.empty() && list.front().fire < now)
            {
                due.push_back(list.front());
                list.erase(list.begin());
            }
            for (Timer t : due)
            {
                if (t.kind == 0)
                {
                    ++frame;
                    t.fire = std::max(t.fire, now);
                }
                else if (t.kind == 2)
                {
                    notes.push_back("rearmed" + std::to_string(++rearms) + "@" + std::to_string(frame));
                    if (rearms >= 3)
                        continue;
                    t.fire = std::max(now, t.fire + 0.01f);
                }
                else
                {
                    notes.push_back(std::string(t.kind == 1 ? "plain" : "unthrottled") + "@" + std::to_string(frame));
                    continue;
                }
                t.order = order++;
                list.push_back(t);
            }
        }
    }
    return notes;
}

// One check of the sleeper's: the frame the ticker had counted, and the last unscaled and scaled
// steps of the time class.
struct ParkSleepCheck
{
    int frame;
    float unscaled, scaled;
};

// The sleeper's three unscaled sleeps (0.01 s, then 0.002 s under the "World" pause, then 0.002 s
// under the half-speed scaler) replayed over its logged checks: the first check (at the start)
// takes off the last unscaled step, each later one (once per tick) ends the sleep when the time
// left is below zero and takes the step off otherwise; a sleep that ends starts the next, whose
// own first check takes off the same step at once. The steps after each check are the clock the
// holds gave: none while paused, half the unscaled step while scaled. Returns the frame the
// first sleep ended on (-1 when it never did), with each mismatch added to `faults`.
int ReplayParkSleeper(const std::vector<ParkSleepCheck>& checks, std::vector<std::string>& faults)
{
    enum Hold { kNone, kPaused, kHalf };
    const float sleeps[] = {0.01f, 0.002f, 0.002f};
    int sleep = 0, firstEnded = -1;
    Hold hold = kNone;
    float left = sleeps[0] - checks[0].unscaled;
    for (size_t i = 1; i < checks.size(); ++i)
    {
        const ParkSleepCheck& c = checks[i];
        const std::string at = "check " + std::to_string(i) + ": ";
        const float expected = hold == kPaused ? 0.0f : hold == kHalf ? c.unscaled * 0.5f : c.unscaled;
        if (std::fabs(c.scaled - expected) > 1e-6f)
            faults.push_back(at + "scaled step " + std::to_string(c.scaled) + ", the hold gives " + std::to_string(expected));
        // The unthrottled ticker counts the frames on which the scaled clock moved.
        if (c.frame != checks[i - 1].frame + (c.scaled > 0.0f ? 1 : 0))
            faults.push_back(at + "frame " + std::to_string(c.frame) + " after " + std::to_string(checks[i - 1].frame));
        if (!(left < 0.0f))
        {
            left -= c.unscaled;
            continue;
        }
        if (sleep == 0)
            firstEnded = c.frame;
        if (++sleep == 3)
        {
            // Done: the sleeper is not resumed again, so no check may follow.
            if (i + 1 != checks.size())
                faults.push_back(at + "the last sleep ended, yet " + std::to_string(checks.size() - i - 1) + " checks follow");
            return firstEnded;
        }
        hold = sleep == 1 ? kPaused : kHalf;
        left = sleeps[sleep] - c.unscaled;
    }
    faults.push_back("the sleeper's last sleep never ended (" + std::to_string(checks.size()) + " checks)");
    return firstEnded;
}

// What the report holds between `head` and the next ';'.
std::string ReportField(const std::string& report, const std::string& head)
{
    const size_t at = report.find(head);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + head.size();
    return report.substr(from, report.find(';', from) - from);
}
} // namespace

// The timers' firings and the sleeper's end in the run's report are what the models give for the
// clock the run logged: the scaled totals at each frame for the timers, the sleeper's own checks
// for its sleeps (with the pause and the half-speed scaler in the steps). The jittered timer's
// delay is drawn from the start-up seed, so it is left out.
TEST_F(GameProgramLog, TheRunsParkTimersAndSleeperFollowAModelOfTheLoggedClock)
{
    std::string report, totalsText;
    for (const std::string& line : calls)
    {
        const std::string work = "Park Park: the park script's clock work: ", totals = "Park Park: the park script's clock totals: ";
        if (line.rfind(work, 0) == 0)
            report = line.substr(work.size());
        if (line.rfind(totals, 0) == 0)
            totalsText = line.substr(totals.size());
    }
    ASSERT_FALSE(report.empty());
    ASSERT_FALSE(totalsText.empty());
    std::vector<float> totals;
    std::stringstream in(totalsText);
    for (std::string item; std::getline(in, item, ',');)
        totals.push_back(std::strtof(item.c_str(), nullptr));
    ASSERT_NE(report.find("timers fired "), std::string::npos) << report;
    std::vector<std::string> fired;
    std::stringstream list(ReportField(report, "timers fired "));
    for (std::string item; std::getline(list, item, ',');)
        if (!item.empty() && item.rfind("jittered@", 0) != 0)
            fired.push_back(item);
    EXPECT_EQ(fired, ReplayParkTimers(totals)) << report << "\ntotals " << totalsText;

    std::vector<ParkSleepCheck> checks;
    std::stringstream checksText(ReportField(report, "sleep checks "));
    for (std::string item; std::getline(checksText, item, ',');)
    {
        ParkSleepCheck c{};
        ASSERT_EQ(std::sscanf(item.c_str(), "%d:%f:%f", &c.frame, &c.unscaled, &c.scaled), 3) << item;
        checks.push_back(c);
    }
    ASSERT_GE(checks.size(), 4u) << report;
    std::vector<std::string> faults;
    const int ended = ReplayParkSleeper(checks, faults);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults) << "\n" << report;
    EXPECT_EQ(ReportField(report, "sleep ended at frame "), std::to_string(ended)) << report;
}

// The park script's receivers get the component messages of the three entities it makes and the
// removal of a fourth it destroys, its TestMessage at the first delivery after the submission (after
// the call returned, before the park's next tick) and its trigger's call; its undo sequence's tokens
// are complete (an empty change list finishes within each call).
TEST_F(GameProgramLog, TheRunsParkScriptReportsItsMessagesTriggerAndUndo)
{
    std::string report;
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: the park script's messages: ";
        if (line.rfind(head, 0) == 0)
            report = line.substr(head.size());
    }
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report.find("entities holder received,box received,marker received; removed the temporary entity;"),
              std::string::npos)
        << report;
    // "<tick>, received <int> <string>@<tick>": the same tick, nothing more.
    const std::string test = ReportField(report, "TestMessage submitted at tick ");
    const size_t comma = test.find(", received ");
    ASSERT_NE(comma, std::string::npos) << report;
    EXPECT_EQ(test.substr(comma + 11), "42 park@" + test.substr(0, comma)) << report;
    EXPECT_NE(report.find("trigger ParkOpen@"), std::string::npos) << report;
    EXPECT_NE(report.find("undo preview=true,commit=true,undo=true,redo=true"), std::string::npos) << report;
}

// Work the park script starts in its Activate, before the park is the active world: it belongs to
// the park all the same.
TEST_F(GameProgramLog, TheParkScriptsActivationTimerAndReceiverServeThePark)
{
    std::string report;
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: the park script's activation work: ";
        if (line.rfind(head, 0) == 0)
            report = line.substr(head.size());
    }
    EXPECT_EQ(report, "the timer set at activation fired 1 time(s), in park; its TestMessage receiver ran in park");
}

TEST_F(GameProgramLog, TheRunsParkScriptMakesItsGreetingRegistersItsControlsAndQueriesTheTerrain)
{
    auto has = [&](const std::string& line) { return logged.count(line) != 0; };
    // The "Greeting" text of the localised archive with the script's suffix, accepted by the
    // built-in verifier; a headless run has its cursor inside, and the input system's pointer gives
    // the scripts a position from which the park camera casts the mouse ray (camera, origin, direction).
    EXPECT_TRUE(has("Park Park: the park script's greeting token: \"Hello, park\""));
    EXPECT_TRUE(has("Park Park: the park script's interface and input: verified true, substring *Greeting, text true, "
                    "cursor inside true; context Register 0 1, Confirm down false, CameraZoom 0.0; mouse data true, "
                    "ray values 3, wheel 0.0"));
    std::string report;
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: the park script's terrain queries: ";
        if (line.rfind(head, 0) == 0)
            report = line.substr(head.size());
    }
    ASSERT_FALSE(report.empty());
    long long entity = 0;
    float h[3] = {}, coarse = 0.0f;
    int above[3] = {}, below[3] = {};
    char primary[8] = {};
    ASSERT_EQ(std::sscanf(report.c_str(),
                          "\"Prefab ParkTerrain %*d\" entity %lld, primary %7[a-z]; heights (0, 0) %f [%d %d], "
                          "(20, -30) %f [%d %d], (-100, 60) %f [%d %d]; coarse %f;",
                          &entity, primary, &h[0], &above[0], &below[0], &h[1], &above[1], &below[1], &h[2], &above[2],
                          &below[2], &coarse),
              12)
        << report;
    EXPECT_GT(entity, 0);
    EXPECT_STREQ(primary, "true");
    // Heights inside the park grid's 256 m of height, each a crossing of the terrain's own surface:
    // its point test finds air just above the hit and ground just below. The coarse hit lies
    // within a block of the exact one above it.
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_GT(h[k], -128.0f) << report;
        EXPECT_LT(h[k], 128.0f) << report;
        EXPECT_EQ(above[k], 1) << report;
        EXPECT_EQ(below[k], -1) << report;
    }
    EXPECT_GE(coarse, h[0] - 0.01f) << report;
    EXPECT_LT(coarse, h[0] + 16.0f) << report;
    EXPECT_NE(report.find("; sphere at the ground 3 values, 20 m above 1, coarse 60 m below -1, outside all true"),
              std::string::npos)
        << report;
}

// The park script's scene work: its queries of the scenery prefabs' spatial shapes (two lamps, the
// themed box and the rated sphere at the park's centre) by kind and category mask, the hat hung on
// the walker keeping its world place with the cycle back refused, and the walker's zone calls in
// order with their places; fixed whatever the workers.
TEST_F(GameProgramLog, TheRunsParkScriptQueriesItsSceneryAndWalksThroughZones)
{
    std::string report;
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: the park script's scene work: ";
        if (line.rfind(head, 0) == 0)
            report = line.substr(head.size());
    }
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report.find("queries AABB 4, Box 2, Capsule 1, Overlap 3, Point 2, Ray 4, Sphere 4, Obstruction 2, "
                          "GuestDestination 1, NoMask 0;"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("hat parent walker, world -40 2 0 before, -40 2 0 after, local 0 2 0; walker parent after "
                          "the cycle nil;"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("walker enter A at -20 0 0, leave A at -16 0 0, enter B at 8 0 0, leave B at 16 0 0, "
                          "enter Box at 24 0 0, leave Box at 28 0 0; hat at the end 40 2 0"),
              std::string::npos)
        << report;
}

// The main script reads a row of the start-up content's "GameData" image through a bound
// statement of its collection, checks the start-up achievement and rich-presence names, hears
// the owner's sign-in through api.player, lists the park package's resources by type and reads
// the statistics of the park's model.
TEST_F(GameProgramLog, TheMainScriptReadsGameDataAndThePlayersNames)
{
    auto has = [&](const std::string& line) { return logged.count("Park Park: the main script: " + line) != 0; };
    EXPECT_TRUE(has("GameData row 2 Ferris Wheel, tier 1, excitement 3.25; tier 1 and up Carousel,Ferris Wheel,"
                    "Looping Coaster"));
    EXPECT_TRUE(has("rich presence Activity has Riding true, Sleeping false; an unknown achievement: Achievement "
                    "'NoSuchAchievement' was not defined in an achievement data file, so could not be unlocked."));
    EXPECT_TRUE(has("the owner joined (user index 0, signed in true)"));
    // A drawn model of the park's set resolves as "model2" in the park's package: its two levels,
    // one mesh each (a box of 12 triangles, a quad of 2).
    EXPECT_TRUE(has("model SceneryWall found true with 2 levels (triangles 12 in 1, 2 in 1); NoSuchModel found false"));
    std::string resources;
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: the main script: the park package's resources: ";
        if (line.rfind(head, 0) == 0)
            resources = line.substr(head.size());
    }
    // Models: the physics of the path mesh, of the carousel's and the coaster's station floors and of the coaster
    // track's nine part models, and the six drawn models of the placed pieces in their model set, the six path meshes
    // in theirs, the track's eight drawn parts and the tube support set's fourteen tubes and pieces in theirs; the
    // coaster's track mesh, its two elements, the loop's spline set and the corkscrew's four splines; the statements of
    // "GameData", "ModularScenery", "Rides", "TrackedRides" and "Inventory".
    for (const char* type : {"AchievementData 1", "ContextData 1", "ModelPhysics 12", "model2 34", "modelSet2 4", "PreparedStatementCollection 5",
                             "WorldDesc 1", "voxelskirt 1", "TrackMesh 1", "TrackElement 2", "TrackSplineSet 1",
                             "SplineRes 4"})
        EXPECT_NE((", " + resources + ",").find(std::string(", ") + type + ","), std::string::npos) << type << ": " << resources;
    // The park's prefabs and specifications grow with its content: listed with their counts.
    for (const char* type : {"Prefab ", "SpecDef "})
    {
        const size_t at = (", " + resources).find(std::string(", ") + type);
        ASSERT_NE(at, std::string::npos) << type << ": " << resources;
        EXPECT_GT(std::atoi(resources.c_str() + at + std::strlen(type)), 15) << type << ": " << resources;
    }
}

// Once the park is up the main script saves the park and the player, lists the park's saves,
// loads and deletes the listed one, and holds an autosave that is due from its first frame under
// a control's Wait: nothing is made while it holds (a request without force is refused), and the
// autosave is made once the Wait ends. Each step's callback table is logged in the order the
// steps ran.
TEST_F(GameProgramLog, TheMainScriptSavesListsLoadsDeletesAndAutosaves)
{
    const std::string head = "Park Park: the main script: ";
    std::vector<std::string> report;
    for (const std::string& line : calls)
        if (line.rfind(head, 0) == 0)
        {
            const std::string rest = line.substr(head.size());
            if (rest.rfind("save step", 0) == 0 || rest.rfind("listed", 0) == 0 || rest.rfind("autosave", 0) == 0)
                report.push_back(rest);
        }
    const std::vector<std::string> expected = {
        "save step Save of park \"ScriptPark\": operation true, exception nil, userdata 1, owner true, its handle true",
        "save step Save of player \"ScriptPlayer\": operation true, exception nil, userdata 2, owner true, its handle true",
        "listed park \"ScriptPark\" of the owner true, modified in true",
        "save step Load of park \"ScriptPark\": operation true, exception nil, userdata 3, owner true, its handle true",
        "save step Delete of park \"ScriptPark\": operation true, exception nil, userdata 0, owner true, its handle true",
        "save step Delete of player \"ScriptPlayer\": operation true, exception nil, userdata 0, owner true, its handle true",
        "autosave held 5 frames under Wait (a request refused: AutosaveSuspended), made once the Wait ended: Autosave of "
        "prk_auto \"ScriptAuto\": operation true, exception nil, userdata 6, owner true",
        "save step Delete of prk_auto \"ScriptAuto\": operation true, exception nil, userdata 0, owner true, its handle true",
    };
    EXPECT_EQ(report, expected);
}

// The park terrain is marked for world saves: the save the park script asked for holds its grid,
// which a load hands to the re-created terrain in place of a fill from the height map, and the
// trees its skirt put on the park's own ground, which a loaded terrain does not place again: two
// birches, the grove's three broadleaves, the conifer, birch and broadleaf near the camera and the
// far grove's four conifers.
TEST_F(GameProgramLog, TheParkScriptsSaveHoldsTheParksTerrain)
{
    const std::string head = "Park Park: the park script's save, read back: terrain ";
    std::vector<std::string> lines;
    for (const std::string& line : calls)
        if (line.rfind(head, 0) == 0)
            lines.push_back(line.substr(head.size()));
    ASSERT_EQ(lines.size(), 1u) << "the park script's save was not read back once";
    // 512 x 256 x 512 voxels of 1 m in blocks of 256.
    EXPECT_EQ(lines[0], "entries 13, grids 1; 2x1x2 blocks of 256 voxels of 1.00 m");
}

// The park's script loads the pieces' save the build wrote; the placement passes make an entity
// from each piece's prefab, the arch, the kiosk and the carousel's booth register their join
// parts, and the four walls
// show their no-join variant. The world save the park script asked for holds the same parts: read
// back from its file, they are the live ones, piece for piece, with the group's references.
TEST_F(GameProgramLog, TheParkHasItsPlacedPiecesFromTheirSave)
{
    const std::string scenery = "Park Park: scenery: ", live = "; placed parts: ", readBack = "Park Park: the park script's save, read back: ";
    std::vector<std::string> liveParts, savedParts;
    for (const std::string& line : calls)
    {
        if (line.rfind(scenery, 0) == 0 && line.find(live) != std::string::npos)
            liveParts.push_back(line.substr(line.find(live) + live.size()));
        unsigned count = 0;
        int at = 0;
        if (line.rfind(readBack, 0) == 0 &&
            std::sscanf(line.c_str() + readBack.size(), "placement parts %u: %n", &count, &at) == 1 && at > 0)
        {
            EXPECT_EQ(count, 10u) << line;
            savedParts.push_back(line.substr(readBack.size() + size_t(at)));
        }
    }
    ASSERT_EQ(liveParts.size(), 2u);
    // By the second line the park script's scenery edit may have added its two blocks and their
    // group after the loaded parts, which stay as they were.
    ASSERT_EQ(liveParts[1].compare(0, liveParts[0].size(), liveParts[0]), 0) << liveParts[1];
    const std::string edited = liveParts[1].substr(liveParts[0].size());
    if (!edited.empty())
    {
        EXPECT_EQ(edited.rfind("; 11 SceneryBlock kind 1 at ", 0), 0u) << edited;
        EXPECT_NE(edited.find("; 12 SceneryBlock kind 1 at "), std::string::npos) << edited;
        EXPECT_NE(edited.find("; 13 group of 11,12"), std::string::npos) << edited;
    }
    EXPECT_NE(liveParts[0].find("0 group of 1,2,3,4,5,7,8,9,6; 1 SceneryWall kind 1 at (20.00, 0.00, 20.00) in 0;"),
              std::string::npos)
        << liveParts[0];
    ASSERT_EQ(savedParts.size(), 1u) << "the park script's save was not read back once";
    EXPECT_EQ(savedParts[0], liveParts[0]);
    // The database comes from the start-up content, loaded and named by the main script.
    EXPECT_TRUE(logged.count("Park Park: the main script: ModularScenery loaded true, statements bound true"));

    int lines = 0;
    for (const std::string& line : calls)
    {
        unsigned parts = 0, pieces = 0, entities = 0, groups = 0, members = 0, joins = 0, pending = 99, walls = 0, noJoin = 0;
        if (std::sscanf(line.c_str(),
                        "Park Park: scenery: placement parts %u (pieces %u with entities %u, groups %u of %u members), prop join parts %u, pending %u; walls %u, %u showing the no-join variant",
                        &parts, &pieces, &entities, &groups, &members, &joins, &pending, &walls, &noJoin) != 9)
            continue;
        ++lines;
        // By the second line the park script's scenery edit may have added its two blocks and group.
        const unsigned added = lines == 2 && parts == 13 ? 1 : 0;
        EXPECT_EQ(parts, 10u + 3 * added) << line;
        EXPECT_EQ(pieces, 9u + 2 * added) << line;
        EXPECT_EQ(groups, 1u + added) << line;
        EXPECT_EQ(members, 9u + 2 * added) << line;
        if (lines == 2)
        {
            EXPECT_EQ(entities, 9u + 2 * added) << line;
            EXPECT_EQ(joins, 4u) << line;
            EXPECT_EQ(pending, 0u) << line;
            // Without a physics world the walls find no neighbours and keep the no-join variant.
            EXPECT_EQ(walls, 4u) << line;
            EXPECT_EQ(noJoin, 4u) << line;
        }
    }
    EXPECT_EQ(lines, 2) << "the first active frame and the last of the run's frames";
    // The game's "ModularScenery" database holds its seven statements and the content's rows.
    int databaseLines = 0;
    for (const std::string& line : calls)
    {
        unsigned statements = 0;
        long long moveType = -2;
        if (std::sscanf(line.c_str(), "Park Park: ModularScenery statements %u, SceneryWall move object type %lld", &statements,
                        &moveType) != 2)
            continue;
        ++databaseLines;
        EXPECT_EQ(statements, 7u) << line;
        EXPECT_EQ(moveType, 1) << line;
    }
    EXPECT_EQ(databaseLines, 2);
}

// The park-reload scenario's run (QLM.final.headless.parkreload): the game's own park loaded,
// run, unloaded and loaded again in one run. The second park is set up as the first was: its
// activation, its park line at its first active frame and its path network read the same.
class ParkReloadLog : public GameProgramLog
{
};

TEST_F(ParkReloadLog, TheParkLoadedTwiceInOneRunLogsTheSameParkLinesBothTimes)
{
    std::vector<std::string> steps;
    std::vector<std::vector<std::string>> activations;
    bool awaitingParkLine = false, awaitingPaths = false;
    const std::regex parkLine(R"(^Park Park \d\d:\d\d, day \d+ month \d+ year \d+: .*)");
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: the reload scenario: ";
        if (line.rfind(head, 0) == 0)
            steps.push_back(line.substr(head.size()));
        else if (line.rfind("Park Park, activating", 0) == 0)
        {
            if (line.rfind("Park Park, activating:", 0) == 0)
                activations.emplace_back();
            if (!activations.empty())
                activations.back().push_back(line);
        }
        else if (line.rfind("Park Park: money present", 0) == 0 && !activations.empty() &&
                 activations.back().size() == 2)
            awaitingParkLine = awaitingPaths = true;
        else if (awaitingParkLine && std::regex_match(line, parkLine))
        {
            activations.back().push_back(line);
            awaitingParkLine = false;
        }
        else if (awaitingPaths && line.rfind("Park Park: paths: ", 0) == 0)
        {
            activations.back().push_back(line);
            awaitingPaths = false;
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"park 1 active", "park 1 unloaded", "park 2 active"}));
    ASSERT_EQ(activations.size(), 2u);
    // Activation, bounds, the first active frame's park line, the path network.
    ASSERT_EQ(activations[0].size(), 4u);
    EXPECT_EQ(activations[1], activations[0]);
    // The network with the rides' four walks from the ring (their commit before the fill).
    EXPECT_NE(activations[0][3].find("primary set, revision 3, parts 8"), std::string::npos) << activations[0][3];
}

// Three park hours of guests: once the park opens, groups come in at its entrance up to the
// rating's target (25 points at 8 guests each) and no further; each group that has decided walks
// to a wander point, the carousel, the kiosk or out, and only a group newer than its first decision is idle.
TEST_F(GameProgramLog, TheRunsGuestsComeInUpToTheRatingsTargetAndWalkToWanderPointsOrOut)
{
    // The shipped rating of 25 at 8 guests a point. A group is admitted while the count is below the
    // target, so the last one may pass it by up to five (a group has at most six members).
    constexpr unsigned kTarget = 25 * 8;
    constexpr unsigned kLargestGroup = 6;
    const std::regex names(R"(, names valid (\d+) of (\d+) \(lists (\d+) (\d+) (\d+) (\d+) (\d+) (\d+)\), first (\S+))");
    const std::regex regular(R"(\[GuestName_Default:Forename=\[GuestName_Forename_(Male|Female)_(\d{5})\]:Surname=\[GuestName_Surname_(\d{5})\]\])");
    const std::regex nicknamed(R"(\[GuestName_WithNickname:Forename=\[GuestName_Forename_(Male|Female)_(\d{5})\]:Nickname=\[GuestName_Nickname_(\d{5})\]:Surname=\[GuestName_Surname_(\d{5})\]\])");
    int lines = 0;
    unsigned previous = 0, highest = 0, last = 0, previousLeft = 0;
    for (const std::string& line : calls)
    {
        unsigned guests = 0, groups = 0, idle = 0, navigating = 0, lost = 0, queueing = 0, onRide = 0, atShop = 0;
        unsigned idleEndeavour = 0, wander = 0, destination = 0, leave = 0;
        if (std::sscanf(line.c_str(),
                        "Park Park: guests: guests %u, groups %u (Idle %u, Navigating %u, Lost %u, Queueing %u, OnRide "
                        "%u, AtShop %u; Idle %u, Wander %u, GuestDestination %u, LeavePark %u)",
                        &guests, &groups, &idle, &navigating, &lost, &queueing, &onRide, &atShop, &idleEndeavour, &wander,
                        &destination, &leave) != 12)
            continue;
        ++lines;
        EXPECT_LT(guests, kTarget + kLargestGroup) << line;
        // Once the count has reached the target no group is admitted until leavers bring it below.
        unsigned left = 0;
        const size_t at = line.find("left at the exit ");
        ASSERT_NE(at, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + at, "left at the exit %u", &left), 1) << line;
        if (previous >= kTarget)
        {
            EXPECT_LE(guests, previous + kLargestGroup * (left - previousLeft)) << line;
        }
        EXPECT_GE(guests, groups) << line;
        EXPECT_LE(guests, groups * 6) << line;
        // Idle groups are newcomers waiting for their first decision and groups between two
        // behaviours while their component changes are queued: a few at a time, one in twenty
        // groups at most.
        EXPECT_LE(idle, std::max(2u, groups / 20)) << "only groups between decisions are idle: " << line;
        // Groups walk, stand lost, queue or ride at the carousel, or wait and buy at the kiosk; a group
        // back from the kiosk walks on undecided until its next decision.
        EXPECT_EQ(navigating + idle + lost + queueing + onRide + atShop, groups) << line;
        EXPECT_EQ(wander + leave + idleEndeavour + destination, groups) << line;
        EXPECT_LE(queueing + onRide, destination) << line;
        // The count falls only by the guests who left at the exit since the last line.
        EXPECT_GE(guests + (left - previousLeft), previous) << line;
        previous = guests;
        previousLeft = left;
        highest = std::max(highest, guests);
        last = guests;

        // Every guest holds a name within the shipped lists; the first one's token names keys
        // that exist.
        std::smatch n;
        ASSERT_TRUE(std::regex_search(line, n, names)) << line;
        const unsigned valid = unsigned(std::stoul(n[1])), named = unsigned(std::stoul(n[2]));
        const unsigned surnames = unsigned(std::stoul(n[3])), nicknames = unsigned(std::stoul(n[6]));
        const unsigned forenames[2] = {unsigned(std::stoul(n[4])), unsigned(std::stoul(n[5]))};
        EXPECT_EQ(named, guests) << line;
        EXPECT_EQ(valid, guests) << "every name is valid: " << line;
        EXPECT_GT(surnames, 0u) << line;
        EXPECT_GT(forenames[0], 0u) << line;
        EXPECT_GT(forenames[1], 0u) << line;
        const std::string first = n[9];
        if (guests == 0)
        {
            EXPECT_EQ(first, "none") << line;
            continue;
        }
        std::smatch token;
        if (std::regex_match(first, token, regular))
        {
            const unsigned forename = unsigned(std::stoul(token[2])), surname = unsigned(std::stoul(token[3]));
            EXPECT_GE(forename, 1u) << first;
            EXPECT_LE(forename, forenames[token[1] == "Male" ? 0 : 1]) << first;
            EXPECT_GE(surname, 1u) << first;
            EXPECT_LE(surname, surnames) << first;
        }
        else if (std::regex_match(first, token, nicknamed))
        {
            EXPECT_LE(unsigned(std::stoul(token[2])), forenames[token[1] == "Male" ? 0 : 1]) << first;
            EXPECT_LE(unsigned(std::stoul(token[3])), nicknames) << first;
            EXPECT_LE(unsigned(std::stoul(token[4])), surnames) << first;
        }
        else
        {
            ADD_FAILURE() << "the first guest's name is no regular token: " << first;
        }
    }
    EXPECT_GE(lines, 1);
    if (lines >= 3)
    {
        EXPECT_GT(last, 0u) << "guests came in once the park opened";
    }
    // The release run's nine open hours (eleven lines with the opening and the quit) outlast the five
    // that one guest a second takes to reach the target; the sanitizer builds' single hour does not.
    if (lines >= 8)
    {
        EXPECT_GE(highest, kTarget) << "the count reaches the rating's target";
    }
}

// The park hours of guests at the facilities: groups join the kiosk's and the toilet's freeform
// queues, the kiosk's vendor serves them and they buy its "Inventory" items, the toilet takes them
// in and lets them out with its free visit; at the stall, which has no queue, groups buy where they
// stand. No group is lost on the way: every group queued so far
// has been served, is in or has left the toilet, was sent away or still waits. What the groups paid
// is the prices of the items sold, each one of the content's (the toilet's free visit, the kiosk's
// Cola, Pretzel, Balloon and Cap), and it
// reached the park's cash: from the first park line on, the cash has grown by the sales and by
// nothing else (the toilet is free; the park script's one scenery edit, 250, may come after that
// line). "VodiZovavar" comes in at the entrance once guests are in, and only once, and walks among
// them on the paths from then on: it has walked further by the last hour. Groups turned
// away by a full queue go elsewhere rather than asking again frame after frame: the thoughts stored
// over an hour stay within a few per guest. The groups that rode are never turned away from their ride.
TEST_F(GameProgramLog, TheRunsGuestsQueueAtTheFacilitiesAreServedAndPayThePark)
{
    constexpr unsigned long long kThoughtsPerGuestHour = 10;
    const std::set<unsigned long long> kItemPrices = {0, 250, 300, 400, 600};
    constexpr long long kSceneryEdit = 250;
    const std::regex byPrice(R"(, by price \(([^)]*)\))");
    const std::regex characters(R"(; characters VodiZovavar (\d+) \(walked (\d+\.\d) m\), ZudoziDira (\d+) \(walked (\d+\.\d) m\), )"
                                R"(RaradAdev (\d+) \(walked (\d+\.\d) m\))");
    long long firstCash = -1, cash = -1;
    unsigned long long queued = 0, served = 0, servedInPlace = 0, sold = 0, paid = 0, leftToilet = 0, vodi = 0, thoughts = 0;
    double walked = 0.0, walkedWhenFirstIn = -1.0;
    int lines = 0;
    for (const std::string& line : calls)
    {
        unsigned hour = 0, minute = 0, day = 0, month = 0, year = 0;
        long long c = 0;
        if (std::sscanf(line.c_str(), "Park Park %u:%u, day %u month %u year %u: cash %lld", &hour, &minute, &day, &month,
                        &year, &c) == 6)
        {
            if (firstCash < 0)
                firstCash = c;
            cash = c;
            continue;
        }
        const size_t at = line.find("; shops: ");
        if (line.rfind("Park Park: guests: ", 0) != 0 || at == std::string::npos)
            continue;
        unsigned long long q = 0, s = 0, inPlace = 0, toilet = 0, items = 0, money = 0, left = 0, away = 0, waiting = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at,
                              "; shops: groups queued %llu, served %llu, served in place %llu, at the toilet %llu, items "
                              "sold %llu for %llu, left the toilet %llu, sent away %llu, waiting %llu",
                              &q, &s, &inPlace, &toilet, &items, &money, &left, &away, &waiting),
                  9)
            << line;
        ++lines;
        EXPECT_GE(inPlace, servedInPlace) << line;
        servedInPlace = inPlace;
        EXPECT_GE(q, queued) << line;
        EXPECT_GE(s, served) << line;
        EXPECT_GE(items, sold) << line;
        EXPECT_GE(money, paid) << line;
        EXPECT_GE(left, leftToilet) << line;
        EXPECT_EQ(q, s + toilet + left + away + waiting) << "a queued group was lost: " << line;

        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, byPrice)) << line;
        unsigned long long count = 0, prices = 0;
        std::istringstream entries(m[1].str());
        for (std::string entry; std::getline(entries, entry, ',');)
        {
            unsigned long long price = 0, n = 0;
            ASSERT_EQ(std::sscanf(entry.c_str(), " %llu %llu", &price, &n), 2) << line;
            EXPECT_TRUE(kItemPrices.count(price)) << "an item sold at " << price << ": " << line;
            count += n;
            prices += price * n;
        }
        EXPECT_EQ(count, items) << line;
        EXPECT_EQ(prices, money) << "the groups paid other than the items' prices: " << line;
        ASSERT_GE(firstCash, 0) << "the park line comes before the guests'";
        // The park takes the shops' sales and the fares of the rides its riders finished.
        unsigned long long visits = 0, fares = 0, turnedAway = 0;
        const size_t faresAt = line.find(", finished rides charged ");
        ASSERT_NE(faresAt, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + faresAt, ", finished rides charged %llu for %llu, turned away from rides %llu",
                              &visits, &fares, &turnedAway),
                  3)
            << line;
        // A group that rode finishes its ride and is not turned away as its station lets it go; no
        // ride of the park closes on its riders, so nobody is turned away from one.
        EXPECT_EQ(turnedAway, 0u) << line;
        const long long takings = static_cast<long long>(money + fares);
        const long long grown = cash - firstCash;
        EXPECT_TRUE(grown == takings || grown + kSceneryEdit == takings)
            << "cash grew by " << grown << " for sales of " << money << " and fares of " << fares << ": " << line;

        ASSERT_TRUE(std::regex_search(line, m, characters)) << line;
        const unsigned long long v = std::stoull(m[1].str());
        EXPECT_LE(v, 1u) << line;
        EXPECT_GE(v, vodi) << line;
        EXPECT_EQ(std::stoull(m[3].str()), 0u) << "fewer than 500 guests: " << line;
        EXPECT_EQ(std::stoull(m[5].str()), 0u) << "the park has no requirement for it: " << line;
        EXPECT_EQ(m[4].str(), "0.0") << line;
        EXPECT_EQ(m[6].str(), "0.0") << line;
        const double w = std::stod(m[2].str());
        EXPECT_GE(w, walked) << line;
        if (v == 0)
        {
            EXPECT_EQ(w, 0.0) << "a character walked before it came in: " << line;
        }
        else if (walkedWhenFirstIn < 0.0)
            walkedWhenFirstIn = w;
        walked = w;
        unsigned g = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "Park Park: guests: guests %u", &g), 1) << line;
        if (v > 0)
        {
            EXPECT_GT(g, 0u) << "the character is in a park without guests: " << line;
        }
        const size_t stored = line.find(", thoughts stored ");
        ASSERT_NE(stored, std::string::npos) << line;
        const unsigned long long t = std::stoull(line.substr(stored + 18));
        EXPECT_GE(t, thoughts) << line;
        EXPECT_LE(t - thoughts, kThoughtsPerGuestHour * std::max(g, 1u)) << "the guests think in circles: " << line;
        thoughts = t;
        vodi = v;
        queued = q;
        served = s;
        sold = items;
        paid = money;
        leftToilet = left;
    }
    EXPECT_GE(lines, 1);
    // Three open hours or more (the sanitizers' single hour has its lines before many come in).
    if (lines >= 4)
    {
        EXPECT_GT(served, 0u) << "no group was served at the kiosk";
        EXPECT_GT(servedInPlace, 0u) << "no group bought at the stall, where groups are served in place";
        EXPECT_GT(paid, 0u) << "nothing was sold at the kiosk";
        EXPECT_GT(leftToilet, 0u) << "no group used the toilet";
        EXPECT_EQ(vodi, 1u) << "VodiZovavar never came in";
        EXPECT_GT(walked, walkedWhenFirstIn) << "VodiZovavar stood where it came in";
    }
}

// The same run's bodies: every guest gets its visuals from the game script, every walking group
// rides one crowd particle (live once made; groups at the kiosk ride none), particles walk the paths and arrive, more each hour,
// and groups that set out for the exit leave the park there.
// The guests line's queues and riders: the guests standing in queues are the queues' counts and
// at most six a queueing group, the carousel's queue is known from its path, groups on the ride
// were taken from a queue's front, and the riders' moods add up to the riders. In three open
// hours or more, groups walk to the carousel, queue on its queue path, are taken by its station
// and ride: some hour's line finds guests queueing and some finds riders. Each queue carries its
// path's width: its groups stand no more abreast than the width holds (a place is 0.58 m, with a
// place's margin), and the rides' 3 m queues hold pairs side by side.
TEST_F(GameProgramLog, TheRunsGuestsLineShowsTheQueuesTheirFrontsAndTheRidersByMood)
{
    int lines = 0;
    unsigned lastBoarded = 0, mostQueued = 0, mostRiders = 0, mostAbreast = 0;
    const std::regex queueEntry(R"(\d+: guests (-?\d+), fullness (\d+\.\d+), width (\d+\.\d+), abreast (\d+))");
    for (const std::string& line : calls)
    {
        unsigned guests = 0, groups = 0, idle = 0, navigating = 0, lost = 0, queueing = 0, onRide = 0;
        if (std::sscanf(line.c_str(),
                        "Park Park: guests: guests %u, groups %u (Idle %u, Navigating %u, Lost %u, Queueing %u, OnRide %u",
                        &guests, &groups, &idle, &navigating, &lost, &queueing, &onRide) != 7)
            continue;
        const size_t at = line.find("; queues ");
        ASSERT_NE(at, std::string::npos) << line;
        unsigned queues = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, "; queues %u (", &queues), 1) << line;
        const size_t open = line.find('(', at), close = line.find(')', at);
        ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << line;
        const std::string entries = line.substr(open + 1, close - open - 1);
        int inQueues = 0;
        unsigned listed = 0;
        for (auto it = std::sregex_iterator(entries.begin(), entries.end(), queueEntry); it != std::sregex_iterator(); ++it)
        {
            inQueues += std::stoi((*it)[1].str());
            const float fullness = std::stof((*it)[2].str());
            EXPECT_TRUE(fullness >= 0.0f && fullness <= 1.0f) << line;
            const float width = std::stof((*it)[3].str());
            const unsigned abreast = unsigned(std::stoul((*it)[4].str()));
            EXPECT_GE(width, 1.0f) << "a queue path's width reaches its queue: " << line;
            EXPECT_LE(float(abreast), std::max(1.0f, std::floor((width - 0.58f) / 0.58f))) << line;
            mostAbreast = std::max(mostAbreast, abreast);
            ++listed;
        }
        EXPECT_EQ(listed, queues) << line;
        unsigned queued = 0, boarded = 0, riders = 0, moods[5] = {};
        ASSERT_EQ(std::sscanf(line.c_str() + close,
                              "), queued guests %u, boarded from the fronts %u, riders %u (Neutral %u, Excited %u, "
                              "Bored %u, Intense %u, Sick %u)",
                              &queued, &boarded, &riders, &moods[0], &moods[1], &moods[2], &moods[3], &moods[4]),
                  8)
            << line;
        ++lines;
        // Guests come in once the park is up, its carousel's queue path laid.
        if (guests > 0)
        {
            EXPECT_GE(queues, 1u) << "the carousel's queue path describes its queue: " << line;
        }
        EXPECT_EQ(int(queued), inQueues) << "the guests in queues are the queues' counts: " << line;
        EXPECT_GE(queued, queueing) << line;
        EXPECT_LE(queued, queueing * 6) << line;
        EXPECT_LE(onRide, boarded) << "every group on the ride came from a queue's front: " << line;
        EXPECT_GE(boarded, lastBoarded) << line;
        lastBoarded = boarded;
        EXPECT_EQ(moods[0] + moods[1] + moods[2] + moods[3] + moods[4], riders) << "every rider has a mood: " << line;
        EXPECT_LE(riders, guests) << line;
        mostQueued = std::max(mostQueued, queued);
        mostRiders = std::max(mostRiders, riders);
    }
    EXPECT_GE(lines, 1);
    // The sanitizers' single hour has its lines before many come in.
    if (lines >= 4)
    {
        EXPECT_GT(mostQueued, 0u) << "no hour found guests in the carousel's queue";
        EXPECT_GT(mostRiders, 0u) << "no hour found riders on the carousel";
        EXPECT_GT(lastBoarded, 0u) << "no group was taken from the queue's front";
        EXPECT_GE(mostAbreast, 2u) << "no queue held a group two abreast";
    }
}

TEST_F(GameProgramLog, TheRunsGuestsGetBodiesAndWalkAsCrowdParticlesToTheirGoalsAndOut)
{
    constexpr unsigned kNewcomers = 6;  // a guest in the park under a second: at most one group
    int lines = 0;
    unsigned lastArrivals = 0, leaving = 0, left = 0, withGuests = 0;
    std::string lastLine;
    // The last guests line is the quit's, a frame or so after the last hour's: arrivals need not
    // have grown by then.
    int guestLines = 0;
    for (const std::string& line : calls)
        guestLines += line.rfind("Park Park: guests: guests ", 0) == 0 ? 1 : 0;
    for (const std::string& line : calls)
    {
        unsigned guests = 0, groups = 0, idle = 0, navigating = 0, lostBehaviour = 0, queueing = 0, onRide = 0,
                 atShop = 0, idleEndeavour = 0, wander = 0, destination = 0, leave = 0;
        if (std::sscanf(line.c_str(),
                        "Park Park: guests: guests %u, groups %u (Idle %u, Navigating %u, Lost %u, Queueing %u, OnRide "
                        "%u, AtShop %u; Idle %u, Wander %u, GuestDestination %u, LeavePark %u)",
                        &guests, &groups, &idle, &navigating, &lostBehaviour, &queueing, &onRide, &atShop,
                        &idleEndeavour, &wander, &destination, &leave) != 12)
            continue;
        const size_t at = line.find("; with visuals ");
        ASSERT_NE(at, std::string::npos) << line;
        unsigned complete = 0, rows = 0, waiting = 0, particles = 0, live = 0, riding = 0, arrivals = 0, lost = 0,
                 found = 0, leftNow = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at,
                              "; with visuals %u of %u (waiting %u), particles %u (live %u, riding %u), arrivals %u, "
                              "lost groups %u (found %u), left at the exit %u",
                              &complete, &rows, &waiting, &particles, &live, &riding, &arrivals, &lost, &found, &leftNow),
                  10)
            << line;
        ++lines;
        // Visuals: every guest has its five parts once its visuals' requests completed; those whose
        // requests are still out are the waiting ones.
        EXPECT_LE(complete, rows) << line;
        EXPECT_GE(complete + waiting, rows) << "every visuals entity has its five parts: " << line;
        EXPECT_LE(complete, guests) << line;
        EXPECT_GE(complete + kNewcomers, guests) << "a guest in the park for a second has its visuals: " << line;
        EXPECT_LE(waiting, kNewcomers) << line;
        // One particle per walking group, made live at its activation; its guests ride it.
        EXPECT_EQ(particles, navigating) << line;
        // Only particles made this frame wait for their activation: a decision pass's groups at most.
        EXPECT_LE(particles - live, 8u) << line;
        EXPECT_LE(riding, guests) << line;
        // Besides the newcomers, a group that has just set out again waits a frame for its particle;
        // groups waiting or served at the kiosk, queueing or on a ride stand off the crowd.
        EXPECT_GE(riding + kNewcomers + 6 + (idle + atShop + queueing + onRide) * 6, guests) << line;
        // The shipped park's paths carry every group: a group that loses its way (a few, from the
        // carousel's station back into the crowd) is found again, at most one still looking.
        EXPECT_LE(found, lost) << line;
        EXPECT_LE(lost, found + 1) << line;
        EXPECT_EQ(lostBehaviour, 0u) << line;
        // The quit's line repeats the last hour's.
        if (guests > 0 && line != lastLine)
        {
            if (withGuests++ > 0 && lines < guestLines)
            {
                EXPECT_GT(arrivals, lastArrivals) << "arrivals grow each hour: " << line;
            }
            lastArrivals = arrivals;
        }
        lastLine = line;
        EXPECT_GE(leftNow, left) << line;
        left = leftNow;
        leaving += leave;
    }
    EXPECT_GE(lines, 1);
    if (lines >= 4)
    {
        EXPECT_GT(lastArrivals, 0u);
        if (leaving > 0)
        {
            EXPECT_GT(left, 0u) << "groups that set out for the exit left the park there";
        }
    }
}

// Every guest and every coaster car carries a measured velocity (the costumed characters do not):
// the render line's velocity rows follow the guests and trains lines of the same hour, and the
// guests walking with the crowd are listed as moving.
TEST_F(GameProgramLog, TheRunsGuestsCarryVelocitiesThatListTheWalkers)
{
    unsigned guests = 0, characters = 0, cars = 0, hours = 0, movingHours = 0;
    unsigned long long lastPosts = 0;
    bool guestLineSeen = false;
    for (const std::string& line : calls)
    {
        if (std::sscanf(line.c_str(), "Park Park: guests: guests %u,", &guests) == 1)
        {
            guestLineSeen = true;
            characters = 0;
            for (const char* name : {" VodiZovavar ", " ZudoziDira ", " RaradAdev "})
                for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1))
                {
                    unsigned n = 0;
                    if (std::sscanf(line.c_str() + at + std::strlen(name), "%u (walked", &n) == 1)
                        characters += n;
                }
            continue;
        }
        if (line.rfind("Park Park: trains: ", 0) == 0)
        {
            cars = 0;
            for (size_t at = line.find("car motion rows "); at != std::string::npos; at = line.find("car motion rows ", at + 1))
            {
                unsigned n = 0;
                if (std::sscanf(line.c_str() + at, "car motion rows %u", &n) == 1)
                    cars += n;
            }
            continue;
        }
        const size_t at = line.rfind("; velocities ");
        if (line.rfind("Park Park: render: ", 0) != 0 || at == std::string::npos || !guestLineSeen)
            continue;
        unsigned rows = 0, listed = 0;
        unsigned long long posts = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, "; velocities %u, listed %u, posts %llu", &rows, &listed, &posts), 3) << line;
        ++hours;
        EXPECT_EQ(rows, guests - characters + cars) << "one velocity row per guest and coaster car: " << line;
        EXPECT_LE(listed, rows) << line;
        EXPECT_GE(posts, lastPosts) << line;
        if (rows > 0 && posts > lastPosts)
            movingHours += listed > 0;
        lastPosts = posts;
        guestLineSeen = false;
    }
    EXPECT_GE(hours, 1u);
    if (hours >= 3)
    {
        EXPECT_GE(movingHours, 1u) << "walking guests are listed with their velocities";
    }
}

// The crowd's locomotion managers are the real ones: every riding guest is a member of its walking
// group or a character on its motion-graph particle, every group with members or character is a
// live particle, each formation's particle has its member
// count's size and radius, and the members choose walks as they go.
TEST_F(GameProgramLog, TheRunsCrowdGroupsWalkInTheirFormationsWithTheirMembersWalks)
{
    unsigned live = 0, riding = 0;
    bool haveGuests = false;
    int lines = 0;
    unsigned long long lastMembers = 0, walks = 0;
    bool walkedAcrossLines = false;
    for (const std::string& line : calls)
    {
        const size_t particlesAt = line.find("), particles ");
        if (line.rfind("Park Park: guests: ", 0) == 0 && particlesAt != std::string::npos)
        {
            unsigned particles = 0;
            haveGuests = std::sscanf(line.c_str() + particlesAt, "), particles %u (live %u, riding %u)", &particles,
                                     &live, &riding) == 3;
            continue;
        }
        const size_t at = line.find("; locomotion: ");
        if (line.rfind("Park Park: crowd: ", 0) != 0 || at == std::string::npos)
            continue;
        unsigned groups = 0;
        unsigned long long withMembers = 0, paused = 0, members = 0, offTable = 1, stand = 0, slow = 0, style = 0,
                           look = 0, items = 0, turns = 0, characters = 0, walkers = 0;
        unsigned characterParticles = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at,
                              "; locomotion: groups %u (%llu with members, %llu paused), members %llu, formations off "
                              "the table %llu, animation calls stand %llu slow %llu style %llu look %llu items %llu "
                              "turns %llu, characters %llu on %u particles, station walkers %llu",
                              &groups, &withMembers, &paused, &members, &offTable, &stand, &slow, &style, &look, &items,
                              &turns, &characters, &characterParticles, &walkers),
                  14)
            << line;
        ++lines;
        ASSERT_TRUE(haveGuests) << "the guests line comes before the crowd's";
        // A costumed character rides a motion-graph particle of its own.
        EXPECT_EQ(members + characters, riding) << line;
        EXPECT_EQ(withMembers + characters, live) << line;
        EXPECT_LE(withMembers, groups) << line;
        EXPECT_LE(paused, withMembers) << line;
        EXPECT_EQ(offTable, 0u) << line;
        EXPECT_LE(characters, characterParticles) << line;
        // Members already walking at the line before have had steps to choose walks by this one; a group
        // that formed in the frames just before a line may not have stepped yet.
        if (lastMembers > 0)
            walkedAcrossLines = true, walks = slow + style;
        lastMembers = members;
    }
    EXPECT_GE(lines, 2) << "the first active frame's and the quit's";
    if (walkedAcrossLines)
    {
        EXPECT_GT(walks, 0u) << "members walking with their groups chose walks";
    }
    // No stand-in records the locomotion managers' steps.
    for (const std::string& line : calls)
        for (const char* stub : {"CrowdLocomotion::DataStoreFrameStep", "CrowdMotionGraphLocomotion::DataStoreFrameStep"})
            EXPECT_NE(line.rfind(stub, 0), 0u) << line;
}

// The park camera is the world's main camera and stands within about 40 m of the plaza, the
// carousel and the coaster's station: the crowd there walks in detail, so over the guests' run its
// members look about and turn as they walk, and those who bought an item walk carrying it. The
// counts only grow.
TEST_F(GameProgramLog, TheRunsGuestsNearTheParkCameraLookTurnAndCarryTheirItems)
{
    int lines = 0;
    unsigned long long look = 0, items = 0, turns = 0;
    for (const std::string& line : calls)
    {
        const size_t at = line.find(" look ");
        if (line.rfind("Park Park: crowd: ", 0) != 0 || at == std::string::npos)
            continue;
        unsigned long long l = 0, i = 0, t = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, " look %llu items %llu turns %llu", &l, &i, &t), 3) << line;
        EXPECT_GE(l, look) << line;
        EXPECT_GE(i, items) << line;
        EXPECT_GE(t, turns) << line;
        look = l, items = i, turns = t;
        ++lines;
    }
    EXPECT_GE(lines, 2);
    // Six park hours or more: the park has filled (the sanitizers' single hour has not).
    if (lines >= 8)
    {
        EXPECT_GT(look, 0u) << "no member near the camera looked about";
        EXPECT_GT(turns, 0u) << "no member near the camera turned";
        EXPECT_GT(items, 0u) << "no member walked carrying an item";
    }
}

// The shipped park's carousel comes from its save: by the run's last park line it is placed with
// its two gates and its base, its exit counted, under its saved name. The park script joins it to
// the path network with a queue from its entrance booth, which the path system reports, so its
// entrance counts and it opens as it was saved. A scenario's park that loads no rides logs a line
// without any.
TEST_F(GameProgramLog, TheRunsRidesLineShowsTheSavedCarouselPlacedQueuedAndOpen)
{
    std::string last;
    int lines = 0;
    for (const std::string& line : calls)
        if (line.rfind("Park Park: rides: ", 0) == 0)
        {
            last = line;
            ++lines;
        }
    ASSERT_GE(lines, 2) << "the first active frame's and the quit's";
    if (FlatRideCount() == 0)
    {
        EXPECT_EQ(last.rfind("Park Park: rides: flat rides 0; supports built ", 0), 0u) << last;
        return;
    }
    const std::string rides = "Park Park: rides: flat rides 1; \"Karussell \xc3\x9c" "ber der Wiese\" open, connected entrances 1, "
                              "placed exits 1, gates both, base";
    EXPECT_EQ(last.substr(0, rides.size()), rides) << last;
    EXPECT_NE(last.find("; supports built "), std::string::npos) << last;
}

// The supports' part of a rides line.
struct SupportCounts
{
    unsigned long long built = 0, failed = 0, segments = 0, models = 0, nodes = 0, braces = 0, grounded = 0, feet = 0;
    bool operator==(const SupportCounts&) const = default;
};

std::vector<SupportCounts> SupportLines(const std::vector<std::string>& lines)
{
    std::vector<SupportCounts> out;
    for (const std::string& line : lines)
    {
        const size_t at = line.find("; supports built ");
        SupportCounts c;
        if (line.rfind("Park Park: rides: ", 0) == 0 && at != std::string::npos &&
            std::sscanf(line.c_str() + at,
                        "; supports built %llu, failed %llu, segments %llu, models %llu, brace nodes %llu, braces %llu, "
                        "feet on the ground %llu of %llu",
                        &c.built, &c.failed, &c.segments, &c.models, &c.nodes, &c.braces, &c.grounded, &c.feet) == 8)
            out.push_back(c);
    }
    return out;
}

// The supports under the park's raised path parts are solved against its terrain: every one the
// paths asked for is built, each has one column whose foot stands the footer's height plus its
// clearance above the terrain's own ray-cast height. The supports follow only the paths and the
// ground, so the runs with one and with eight workers (the later one checks the earlier one's log)
// count the same.
TEST_F(GameProgramLog, TheRunsSupportsStandOnTheParksTerrain)
{
    unsigned long long asked = 0, track = 0;
    for (const std::string& line : calls)
    {
        const size_t at = line.find(", supports ");
        const size_t trackAt = line.find("; supports ");
        unsigned long long n = 0;
        if (line.rfind("Park Park: paths: ", 0) == 0 && at != std::string::npos &&
            std::sscanf(line.c_str() + at, ", supports %llu", &n) == 1)
            asked = n;
        if (line.rfind("Park Park: trains: ", 0) == 0 && trackAt != std::string::npos &&
            std::sscanf(line.c_str() + trackAt, "; supports %llu", &n) == 1)
            track = n;
    }
    const std::vector<SupportCounts> lines = SupportLines(calls);
    ASSERT_GE(lines.size(), 2u) << "the rides lines at the first active frame and after the run";
    const SupportCounts& last = lines.back();
    EXPECT_GE(asked, 1u);
    // Every support of the raised paths and of the coaster stands, those under its loop's inverted
    // top on the arm turned half round. The ride queues lie on the ground at their rides' levels,
    // grounded, and ask for none.
    EXPECT_EQ(last.built + last.failed, asked + track) << "the paths' and the coaster's supports";
    EXPECT_GE(last.built, track) << "every support of the coaster";
    EXPECT_EQ(last.failed, 0u) << "every path and track support built";
    EXPECT_EQ(last.feet, last.built);
    EXPECT_EQ(last.grounded, last.feet) << "feet within 0.01 m of the terrain's height plus footer height and clearance";
    EXPECT_GE(last.segments, 2 * last.built) << "a column and its foundation each";

    const std::string other = WorkersOneLog();
    if (other.empty())
        return;
    const std::vector<SupportCounts> one = SupportLines(ReadCalls(other.c_str()));
    ASSERT_FALSE(one.empty()) << other;
    EXPECT_TRUE(one.back() == last) << other;
}

// The coaster's track and its supports draw through extrusion managers of their own, with the
// park's "model2" meshes of the track's parts and of the tube support set: by the run's last lines
// every drawn part of the track has its mesh entry (the rails may draw a part in the other mode
// too) and each rail one placed piece, and every tube and piece of the support set resolves its
// mesh, each built support placing one piece. A scenario's park without a coaster holds no track
// meshes, and its supports (the raised paths') theirs all the same.
TEST_F(GameProgramLog, TheRunsTrackAndSupportsHoldTheirExtrusionMeshes)
{
    std::string track, rides;
    for (const std::string& line : calls)
    {
        if (line.rfind("Park Park: track: ", 0) == 0)
            track = line;
        if (line.rfind("Park Park: rides: ", 0) == 0)
            rides = line;
    }
    unsigned long long tracks = 0, rails = 0, entries = 0, blocks = 0, pieces = 0;
    ASSERT_EQ(std::sscanf(track.c_str(), "Park Park: track: tracks %llu", &tracks), 1) << track;
    const size_t railsAt = track.find(", rails "), trackAt = track.find("; extrusion entries ");
    ASSERT_NE(railsAt, std::string::npos) << track;
    ASSERT_NE(trackAt, std::string::npos) << track;
    ASSERT_EQ(std::sscanf(track.c_str() + railsAt, ", rails %llu", &rails), 1) << track;
    ASSERT_EQ(std::sscanf(track.c_str() + trackAt, "; extrusion entries %llu, blocks %llu, pieces %llu", &entries, &blocks,
                          &pieces),
              3)
        << track;
    if (tracks == 0)
        EXPECT_EQ(entries + blocks + pieces, 0u) << track;
    else
    {
        // Rail strips, spine, sleepers, chain, brake fins, booster tyres, end caps, support posts.
        EXPECT_GE(entries, 8u) << track;
        EXPECT_EQ(pieces, rails) << track;
        EXPECT_GE(blocks, pieces) << "every rail draws its strips at least: " << track;
    }

    const std::vector<SupportCounts> supports = SupportLines(calls);
    ASSERT_FALSE(supports.empty());
    const size_t supportAt = rides.find("; support extrusion entries ");
    ASSERT_NE(supportAt, std::string::npos) << rides;
    ASSERT_EQ(std::sscanf(rides.c_str() + supportAt, "; support extrusion entries %llu, blocks %llu, pieces %llu", &entries,
                          &blocks, &pieces),
              3)
        << rides;
    // Five tubes (columns, struts, foundations, level and slanted braces) and nine pieces.
    EXPECT_EQ(entries, 14u) << rides;
    EXPECT_EQ(pieces, supports.back().built) << rides;
    EXPECT_GE(blocks, 2 * pieces) << "a column and its foundation each: " << rides;
}

// The render system starts on the device with its render-wide nodes in their order and output
// targets of the back buffer's size, draws the scene renderer's frame every frame (the render
// line's frames drawn grow between the first active frame and the last), and stops with every
// frame it drew counted and presented.
TEST_F(GameProgramLog, TheRunsRenderSystemStartsAndDrawsEveryFrame)
{
    std::vector<std::string> shell;
    std::ifstream in(std::getenv("QLM_GAME_LOG"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[BaseGame] render system: ", 0) == 0)
            shell.push_back(line.substr(std::strlen("[BaseGame] render system: ")));
    ASSERT_EQ(shell.size(), 3u);
    EXPECT_EQ(shell[0], "started on the device, 6 pass slot(s), 11 renderer slot(s), global effect loaded");
    unsigned width = 0, height = 0;
    const std::string nodes = "nodes WaterSimulation, GpuSkinning, SceneEffect, CubeMapPass, InterfaceAdvance, OutputTarget, "
                              "RootGroup, InterfaceComposite, MoviePlayback, ImageCapture, IdentityTransform; output targets ";
    ASSERT_EQ(shell[1].compare(0, nodes.size(), nodes), 0) << shell[1];
    ASSERT_EQ(std::sscanf(shell[1].c_str() + nodes.size(), "%ux%u", &width, &height), 2) << shell[1];
    EXPECT_GT(width, 3u);
    EXPECT_GT(height, 3u);

    std::vector<unsigned long long> drawn;
    for (const std::string& line : calls)
    {
        const size_t at = line.find("; frames drawn ");
        if (line.find("Park Park: render: ") != 0 || at == std::string::npos)
            continue;
        unsigned long long frames = 0, views = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, "; frames drawn %llu, views gathered %llu", &frames, &views), 2) << line;
        drawn.push_back(frames);
    }
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_GT(drawn.back(), drawn.front());
    unsigned long long frames = 0, views = 0, presents = 0;
    ASSERT_EQ(std::sscanf(shell[2].c_str(), "%llu frame(s) drawn, %llu view(s) gathered, %llu present(s)", &frames, &views,
                          &presents),
              3)
        << shell[2];
    EXPECT_GE(frames, drawn.back());
    EXPECT_GE(presents + 1, frames);
}

// The shipped park's coaster comes from its save: by the run's last park line its one track is
// finished (none pending) with the save's ten sections, a rail each and every rail end joined. The
// trains line beside it counts the sections by kind and state, the circuit's length, what the
// rails gave the renderer, the segments' supports, hulls and spatial entries, and its trains (the
// save's one normal train in the shipped park), the same with any number of workers. A scenario's park that loads no coaster
// logs lines without any.
TEST_F(GameProgramLog, TheRunsTrackAndTrainsLinesShowTheSavedCoasterOpen)
{
    std::string track, trains;
    int lines = 0;
    for (const std::string& line : calls)
    {
        if (line.rfind("Park Park: track: ", 0) == 0)
        {
            track = line;
            ++lines;
        }
        if (line.rfind("Park Park: trains: ", 0) == 0)
            trains = line;
    }
    ASSERT_GE(lines, 2) << "the first active frame's and the quit's";
    if (track.rfind("Park Park: track: tracks 0 ", 0) == 0)
    {
        EXPECT_EQ(track, "Park Park: track: tracks 0 (pending 0), sections 0, rails 0, free rail ends 0; extrusion "
                         "entries 0, blocks 0, pieces 0");
        EXPECT_EQ(trains, "Park Park: trains: sections 0 (spline 0, station 0, special 0; committed 0, previewed 0, "
                          "being removed 0, other 0), rails 0, every end joined, circuit 0.0 m; render frames 0, "
                          "records 0, caps 0; supports 0, hulls 0, spatial entries 0; trains 0");
        return;
    }
    // (What its extrusion manager holds: TheRunsTrackAndSupportsHoldTheirExtrusionMeshes.)
    EXPECT_EQ(track.substr(0, track.find("; extrusion entries ")),
              "Park Park: track: tracks 1 (pending 0), sections 10, rails 10, free rail ends 0");
    // Eight spline sections, the station and the loop; caps where the chain lift and the brakes
    // meet plain track, on both sides of each of the four joins.
    const std::string circuit = "Park Park: trains: sections 10 (spline 8, station 1, special 1; committed 10, previewed 0, "
                                "being removed 0, other 0), rails 10, every end joined, circuit 312.2 m; render frames 1009, "
                                "records 569, caps 8; supports 37, hulls 83, spatial entries 83; trains 1; train ";
    ASSERT_EQ(trains.substr(0, circuit.size()), circuit);
    // The save's one normal train came back at its station's end: opened there, its three cars
    // measured, and waiting for its passengers. Its station has both saved gates and a place for
    // each of the train's six seats, and is open: the park's queue from the coaster's booth
    // reaches its entrance.
    const size_t state = trains.find(' ', circuit.size());
    ASSERT_NE(state, std::string::npos);
    const std::string waiting =
        " StoppedAtStation_WaitingForPassengers, speed 0.00 m/s, flags Station , stops 0 (0.000 m short of the "
        "station's end), laps 0, last lap 0.000 s, laps 0.000-0.000 s, top speed 0.00 m/s, car motion rows 3, "
        "lift hills 0, inversions 0, airtime 0, drops 0, largest drop 0.00 m, riders 0, jobs 1 open 0 close, station ";
    EXPECT_EQ(trains.substr(state, waiting.size()), waiting);
    const std::string station = trains.substr(std::min(trains.size(), state + waiting.size()));
    char stationState[16] = {};
    unsigned places = 0, seats = 0, boarded = 99;
    char gates[8] = {};
    ASSERT_EQ(std::sscanf(station.c_str(), "%15[A-Za-z], places %u, seats %u, gates %7[a-z], boarded from its queue %u",
                          stationState, &places, &seats, gates, &boarded),
              5)
        << station;
    EXPECT_TRUE(std::string(stationState) == "Waiting" || std::string(stationState) == "Loading") << station;
    EXPECT_EQ(places, 6u) << station;
    EXPECT_EQ(seats, 6u) << station;
    EXPECT_STREQ(gates, "both") << station;
    // In its first hour the first guests may have come through its queue, but the train waits
    // for its passengers.
    EXPECT_LE(boarded, 6u) << station;
    // The save's train came back under the trains' load token, which completed once it existed.
    const std::string load = "; the save's trains: load token complete";
    EXPECT_EQ(trains.compare(trains.size() - std::min(trains.size(), load.size()), load.size(), load), 0) << trains;
}

// Every group a ride's station took from its queue is either still on the ride (the OnRide groups,
// seated or walking out) or was reported finished, its visit applied and paid, before it was
// released: each hour the boarded groups are the finished ones and those on rides, and the
// finished ones never outrun the boarded. The rides count the finishes they were told of and the
// fares those visits took: the carousel's (its rides line) and the coaster's (its trains line) add
// up to the visits charged and their fares in the same hour's guests line.
TEST_F(GameProgramLog, TheRunsGuestsEveryBoardedGroupIsReportedFinishedThenReleased)
{
    struct Hour
    {
        unsigned long long onRide = 0, boarded = 0, finished = 0, fares = 0, byRides = 0, faresByRides = 0;
        int rideLines = 0;
    };
    std::vector<Hour> hours;
    for (const std::string& line : calls)
    {
        if (line.rfind("Park Park: guests: ", 0) == 0)
        {
            const size_t onRideAt = line.find(", OnRide "), boardedAt = line.find(", boarded from the fronts "),
                         finishedAt = line.find(", finished rides charged ");
            ASSERT_TRUE(onRideAt != std::string::npos && boardedAt != std::string::npos && finishedAt != std::string::npos)
                << line;
            Hour h;
            ASSERT_EQ(std::sscanf(line.c_str() + onRideAt, ", OnRide %llu", &h.onRide), 1) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + boardedAt, ", boarded from the fronts %llu", &h.boarded), 1) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + finishedAt, ", finished rides charged %llu for %llu", &h.finished, &h.fares), 2)
                << line;
            hours.push_back(h);
            continue;
        }
        if (hours.empty() || (line.rfind("Park Park: rides: ", 0) != 0 && line.rfind("Park Park: trains: ", 0) != 0))
            continue;
        // The lines of the guests line's frame. A trains line gives its ride's count with each train:
        // the park's coasters run one normal train each, and a test train takes no riders.
        for (size_t at = line.find(", groups finished "); at != std::string::npos; at = line.find(", groups finished ", at + 1))
        {
            const size_t entry = line.rfind("; ", at);
            if (line.rfind("Park Park: trains: ", 0) == 0 && line.compare(entry, 7, "; train") != 0)
                continue;
            unsigned long long n = 0, fares = 0;
            ASSERT_EQ(std::sscanf(line.c_str() + at, ", groups finished %llu, fares taken %llu", &n, &fares), 2) << line;
            hours.back().byRides += n;
            hours.back().faresByRides += fares;
        }
        ++hours.back().rideLines;
    }
    ASSERT_GE(hours.size(), 1u);
    unsigned long long lastFinished = 0;
    for (const Hour& h : hours)
    {
        EXPECT_EQ(h.boarded, h.finished + h.onRide) << "a boarded group was lost or released unreported";
        EXPECT_GE(h.finished, lastFinished);
        lastFinished = h.finished;
        EXPECT_EQ(h.rideLines, 2) << "the trains and the rides line of the guests line's frame";
        EXPECT_EQ(h.byRides, h.finished) << "the rides' finished groups against the visits charged";
        EXPECT_EQ(h.faresByRides, h.fares) << "the rides' fares against the visits' fares";
    }
    // The runs of many park hours (the guests' nine) see riders get off and be reported.
    if (hours.size() >= 9)
    {
        EXPECT_GT(hours.back().finished, 0u) << "the rides' riders got off and were reported";
    }
}

// Guests walking a station's routes walk where the station stands in the park: every hour, each
// one on a route is within its station's reach of it (its platform or ride and gates, a group's
// spread), not wherever the route's frame would put it from the world's origin.
TEST_F(GameProgramLog, TheRunsGuestsWalkAtTheirStations)
{
    int lines = 0;
    for (const std::string& line : calls)
    {
        const size_t at = line.rfind("Park Park: rides: ", 0) == 0 ? line.find("; walking at stations ") : std::string::npos;
        if (at == std::string::npos)
            continue;
        unsigned walkers = 0;
        double farthest = 0.0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, "; walking at stations %u, farthest %lf m", &walkers, &farthest), 2) << line;
        EXPECT_LT(farthest, 25.0) << line;
        ++lines;
    }
    if (FlatRideCount() == 1)
    {
        EXPECT_GE(lines, 2);
    }
}

// Riders feel the ride they sit on: seated, each finds its ride and its train above it, so the
// ride's statistics count it and post the changes ('grsc'), and a thrilling ride's riders are
// Excited (the carousel's excitement 2.40 is over the threshold of 2.0; the coaster's cars feel
// its drops). Never more Excited than riders; by the guests run's later hours both rides have had
// Excited riders, and their riders never left a statistics row without a post.
TEST_F(GameProgramLog, TheRunsGuestsFeelTheRidesTheyRide)
{
    if (FlatRideCount() != 1)
        return;
    unsigned hours = 0;
    int excited[2] = {0, 0};
    unsigned long long posts[2] = {0, 0};
    for (const std::string& line : calls)
    {
        unsigned hour = 0, minute = 0;
        if (std::sscanf(line.c_str(), "Park Park %u:%u, day", &hour, &minute) == 2)
            hours = std::max(hours, hour);
        const int ride = line.rfind("Park Park: rides: ", 0) == 0 ? 0 : line.rfind("Park Park: trains: ", 0) == 0 ? 1 : -1;
        const size_t at = ride < 0 ? std::string::npos : line.find(", reacting riders ");
        if (at == std::string::npos)
            continue;
        int riders = 0, e = 0;
        unsigned long long p = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, ", reacting riders %d (Excited %d), reaction posts %llu", &riders, &e, &p), 3)
            << line;
        EXPECT_LE(e, riders) << line;
        EXPECT_GE(p, posts[ride]) << line;
        if (riders > 0)
        {
            EXPECT_GT(p, 0u) << line;
        }
        excited[ride] = std::max(excited[ride], e);
        posts[ride] = p;
    }
    if (hours < 14)
        return;
    EXPECT_GT(excited[0], 0) << "nobody was Excited on the carousel";
    EXPECT_GT(excited[1], 0) << "nobody was Excited on the coaster";
}

// Both rides keep taking guests and the coaster keeps lapping while their queues are full: a loaded
// train leaves once its station's loading is over (15 s, or at once when full, after its riders
// walked to their seats), so its mean stop stays within that dwell and the walks, and no queue
// that is full goes three park hours without its station taking a group, nor two without a lap.
// A park hour is about 42 s of the park's time; a ride's cycle is longer than that: the coaster's
// 35 s lap with its unloading and boarding walks (about 52 s), the carousel's minute with its
// own (about 83 s, two park hours). An hour without a boarding while a queue is full is their
// rhythm, not a held station; three hours is above either cycle and far below a stall.
TEST_F(GameProgramLog, TheRunsGuestsKeepBoardingAndTheCoasterKeepsLapping)
{
    if (FlatRideCount() != 1)
        return;
    constexpr unsigned kBoardingBoundHours = 3;
    struct Hour
    {
        bool full = false;
        unsigned laps = 0;
        unsigned stops = 0;
        double meanStop = 0.0;
    };
    struct QueueHour
    {
        bool full = false;
        unsigned long long boarded = 0;
    };
    std::map<unsigned, Hour> hours;
    std::map<unsigned long long, std::map<unsigned, QueueHour>> queues;
    const std::regex queueEntry(R"((\d+): guests -?\d+, fullness (\d+\.\d+), width \d+\.\d+, abreast \d+, boarded (\d+))");
    unsigned hour = 0;
    for (const std::string& line : calls)
    {
        unsigned h = 0, minute = 0;
        if (std::sscanf(line.c_str(), "Park Park %u:%u, day", &h, &minute) == 2)
            hour = h;
        if (line.rfind("Park Park: guests: ", 0) == 0 && line.find("; queues 0 (") == std::string::npos)
        {
            unsigned entries = 0;
            for (std::sregex_iterator it(line.begin(), line.end(), queueEntry), end; it != end; ++it, ++entries)
                queues[std::stoull((*it)[1].str())][hour] = {(*it)[2].str() == "1.00", std::stoull((*it)[3].str())};
            EXPECT_GT(entries, 0u) << line;
            hours[hour].full = line.find("fullness 1.00") != std::string::npos;
        }
        const size_t lapsAt = line.rfind("Park Park: trains: ", 0) == 0 ? line.find("; train 1 ") : std::string::npos;
        if (lapsAt == std::string::npos)
            continue;
        const size_t laps = line.find(", laps ", lapsAt), stops = line.find(", station stops left ", lapsAt);
        ASSERT_NE(laps, std::string::npos) << line;
        ASSERT_NE(stops, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + laps, ", laps %u", &hours[hour].laps), 1) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + stops, ", station stops left %u (mean %lf s)", &hours[hour].stops,
                              &hours[hour].meanStop),
                  2)
            << line;
    }
    for (const auto& [queue, byHour] : queues)
        for (const auto& [h, at] : byHour)
        {
            const auto later = byHour.find(h + kBoardingBoundHours);
            if (at.full && later != byHour.end())
            {
                EXPECT_GT(later->second.boarded, at.boarded)
                    << "queue " << queue << " full at " << h << ":00 and no group boarded from it by "
                    << h + kBoardingBoundHours << ":00";
            }
        }
    const Hour* before = nullptr;
    const Hour* twoBefore = nullptr;
    for (const auto& [h, now] : hours)
    {
        if (twoBefore && twoBefore->full && twoBefore->laps > 0)
        {
            EXPECT_GT(now.laps, twoBefore->laps) << "no lap in the two hours before " << h << ":00 with a full queue";
        }
        if (now.stops >= 3)
        {
            EXPECT_LT(now.meanStop, 35.0) << "at " << h << ":00";
        }
        twoBefore = before;
        before = &now;
    }
}

// The coaster's train stands on its track: every hour it stopped at its station, the train's
// world position is the station's, a car's length along the platform and at its level, not
// wherever its poses would put it from the world's origin.
TEST_F(GameProgramLog, TheRunsStoppedTrainStandsAtItsStationInTheWorld)
{
    unsigned stops = 0;
    for (const std::string& line : calls)
    {
        const size_t at = line.rfind("Park Park: trains: ", 0) == 0 ? line.find(", stopped at (") : std::string::npos;
        if (at == std::string::npos)
            continue;
        double tx = 0, ty = 0, tz = 0, sx = 0, sy = 0, sz = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, ", stopped at (%lf, %lf, %lf) by its station at (%lf, %lf, %lf)", &tx, &ty,
                              &tz, &sx, &sy, &sz),
                  6)
            << line;
        EXPECT_LT(std::hypot(tx - sx, tz - sz), 10.0) << line;
        EXPECT_LT(std::fabs(ty - sy), 2.0) << line;
        ++stops;
    }
    // A scenario's park without the coaster has no train to stop.
    if (FlatRideCount() == 1)
    {
        EXPECT_GE(stops, 1u);
    }
}

// Guests ride the shipped coaster: they come through its booth and queue, the station takes them
// from the queue's front onto its places and seats, and the loaded train leaves on the station's
// leave message, measuring the circuit on its first car. The normal train opens at its first
// placement and at every stop and closes before every departure; its riders are the guests it
// took, every one of them from the coaster's queue. The first departures come in the park's second
// hour, so a run of one hour (the sanitizers') sees the train still waiting.
TEST_F(GameProgramLog, TheRunsGuestsRideTheShippedCoasterFromItsQueue)
{
    // A scenario's park without the shipped rides has nothing to ride.
    if (FlatRideCount() != 1)
        return;
    std::string trains;
    unsigned hours = 0;
    for (const std::string& line : calls)
    {
        if (line.rfind("Park Park: trains: ", 0) == 0 && line.find("; train 1 ") != std::string::npos)
            trains = line;
        unsigned hour = 0, minute = 0;
        if (std::sscanf(line.c_str(), "Park Park %u:%u, day", &hour, &minute) == 2)
            hours = std::max(hours, hour);
    }
    ASSERT_FALSE(trains.empty()) << "no trains line with the coaster's saved train";
    const size_t stopsAt = trains.find(", stops ", trains.find("; train 1 "));
    ASSERT_NE(stopsAt, std::string::npos) << trains;
    unsigned stops = 0, laps = 0, rows = 0, lifts = 0, inversions = 0, airtime = 0, drops = 0, riders = 0, opened = 0,
             closed = 0, places = 0, seats = 0, boarded = 0;
    double shortOfEnd = 0.0, lastLap = 0.0, shortest = 0.0, longest = 0.0, topSpeed = 0.0, largestDrop = 0.0;
    char stationState[16] = {}, gates[8] = {};
    ASSERT_EQ(std::sscanf(trains.c_str() + stopsAt,
                          ", stops %u (%lf m short of the station's end), laps %u, last lap %lf s, laps %lf-%lf s, top speed "
                          "%lf m/s, car motion rows %u, lift hills %u, inversions %u, airtime %u, drops %u, largest drop %lf "
                          "m, riders %u, jobs %u open %u close, station %15[A-Za-z], places %u, seats %u, gates %7[a-z], "
                          "boarded from its queue %u",
                          &stops, &shortOfEnd, &laps, &lastLap, &shortest, &longest, &topSpeed, &rows, &lifts, &inversions,
                          &airtime, &drops, &largestDrop, &riders, &opened, &closed, stationState, &places, &seats, gates,
                          &boarded),
              21)
        << trains;
    EXPECT_EQ(rows, 3u) << trains;
    EXPECT_STREQ(gates, "both") << trains;
    // One open at its first placement and one at every stop; one close before every departure.
    EXPECT_EQ(opened, stops + 1) << trains;
    EXPECT_GE(closed + 1, opened) << trains;
    EXPECT_LE(closed, opened) << trains;
    // Every rider was taken from the queue's front; some taken may still be on their way to a seat.
    EXPECT_LE(riders, boarded) << trains;
    if (hours < 11)
        return;
    EXPECT_GT(riders, 0u) << trains;
    EXPECT_GE(closed, 1u) << trains;
    // Each departure runs the circuit: the lift hill and the loop once a lap; its first drop's
    // steep part falls the 22 m it was laid for.
    EXPECT_GE(lifts, laps) << trains;
    EXPECT_GE(inversions, laps) << trains;
    EXPECT_NEAR(largestDrop, 22.0, 0.05 * 22.0) << trains;
}

// The coasters' scoring settings come from the main archive's module, logged once.
TEST_F(GameProgramLog, TheScoringSettingsAreLoggedOnce)
{
    int found = 0;
    for (const std::string& line : calls)
        if (line.rfind("Park Park: tracked-ride scoring ", 0) == 0)
        {
            ++found;
            EXPECT_EQ(line, "Park Park: tracked-ride scoring TrackedRideScoring.DefaultScoring.tSettings, initial ratings "
                            "1.00 0.50 0.20");
        }
    EXPECT_EQ(found, 1);
}

// The carousel's station: its six places in its seats' order, the database's ratings in its
// destination; closed while the ride is, then waiting once the ride opened (access 1) and loading
// once its controller reported its cabin in (access 2). Its walk graph gives every place a route from the entrance and one to
// the exit. By the hour's end guests may be on board, no more than its places; its factors climb to 1,
// and its cabin coming in (and every departure and return after that) reset them.
TEST_F(GameProgramLog, TheRunsRidesLineShowsTheCarouselsStationLoading)
{
    std::vector<std::string> rides;
    for (const std::string& line : calls)
        if (line.rfind("Park Park: rides: flat rides 1; ", 0) == 0)
        {
            // The station's part, between the ride's base and the supports' part.
            const size_t from = line.find(", base") + 6;
            rides.push_back(line.substr(from, line.find("; supports built ") - from));
        }
    // A run without the carousel has its rides line checked above.
    if (FlatRideCount() == 0)
        return;
    ASSERT_GE(rides.size(), 2u);
    EXPECT_EQ(rides.front().substr(0, 26), ", station Closed, places 6") << rides.front();
    // Guests come in the first hour: the station may be loading or waiting with groups on board.
    char state[16] = {};
    unsigned places = 0;
    unsigned long long reserved = 0, seated = 0;
    ASSERT_EQ(std::sscanf(rides.back().c_str(), ", station %15[A-Za-z], places %u, reserved %llu, seated %llu", state,
                          &places, &reserved, &seated),
              4)
        << rides.back();
    EXPECT_TRUE(std::string(state) == "Loading" || std::string(state) == "Waiting") << rides.back();
    EXPECT_EQ(places, 6u) << rides.back();
    EXPECT_LE(seated, reserved) << rides.back();
    EXPECT_LE(reserved, places) << rides.back();
    EXPECT_NE(rides.back().find(", accesses 1 2"), std::string::npos) << rides.back();
    // The factors climb back towards 1 after each reset: where they stand at the hour's end
    // depends on when the cabin last came in (a park's later entities shift the guests' timing).
    const size_t factorsAt = rides.back().find(", routes 6 in 6 out, ratings 2.40 1.30 0.90, factors ");
    ASSERT_NE(factorsAt, std::string::npos) << rides.back();
    float factors[3] = {-1.0f, -1.0f, -1.0f};
    ASSERT_EQ(std::sscanf(rides.back().c_str() + factorsAt, ", routes 6 in 6 out, ratings 2.40 1.30 0.90, factors %f %f %f",
                          &factors[0], &factors[1], &factors[2]),
              3)
        << rides.back();
    for (float f : factors)
    {
        EXPECT_GE(f, 0.0f) << rides.back();
        EXPECT_LE(f, 1.0f) << rides.back();
    }
    unsigned resets = 0;
    const size_t resetAt = rides.back().find(", reset ");
    ASSERT_NE(resetAt, std::string::npos) << rides.back();
    ASSERT_EQ(std::sscanf(rides.back().c_str() + resetAt, ", reset %u times", &resets), 1) << rides.back();
    EXPECT_GE(resets, 1u) << rides.back();
    for (const std::string& line : rides)
        EXPECT_EQ(line.find("Emptying"), std::string::npos) << line;
}

// The audio line: once, as the run ends, after the last park line, with what the world's audio
// sink received by message and by event and the state of the edit audio's loading gate.
TEST_F(GameProgramLog, TheRunsAudioLineFollowsTheLastParkLineOnce)
{
    size_t lastPark = 0, audio = 0;
    int audioLines = 0;
    for (size_t i = 0; i < calls.size(); ++i)
    {
        unsigned hour = 0, minute = 0;
        if (std::sscanf(calls[i].c_str(), "Park Park %u:%u, day ", &hour, &minute) == 2)
            lastPark = i;
        if (calls[i].rfind("Park Park: audio: ", 0) == 0)
        {
            audio = i;
            ++audioLines;
        }
    }
    ASSERT_EQ(audioLines, 1);
    EXPECT_GT(audio, lastPark);
    const std::string& line = calls[audio];
    unsigned counts[5] = {};
    EXPECT_EQ(std::sscanf(line.c_str(), "Park Park: audio: messages svch %u, mute %u, plaa %u, mova %u, lana %u;",
                          &counts[0], &counts[1], &counts[2], &counts[3], &counts[4]),
              5)
        << line;
    EXPECT_TRUE(line.find("; loading gate open") != std::string::npos ||
                line.find("; loading gate closed") != std::string::npos)
        << line;
}

// The shipped park's own start-up applies the stored audio options (the content's defaults,
// which the audio already has: nothing to send) and opens the loading gate once its loads are
// joined; it edits nothing, so no sound plays.
TEST_F(ShippedParkLog, TheParksStartUpOpensTheLoadingGateWithTheStoredOptionsInPlace)
{
    std::string audio;
    for (const std::string& line : calls)
        if (line.rfind("Park Park: audio: ", 0) == 0)
            audio = line;
    EXPECT_EQ(audio, "Park Park: audio: messages svch 0, mute 0, plaa 0, mova 0, lana 0; volume not sent, mutes SFX off, "
                     "menu music off, ride music off, GUI off; brush moves 0; events none; loading gate open");
}

// A player whose stored audio options differ from the defaults (the facilities run's: half volume,
// ride music muted) hears them from the park's first frames: its start-up's rollback sends the
// stored volume and the one mute that differs, and the audio holds them at the run's end. A run
// without such options (QLM_PLAYERS_AUDIO unset) has nothing to check here.
TEST_F(GameProgramLog, TheParksStartUpSendsThePlayersStoredAudioOptions)
{
    if (!std::getenv("QLM_PLAYERS_AUDIO"))
        return;
    std::string audio;
    for (const std::string& line : calls)
        if (line.rfind("Park Park: audio: ", 0) == 0)
            audio = line;
    EXPECT_EQ(audio.rfind("Park Park: audio: messages svch 1, mute 1, ", 0), 0u) << audio;
    EXPECT_NE(audio.find("; volume 0.50, mutes SFX off, menu music off, ride music on, GUI off;"), std::string::npos)
        << audio;
}

// The park's lamps light at night through their lights: each hourly park line's lit lamps are the
// local lights the world's lighting has switched on, as its render line beside it counts them
// (the sun one directional light, bound to the park camera's view as its one shadow). By day no
// lamp is lit and the view's forward-plus culling leaves its empty lists as they are; from 18:00
// every lamp is (the evening's rising level has passed every threshold by 17:06), the view culls
// every lit lamp into the tile lists its lit draws read, frame after frame. A run that reaches
// 18:00 must show it.
TEST_F(GameProgramLog, TheLampsLightAtNightThroughTheirLights)
{
    struct Hour
    {
        unsigned hour = 0, lit = 0, lamps = 0;
        bool render = false;
        unsigned directional = 0, local = 0, lightsLit = 0, shadows = 0, shaded = 0;
        bool effects = false;
        unsigned culled = 0, culledLit = 0, broadX = 0, broadY = 0, narrowX = 0, narrowY = 0;
        unsigned long long passes = 0, skipped = 0;
        char lists[8] = {};
    };
    std::vector<Hour> hours;
    for (const std::string& line : calls)
    {
        Hour h;
        const size_t cullingAt = line.find(", forward-plus lights ");
        if (!hours.empty() && !hours.back().effects && line.rfind("Park Park: effects: ", 0) == 0 && cullingAt != std::string::npos)
        {
            Hour& last = hours.back();
            ASSERT_EQ(std::sscanf(line.c_str() + cullingAt, ", forward-plus lights %u lit %u tiles %ux%u and %ux%u passes %llu skipped %llu lists %7[a-z]",
                                  &last.culled, &last.culledLit, &last.broadX, &last.broadY, &last.narrowX, &last.narrowY,
                                  &last.passes, &last.skipped, last.lists),
                      9)
                << line;
            last.effects = true;
            continue;
        }
        unsigned minute = 0;
        const size_t lampsAt = line.find(", lamps lit ");
        if (std::sscanf(line.c_str(), "Park Park %u:%u, day", &h.hour, &minute) == 2 && lampsAt != std::string::npos)
        {
            ASSERT_EQ(std::sscanf(line.c_str() + lampsAt, ", lamps lit %u of %u", &h.lit, &h.lamps), 2) << line;
            hours.push_back(h);
            continue;
        }
        const size_t lightsAt = line.find("; lights directional ");
        if (hours.empty() || hours.back().render || line.rfind("Park Park: render: ", 0) != 0 || lightsAt == std::string::npos)
            continue;
        Hour& last = hours.back();
        ASSERT_EQ(std::sscanf(line.c_str() + lightsAt,
                              "; lights directional %u, local %u, lit %u; shadow bindings %u; local lights shaded %u",
                              &last.directional, &last.local, &last.lightsLit, &last.shadows, &last.shaded),
                  5)
            << line;
        last.render = true;
    }
    ASSERT_GE(hours.size(), 2u);
    bool night = false;
    for (size_t i = 0; i < hours.size(); ++i)
    {
        const Hour& h = hours[i];
        SCOPED_TRACE(testing::Message() << h.hour << ":00");
        EXPECT_EQ(h.lamps, 2u);
        ASSERT_TRUE(h.render) << "a render line beside every park line";
        EXPECT_EQ(h.directional, 1u) << "the sun";
        EXPECT_EQ(h.local, h.lamps) << "one point light per lamp";
        EXPECT_EQ(h.lightsLit, h.lit) << "the lamps lit are the lights on";
        EXPECT_EQ(h.shadows, 1u) << "the sun's shadow in the park camera's view";
        // The park camera's view culls every lamp's light into its forward-plus tiles of 64 and
        // 16 pixels at 1280 x 720; the lamps lit are the lights it culls switched on.
        ASSERT_TRUE(h.effects) << "an effects line beside every park line";
        EXPECT_EQ(h.culled, h.lamps);
        EXPECT_EQ(h.culledLit, h.lit);
        EXPECT_EQ(h.broadX * 100 + h.broadY, 2012u);
        EXPECT_EQ(h.narrowX * 100 + h.narrowY, 8045u);
        // The view's lit draws take their local lights from those lists.
        EXPECT_STREQ(h.lists, "read");
        // With no lamp on the lists stay empty without a pass; every frame of an hour with lamps
        // lit culls them again, the lists the draws read.
        // (The quit line repeats the last hour's: it is compared with the hour before that.)
        const Hour* before = nullptr;
        for (size_t j = i; j-- > 0 && !before;)
            before = hours[j].hour != h.hour ? &hours[j] : nullptr;
        // The local light binder also gives the view the lamps that are on (the nearest eight, as
        // the constants of views without culling).
        if (h.hour >= 9 && h.hour <= 16)
        {
            EXPECT_EQ(h.lit, 0u);
            EXPECT_EQ(h.shaded, 0u) << "no lamp lights a draw by day";
            // Once the first frame's pass has left the lists empty.
            if (before && before->hour >= 9 && before->culledLit == 0 && before->passes > 0)
            {
                EXPECT_EQ(h.passes, before->passes) << "no pass while every lamp is off";
                EXPECT_GT(h.skipped, before->skipped);
            }
        }
        if (h.hour >= 18 || h.hour < 6)
        {
            EXPECT_EQ(h.lit, h.lamps);
            EXPECT_EQ(h.culledLit, h.lamps) << "the forward-plus lights lit are the lamps lit";
            EXPECT_EQ(h.shaded, h.lamps) << "every lit lamp lights the view's draws";
            if (before)
            {
                EXPECT_GT(h.passes, before->passes) << "the lit lamps are culled into the lists";
            }
            if (before && before->culledLit == h.lamps)
            {
                EXPECT_EQ(h.skipped, before->skipped) << "no frame left out while lamps are lit";
            }
            night = true;
        }
    }
    // Nine park hours from the opening at 09:00 reach 18:00.
    if (hours.size() >= 10)
    {
        EXPECT_TRUE(night) << "the run reached the night";
    }
}

// The interface line beside every park line: the "Options" object and its three members are the
// values in use, with the top bar's status while it waits, the kit allocator keeps its three
// first pool pages and its heap holds them, and the movie system has taken the start-up content's
// movie files off the pending list; it searches the content context alone, with three loader
// threads, and holds the top bar once it has loaded, its icons' images cached; its texture
// manager is on the device, and its HAL draws the top bar there (quads, its texts as runs). The
// movie system is made once at start-up with the loader's states (the image creator among them) and destroyed at its last use, after the park lines, its loader
// threads joined. The top bar's line follows: opened by the interface scripts' top-bar controller
// once the park is up, loaded and connected by the next park line, its kit frames advancing and a
// status sent once a park minute and when a value changes, and showing the park line's cash,
// rating and time and the guests line's count through the controller's string tokens, and its
// three icons their own textures.
TEST_F(GameProgramLog, TheInterfaceLineCountsItsValuesPoolsAndTheMovieSystem)
{
    int lines = 0;
    unsigned lastDraws = 0, lastTextRuns = 0, lastLiveTextures = 0, lastCachedImages = 0;
    unsigned long long lastQueuedTextures = 0;
    for (const std::string& line : calls)
    {
        long long values = -1, b32 = -1, b48 = -1, b64 = -1, pages = 0;
        unsigned long long poolBytes = 0, heapBytes = 0;
        unsigned pending = 99, accent = 0, contexts = 0, definitions = 99, threads = 0, liveTextures = 99;
        unsigned long long queuedTextures = 99;
        unsigned cachedImages = 99;
        unsigned draws = 0, meshes = 0, triangles = 0, masks = 99, textRuns = 0, meshesMade = 0, screenDraws = 0;
        unsigned factorsOff = 0, alphaWrite = 99;
        unsigned long long textBytes = 0, meshCacheBytes = 0;
        int movies = -1;
        float scale = 0;
        char style[32] = {}, state[8] = {};
        if (std::sscanf(line.c_str(),
                        "Park Park: interface: values %lld (pool %llu bytes), kit pools %lld/%lld/%lld blocks in %lld pages, "
                        "kit heap %llu bytes, movie resources pending %u, movie system %7[a-z] contexts %u definitions %u "
                        "loader threads %u movies %d, screen walks %*u draws %u, textures on the device live %u queued %llu, "
                        "HAL on the device draws %u meshes %u triangles %u masks %u text runs %u (%llu bytes), "
                        "mesh cache %llu bytes %u meshes made, variants factors off %u alpha write %u, "
                        "image sources cached %u; options style %31[a-zA-Z] accent %u scale %f",
                        &values, &poolBytes, &b32, &b48, &b64, &pages, &heapBytes, &pending, state, &contexts, &definitions,
                        &threads, &movies, &screenDraws, &liveTextures, &queuedTextures, &draws, &meshes, &triangles, &masks,
                        &textRuns, &textBytes, &meshCacheBytes, &meshesMade, &factorsOff, &alphaWrite, &cachedImages, style,
                        &accent, &scale) != 30)
            continue;
        ++lines;
        lastDraws = draws;
        lastTextRuns = textRuns;
        lastLiveTextures = liveTextures;
        // The HAL draws quads (two triangles each) and no masks yet; the text runs' textures hold
        // their glyph coverage, a byte a pixel.
        EXPECT_EQ(triangles, 2u * meshes) << line;
        EXPECT_GE(meshes, draws) << line;
        EXPECT_EQ(masks, 0u) << line;
        EXPECT_EQ(textRuns == 0, textBytes == 0) << line;
        // The movies' quads are single meshes of fills that do not force the factors: their draws
        // take the variant without them. The window keeps colour: nothing writes alpha alone.
        EXPECT_LE(factorsOff, draws) << line;
        EXPECT_EQ(factorsOff == 0, draws == 0) << line;
        EXPECT_EQ(alphaWrite, 0u) << line;
        // Each movie drawn is one cached mesh at most, made only when its quads changed: the
        // information window, which stays the same, draws its mesh again. The cache holds its
        // reserve once the HAL drew.
        EXPECT_LE(meshesMade, draws) << line;
        EXPECT_EQ(meshesMade == 0, draws == 0) << line;
        if (screenDraws > 20)
        {
            EXPECT_LT(meshesMade, screenDraws) << line;
        }
        if (draws > 0)
        {
            EXPECT_GE(meshCacheBytes, 436896u + 349536u) << line;
        }
        EXPECT_GE(values, 3) << line;
        EXPECT_LE(values, 3 + 6 + 2) << line
                                     << ": the options' three committed values, at most one status of the top bar and"
                                        " the sign's park name (an array and its text) until its movie takes it";
        EXPECT_GE(poolBytes, 4112u) << line;
        EXPECT_EQ(pages, 3) << line;
        EXPECT_GE(b32 + b48 + b64, 0) << line;
        EXPECT_GE(heapBytes, 3u * 131072u) << line << ": the three pools' first pages";
        EXPECT_EQ(pending, 0u) << line << ": the movie system took the font library and the HUD";
        EXPECT_EQ(std::string(state), "up") << line;
        EXPECT_EQ(contexts, 2u) << line << ": the content context and the interface's resource packages";
        EXPECT_EQ(threads, 3u) << line;
        EXPECT_LE(movies, 3) << line;
        // The top bar's, the information window's and the park sign's files, and the font library
        // their texts are drawn in, loaded with the top bar. The sign's file may be in before its
        // movie is made.
        if (movies >= 1)
        {
            EXPECT_LE(unsigned(movies) + 1, definitions) << line << ": the movies' files and the font library";
            EXPECT_LE(definitions, 4u) << line;
        }
        else
        {
            EXPECT_LE(definitions, 1u) << line;
        }
        EXPECT_EQ(std::string(style), "lightStyle") << line;
        EXPECT_GT(scale, 0.0f) << line;
        // The texture manager is up on the device; the top bar's three icons ask it for one texture
        // each once drawn, the texts for one glyph page.
        EXPECT_LE(liveTextures, 4u) << line;
        lastQueuedTextures = queuedTextures;
        // The top bar's three icons are one engine-texture source each once it has connected.
        EXPECT_TRUE(cachedImages == 3u || cachedImages == 0u) << line;
        lastCachedImages = cachedImages;
    }
    EXPECT_EQ(lastCachedImages, 3u) << "the top bar's icons by the quit";
    EXPECT_GE(lines, 2) << "the first active frame's and the quit's";
    // By the quit the top bar was drawn on the device: its panel, buttons, icons and texts (the
    // four status texts, each a run of its own at least).
    EXPECT_GT(lastDraws, 0u);
    EXPECT_GE(lastTextRuns, 4u);
    EXPECT_EQ(lastLiveTextures, 4u) << "the three icons and the texts' glyph page";
    // Each icon's texture is asked for from the kit's loader threads before the icon can be
    // drawn (the glyph page is made on the render thread itself).
    EXPECT_GE(lastQueuedTextures, 3u) << "the three icons' textures through the deferred requests";
    std::vector<std::string> shell;
    std::ifstream in(std::getenv("QLM_GAME_LOG"));
    bool parkSeen = false, destroyedAfterPark = false;
    for (std::string line; std::getline(in, line);)
    {
        parkSeen = parkSeen || line.rfind("[Game] Park Park: interface: ", 0) == 0;
        if (line.rfind("[BaseGame] interface: movie system ", 0) == 0)
        {
            shell.push_back(line.substr(std::strlen("[BaseGame] interface: movie system ")));
            destroyedAfterPark = parkSeen;
        }
    }
    ASSERT_EQ(shell.size(), 2u);
    EXPECT_EQ(shell[0], "made at use count 1; loader states 1 6 7 12 14 20 23 24 29 40; loader threads 3; fallback texture UINullTexture");
    struct HudLine
    {
        char state[8] = {}, loaded[4] = {}, connected[4] = {};
        unsigned frames = 0;
        unsigned long long sent = 0, pause = 0, speed = 0, openPark = 0;
        char cash[32] = {}, guests[32] = {}, rating[32] = {}, time[8] = {};
        char icons[3][64] = {};
        // What the park's own lines before it say the bar shows.
        std::string parkCash, parkGuests, parkRating, parkTime;
    };
    std::vector<HudLine> huds;
    std::string parkCash, parkGuests, parkRating, parkTime;
    for (const std::string& line : calls)
    {
        unsigned hour = 99, minute = 99, day = 0, month = 0, year = 0;
        long long cash = 0;
        unsigned long long rating = 0, guests = 0;
        if (std::sscanf(line.c_str(), "Park Park %u:%u, day %u month %u year %u: cash %lld, rating %llu", &hour, &minute,
                        &day, &month, &year, &cash, &rating) == 7)
        {
            char time[8];
            std::snprintf(time, sizeof time, "%02u:%02u", hour, minute);
            parkCash = "$" + GroupedAmount(cash);
            parkRating = "Rating " + std::to_string(rating);
            parkTime = time;
        }
        if (std::sscanf(line.c_str(), "Park Park: guests: guests %llu", &guests) == 1)
            parkGuests = "Guests " + GroupedAmount(static_cast<long long>(guests));
        HudLine h;
        if (std::sscanf(line.c_str(),
                        "Park Park: hud: %7[a-z], loaded %3[a-z], connected %3[a-z], kit frames %u, screen draws %*u, "
                        "status sent %llu, buttons pause %llu speed %llu openPark %llu; shows \"%31[^\"]\" \"%31[^\"]\" "
                        "\"%31[^\"]\" \"%7[^\"]\"; icons \"%63[^\"]\" \"%63[^\"]\" \"%63[^\"]\"",
                        h.state, h.loaded, h.connected, &h.frames, &h.sent, &h.pause, &h.speed, &h.openPark, h.cash,
                        h.guests, h.rating, h.time, h.icons[0], h.icons[1], h.icons[2]) >= 8)
        {
            h.parkCash = parkCash, h.parkGuests = parkGuests, h.parkRating = parkRating, h.parkTime = parkTime;
            huds.push_back(h);
        }
    }
    ASSERT_EQ(huds.size(), size_t(lines)) << "one top bar line beside each interface line";
    EXPECT_EQ(std::string(huds.front().state), "opened");
    for (size_t i = 1; i < huds.size(); ++i)
    {
        EXPECT_EQ(std::string(huds[i].loaded), "yes") << i;
        EXPECT_EQ(std::string(huds[i].connected), "yes") << i;
        EXPECT_GE(huds[i].frames, huds[i - 1].frames) << i;
        EXPECT_GE(huds[i].sent, huds[i - 1].sent) << i;
        EXPECT_GE(huds[i].sent, 1u) << i << ": a status once a park minute and when a value changes";
        // The bar shows this frame's park through the controller's string tokens: the localised
        // labels with the values appended.
        EXPECT_EQ(huds[i].cash, huds[i].parkCash) << i;
        EXPECT_TRUE(BarShowsParkGuests(huds[i].guests, huds[i].parkGuests))
            << i << ": " << huds[i].guests << " at " << huds[i].parkGuests;
        EXPECT_EQ(huds[i].rating, huds[i].parkRating) << i;
        EXPECT_TRUE(BarShowsParkTime(huds[i].time, huds[i].parkTime)) << i << ": " << huds[i].time << " at " << huds[i].parkTime;
        // Each icon shows its own record's texture, none the "NullIcon" fallback.
        EXPECT_EQ(std::string(huds[i].icons[0]), "img://res:HUD_CashIcon") << i;
        EXPECT_EQ(std::string(huds[i].icons[1]), "img://res:HUD_GuestsIcon") << i;
        EXPECT_EQ(std::string(huds[i].icons[2]), "img://res:HUD_RatingIcon") << i;
    }
    EXPECT_GT(huds.back().frames, 0u);
    EXPECT_EQ(shell[1], "destroyed at use count 0; loader threads joined");
    EXPECT_TRUE(destroyedAfterPark);
}

// The interface line's textures and loaders: the live textures by kit format add up to the line's
// live count, each made on the render thread or over an image source, none showing the fallback
// texture; the top bar's three icons
// are each a texture over its record's resource texture (kit format 1) and a loader that started
// its load, none left waiting, by the quit; the texts' runs share one glyph page (kit format 9).
TEST_F(GameProgramLog, TheInterfaceLineCountsTheTexturesByFormatAndTheLoadersByState)
{
    struct Tail
    {
        unsigned live = 0;
        std::map<unsigned, unsigned> byFormat;
        unsigned fallbacks = 0;
        unsigned long long renderThread = 0, overSources = 0, loaders = 0, started = 0;
    };
    std::vector<Tail> tails;
    for (const std::string& line : calls)
    {
        if (line.rfind("Park Park: interface: ", 0) != 0)
            continue;
        Tail t;
        const size_t live = line.find(", textures on the device live ");
        const size_t formats = line.find("; textures by format ");
        ASSERT_NE(live, std::string::npos) << line;
        ASSERT_NE(formats, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + live, ", textures on the device live %u", &t.live), 1) << line;
        std::istringstream list(line.substr(formats + std::strlen("; textures by format ")));
        std::string item;
        unsigned summed = 0;
        while (list >> item && item.find(':') != std::string::npos)
        {
            unsigned format = 0, count = 0;
            ASSERT_EQ(std::sscanf(item.c_str(), "%u:%u", &format, &count), 2) << line;
            EXPECT_TRUE(t.byFormat.emplace(format, count).second) << line << ": each format once";
            summed += count;
        }
        EXPECT_EQ(summed, t.live) << line;
        const size_t made = line.find(" showing the fallback ", formats);
        ASSERT_NE(made, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + made,
                              " showing the fallback %u, made on the render thread %llu over image sources %llu; loaders live "
                              "%llu started %llu",
                              &t.fallbacks, &t.renderThread, &t.overSources, &t.loaders, &t.started),
                  5)
            << line;
        EXPECT_EQ(t.fallbacks, 0u) << line << ": every icon's texture is its own record's, none the fallback";
        EXPECT_GE(t.renderThread + t.overSources, t.live) << line << ": every live texture was made";
        EXPECT_LE(t.started, t.loaders) << line;
        tails.push_back(t);
    }
    ASSERT_GE(tails.size(), 2u);
    const Tail& last = tails.back();
    EXPECT_EQ(last.byFormat, (std::map<unsigned, unsigned>{{1u, 3u}, {9u, 1u}}))
        << "the three icons and the one A8 glyph page the texts stand on";
    EXPECT_GE(last.overSources, 3u);
    EXPECT_EQ(last.loaders, 3u) << "one loader per icon";
    EXPECT_EQ(last.started, 3u) << "every icon's texture was there";
}

// The render system's interface layer is the interface render manager, walked on the render
// thread inside every frame: once loaded, the top bar and the information window are layer 0's
// movies, so every screen walk that found the layer drew them, and the bar is drawn once in each
// frame between two park lines, as the interface scripts' manager advances once a frame (the
// line's own frame is not drawn yet).
TEST_F(GameProgramLog, TheRunDrawsTheTopBarThroughTheScreenWalkEveryFrame)
{
    struct Walks
    {
        int movies = -1;
        unsigned long long walks = 0, draws = 0, barDraws = 0, advances = 0, windowDraws = 0;
    };
    std::vector<Walks> lines;
    for (const std::string& line : calls)
    {
        Walks w;
        const size_t movies = line.find(", movie system up contexts ");
        if (line.rfind("Park Park: interface: ", 0) == 0 && movies != std::string::npos)
        {
            const size_t at = line.find(" movies ", movies);
            ASSERT_NE(at, std::string::npos) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + at, " movies %d, screen walks %llu draws %llu", &w.movies, &w.walks,
                                  &w.draws),
                      3)
                << line;
            const size_t scripts = line.find("; scripts' manager advances ");
            ASSERT_NE(scripts, std::string::npos) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + scripts, "; scripts' manager advances %llu", &w.advances), 1) << line;
            lines.push_back(w);
        }
        if (line.rfind("Park Park: hud: ", 0) == 0)
        {
            const size_t at = line.find(", screen draws ");
            ASSERT_NE(at, std::string::npos) << line;
            ASSERT_FALSE(lines.empty()) << "the interface line comes first: " << line;
            ASSERT_EQ(std::sscanf(line.c_str() + at, ", screen draws %llu", &lines.back().barDraws), 1) << line;
            const size_t window = line.find("; window ParkInfo draws ");
            ASSERT_NE(window, std::string::npos) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + window, "; window ParkInfo draws %llu", &lines.back().windowDraws), 1) << line;
        }
    }
    ASSERT_GE(lines.size(), 2u) << "the first active frame's and the quit's";
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const Walks& w = lines[i];
        EXPECT_EQ(w.draws, w.barDraws + w.windowDraws) << i << ": the bar and the window are the screen's movies";
        EXPECT_EQ(std::max(w.barDraws, w.windowDraws), w.walks) << i << ": each walk draws whichever has loaded";
        if (w.movies == 0)
        {
            EXPECT_EQ(w.walks, 0u) << i << ": before the bar no walk finds layer 0";
        }
        EXPECT_LT(w.barDraws, w.advances) << i;
        if (i >= 1)
        {
            EXPECT_GT(w.barDraws, lines[i - 1].barDraws) << i;
        }
        // Loaded at both lines: drawn once in every frame between them.
        if (i >= 2)
        {
            EXPECT_EQ(w.barDraws - lines[i - 1].barDraws, w.advances - lines[i - 1].advances) << i;
        }
    }
}

// The movies share the game's data and animate themselves: the game's "Options" reach the top bar
// through its shared data (the interface line's scale is the one the bar applied), the bar's cash
// figure tweens to the cash the park line shows, coins burst as the cash rises, and the
// information window is registered, on top of the stack (depth 10) and inside the screen at its
// bottom left. The interface line counts the shared object and its listeners (the options' owner
// and the bar), the commit of its values, the one window, the tweens that finished and the bar's
// one emitter with at most its six coins in flight.
TEST_F(GameProgramLog, TheTopBarTweensItsCashFromTheSharedOptionsAndTheWindowStaysOnScreen)
{
    long long parkCash = -1;
    float optionsScale = -1.0f;
    struct Shared
    {
        unsigned objects = 0, listeners = 0, functions = 0, windows = 0;
        unsigned long long commits = 0, done = 0;
        long long running = -1, emitters = -1, particles = -1;
    } shared;
    int checked = 0;
    unsigned kitFrames = 0;
    for (const std::string& line : calls)
    {
        unsigned hour = 0, minute = 0, day = 0, month = 0, year = 0;
        long long cash = 0;
        std::sscanf(line.c_str(), "Park Park: hud: opened, loaded yes, connected yes, kit frames %u", &kitFrames);
        if (std::sscanf(line.c_str(), "Park Park %u:%u, day %u month %u year %u: cash %lld", &hour, &minute, &day, &month,
                        &year, &cash) == 6)
            parkCash = cash;
        if (line.rfind("Park Park: interface: ", 0) == 0)
        {
            const size_t options = line.find("; options style ");
            ASSERT_NE(options, std::string::npos) << line;
            std::sscanf(line.c_str() + options, "; options style %*s accent %*u scale %f", &optionsScale);
            const size_t at = line.find("; shared objects ");
            ASSERT_NE(at, std::string::npos) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + at,
                                  "; shared objects %u listeners %u functions %u commits %llu, windows %u, tweens running %lld "
                                  "done %llu, emitters %lld live particles %lld",
                                  &shared.objects, &shared.listeners, &shared.functions, &shared.commits, &shared.windows,
                                  &shared.running, &shared.done, &shared.emitters, &shared.particles),
                      9)
                << line;
        }
        if (line.rfind("Park Park: hud: ", 0) != 0 || line.find("connected yes") == std::string::npos)
            continue;
        const size_t at = line.find("; cash figure target ");
        ASSERT_NE(at, std::string::npos) << line;
        long long target = -1, bursts = -1;
        float scale = -1.0f;
        char registered[4] = {};
        int depth = 0, x = -1, y = -1, width = 0, height = 0, screenWidth = 0, screenHeight = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at,
                              "; cash figure target %lld, coin bursts %lld, scale %f; window ParkInfo draws %*u, registered "
                              "%3[a-z] depth %d at %d,%d size %dx%d on screen %dx%d",
                              &target, &bursts, &scale, registered, &depth, &x, &y, &width, &height, &screenWidth,
                              &screenHeight),
                  11)
            << line;
        ++checked;
        EXPECT_EQ(target, parkCash) << line << ": the figure tweens to this frame's cash";
        EXPECT_GE(bursts, 1) << line << ": the first cash rose from nothing";
        EXPECT_NEAR(scale, optionsScale, 1e-3) << line << ": the shared options' scale, applied";
        EXPECT_GT(scale, 0.0f) << line;
        // The interface line just before counts what the bar and the window hold.
        EXPECT_EQ(shared.objects, 1u) << line << ": \"Options\"";
        EXPECT_EQ(shared.listeners, 2u) << line << ": the game's options and the bar";
        EXPECT_EQ(shared.functions, 1u) << line << ": the bar's scale listener";
        EXPECT_GE(shared.commits, 1u) << line;
        EXPECT_EQ(shared.emitters, 1) << line;
        EXPECT_GE(shared.particles, 0) << line;
        EXPECT_LE(shared.particles, 6) << line;
        EXPECT_GE(shared.running, 0) << line;
        if (std::string(registered) != "yes")
            continue;
        EXPECT_EQ(shared.windows, 1u) << line;
        EXPECT_EQ(depth, 10) << line << ": the one window is on top";
        EXPECT_EQ(x, 0) << line;
        EXPECT_EQ(width, 320) << line;
        EXPECT_EQ(height, 120) << line;
        EXPECT_EQ(y + height, screenHeight) << line << ": at the bottom left of the screen";
        EXPECT_GT(screenWidth, width) << line;
    }
    EXPECT_GE(checked, 1) << "the bar connected before a later park line";
    // A tween of the cash takes 0.2 s (7 kit frames) from the first status the bar took.
    if (kitFrames >= 12)
    {
        EXPECT_GE(shared.done, 1u) << "tweens of the cash finished";
    }
}

// The interface scripts run the park's movies: the main script's interface manager advances once a
// frame with its two controllers (the top bar's and the windows'), the top bar's wrapper and the
// information window the shipped park's script opened are open and, after the first line, loaded
// and advancing; the controllers pull every event their listeners queued; the string tokens alive are
// at least the four the top bar's controller holds; no cursor claim is placed; and the top bar's
// last texts, once it is connected, are the park's cash, guests, rating and time of that line.
TEST_F(GameProgramLog, TheInterfaceScriptsRunTheTopBarAndTheWindowThroughTheirWrappers)
{
    std::string parkCash, parkGuests, parkRating, parkTime;
    int lines = 0, connected = 0;
    unsigned long long lastAdvances = 0;
    for (const std::string& line : calls)
    {
        unsigned hour = 99, minute = 99, day = 0, month = 0, year = 0;
        long long cash = 0;
        unsigned long long rating = 0;
        if (std::sscanf(line.c_str(), "Park Park %u:%u, day %u month %u year %u: cash %lld, rating %llu", &hour, &minute,
                        &day, &month, &year, &cash, &rating) == 7)
        {
            char time[8];
            std::snprintf(time, sizeof time, "%02u:%02u", hour, minute);
            parkCash = "$" + GroupedAmount(cash);
            parkRating = "Rating " + std::to_string(rating);
            parkTime = time;
        }
        unsigned long long guests = 0;
        if (std::sscanf(line.c_str(), "Park Park: guests: guests %llu", &guests) == 1)
            parkGuests = "Guests " + GroupedAmount(static_cast<long long>(guests));
        if (line.rfind("Park Park: interface: ", 0) != 0)
            continue;
        const size_t at = line.find("; scripts' manager advances ");
        ASSERT_NE(at, std::string::npos) << line;
        unsigned long long advances = 0, pulled = 99, queued = 0, tokens = 0;
        unsigned controllers = 0, wrapped = 0, open = 0, loaded = 0, advancing = 0;
        char texts[4][32] = {}, claim[16] = {};
        ASSERT_EQ(std::sscanf(line.c_str() + at,
                              "; scripts' manager advances %llu controllers %u, wrapped movies %u open %u loaded %u advancing %u, "
                              "hud texts \"%31[^\"]\" \"%31[^\"]\" \"%31[^\"]\" \"%31[^\"]\", events pulled %llu of %llu, "
                              "live tokens %llu, cursor claim %15[a-z0-9-]",
                              &advances, &controllers, &wrapped, &open, &loaded, &advancing, texts[0], texts[1], texts[2],
                              texts[3], &pulled, &queued, &tokens, claim),
                  14)
            << line;
        EXPECT_GT(advances, lastAdvances) << line << ": the manager advances once a frame";
        lastAdvances = advances;
        EXPECT_EQ(controllers, 2u) << line;
        // The self-check scenario's park script opens no window; a park whose entities were placed
        // wraps its sign's movie too.
        EXPECT_GE(wrapped, 1u) << line << ": the top bar, the information window and the park sign";
        EXPECT_LE(wrapped, 3u) << line;
        EXPECT_EQ(open, wrapped) << line;
        EXPECT_LE(advancing, loaded) << line;
        if (lines++ > 0)
        {
            EXPECT_EQ(loaded, wrapped) << line;
            EXPECT_EQ(advancing, wrapped) << line;
        }
        EXPECT_EQ(pulled, queued) << line << ": the controllers pull every event of their frame";
        EXPECT_GE(tokens, 4u) << line << ": the top bar's four status texts";
        EXPECT_EQ(std::string(claim), "none") << line;
        if (texts[0][0] == '&')
            continue;
        ++connected;
        EXPECT_EQ(std::string(texts[0]), parkCash) << line;
        EXPECT_EQ(std::string(texts[1]), parkGuests) << line;
        EXPECT_EQ(std::string(texts[2]), parkRating) << line;
        EXPECT_TRUE(BarShowsParkTime(texts[3], parkTime)) << line << " at " << parkTime;
    }
    EXPECT_GE(lines, 2) << "the first active frame's and the quit's";
    EXPECT_GE(connected, 1) << "the top bar connected by the quit's line";
}

// The input line follows the areas' lines of every park line. In a run played by the input script
// (Space as the second hour begins and 600 frames later, 3 as the third begins) the main script's
// global controls take the presses: the second hour lasts 600 frames longer than the first, the
// third a third as long, and the presses are counted by game button; the pointer's two clicks on
// the top bar's pause button are the bar's, which pause the park and resume it 38 frames later
// through the main script's game buttons. A run without the script shows the lines and no
// presses.
TEST_F(GameProgramLog, TheInputLineCountsThePausesAndSpeedsOfTheInputScript)
{
    struct InputLine
    {
        unsigned long long frames = 0;
        unsigned pauses = 0, speed3 = 0;
        std::string text;
    };
    std::vector<InputLine> lines;
    for (const std::string& call : calls)
    {
        if (call.rfind("Park Park: input: contexts ", 0) != 0)
            continue;
        InputLine line;
        line.text = call;
        const size_t frames = call.find("; frames ");
        ASSERT_NE(frames, std::string::npos) << call;
        line.frames = std::strtoull(call.c_str() + frames + 9, nullptr, 10);
        if (const size_t at = call.find("Game_Pause "); at != std::string::npos)
            line.pauses = unsigned(std::strtoul(call.c_str() + at + 11, nullptr, 10));
        if (const size_t at = call.find("Game_Speed3 "); at != std::string::npos)
            line.speed3 = unsigned(std::strtoul(call.c_str() + at + 12, nullptr, 10));
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u) << "the first active frame's and the quit's";
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_GE(lines[i].frames, lines[i - 1].frames) << lines[i].text;
    if (lines.back().pauses == 0)
        return;
    // Start, three hours and the quit.
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // The game's controls, the interface's mouse buttons (three watchers of their own) and the
        // movies' hot keys, in the order they last registered; the top bar's "UI_Menu" hot key
        // watches its key from the first hour on.
        const std::string& text = lines[i].text;
        const size_t from = text.find("contexts ") + 9, to = text.find("; watchers ");
        ASSERT_LT(to, text.size()) << text;
        std::vector<std::string> contexts;
        std::istringstream words(text.substr(from, to - from));
        for (std::string name, word; words >> word;)
        {
            if (word.find_first_not_of("0123456789") == std::string::npos)
            {
                contexts.push_back(name + " " + word);
                name.clear();
            }
            else
                name += name.empty() ? word : " " + word;
        }
        std::sort(contexts.begin(), contexts.end());
        EXPECT_EQ(contexts, (std::vector<std::string>{"Game 10", "UI Hot Keys 2", "UITestWorld 5"})) << text;
        EXPECT_NE(text.find(i == 0 ? "; watchers 8 chords, 0 codes; pointer " : "; watchers 9 chords, 0 codes; pointer "),
                  std::string::npos)
            << text;
    }
    // Until the script first moves it the cursor sits in the window's corner, under the top bar
    // once that has loaded; back in the window's middle, over no movie, the scripts' cursor focus
    // takes the pointer.
    EXPECT_NE(lines[0].text.find("; pointer scripts"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[2].text.find("; pointer interface"), std::string::npos) << lines[2].text;
    EXPECT_NE(lines.back().text.find("; pointer scripts"), std::string::npos) << lines.back().text;
    // The clicks on the top bar's pause button in the third hour reached the bar as its button.
    std::string hud;
    for (const std::string& call : calls)
        if (call.rfind("Park Park: hud: ", 0) == 0)
            hud = call;
    EXPECT_NE(hud.find(", buttons pause 2 speed 0 openPark 0"), std::string::npos) << hud;
    EXPECT_EQ(lines[1].pauses, 0u);
    EXPECT_EQ(lines[2].pauses, 2u);
    EXPECT_EQ(lines[2].speed3, 0u);
    EXPECT_EQ(lines[3].speed3, 1u);
    const long long first = static_cast<long long>(lines[1].frames - lines[0].frames);
    const long long second = static_cast<long long>(lines[2].frames - lines[1].frames);
    const long long third = static_cast<long long>(lines[3].frames - lines[2].frames);
    ASSERT_GT(first, 600);
    // Each key reaches the park a frame or two after its frame; both presses of the pause alike.
    EXPECT_LE(std::llabs(second - (first + 600)), 4) << first << " " << second;
    // The bar's pause held the park for the 38 frames between its clicks.
    EXPECT_LE(std::llabs(third - (first / 3 + 38)), 4) << first << " " << third;
}

// The park's menu as the input script plays it in the first hour: Escape is the top bar's "UI_Menu"
// hot key, whose one call opens the menu; the click on its name field claims the keyboard (the
// text context takes the typed keys in front of the game's, so the space in "Fun Park" pauses
// nothing); eleven Backspaces, the eight characters with two shift downs and ups, Escape and Enter
// are the 25 key events handed on; Enter releases the keyboard and the verified name renames the
// park's name token; the pad's A on Resume gives the menu's wrapper back. Every run finds the 103
// text keys of the controls and lists the rides' names for movies (one per name, none orphaned
// while no movie shows them: the carousel's and the coaster's in the shipped park), and the open
// menu lists the rides by those names, read from the park's names; a run without the script
// claims nothing, wraps no menu and reads no names.
TEST_F(GameProgramLog, TheInputLineRunOpensTheMenuByItsHotKeyAndRenamesTheParkFromTypedText)
{
    struct KeyboardLine
    {
        unsigned textKeys = 0;
        unsigned long long claims = 0, releases = 0, events = 0, calls = 0, renames = 0;
        std::string made, released, renamed, names, given, text;
    };
    std::vector<KeyboardLine> lines;
    std::vector<std::string> inputs;
    for (const std::string& call : calls)
    {
        if (call.rfind("Park Park: input: contexts ", 0) == 0)
            inputs.push_back(call);
        if (call.rfind("Park Park: interface: ", 0) != 0)
            continue;
        const size_t at = call.find("; text keys ");
        ASSERT_NE(at, std::string::npos) << call;
        KeyboardLine line;
        line.text = call;
        char made[128] = {}, released[128] = {}, renamed[64] = {};
        // An empty last rename reads as the eight fields before it.
        ASSERT_GE(std::sscanf(call.c_str() + at,
                              "; text keys %u claims %llu releases %llu key events %llu, hot-key calls %llu, wrappers made "
                              "%127[^,], released %127[^,], token renames %llu last \"%63[^\"]",
                              &line.textKeys, &line.claims, &line.releases, &line.events, &line.calls, made, released,
                              &line.renames, renamed),
                  8)
            << call;
        line.made = made;
        line.released = released;
        line.renamed = renamed;
        const size_t named = call.find(", entity names ");
        ASSERT_NE(named, std::string::npos) << call;
        unsigned count = 0;
        ASSERT_EQ(std::sscanf(call.c_str() + named, ", entity names %u", &count), 1) << call;
        const size_t orphans = call.find(" orphans 0", named);
        ASSERT_NE(orphans, std::string::npos) << call;
        line.names = call.substr(named + 15, orphans - named - 15);
        EXPECT_EQ(unsigned(std::count(line.names.begin(), line.names.end(), '"')), 2 * count) << call;
        // The names movies read through the park's entity names, by movie.
        const size_t given = call.find(" given ", orphans);
        ASSERT_NE(given, std::string::npos) << call;
        line.given = call.substr(given + 7, call.find(", model movies", given) - given - 7);
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u) << "the first active frame's and the quit's";
    for (const KeyboardLine& line : lines)
        EXPECT_EQ(line.textKeys, 103u) << line.text;
    if (lines.back().calls == 0)
    {
        for (const KeyboardLine& line : lines)
        {
            EXPECT_EQ(line.claims, 0u) << line.text;
            EXPECT_EQ(line.made.find("Menu"), std::string::npos) << line.text;
            EXPECT_EQ(line.given, "0") << line.text << ": no menu, no ride names read";
        }
        return;
    }
    // Start, three hours and the quit; the menu came and went within the first hour.
    ASSERT_EQ(lines.size(), 5u);
    ASSERT_EQ(inputs.size(), 5u);
    for (const KeyboardLine& line : lines)
        EXPECT_EQ(line.names, "2 \"Carousel\" \"Coaster\"") << line.text;
    const KeyboardLine& first = lines[0];
    EXPECT_EQ(first.calls, 0u);
    EXPECT_EQ(first.claims, 0u);
    EXPECT_EQ(first.released, "none");
    EXPECT_EQ(first.given, "0") << first.text;
    const KeyboardLine& hour = lines[1];
    EXPECT_EQ(hour.calls, 1u) << hour.text;
    EXPECT_EQ(hour.claims, 1u) << hour.text;
    EXPECT_EQ(hour.releases, 1u) << hour.text;
    EXPECT_EQ(hour.events, 25u) << hour.text;
    EXPECT_EQ(hour.made, "HUD 1 Menu 1 ParkInfo 1 Sign 1") << hour.text;
    EXPECT_EQ(hour.released, "Menu 1") << hour.text;
    EXPECT_EQ(hour.renames, 1u) << hour.text;
    EXPECT_EQ(hour.renamed, "Fun Park") << hour.text;
    // The menu listed the park's rides by their entity names, read from the park's names.
    EXPECT_EQ(hour.given, "2 Menu \"Carousel\" Menu \"Coaster\"") << hour.text;
    EXPECT_NE(inputs[1].find("presses Game_Pause 0,"), std::string::npos) << inputs[1] << ": the typed space paused nothing";
    EXPECT_NE(inputs[1].find(", UI_Menu 1"), std::string::npos) << inputs[1];
    for (size_t i = 2; i < lines.size(); ++i)
    {
        // Later hours' Space and 3 reach the movies' text input too (no movie takes it), and
        // nothing claims or opens again.
        EXPECT_EQ(lines[i].calls, 1u) << lines[i].text;
        EXPECT_EQ(lines[i].claims, 1u) << lines[i].text;
        EXPECT_EQ(lines[i].released, "Menu 1") << lines[i].text;
        EXPECT_EQ(lines[i].renamed, "Fun Park") << lines[i].text;
        EXPECT_EQ(lines[i].given, hour.given) << lines[i].text;
    }
}

// A park whose entities were placed makes the sign's wrapper; its movie is installed on the sign's
// model once the movie advances and the sign has its render object, and bound there once, and the
// sign's model draws with the movie's texture. A run without the park's entities shows no movie on
// a model.
TEST_F(GameProgramLog, TheParkSignsMovieIsInstalledOnItsModel)
{
    const std::string* last = nullptr;
    for (const std::string& call : calls)
        if (call.rfind("Park Park: interface: ", 0) == 0)
            last = &call;
    ASSERT_NE(last, nullptr);
    const size_t at = last->find(", model movies pending ");
    ASSERT_NE(at, std::string::npos) << *last;
    unsigned pending = 99, loaded = 99, installed = 99;
    unsigned long long bound = 99;
    ASSERT_EQ(std::sscanf(last->c_str() + at, ", model movies pending %u loaded %u installed %u bound %llu", &pending,
                          &loaded, &installed, &bound),
              4)
        << *last;
    EXPECT_EQ(pending, 0u) << *last;
    EXPECT_EQ(loaded, 0u) << *last;
    const bool sign = last->find(" Sign 1,") != std::string::npos || last->find(" Sign 1 ") != std::string::npos;
    EXPECT_EQ(installed, sign ? 1u : 0u) << *last;
    EXPECT_EQ(bound, sign ? 1u : 0u) << *last;
    // The sign's movie has a target of its own on the render device, drawn into every frame the
    // movie lives; a run without the sign makes none.
    unsigned targets = 99;
    unsigned long long drawn = 0;
    const size_t made = last->find(" targets ", at);
    ASSERT_NE(made, std::string::npos) << *last;
    ASSERT_EQ(std::sscanf(last->c_str() + made, " targets %u drawn %llu", &targets, &drawn), 2) << *last;
    EXPECT_EQ(targets, sign ? 1u : 0u) << *last;
    if (sign)
        EXPECT_GT(drawn, 0u) << *last;
    else
        EXPECT_EQ(drawn, 0u) << *last;
    // The sign's model draws with the movie's texture in place of its stone: its one instance (in
    // the park camera's view) in the last frame drawn, and no other model's.
    const std::string* render = nullptr;
    for (const std::string& call : calls)
        if (call.rfind("Park Park: render: ", 0) == 0)
            render = &call;
    ASSERT_NE(render, nullptr);
    const size_t own = render->find(" (with a texture of their own ");
    ASSERT_NE(own, std::string::npos) << *render;
    unsigned long long textured = 99;
    ASSERT_EQ(std::sscanf(render->c_str() + own, " (with a texture of their own %llu)", &textured), 1) << *render;
    EXPECT_EQ(textured, sign ? 1u : 0u) << *render;
}

// The park's trees: the skirt's conifers in the forest "Woodland", its birches and the grove's
// broadleaves in the default forest, one base tree per species shared by all its instances, the
// content's two LOD profiles, the wind running from its 10 s pre-roll on the world's time, and
// every tree a row of the render side (the render line's "SpeedTree" kind) and an entry of the
// spatial database.
TEST_F(GameProgramLog, TheParksTreesShareABaseTreePerSpeciesInTheirForests)
{
    struct TreesLine
    {
        std::map<std::string, unsigned> bases, forests;
        unsigned baseCount = 0, forestCount = 0, instances = 0, profiles = 0, rows = 0, entries = 0, worldTrees = 0;
        double wind = 0, world = 0;
        std::string defaultFrom;
    };
    auto parseList = [](const std::string& text, std::map<std::string, unsigned>& out) {
        std::istringstream in(text);
        std::string item;
        while (std::getline(in, item, ','))
        {
            std::istringstream words(item);
            std::string name;
            unsigned n = 0;
            if (words >> name >> n)
                out[name] = n;
        }
    };
    std::vector<TreesLine> lines;
    for (const std::string& line : calls)
    {
        const std::string head = "Park Park: trees: ";
        if (line.rfind(head, 0) != 0)
            continue;
        TreesLine t;
        char bases[256] = {}, forests[256] = {}, from[32] = {};
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "Park Park: trees: base trees %u (%255[^)]); forests %u (%255[^)]); instances %u; profiles %u "
                              "(default %31[^)]); wind time %lf s (world time %lf s), strength %*f; rows %u; spatial entries %u "
                              "of the world's %u trees",
                              &t.baseCount, bases, &t.forestCount, forests, &t.instances, &t.profiles, from, &t.wind, &t.world,
                              &t.rows, &t.entries, &t.worldTrees),
                  12)
            << line;
        parseList(bases, t.bases);
        parseList(forests, t.forests);
        t.defaultFrom = from;
        lines.push_back(t);
    }
    ASSERT_GE(lines.size(), 2u) << "a trees line at the first active frame and each park hour";
    unsigned speedTreeKind = 0;
    const std::string render = LastRenderLine(calls);
    const size_t kind = render.find("SpeedTree ");
    ASSERT_NE(kind, std::string::npos) << render;
    speedTreeKind = unsigned(std::strtoul(render.c_str() + kind + 10, nullptr, 10));
    for (const TreesLine& t : lines)
    {
        EXPECT_EQ(t.baseCount, 3u);
        EXPECT_EQ(t.bases.size(), 3u) << "one base tree per species";
        unsigned sum = 0;
        for (const auto& [name, n] : t.bases)
            sum += n;
        EXPECT_EQ(sum, t.instances) << "every instance shares its species' base tree";
        EXPECT_EQ(t.forestCount, 2u);
        EXPECT_EQ(t.forests.at("Woodland"), t.bases.at("Conifer")) << "the country's conifers";
        EXPECT_EQ(t.forests.at("defaultforest"), t.bases.at("Birch") + t.bases.at("Broadleaf")) << "the park ground's trees";
        EXPECT_EQ(t.profiles, 2u);
        EXPECT_EQ(t.defaultFrom, "from content");
        EXPECT_EQ(t.rows, t.instances);
        EXPECT_EQ(t.worldTrees, t.instances);
        EXPECT_EQ(t.entries, t.instances) << "every tree's trunks are in the spatial database";
        // The wind steps once a frame on the world's scaled step, from its 10 s pre-roll; the
        // manager is made before the world's first frame. The world's clock steps in each of its
        // frames (the world manager's update), the wind only in its active ones: a frame the
        // clock counts before the activation leaves the wind one step behind (seen on a loaded
        // machine, whose frames also reach the step's cap of 0.05 s). The line prints both to 1 ms.
        EXPECT_NEAR(t.wind, 10.0 + t.world, 0.05 + 0.002) << "wind time against the world's time";
    }
    EXPECT_EQ(speedTreeKind, lines.back().rows) << render;
    if (ShippedRides() != 0)
    {
        EXPECT_EQ(lines.back().bases.at("Conifer"), 4u) << "the skirt's four country points";
        EXPECT_EQ(lines.back().bases.at("Birch"), 2u) << "its two points on the park's ground";
        EXPECT_EQ(lines.back().bases.at("Broadleaf"), 3u) << "the grove";
    }
    EXPECT_GT(lines.back().wind, lines.front().wind) << "the wind runs on the world's time";
}

// Each species' base tree made its device graphics as it loaded: the main and shadow passes'
// render states and the billboards' (the park's forests have no depth pre-pass), a geometry
// buffer per level with its billboard shape, shader pairs from the tree effect archive, shared
// state blocks, the species' own bark and leaf textures (no layer falls back), and the kit's
// accounting holding exactly those objects: two entries (vertex and index buffer) per geometry
// buffer made, one per instance stream the views' records hold, one per shader, texture and block.
TEST_F(GameProgramLog, EverySpeciesBaseTreeIsGraphicsReady)
{
    unsigned lines = 0;
    for (const std::string& line : calls)
    {
        if (line.rfind("Park Park: trees: ", 0) != 0)
            continue;
        const size_t at = line.find("; graphics: ");
        ASSERT_NE(at, std::string::npos) << line;
        unsigned ready = 0, trees = 0, made = 0, failed = 0, main = 0, depth = 0, shadow = 0, billboardStates = 0,
                 geometry = 0, shapes = 0, textures = 0, fallbacks = 0, vs = 0, ps = 0, blocks = 0, vb = 0, ib = 0,
                 avs = 0, aps = 0, atex = 0, asb = 0, messages = 0, streams = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at,
                              "; graphics: ready %u of %u base trees (%u made, %u failed), render states %u/%u/%u "
                              "(main/depth/shadow), billboard states %u, geometry buffers %u, billboard shapes %u, "
                              "textures %u (fallback layers %u), techniques %u+%u, state blocks %u, accounting vb %u ib %u "
                              "vs %u ps %u tex %u sb %u, messages %u",
                              &ready, &trees, &made, &failed, &main, &depth, &shadow, &billboardStates, &geometry, &shapes,
                              &textures, &fallbacks, &vs, &ps, &blocks, &vb, &ib, &avs, &aps, &atex, &asb, &messages),
                  22)
            << line;
        const size_t drawn = line.find("instance streams ");
        ASSERT_NE(drawn, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + drawn, "instance streams %u", &streams), 1) << line;
        ++lines;
        EXPECT_EQ(trees, 3u) << "one base tree per species";
        EXPECT_EQ(ready, trees);
        EXPECT_EQ(made, trees);
        EXPECT_EQ(failed, 0u);
        EXPECT_EQ(main, trees) << "one material a tree";
        EXPECT_EQ(depth, 0u) << "no depth pre-pass";
        EXPECT_EQ(shadow, trees);
        EXPECT_EQ(billboardStates, 2 * trees) << "the main and shadow passes' billboards";
        EXPECT_EQ(shapes, trees);
        EXPECT_GE(geometry, trees) << "at least one level a tree";
        EXPECT_EQ(vb, geometry + shapes + streams) << "a vertex buffer entry per geometry buffer and instance stream";
        EXPECT_EQ(ib, geometry + shapes) << "an index buffer entry per geometry buffer made";
        EXPECT_EQ(vs, 4u) << "3D and billboard pairs of the main and shadow passes";
        EXPECT_EQ(ps, vs);
        EXPECT_EQ(avs, vs);
        EXPECT_EQ(aps, ps);
        EXPECT_EQ(atex, textures);
        EXPECT_EQ(asb, blocks);
        EXPECT_EQ(blocks, 2u) << "one state a pass: the 3D trees (leaf cards cull nothing) share it with the billboards";
        EXPECT_EQ(fallbacks, 0u) << "every layer finds its texture in the park's package";
        EXPECT_EQ(messages, 0u);
        // Bark and leaves of each species; the forest's fade and noise-kernel textures once the
        // renderer drew; the fallbacks' three colours, made for every render state.
        EXPECT_GE(textures, 2 * trees + 3) << line;
        EXPECT_LE(textures, 2 * trees + 5) << line;
    }
    EXPECT_GE(lines, 1u) << "a trees line at the first active frame";
}

// The park view draws the trees its camera sees: the last frame's 3D and billboard counts of the
// scene's colour view equal the trees the trees line places inside the park camera's view
// (projected from its prefab at the window's 1280 x 720) nearer than their profile's 3D limit, and
// those past its billboard start; a tree whose cull sphere may cross the view's edge counts either
// way.
TEST_F(GameProgramLog, TheParkViewDrawsTheTreesItsCameraSees)
{
    std::string line;
    for (const std::string& l : calls)
        if (l.rfind("Park Park: trees: ", 0) == 0)
            line = l;
    ASSERT_FALSE(line.empty());
    unsigned views = 0, levels[4] = {}, billboards = 0;
    const size_t drawn = line.find("; drawn in the last frame: ");
    ASSERT_NE(drawn, std::string::npos) << line;
    ASSERT_EQ(std::sscanf(line.c_str() + drawn, "; drawn in the last frame: views %u, 3D %u/%u/%u/%u by level, billboards %u",
                          &views, &levels[0], &levels[1], &levels[2], &levels[3], &billboards),
              6)
        << line;
    ASSERT_GE(views, 1u) << "the park view drew a frame before the line";
    PictureCamera camera;
    ASSERT_TRUE(camera.Read(ReadPictureText((std::string(KESTRO_GAME_PREFABS) + "/ParkCamera.lua").c_str())));
    camera.aspect = 1280.0f / 720.0f;
    const float ty = std::tan(0.5f * camera.fovY), tx = ty * camera.aspect;
    unsigned sure3d = 0, edge3d = 0, sureBillboards = 0, edgeBillboards = 0, placed = 0;
    const size_t list = line.find("; placed ");
    ASSERT_NE(list, std::string::npos) << line;
    for (const char* at = line.c_str() + list + 9;;)
    {
        char forest[64] = {}, species[64] = {};
        float p[3];
        int used = 0;
        if (std::sscanf(at, "%63s %63s (%f, %f, %f)%n", forest, species, &p[0], &p[1], &p[2], &used) != 5)
            break;
        ++placed;
        const std::string text = ReadPictureText((std::string(KESTRO_GAME_TREES) + "/" + species + ".tree").c_str());
        float height = 0, crown = 0;
        const size_t h = text.find("\nheight "), r = text.find("\ncrownRadius ");
        ASSERT_TRUE(h != std::string::npos && r != std::string::npos) << species;
        std::sscanf(text.c_str() + h + 8, "%f", &height);
        std::sscanf(text.c_str() + r + 13, "%f", &crown);
        // The park's profiles: the broadleaves' own, the default for the others (3D end, and the
        // billboards' fade start: their start less 0.65 of their range).
        const bool broadleaf = std::string(species) == "Broadleaf";
        const float limit3d = broadleaf ? 100.0f : 80.0f;
        const float billboardStart = broadleaf ? 115.0f - 0.65f * 15.0f : 95.0f - 0.65f * 15.0f;
        // A sphere around the whole tree, generously: what may touch an edge counts as an edge tree.
        const float half = 0.5f * height * 0.3048f, reach = crown * 0.3048f;
        const float radius = 1.25f * std::sqrt(half * half + reach * reach);
        const float centre[3] = {p[0] - camera.position[0], p[1] + half - camera.position[1], p[2] - camera.position[2]};
        float v[3];
        camera.ToCamera(centre, v);
        const float sides = std::min({(tx * v[2] - v[0]) / std::sqrt(1 + tx * tx), (tx * v[2] + v[0]) / std::sqrt(1 + tx * tx),
                                      (ty * v[2] - v[1]) / std::sqrt(1 + ty * ty), (ty * v[2] + v[1]) / std::sqrt(1 + ty * ty),
                                      v[2] - 0.5f, 300.0f - v[2]});
        float d2 = 0;
        for (int a = 0; a < 3; ++a)
            d2 += (p[a] - camera.position[a]) * (p[a] - camera.position[a]);
        const float d = std::sqrt(d2);
        const bool in = sides > radius, edge = !in && sides > -radius;
        if (d < limit3d)
            (in ? sure3d : edge3d) += in || edge;
        if (d > billboardStart)
            (in ? sureBillboards : edgeBillboards) += in || edge;
        at += used;
        if (std::strncmp(at, ", ", 2) != 0)
            break;
        at += 2;
    }
    ASSERT_GE(placed, 10u) << line;
    const unsigned visible3d = levels[0] + levels[1] + levels[2] + levels[3];
    EXPECT_GE(visible3d, sure3d) << line;
    EXPECT_LE(visible3d, sure3d + edge3d) << line;
    EXPECT_GE(billboards, sureBillboards) << line;
    EXPECT_LE(billboards, sureBillboards + edgeBillboards) << line;
    EXPECT_GE(sure3d, 3u) << "the trees near the camera";
    EXPECT_GE(sureBillboards + edgeBillboards, 3u) << "the far grove";
}

// The park's particle effects in its first hour: the plaza's fountain runs from the start (its
// live drops, averaged over the render side's last 10 s, about its rate of 100 a second times
// their mean life of 1.375 s) and splashes in its basin; the kiosk's chimney smokes; the coaster station's sparks start every
// 12 s on their trigger, the trail children of one shower gone before the next; each ride that
// opened got one burst of confetti, gone again by the hour's end. A scenario's park has no
// fountain: its rows are only read.
TEST_F(GameProgramLog, TheRunsParticlesShowTheParksEffectsLive)
{
    std::string last;
    for (const std::string& line : calls)
        if (line.rfind("Park Park: particles: ", 0) == 0)
            last = line;
    ASSERT_FALSE(last.empty());
    struct Row
    {
        unsigned live = 0, children = 0, starts = 0, left = 0;
        float every = 0.0f, mean = 0.0f;
    };
    std::map<std::string, std::vector<Row>> rows;
    const size_t at = last.find("; rows ");
    ASSERT_NE(at, std::string::npos) << last;
    std::stringstream list(last.substr(at + 7));
    std::string entry;
    while (std::getline(list, entry, ','))
    {
        char name[64] = {};
        Row r;
        ASSERT_EQ(std::sscanf(entry.c_str(), " %63s live %u children %u starts %u every %f s left %u mean %f", name, &r.live,
                              &r.children, &r.starts, &r.every, &r.left, &r.mean),
                  7)
            << entry;
        rows[name].push_back(r);
    }
    // A scenario's park without the shipped park's script places only what its pieces carry.
    if (rows.count("Fountain") == 0)
        return;
    ASSERT_EQ(rows["Fountain"].size(), 1u) << last;
    const Row& fountain = rows["Fountain"][0];
    // Each drop lives 1.3 to 1.45 s and 100 leave a second: about 137 alive, a few fewer for the
    // slowest drops that reach the basin first. One step's count moves by a tenth between runs
    // (the drops due to die around it have random lives and speeds, drawn from the process's
    // shared generator); the mean over 10 s of steps settles within a few.
    EXPECT_NEAR(double(fountain.mean), 100.0 * 1.375, 0.1 * 100.0 * 1.375) << last;
    EXPECT_GT(fountain.children, 0u) << "the splashes: " << last;
    EXPECT_EQ(fountain.starts, 1u) << last;
    // The fountain stands in the park camera's view: its particles reach the view's draws (with
    // the effect's sprite sheet and material), not only the render jobs' buffer.
    unsigned long long byViews = 0;
    const size_t drawn = last.find("drawn by the views ");
    ASSERT_NE(drawn, std::string::npos) << last;
    ASSERT_EQ(std::sscanf(last.c_str() + drawn, "drawn by the views %llu", &byViews), 1) << last;
    EXPECT_GT(byViews, 0u) << last;
    ASSERT_EQ(rows["ChimneySmoke"].size(), 1u) << last;
    EXPECT_GT(rows["ChimneySmoke"][0].live, 0u) << last;
    ASSERT_EQ(rows["Sparks"].size(), 1u) << last;
    const Row& sparks = rows["Sparks"][0];
    EXPECT_GE(sparks.starts, 2u) << last;
    EXPECT_NEAR(sparks.every, 12.0f, 0.15f) << last;
    EXPECT_EQ(sparks.left, 0u) << "no trail child of the last shower alive at the next: " << last;
    // Each ride's confetti is started once and gone again once it settled: every start the
    // triggers posted is the fountain's, the chimney's, a shower's or one per opened ride.
    unsigned long long posted = 0, starts = 0;
    ASSERT_EQ(std::sscanf(last.c_str() + last.find("; updates posted "), "; updates posted %llu, starts %llu", &posted, &starts), 2)
        << last;
    EXPECT_EQ(rows["Confetti"].size(), 0u) << last;
    EXPECT_EQ(starts, 2u + sparks.starts + 2u) << "one burst for the carousel and one for the coaster, open by then: " << last;
}
