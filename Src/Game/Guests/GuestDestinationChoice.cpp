// Destination choice.
#include "Src/Game/Guests/GuestDestinationChoice.h"

#include "kestro/src/core/time/fRandom.h"

#include <algorithm>
#include <cmath>

namespace Game::Guests
{
namespace
{
// Scores the destinations a group could walk to and draws one at random, weighted by score. The
// group's current target is moved to the front of the candidates, because its score sets the bar
// that later ones must beat. Each candidate then passes cheap checks first, and the position and
// route queries come last. Thoughts are sent to the collector along the way, even for candidates
// that lose.
constexpr uint32_t kMaxCandidates = GuestDestinationComponentManager::kMaxFound + 1;

float Clamped(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void Think(GuestThoughtCollector* collector, uint16_t kind, EntityID reference)
{
    if (collector)
        collector->Add(kind, reference);
}
} // namespace

EntityID ChooseDestination(const DestinationChoiceLinks& links, const GuestGroupRecord& g, const fVector3& from,
                           GuestThoughtCollector* collector, const GuestDestinationRecord** chosenRecord)
{
    if (chosenRecord)
        *chosenRecord = nullptr;
    const GuestAISettings* s = links.settings;
    if (!s || !links.destinations)
        return 0;
    // Urgency runs from 1 at the threshold down to 0 at the satisfied level, then takes the need's
    // weight. With threshold 0.3 and satisfied 0.8, an average of 0.55 gives 0.5.
    float u[6];
    for (int j = 0; j < 6; ++j)
        u[j] = Clamped(1.0f - (g.averageNeeds[j] - s->needThreshold[j]) / (s->needSatisfied[j] - s->needThreshold[j])) *
               s->needWeight[j];
    const float w = Clamped(1.0f - (g.spendingFactor - s->spendingUrgent) / (s->spendingSatisfied - s->spendingUrgent)) *
                    s->shoppingWeight;

    EntityID entities[kMaxCandidates];
    const GuestDestinationRecord* records[kMaxCandidates];
    uint32_t count = links.destinations->FindDestinationsNear(from, s->searchRadius, entities, records);
    if (g.target != 0)
    {
        uint32_t at = count;
        for (uint32_t i = 0; i < count; ++i)
            if (entities[i] == g.target)
                at = i;
        // A target the search did not return is still considered while it is accessible. The old
        // first entry moves to the end, which is why the arrays hold one more than kMaxFound.
        if (at < count)
        {
            std::swap(entities[0], entities[at]);
            std::swap(records[0], records[at]);
        }
        else if (const GuestDestinationRecord* r = links.destinations->FindDestination(g.target); r && r->accessible)
        {
            if (count > 0)
            {
                entities[count] = entities[0];
                records[count] = records[0];
            }
            entities[0] = g.target;
            records[0] = r;
            ++count;
        }
    }

    const uint32_t members = g.MemberCount();
    float best = 0.0f, cumulative = 0.0f;
    EntityID chosen = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const EntityID candidate = entities[i];
        const GuestDestinationRecord& r = *records[i];
        // Price is checked for the whole group: at 5 each, four members need 20 in hand.
        if (r.arrivalEntity == 0 || uint32_t(r.pricePerGuest * members) > g.cashInHand || candidate == g.refusedAt)
            continue;
        float x = 0.0f;
        if (r.kind == kDestinationVisited || r.kind == kDestinationRideQueue)
        {
            // Intensity outside the group's range only removes the thrill part; the destination
            // can still score on needs and shopping.
            if (r.intensity > g.maxIntensity || r.intensity < g.minIntensity)
                Think(collector, r.intensity < g.minIntensity ? 26 : 25, candidate);
            else
            {
                // The floor keeps the division finite when both tolerances are equal. With
                // comfortable 2, tolerable 4, nausea 3 and a factor of 0.5 at tolerable,
                // excitement is multiplied by 0.75.
                const float d = std::max(g.tolerableNausea - g.comfortableNausea, 1.1920929e-07f);
                const float t = Clamped((r.nausea - g.comfortableNausea) / d);
                x = s->excitementWeight * r.excitement * (1.0f + (s->nauseaFactorAtTolerable - 1.0f) * t);
                if (x > 2.0f)
                    Think(collector, 24, candidate);
            }
        }
        float n = 0.0f;
        for (int j = 0; j < 6; ++j)
            n += std::max(r.needEffect[j], 0.0f) * u[j];
        float m = 1.0f;
        const bool ride = r.kind == kDestinationRideQueue;
        // Capped at kGroupHistory so the loop stays inside the history array; the first matching
        // slot picks the factor.
        const uint32_t memory = std::min<uint32_t>(ride ? s->repeatVisitMemoryRides : s->repeatVisitMemoryOther, kGroupHistory);
        const float* factors = ride ? s->repeatVisitFactorsRides : s->repeatVisitFactorsOther;
        for (uint32_t k = 0; k < memory; ++k)
            if (g.history[k] == candidate)
            {
                m = factors ? factors[k] : 1.0f;
                break;
            }
        float a = 1.0f;
        float queueFullness = 0.0f, queueLength = 0.0f;
        uint32_t queueGuests = 0;
        const bool hasRideQueue = ride && links.rideQueue && links.rideQueue(candidate, queueFullness, queueGuests, queueLength);
        // A ride without a queue record counts as full, so its score becomes 0 and it is dropped
        // below.
        if (ride)
            a = hasRideQueue ? 1.0f - queueFullness : 0.0f;
        else if (r.kind == kDestinationFreeformOrShop)
        {
            float busyness = 0.0f;
            if (links.freeformQueue && links.freeformQueue(candidate, busyness))
                a = 1.0f - busyness;
        }
        if (a == 0.0f)
            Think(collector, 29, candidate);
        // With a cheap factor of 2, paying 5 against a reference of 10 gives 1.5. With a maximum
        // ratio of 2, paying 15 gives 0.5.
        float f;
        const float p = float(r.pricePerGuest), q = float(r.referencePrice);
        if (r.referencePrice == 0)
            f = r.pricePerGuest == 0 ? 1.0f : 0.0f;
        else if (r.pricePerGuest < r.referencePrice)
            f = 1.0f + (s->cheapPriceFactor - 1.0f) * (1.0f - p / q);
        else if (r.pricePerGuest == r.referencePrice)
            f = 1.0f;
        else
            f = s->maxPriceRatio > 1.0f ? std::max(0.0f, 1.0f - (p / q - 1.0f) / (s->maxPriceRatio - 1.0f)) : 0.0f;
        if (f <= 0.5f)
            Think(collector, 27, candidate);
        if (f >= 1.5f)
            Think(collector, 28, candidate);
        const float score = (n + x + w * r.shopAppeal) * m * f * a;
        if (!(score > best))
            continue;
        fVector3 at(0.0f, 0.0f, 0.0f);
        links.destinations->WorldPosition(r.arrivalEntity, at);
        const float dx = at.X() - from.X(), dy = at.Y() - from.Y(), dz = at.Z() - from.Z();
        // The cost is the square root of the distance, at least 1: 100 units away divides the
        // score by 10.
        float c = std::max(std::sqrt(std::sqrt(dx * dx + dy * dy + dz * dz)), 1.0f);
        if (hasRideQueue)
        {
            c += float(queueGuests) * s->queueGuestCost + queueLength * s->queueLengthCost;
            if (queueGuests > 100)
                Think(collector, 29, candidate);
        }
        float sc = score / c;
        if (!(sc > best))
            continue;
        // Only answer 1 drops the candidate; 0, no start part, passes like 2.
        if (links.route && links.route(r.arrivalEntity, from) == 1)
            continue;
        // Only the target raises best, so other candidates compete with it and not with one
        // another.
        if (candidate == g.target)
        {
            best = sc;
            if (g.endeavour == kEndeavourGuestDestination)
            {
                sc *= s->currentTargetFactor;
                best = sc;
            }
        }
        // A running weighted draw: with scores 3 then 1, the second replaces the first when draw *
        // 4 < 1, a quarter of the time. The first to get here is always taken.
        cumulative += sc;
        const float draw = links.random ? links.random() : fRandomFloat();
        if (draw * cumulative < sc)
        {
            chosen = candidate;
            // Points into the manager's record array, so it holds only until a destination is
            // added or removed.
            if (chosenRecord)
                *chosenRecord = &r;
        }
    }
    return chosen;
}
} // namespace Game::Guests
