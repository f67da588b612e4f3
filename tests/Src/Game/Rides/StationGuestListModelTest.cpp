// Random sequences of every entry point of the station guest list over one ride with two
// stations and two trains of unequal seat counts, checked step by step against a plain model of
// the loading cycle and boarding: states, flags, counts equal to their set flags, and the
// messages each step posts.
#include "tests/Src/Game/Rides/StationGuestListTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

namespace
{
using namespace StationTest;
using Game::Guests::GroupOnRideMessage;
using Game::Guests::GuestDestinationBecameAccessibleMessage;

constexpr EntityID kModelRide = 1;
// Stations 10 and 20 belong to the one ride, and so do trains 50 and 60, so a guest left on either
// train affects both stations through TrainsEmpty.
const EntityID kModelStations[2] = {10, 20};
const EntityID kModelTrains[2] = {50, 60};

// One index ties the vectors together: places[i], its three flags, rider[i] and seat i of the
// train standing here all describe the same spot. The flags do not exclude each other, as a place
// stays seated after Unseat marks it vacated.
struct ModelStation
{
    int32_t state = kStationClosed;
    EntityID train = 0;
    bool ready = false, unloading = false, open = false;
    float wait = 0.0f;
    std::vector<EntityID> places;
    std::vector<uint8_t> reserved, seated, vacated;
    // The train that the guest of each place boarded, 0 for none. It outlives the train's
    // departure, so Deleted can still free the seat of a guest who is out on the ride.
    std::vector<EntityID> rider;
};
// An entry appears at a train's first arrival and goes with Removed. In between, occupied carries
// over from station to station, and station keeps naming the last stop after the train has left.
struct ModelTrain
{
    bool known = false;
    std::vector<EntityID> seats;
    std::vector<uint8_t> occupied;
    EntityID station = 0;
};

// The loading cycle as plain rules over flags; every count is derived from its flags.
struct Model
{
    std::map<EntityID, ModelStation> st;
    std::map<EntityID, ModelTrain> tr;
    // Has to hold the same ids as tr, because TrainsEmpty looks them up with at(), which throws
    // for a missing key.
    std::vector<EntityID> trainOrder;
    std::map<EntityID, EntityID> guests;  // guest -> place
    // Messages the model expects since the last comparison; ExpectSame empties it once they match.
    std::vector<Posted> out;
    // Kept apart from tr so that a removed train can arrive again and get its seats back, all
    // unoccupied.
    std::map<EntityID, std::vector<EntityID>> seatLists;

    static uint64_t N(const std::vector<uint8_t>& f) { return SetCount(f); }
    // Gives the index, or -1 when absent. The result is signed for that reason, and callers must
    // test it before indexing.
    static int64_t Find(const std::vector<EntityID>& v, EntityID e)
    {
        auto it = std::find(v.begin(), v.end(), e);
        return it == v.end() ? -1 : it - v.begin();
    }
    bool TrainsEmpty() const
    {
        for (EntityID t : trainOrder)
            if (N(tr.at(t).occupied))
                return false;
        return true;
    }
    // Moving to the current state does nothing and posts nothing. Any change that alters access
    // posts a pair: Waiting to Loading gives access 2 with accessible 1, while Loading to Closed
    // gives 0 with 0.
    void Set(ModelStation& s, EntityID id, int32_t to)
    {
        if (to == s.state)
            return;
        int access = -1, accessible = 0;
        // Entering Emptying has already announced access 0, so going on from there to Closed
        // leaves access at -1 and stays silent.
        if (to == kStationClosed && s.state != kStationEmptying)
            access = 0;
        if (to == kStationLoading)
            access = 2, accessible = 1;
        if (to == kStationWaiting)
            access = 1, accessible = 1;
        if (to == kStationEmptying)
            access = 0;
        if (access >= 0)
        {
            out.push_back({StationAccessChangedMessage::kCode, id, access});
            out.push_back({GuestDestinationBecameAccessibleMessage::kCode, id, accessible});
        }
        s.state = to;
    }
    // Settles the state once nobody is left: no reserved or vacated place here and no occupied
    // seat on any known train. An open station then goes to Loading even if no train stands in it;
    // a station that is not open ends in Closed.
    void Reevaluate(ModelStation& s, EntityID id)
    {
        if (!N(s.reserved) && !N(s.vacated) && TrainsEmpty())
            Set(s, id, s.open ? kStationLoading : kStationClosed);
    }
    void SetPlaces(EntityID id, const std::vector<EntityID>& p)
    {
        ModelStation& s = st[id];
        s.places = p;
        s.reserved.assign(p.size(), 0);
        s.seated.assign(p.size(), 0);
        s.vacated.assign(p.size(), 0);
        s.rider.assign(p.size(), 0);
    }
    void Arrive(EntityID id, EntityID t)
    {
        ModelTrain& m = tr[t];
        // The seat list is read at the first arrival only. Later arrivals must keep the occupied
        // flags, since these show that the train brings guests back.
        if (!m.known)
        {
            m.known = true;
            m.seats = seatLists[t];
            m.occupied.assign(m.seats.size(), 0);
            trainOrder.push_back(t);
        }
        m.station = id;
        ModelStation& s = st[id];
        s.train = t;
        s.wait = 0.0f;
        // A train with riders leaves the state alone and starts unloading. A Waiting station then
        // gets back to Loading when the last vacated place is released and Reevaluate finds
        // everything empty, not when the unloading ends.
        if (N(m.occupied))
            s.unloading = true;
        else if (s.state == kStationWaiting)
            Set(s, id, kStationLoading);
    }
    // Departure frees the reserved and seated flags for the next train. The vacated flags stay, as
    // those guests still stand here until released or deleted, and rider stays for the guests now
    // on their way. It also works with no train present.
    void Leave(EntityID id)
    {
        ModelStation& s = st[id];
        s.train = 0;
        s.ready = false;
        std::fill(s.reserved.begin(), s.reserved.end(), 0);
        std::fill(s.seated.begin(), s.seated.end(), 0);
        if (s.state == kStationLoading)
            Set(s, id, kStationWaiting);
    }
    // Any station holding the train goes through the ordinary departure first, so no station keeps
    // an id that tr lacks. Riders are wiped at both stations, because guests may have boarded at
    // either.
    void Removed(EntityID t)
    {
        for (auto& [id, s] : st)
        {
            if (s.train == t)
                Leave(id);
            std::replace(s.rider.begin(), s.rider.end(), t, EntityID(0));
        }
        tr.erase(t);
        trainOrder.erase(std::remove(trainOrder.begin(), trainOrder.end(), t), trainOrder.end());
    }
    void OpenState(int32_t state, uint32_t flags)
    {
        for (EntityID id : kModelStations)
        {
            ModelStation& s = st[id];
            if (state == Game::Guests::kOpenStateOpen)
            {
                // Set before any state change and kept even when the state does not move, because
                // Reevaluate later chooses between Loading and Closed by it.
                s.open = true;
                if (s.state == kStationClosed)
                    Set(s, id, s.train ? kStationLoading : kStationWaiting);
                else if (s.state == kStationEmptying)
                    Set(s, id, kStationWaiting);
            }
            else if (state == Game::Guests::kOpenStateClosed && (flags & 6u) == 6u)
            {
                s.open = false;
                // With both bits of 6 set the closing is gradual: a Waiting station with guests
                // still about becomes Emptying, and Reevaluate closes it later. Flags of 2 or 0
                // fall through to the branch that closes at once.
                if (s.state == kStationLoading)
                    Set(s, id, kStationClosed);
                else if (s.state == kStationWaiting)
                    Set(s, id, N(s.reserved) || N(s.vacated) || !TrainsEmpty() ? kStationEmptying : kStationClosed);
            }
            else if (state == Game::Guests::kOpenStateClosed)
            {
                s.open = false;
                Set(s, id, kStationClosed);
            }
        }
    }
    void Update(float dt)
    {
        for (EntityID id : kModelStations)
        {
            ModelStation& s = st[id];
            // Without a train nothing is timed. An unloading flag left by a departed train
            // therefore stays set until an empty train has arrived and been stepped.
            if (s.state == kStationClosed || !s.train)
                continue;
            s.wait += dt;
            // One branch runs per step, so a station whose unloading ends now starts judging its
            // fill in the next step, and one made ready now posts its leave message in a later
            // one.
            if (s.unloading)
            {
                if (!N(tr[s.train].occupied))
                    s.unloading = false;
            }
            else if (s.ready)
            {
                // Everyone with a reservation must have sat down. The message repeats at each step
                // while the ready train stands here with equal counts.
                if (N(s.reserved) == N(s.seated))
                    out.push_back({TrainCanLeaveMessage::kCode, id, int64_t(s.train)});
            }
            else if (s.state == kStationLoading)
            {
                // One guest among five places gives 0.2, well over 0.01, so after 15 seconds a
                // single reservation is enough. A full station does not wait for the clock.
                const float fill = float(N(s.reserved)) / float(s.places.size());
                if ((s.wait >= 15.0f && fill >= 0.01f) || N(s.reserved) == s.places.size())
                {
                    Set(s, id, kStationWaiting);
                    s.ready = true;
                }
            }
        }
    }
    bool Board(EntityID id, uint32_t group, const std::vector<EntityID>& g)
    {
        ModelStation& s = st[id];
        if (s.state != kStationLoading)
            return false;
        // The subtraction is unsigned but cannot wrap, as there is at most one reserved flag per
        // place. With 2 of 3 places reserved, a group of two exceeds the 1 left and is refused
        // whole.
        if (g.size() > s.places.size() - N(s.reserved))
        {
            // Assigned directly instead of through Set, so the model expects no access messages
            // for this change.
            s.state = kStationWaiting;
            s.ready = true;
            return false;
        }
        size_t k = 0;
        // Guests take the lowest free places in order. With place 11 reserved, a group of two gets
        // 12 and 13.
        for (size_t i = 0; i < s.places.size() && k < g.size(); ++i)
            if (!s.reserved[i])
            {
                s.reserved[i] = 1;
                guests[g[k++]] = s.places[i];
            }
        out.push_back({GroupOnRideMessage::kCode, group, 1});
        return true;
    }
    // Place and seat share an index: with train 50 in station 10, place 13 is index 2 and gives
    // seat 503. Place 15 is index 4, beyond the train's four seats, and yields zeros.
    std::pair<EntityID, EntityID> Seat(EntityID id, EntityID place)
    {
        ModelStation& s = st[id];
        const int64_t i = Find(s.places, place);
        if (!s.train || s.unloading || i < 0 || size_t(i) >= tr[s.train].seats.size())
            return {0, 0};
        ModelTrain& t = tr[s.train];
        s.seated[i] = 1;
        s.rider[i] = s.train;
        t.occupied[i] = 1;
        return {s.train, t.seats[i]};
    }
    // The reverse of Seat, using the station where the train last arrived. Seat 602 after a stop
    // at station 10 gives place 12. The place is marked vacated even if the seat was already
    // empty.
    std::pair<EntityID, EntityID> Unseat(EntityID train, EntityID seat)
    {
        auto it = tr.find(train);
        if (it == tr.end())
            return {0, 0};
        ModelTrain& t = it->second;
        const int64_t i = Find(t.seats, seat);
        // The count test comes first so that st[] does not create a station entry. Seat 605 is
        // index 4 and has no partner among the three places of station 20.
        if (i < 0 || !st.count(t.station) || size_t(i) >= st[t.station].places.size())
            return {0, 0};
        ModelStation& s = st[t.station];
        t.occupied[i] = 0;
        s.vacated[i] = 1;
        if (s.rider[i] == train)
            s.rider[i] = 0;
        return {t.station, s.places[i]};
    }
    void Release(EntityID id, uint32_t group, const std::vector<EntityID>& g)
    {
        ModelStation& s = st[id];
        bool rode = false;
        for (EntityID guest : g)
        {
            auto it = guests.find(guest);
            if (it == guests.end())
                continue;
            // The place is looked up before the erase, which invalidates the iterator.
            const int64_t i = Find(s.places, it->second);
            guests.erase(it);
            if (i >= 0)
            {
                // Read before the next line clears it, as this flag is the evidence that the guest
                // rode. Reserved flags are left alone here; they go when the train leaves.
                rode |= s.vacated[i] != 0;
                s.vacated[i] = 0;
            }
        }
        Reevaluate(s, id);
        // A group one of whose members got off a train rode; only others are turned away.
        if (!rode)
            out.push_back({GroupOnRideMessage::kCode, group, 3});
    }
    void ReleaseAll(const std::vector<uint32_t>& groups)
    {
        for (EntityID id : kModelStations)
        {
            ModelStation& s = st[id];
            for (auto* f : {&s.reserved, &s.seated, &s.vacated})
                std::fill(f->begin(), f->end(), 0);
            std::fill(s.rider.begin(), s.rider.end(), EntityID(0));
        }
        for (auto& [t, m] : tr)
            std::fill(m.occupied.begin(), m.occupied.end(), 0);
        // A separate pass after all flags and seats are cleared: Reevaluate looks at every known
        // train, so a seat still occupied would keep a station from changing state.
        for (EntityID id : kModelStations)
            Reevaluate(st[id], id);
        guests.clear();
        for (uint32_t g : groups)
            out.push_back({GroupOnRideMessage::kCode, g, 3});
    }
    void Deleted(EntityID guest)
    {
        auto it = guests.find(guest);
        if (it == guests.end())
            return;
        const EntityID place = it->second;
        guests.erase(it);
        for (EntityID id : kModelStations)
        {
            ModelStation& s = st[id];
            // A guest's place is listed by at most one station, so the search stops at the first
            // match.
            const int64_t i = Find(s.places, place);
            if (i < 0)
                continue;
            s.reserved[i] = s.seated[i] = s.vacated[i] = 0;
            // A rider of 0 finds no train. The size check guards against a train with fewer seats
            // than the station has places.
            auto t = tr.find(s.rider[i]);
            if (t != tr.end() && size_t(i) < t->second.occupied.size())
                t->second.occupied[i] = 0;
            s.rider[i] = 0;
            Reevaluate(s, id);
            return;
        }
    }
};

struct Groups
{
    // Holds groups whose boarding succeeded. Deleted guests stay in these lists, so a later
    // release also passes ids the model no longer knows and must skip them.
    std::map<uint32_t, std::pair<EntityID, std::vector<EntityID>>> boarded;  // group -> station, guests
    uint32_t nextGroup = 1;
    EntityID nextGuest = 10000;
};

std::string Describe(const StationRecord& r)
{
    std::ostringstream o;
    o << "state " << r.state << " train " << r.train << " ready " << int(r.readyToLeave) << " unloading "
      << int(r.unloading) << " reserved " << r.reservedCount << " seated " << r.seatedCount << " vacated "
      << r.vacatedCount;
    return o.str();
}

// Where a difference shows: the sequence and its steps so far (made only for a failure's text).
struct Where
{
    int sequence;
    // A reference, so passing it at each step costs no string; the stream must outlive this
    // object.
    const std::ostringstream& trace;
};
std::ostream& operator<<(std::ostream& out, const Where& w)
{
    return out << "sequence " << w.sequence << ": " << w.trace.str();
}

void ExpectSame(StationList& real, Model& model, const std::vector<Posted>& posted, const Where& where)
{
    std::vector<Posted> want = model.out, got = posted;
    // Sorting makes the comparison ignore the order of messages within a step while still noticing
    // a missing or doubled one.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, want) << where;
    model.out.clear();
    // Read in place: a copy of every record at every step made the test slow under the sanitizers.
    for (EntityID id : kModelStations)
    {
        const ModelStation& m = model.st[id];
        // A failed ASSERT inside the lambda returns from the lambda alone, so the caller has to
        // check HasFatalFailure afterwards.
        const bool found = real.list.ReadStation(id, [&](const StationRecord& r) {
            ASSERT_EQ(r.state, m.state) << where << " station " << id << ": " << Describe(r);
            ASSERT_EQ(r.train, m.train) << where;
            ASSERT_EQ(r.readyToLeave != 0, m.ready) << where;
            ASSERT_EQ(r.unloading != 0, m.unloading) << where;
            ASSERT_EQ(r.open != 0, m.open) << where;
            ASSERT_EQ(r.reserved, m.reserved) << where;
            ASSERT_EQ(r.seated, m.seated) << where;
            ASSERT_EQ(r.vacated, m.vacated) << where;
            // The stored counts are checked against the record's own flags, which were just
            // matched to the model.
            ASSERT_EQ(r.reservedCount, SetCount(r.reserved)) << where;
            ASSERT_EQ(r.seatedCount, SetCount(r.seated)) << where;
            ASSERT_EQ(r.vacatedCount, SetCount(r.vacated)) << where;
        });
        ASSERT_TRUE(found) << where;
    }
    for (EntityID t : kModelTrains)
    {
        const bool expected = model.tr.count(t) != 0;
        const bool known = real.list.ReadTrain(t, [&](const TrainSeatRecord& r) {
            ASSERT_TRUE(expected) << where << " train " << t;
            ASSERT_EQ(r.occupied, model.tr[t].occupied) << where << " train " << t;
            ASSERT_EQ(r.occupiedCount, SetCount(r.occupied)) << where;
            ASSERT_EQ(r.station, model.tr[t].station) << where;
        });
        ASSERT_EQ(known, expected) << where;
    }
}

TEST(StationGuestListModel, RandomSequencesMatchTheModel)
{
    std::mt19937 rng(20261230);
    // Yields 0 to n - 1. n must not be 0, since n - 1 would wrap to the largest value; callers
    // check for empty containers first.
    auto pick = [&](uint32_t n) { return uint32_t(std::uniform_int_distribution<uint32_t>(0, n - 1)(rng)); };
    // The sizes differ so that indexes run out on both sides: station 10 has more places than
    // train 50 has seats, and fewer than train 60.
    const std::vector<EntityID> places[2] = {{11, 12, 13, 14, 15}, {21, 22, 23}};
    const std::vector<EntityID> seats[2] = {{501, 502, 503, 504}, {601, 602, 603, 604, 605, 606}};
    // One list for all sequences: Shutdown empties it, and the message pools are set up once.
    StationList real;
    for (int sequence = 0; sequence < 10000; ++sequence)
    {
        real.list.Shutdown();
        real.world = FakeStationWorld();
        Model model;
        Groups groups;
        for (int i = 0; i < 2; ++i)
        {
            real.world.rides[kModelStations[i]] = kModelRide;
            real.world.seats[kModelTrains[i]] = seats[i];
            model.seatLists[kModelTrains[i]] = seats[i];
            real.list.AddStation(kModelStations[i], StationGuestListSpec{"ride"});
            // Indexing creates the station's default entry, closed and without a train.
            model.st[kModelStations[i]];
            real.list.SetPlaces(kModelStations[i], places[i]);
            model.SetPlaces(kModelStations[i], places[i]);
        }
        std::ostringstream trace;
        const int steps = 20 + int(pick(30));
        for (int step = 0; step < steps; ++step)
        {
            const uint32_t si = pick(2);
            const EntityID station = kModelStations[si];
            const EntityID train = kModelTrains[pick(2)];
            // Operations 5 and 6 are both the step and 8 and 9 both seating, which doubles their
            // share. The breaks below leave the switch, not the loop, so a skipped operation is
            // still followed by a comparison.
            const uint32_t op = pick(14);
            trace << op << "@" << station << "/" << train << " ";
            switch (op)
            {
            case 0:
                real.OpenState(kModelRide, Game::Guests::kOpenStateOpen, 0);
                model.OpenState(Game::Guests::kOpenStateOpen, 0);
                break;
            case 1:
            {
                const uint32_t flags = pick(2) ? 6u : (pick(2) ? 2u : 0u);
                real.OpenState(kModelRide, Game::Guests::kOpenStateClosed, flags);
                model.OpenState(Game::Guests::kOpenStateClosed, flags);
                break;
            }
            case 2:
            {
                // A train stands in one station at a time, as the trains' code keeps it.
                bool elsewhere = false;
                for (EntityID other : kModelStations)
                    elsewhere |= other != station && model.st[other].train == train;
                if (elsewhere || model.st[station].train)
                    break;
                real.list.OnTrainArrivedAtStation(station, train);
                model.Arrive(station, train);
                break;
            }
            case 3:
                real.list.OnTrainLeftStation(station);
                model.Leave(station);
                break;
            case 4:
                if (pick(4) == 0)
                {
                    real.list.OnTrainRemoved(kModelRide, train);
                    model.Removed(train);
                }
                break;
            case 5:
            case 6:
            {
                // Two long steps make 16 seconds and pass the 15-second limit. Short ones alone
                // would not, as 49 of them come to under two seconds.
                const float dt = pick(3) == 0 ? 8.0f : 1.0f / 30.0f;
                real.list.Update(dt);
                model.Update(dt);
                break;
            }
            case 7:
            {
                const uint32_t group = groups.nextGroup++;
                std::vector<EntityID> g;
                for (uint32_t k = 1 + pick(3); k > 0; --k)
                    g.push_back(groups.nextGuest++);
                const bool a = real.list.TryBoardGroup(station, group, g, 0);
                const bool b = model.Board(station, group, g);
                ASSERT_EQ(a, b) << trace.str();
                // A refused group is not recorded, but its ids are used up and not handed out
                // again in this sequence.
                if (a)
                    groups.boarded[group] = {station, g};
                break;
            }
            case 8:
            case 9:
            {
                // Mostly a known place, sometimes the other station's or an unknown one.
                const std::vector<EntityID>& p = places[pick(4) == 0 ? 1 - si : si];
                const EntityID place = pick(8) == 0 ? 999 : p[pick(uint32_t(p.size()))];
                ASSERT_EQ(real.list.TryAddGuestToTrain(station, place), model.Seat(station, place)) << trace.str();
                break;
            }
            case 10:
            {
                // The list is picked independently of the train, so about half the seats belong to
                // the other train and both sides must answer with zeros.
                const std::vector<EntityID>& s = seats[pick(2)];
                const EntityID seat = s[pick(uint32_t(s.size()))];
                ASSERT_EQ(real.list.RemoveGuestFromTrain(train, seat), model.Unseat(train, seat)) << trace.str();
                break;
            }
            case 11:
            {
                if (groups.boarded.empty())
                    break;
                auto it = std::next(groups.boarded.begin(), pick(uint32_t(groups.boarded.size())));
                real.list.RemoveGroupFromRideStation(it->second.first, it->first, it->second.second);
                model.Release(it->second.first, it->first, it->second.second);
                // Erased last, because the two calls above still read the group through the
                // iterator.
                groups.boarded.erase(it);
                break;
            }
            case 12:
            {
                if (pick(3) != 0)
                    break;
                std::vector<uint32_t> ids;
                for (const auto& [g, v] : groups.boarded)
                    ids.push_back(g);
                real.list.RemoveAllGroupsFromRide(kModelRide, ids);
                model.ReleaseAll(ids);
                groups.boarded.clear();
                break;
            }
            case 13:
            {
                // The range runs up to nextGuest itself, an id not yet handed out, and includes
                // guests already released or deleted, so deletion of an unknown guest is covered
                // too.
                const EntityID guest = 10000 + pick(uint32_t(groups.nextGuest - 10000 + 1));
                real.list.OnGuestOnRideDeleted(kModelRide, guest);
                model.Deleted(guest);
                break;
            }
            }
            ExpectSame(real, model, real.Take(), Where{sequence, trace});
            if (HasFatalFailure())
                return;
        }
        // The end of the day: everyone released, the trains empty, the open stations loading.
        real.OpenState(kModelRide, Game::Guests::kOpenStateOpen, 0);
        // Opening has to precede the release: Reevaluate sends an emptied station to Loading only
        // if it is open, otherwise to Closed.
        model.OpenState(Game::Guests::kOpenStateOpen, 0);
        std::vector<uint32_t> ids;
        for (const auto& [g, v] : groups.boarded)
            ids.push_back(g);
        real.list.RemoveAllGroupsFromRide(kModelRide, ids);
        model.ReleaseAll(ids);
        trace << "end ";
        ExpectSame(real, model, real.Take(), Where{sequence, trace});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(real.list.AreRideTrainsEmpty(kModelRide));
        for (EntityID id : kModelStations)
            ASSERT_EQ(real.Station(id).state, kStationLoading) << trace.str();
    }
}
} // namespace
