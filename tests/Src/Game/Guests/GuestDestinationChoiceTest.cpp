/*
 * Checks ChooseDestination against a second, double-precision calculation of the scores, and
 * checks the radius search of the destination manager on its own. A seeded fixture builds the
 * settings, group, destinations, positions, queues and routes; its links hand them to the chooser,
 * while its reference reads the same data directly. The first test compares pick frequencies with
 * the reference by chi-squared. The next two bend one scenario by hand to pin down the current
 * target and the rejected candidates, and the last one builds its own small set of destinations.
 */
#include "Src/Game/Guests/GuestDestinationChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace Game::Guests;

namespace
{
// One random but repeatable decision setup. The position callback and the links capture this
// object's address, so a scenario has to stay where it was built and outlive the links taken from
// it.
struct Scenario
{
    GuestAISettings settings{};
    float repeatRides[16], repeatOther[16];
    GuestDestinationComponentManager destinations;
    std::map<EntityID, fVector3> positions;
    std::set<EntityID> unroutable;
    std::map<EntityID, float> rideFullness;
    GuestGroupRecord group;
    fVector3 from{0.0f, 0.0f, 0.0f};
    std::vector<EntityID> candidates;
    std::mt19937 random;

    // The seed fixes everything below through one generator, so adding, removing or moving a draw
    // changes every later value and with it the scenarios the tests see.
    explicit Scenario(uint32_t seed) : random(seed)
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int j = 0; j < 6; ++j)
        {
            settings.needSatisfied[j] = 0.9f;
            settings.needThreshold[j] = 0.2f;
            settings.needWeight[j] = 0.5f + unit(random);
            group.averageNeeds[j] = unit(random);
        }
        settings.excitementWeight = 0.3f;
        settings.spendingSatisfied = 1.0f;
        settings.spendingUrgent = 0.2f;
        settings.shoppingWeight = 0.7f;
        settings.nauseaFactorAtTolerable = 0.4f;
        settings.currentTargetFactor = 1.5f;
        // Both tables rise with the index: a ride found in slot 0 keeps 0.1 of its score, one in
        // slot 3 keeps 0.25.
        for (int k = 0; k < 16; ++k)
        {
            repeatRides[k] = 0.1f + 0.05f * float(k);
            repeatOther[k] = 0.3f + 0.04f * float(k);
        }
        settings.repeatVisitFactorsRides = repeatRides;
        settings.repeatVisitFactorsOther = repeatOther;
        settings.repeatVisitMemoryRides = 4;
        settings.repeatVisitMemoryOther = 20;  // more than the history: 16 are searched
        settings.cheapPriceFactor = 1.6f;
        settings.maxPriceRatio = 3.0f;
        settings.queueGuestCost = 0.01f;
        settings.queueLengthCost = 0.02f;
        settings.searchRadius = 200.0f;
        group.first = 0;
        // One to four members share the cash of 60 below. Prices go up to 29, so only groups of
        // three or four can meet something they can't afford: four members can pay 15 each, but
        // not 16.
        group.end = 1 + random() % 4;
        group.allocated = 1;
        group.minIntensity = 1.0f;
        group.maxIntensity = 7.0f;
        group.comfortableNausea = 2.0f;
        group.tolerableNausea = 5.0f;
        group.spendingFactor = unit(random);
        group.cashInHand = 60;
        // Positions are looked up at the time of the call, which lets a test move a goal after the
        // scenario is built.
        destinations.SetPositions([this](EntityID e, fVector3& out) {
            auto it = positions.find(e);
            if (it == positions.end())
                return false;
            out = it->second;
            return true;
        });
        const uint32_t n = 1 + random() % 50;
        for (uint32_t i = 0; i < n; ++i)
        {
            const EntityID d = 100 + i, goal = 1000 + i, arrival = 2000 + i;
            GuestDestinationSpec spec;
            spec.goalEntity = goal;
            // Effects run from -0.3 to 0.7, so some are negative and exercise the cut at zero in
            // the reference.
            for (int j = 0; j < 6; ++j)
                spec.needEffect[j] = unit(random) - 0.3f;
            spec.excitement = 10.0f * unit(random);
            spec.intensity = 8.0f * unit(random);
            spec.nausea = 6.0f * unit(random);
            spec.pricePerGuest = random() % 30;
            spec.referencePrice = random() % 25;
            spec.kind = uint8_t(random() % 3);
            spec.accessible = 1;
            destinations.AddDestination(d, spec);
            destinations.SetArrivalEntity(d, arrival);
            destinations.FindDestination(d)->shopAppeal = unit(random);
            // Both coordinates stay within 75 of the origin, at most about 106 away, so the search
            // radius of 200 keeps every candidate until a test moves one.
            const fVector3 at(150.0f * unit(random) - 75.0f, 0.0f, 150.0f * unit(random) - 75.0f);
            positions[goal] = at;
            positions[arrival] = at;
            // About one ride queue in four gets no entry, which makes the queue link return false
            // and its availability 0 in the reference.
            if (spec.kind == kDestinationRideQueue && random() % 4 != 0)
                rideFullness[d] = unit(random) * 0.9f;
            if (random() % 7 == 0)
                unroutable.insert(arrival);
            candidates.push_back(d);
        }
        // About a third of the slots are filled, and the same destination may land in several of
        // them.
        for (uint32_t k = 0; k < 16; ++k)
            if (random() % 3 == 0)
                group.history[k] = candidates[random() % candidates.size()];
    }

    DestinationChoiceLinks Links()
    {
        DestinationChoiceLinks links;
        links.settings = &settings;
        links.destinations = &destinations;
        // A fullness of 0.5 gives 25 guests and a length of 15. The reference repeats these two
        // formulas, so they must change together.
        links.rideQueue = [this](EntityID ride, float& fullness, uint32_t& guests, float& length) {
            auto it = rideFullness.find(ride);
            if (it == rideFullness.end())
                return false;
            fullness = it->second;
            guests = uint32_t(it->second * 50.0f);
            length = 30.0f * it->second;
            return true;
        };
        // The reference leaves out exactly the arrival entities for which this returns 1.
        links.route = [this](EntityID goal, const fVector3&) { return unroutable.count(goal) ? 1u : 2u; };
        return links;
    }

    // The double-precision reference: each candidate's s in visiting order, 0 for those that do
    // not take part.
    std::vector<std::pair<EntityID, double>> Reference()
    {
        const GuestAISettings& s = settings;
        auto clamp = [](double v) { return std::min(1.0, std::max(0.0, v)); };
        double u[6];
        // Urgency falls linearly from the full weight at the threshold to 0 at the satisfied
        // level: an average need of 0.55 gives 1 - 0.35 / 0.7 = 0.5 of the weight.
        for (int j = 0; j < 6; ++j)
            u[j] = clamp(1.0 - (double(group.averageNeeds[j]) - s.needThreshold[j]) /
                                   (double(s.needSatisfied[j]) - s.needThreshold[j])) *
                   s.needWeight[j];
        const double w = clamp(1.0 - (double(group.spendingFactor) - s.spendingUrgent) /
                                         (double(s.spendingSatisfied) - s.spendingUrgent)) *
                         s.shoppingWeight;
        std::vector<EntityID> order;
        for (EntityID d : candidates)
        {
            // Distances are taken from the origin, which matches the fixture's starting point; a
            // test that moves that point would need the reference to follow.
            const fVector3& at = positions[destinations.GoalOf(d)];
            if (at.X() * at.X() + at.Z() * at.Z() < s.searchRadius * s.searchRadius)
                order.push_back(d);
        }
        // The target has to be visited first because its score becomes the bar for the rest. If it
        // lies outside the radius it is still put in front and the entry it displaces goes to the
        // back: a, b, c becomes target, b, c, a.
        if (group.target)
        {
            auto it = std::find(order.begin(), order.end(), group.target);
            if (it != order.end())
                std::iter_swap(order.begin(), it);
            else
            {
                if (!order.empty())
                    order.push_back(order[0]);
                if (order.empty())
                    order.push_back(group.target);
                else
                    order[0] = group.target;
            }
        }
        // Only the target raises this. Without one it stays 0, so every candidate with a positive
        // score and a route takes part, not just the highest.
        double best = 0.0;
        std::vector<std::pair<EntityID, double>> out;
        const uint32_t members = group.end - group.first;
        for (EntityID d : order)
        {
            const GuestDestinationRecord& r = *destinations.FindDestination(d);
            // The whole group must be able to pay, and spending exactly all the cash is allowed.
            if (uint64_t(r.pricePerGuest) * members > group.cashInHand)
                continue;
            double x = 0.0;
            if (r.kind != 2 && r.intensity <= group.maxIntensity && r.intensity >= group.minIntensity)
            {
                // Nausea between comfortable and tolerable lowers the excitement gradually: 3.5
                // lies halfway from 2 to 5, so the factor is 1 - 0.6 * 0.5 = 0.7.
                const double t = clamp((double(r.nausea) - group.comfortableNausea) /
                                       (double(group.tolerableNausea) - group.comfortableNausea));
                x = s.excitementWeight * double(r.excitement) * (1.0 + (s.nauseaFactorAtTolerable - 1.0) * t);
            }
            double n = 0.0;
            for (int j = 0; j < 6; ++j)
                n += std::max(double(r.needEffect[j]), 0.0) * u[j];
            double m = 1.0;
            const uint32_t memory = std::min<uint32_t>(r.kind == 1 ? s.repeatVisitMemoryRides : s.repeatVisitMemoryOther, 16);
            // The lowest matching slot decides and later repeats are ignored. With a memory of 4,
            // a ride in slot 4 or beyond counts as not visited.
            for (uint32_t k = 0; k < memory; ++k)
                if (group.history[k] == d)
                {
                    m = r.kind == 1 ? repeatRides[k] : repeatOther[k];
                    break;
                }
            double a = 1.0;
            auto queue = rideFullness.find(d);
            if (r.kind == 1)
                a = queue == rideFullness.end() ? 0.0 : 1.0 - queue->second;
            double f;
            const double p = r.pricePerGuest, q = r.referencePrice;
            // A zero reference price is handled apart to avoid dividing by it. Otherwise half the
            // reference price gives 1 + 0.6 * 0.5 = 1.3, twice the price gives 0.5, and three
            // times or more gives 0.
            if (q == 0)
                f = p == 0 ? 1.0 : 0.0;
            else if (p < q)
                f = 1.0 + (s.cheapPriceFactor - 1.0) * (1.0 - p / q);
            else if (p == q)
                f = 1.0;
            else
                f = std::max(0.0, 1.0 - (p / q - 1.0) / (s.maxPriceRatio - 1.0));
            const double score = (n + x + w * r.shopAppeal) * m * f * a;
            // The cost below is at least 1 and can't raise a score, so this drops nothing the
            // later comparison would keep. It also stops rides without a queue entry, whose score
            // is 0, before that entry is dereferenced.
            if (!(score > best))
                continue;
            const fVector3& at = positions[r.arrivalEntity];
            // The cost grows with the square root of the distance, so 100 away costs 10, and
            // anything nearer than 1 costs 1. It uses the arrival entity, whereas the search used
            // the goal.
            double c = std::max(std::sqrt(std::sqrt(double(at.X()) * at.X() + double(at.Z()) * at.Z())), 1.0);
            if (r.kind == 1)
                c += std::floor(queue->second * 50.0f) * s.queueGuestCost + 30.0 * queue->second * s.queueLengthCost;
            double sc = score / c;
            if (!(sc > best) || unroutable.count(r.arrivalEntity))
                continue;
            // Others now have to beat the target to take part. While the group is heading for it,
            // the factor lifts both the bar and its own share: 0.4 becomes 0.6. An unroutable
            // target never gets here and sets no bar.
            if (d == group.target)
            {
                best = sc;
                if (group.endeavour == kEndeavourGuestDestination)
                    best = sc *= s.currentTargetFactor;
            }
            out.push_back({d, sc});
        }
        return out;
    }
};
} // namespace

// Over 10^5 decisions in random scenarios the picks follow s / sum(s) among the participants of
// the double-precision reference; the unaffordable and the unroutable never win.
TEST(GuestDestinationChoice, PicksFollowTheScoresOfTheParticipants)
{
    uint32_t scenarios = 0;
    for (uint32_t seed = 1; scenarios < 10 && seed < 200; ++seed)
    {
        Scenario sc(seed);
        // Odd seeds have no target, multiples of four have one being headed for, and the remaining
        // even seeds have one while wandering, so all three cases are covered.
        if (seed % 2 == 0)
        {
            sc.group.target = sc.candidates[seed % sc.candidates.size()];
            sc.group.endeavour = seed % 4 == 0 ? kEndeavourGuestDestination : kEndeavourWander;
        }
        const auto reference = sc.Reference();
        // With a single participant there would be no distribution to compare.
        if (reference.size() < 2)
            continue;
        ++scenarios;
        SCOPED_TRACE(seed);
        double total = 0.0;
        std::map<EntityID, double> expected;
        for (const auto& [d, s] : reference)
        {
            total += s;
            expected[d] += s;
        }
        std::map<EntityID, int> picks;
        const DestinationChoiceLinks links = sc.Links();
        const int draws = 10000;
        for (int i = 0; i < draws; ++i)
        {
            const GuestDestinationRecord* record = nullptr;
            const EntityID d = ChooseDestination(links, sc.group, sc.from, nullptr, &record);
            ASSERT_NE(d, 0u);
            ASSERT_EQ(record, sc.destinations.FindDestination(d));
            ++picks[d];
        }
        double chi2 = 0.0;
        // The sum below runs over expected destinations only, so a pick outside them has to be
        // caught here.
        for (const auto& [d, count] : picks)
            ASSERT_TRUE(expected.count(d)) << "picked a destination that takes no part: " << d;
        for (const auto& [d, s] : expected)
        {
            const double e = draws * s / total;
            // A participant that was never picked reads as 0 and still adds its full expected
            // count. For nine participants the limit is 8 + 18 + 10 = 36.
            chi2 += (picks[d] - e) * (picks[d] - e) / e;
        }
        // Degrees of freedom k - 1; the 0.999 quantile is below k - 1 + 4.5 sqrt(2 (k - 1)) + 10.
        const double k = double(expected.size()) - 1.0;
        EXPECT_LT(chi2, k + 4.5 * std::sqrt(2.0 * k) + 10.0);
    }
    // Fails if the seeds run out before ten usable scenarios were compared.
    EXPECT_EQ(scenarios, 10u);
}

TEST(GuestDestinationChoice, TheCurrentTargetComesFirstAndSticks)
{
    Scenario sc(5);
    // The target lies beyond the search radius, yet it is scored first.
    const EntityID far = sc.candidates[0];
    sc.positions[sc.destinations.GoalOf(far)] = fVector3(500.0f, 0.0f, 0.0f);
    GuestDestinationRecord* r = sc.destinations.FindDestination(far);
    r->kind = kDestinationVisited;
    r->pricePerGuest = r->referencePrice = 0;
    r->needEffect[0] = 1.0f;
    // The arrival sits at distance 1 while the goal is at 500, so the target is outside the search
    // and yet has the lowest travel cost.
    sc.positions[r->arrivalEntity] = fVector3(1.0f, 0.0f, 0.0f);
    sc.unroutable.erase(r->arrivalEntity);
    sc.group.target = far;
    sc.group.endeavour = kEndeavourGuestDestination;
    sc.group.history[0] = sc.group.history[1] = 0;
    for (auto& h : sc.group.history)
        if (h == far)
            h = 0;
    // The factor lifts the target's score so far that no other candidate should pass it, which is
    // why each draw can be compared exactly.
    sc.settings.currentTargetFactor = 1.0e6f;
    const DestinationChoiceLinks links = sc.Links();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(ChooseDestination(links, sc.group, sc.from, nullptr, nullptr), far);
}

TEST(GuestDestinationChoice, UnaffordableFullAndOutOfRangeCandidatesRaiseTheirThoughts)
{
    Scenario sc(9);
    GuestThoughtCollector collector;
    for (EntityID d : sc.candidates)
    {
        GuestDestinationRecord* r = sc.destinations.FindDestination(d);
        r->kind = kDestinationVisited;
        r->intensity = 3.0f;
        r->pricePerGuest = r->referencePrice = 1;
    }
    // An intensity of 9 exceeds the group's maximum of 7. The first and last candidates must be
    // different destinations, so another seed has to give at least two.
    GuestDestinationRecord* tooIntense = sc.destinations.FindDestination(sc.candidates[0]);
    tooIntense->intensity = 9.0f;
    GuestDestinationRecord* broke = sc.destinations.FindDestination(sc.candidates.back());
    broke->pricePerGuest = 1000;  // never scored, not even for thoughts
    // An intensity below the group's minimum of 1 would be out of range too, so a thought about
    // this destination would show that it was scored before the price ruled it out.
    broke->intensity = 0.0f;
    const DestinationChoiceLinks links = sc.Links();
    std::set<EntityID> won;
    // Thoughts are collected from the first decision only; the other draws just widen the set of
    // winners.
    for (int i = 0; i < 3000; ++i)
        won.insert(ChooseDestination(links, sc.group, sc.from, i == 0 ? &collector : nullptr, nullptr));
    EXPECT_EQ(won.count(broke->destination), 0u);
    for (EntityID a : sc.unroutable)
        for (EntityID d : won)
            EXPECT_NE(sc.destinations.FindDestination(d)->arrivalEntity, a);
    bool sawTooIntense = false;
    for (size_t i = 0; i < collector.kinds.size(); ++i)
    {
        EXPECT_NE(collector.references[i], broke->destination);
        sawTooIntense |= collector.kinds[i] == 25 && collector.references[i] == tooIntense->destination;
    }
    EXPECT_TRUE(sawTooIntense);
}

// The search measures each destination at its goal entity: one whose goal is 0, or whose goal has
// no position, is passed over; so is one outside its own radius, where that is smaller.
TEST(GuestDestinationChoice, TheSearchSkipsDestinationsWithoutAGoalPositionOrOutOfTheirRadius)
{
    GuestDestinationComponentManager destinations;
    std::map<EntityID, fVector3> positions{{42, fVector3(3.0f, 0.0f, 0.0f)}, {43, fVector3(3.0f, 0.0f, 0.0f)}};
    destinations.SetPositions([&](EntityID e, fVector3& out) {
        auto it = positions.find(e);
        if (it == positions.end())
            return false;
        out = it->second;
        return true;
    });
    // The goals are, in order, zero, without a position, valid at distance 3, and at distance 3
    // with an own radius of 2. An own radius of 0 sets no limit, so only 32 is found.
    struct Case
    {
        EntityID destination, goal;
        float ownRadius;
    } cases[] = {{30, 0, 0.0f}, {31, 41, 0.0f}, {32, 42, 0.0f}, {33, 43, 2.0f}};
    for (const Case& c : cases)
    {
        GuestDestinationSpec spec;
        spec.goalEntity = c.goal;
        spec.searchRadius = c.ownRadius;
        spec.accessible = 1;
        destinations.AddDestination(c.destination, spec);
        // These arrival entities have no position, and 32 is still found, so the search depends on
        // the goal alone.
        ASSERT_TRUE(destinations.SetArrivalEntity(c.destination, 100 + c.destination));
    }
    EntityID entities[GuestDestinationComponentManager::kMaxFound];
    const GuestDestinationRecord* records[GuestDestinationComponentManager::kMaxFound];
    ASSERT_EQ(destinations.FindDestinationsNear(fVector3(0, 0, 0), 10.0f, entities, records), 1u);
    EXPECT_EQ(entities[0], 32u);
    EXPECT_EQ(records[0], destinations.FindDestination(32));
    // Without any positions nothing is found.
    destinations.SetPositions(nullptr);
    EXPECT_EQ(destinations.FindDestinationsNear(fVector3(0, 0, 0), 10.0f, entities, records), 0u);
}
