// Section joins by state against a brute-force pairing of end positions, the nearest join point,
// selections walked through the joins, their shifted copies and the rebuilt copies of the three
// modifiers.
#include "Src/Game/Track/TrackSelection.h"

#include <gtest/gtest.h>

#include "tests/Src/Game/Track/TrackHolderFakes.h"

#include <cmath>
#include <map>
#include <random>
#include <tuple>

using namespace TrackTest;

namespace
{
using Key = std::tuple<float, float, float>;

// At every position the joinable ends there pair up among themselves; an odd one waits in the
// registry. Returns the number of waiting ends.
uint64_t CheckPairing(const std::vector<TrackSectionBaseRef>& all, RailEndRegistry& registry)
{
    std::map<Key, std::vector<const SectionEnd*>> at;
    for (const TrackSectionBaseRef& s : all)
    {
        const bool joinable = IsJoinableState(s->GetStateFlags());
        for (int32_t i = 0; i < 2; ++i)
        {
            const SectionEnd* e = s->End(i);
            EXPECT_EQ(e != nullptr, joinable);
            if (!e)
                continue;
            EXPECT_EQ(e->section, s.Get());
            EXPECT_EQ(e->index, i);
            at[Key(e->position[0], e->position[1], e->position[2])].push_back(e);
        }
    }
    uint64_t waiting = 0;
    for (const auto& [key, ends] : at)
    {
        uint64_t free = 0;
        for (const SectionEnd* e : ends)
        {
            if (!e->joined)
            {
                ++free;
                EXPECT_EQ(registry.Find(e->position), e);
                continue;
            }
            EXPECT_EQ(e->joined->joined, e);
            EXPECT_TRUE(std::find(ends.begin(), ends.end(), e->joined) != ends.end());
        }
        EXPECT_EQ(free, ends.size() % 2);
        waiting += free;
    }
    EXPECT_EQ(registry.Size(), waiting);
    return waiting;
}

// A chain of n straight sections along +z, each 4 m, committed in the holder.
std::vector<TrackSectionBaseRef> Chain(TrackHolderImpl& holder, int n, uint32_t flags = 0)
{
    std::vector<TrackSectionBaseRef> chain;
    for (int i = 0; i < n; ++i)
    {
        chain.push_back(StraightSection(4.0f * float(i), 4.0f * float(i + 1), 0.0f, flags));
        holder.SetSectionState(*chain.back(), kSectionCommitted, kNoEntity);
    }
    return chain;
}

std::vector<const TrackSectionBase*> Sections(const TrackSelection& s)
{
    std::vector<const TrackSectionBase*> out;
    for (uint64_t i = 0; i < s.GetLength(); ++i)
        out.push_back(s.GetItem(i).section.Get());
    return out;
}
} // namespace

TEST(TrackSectionJoins, RandomStateChangesKeepEndsPairedByPosition)
{
    HolderFixture f;
    std::mt19937 rng(1234);
    std::vector<TrackSectionBaseRef> all;
    // Ends on a few integer places, so that two, three and more ends meet.
    std::uniform_int_distribution<int> place(0, 40);
    for (int i = 0; i < 200; ++i)
    {
        const float a = float(place(rng)), b = float(place(rng));
        all.push_back(TrackSectionBaseRef(new SplineTrackSection(Point(0, 0, a, 0), Point(0, 0, b, 0), 0)));
    }
    const uint32_t states[] = {1, 2, 4, 8, 16, 32, 34, 2, 2};
    std::uniform_int_distribution<size_t> pick(0, all.size() - 1), pickState(0, std::size(states) - 1);
    for (int step = 0; step < 500; ++step)
    {
        f.holder->SetSectionState(*all[pick(rng)], states[pickState(rng)], kNoEntity);
        CheckPairing(all, f.holder->Ends());
        if (HasFailure())
            FAIL() << "at step " << step;
    }
    uint64_t listed = 0;
    for (const auto& s : all)
        listed += s->GetStateFlags() != kSectionRemoved;
    EXPECT_EQ(f.holder->SectionCount(), listed);
}

TEST(TrackSectionJoins, ThreeWayRejoinsAndTheSmallestFloatStep)
{
    HolderFixture f;
    auto chain = Chain(*f.holder, 3);
    ASSERT_NE(chain[0]->End(1)->joined, nullptr);
    // Removing the middle leaves both neighbours waiting where they were.
    f.holder->SetSectionState(*chain[1], kSectionRemoved, kNoEntity);
    EXPECT_EQ(chain[0]->End(1)->joined, nullptr);
    EXPECT_EQ(chain[2]->End(0)->joined, nullptr);
    EXPECT_EQ(f.holder->Ends().Size(), 4u);
    // A section whose ends lie exactly there joins all three again.
    TrackSectionBaseRef again = StraightSection(4, 8);
    f.holder->SetSectionState(*again, kSectionCommitted, kNoEntity);
    EXPECT_EQ(chain[0]->End(1)->joined, again->End(0));
    EXPECT_EQ(chain[2]->End(0)->joined, again->End(1));
    // A third end at a joined place waits; it takes the place of a leaving one.
    TrackSectionBaseRef third = StraightSection(8, 30, 0);
    f.holder->SetSectionState(*third, kSectionCommitted, kNoEntity);
    EXPECT_EQ(third->End(0)->joined, nullptr);
    f.holder->SetSectionState(*again, kSectionRemoved, kNoEntity);
    EXPECT_EQ(chain[2]->End(0)->joined, third->End(0));
    // The next float after 8 does not join.
    TrackSectionBaseRef near(new SplineTrackSection(Point(0, 0, 40, 0), Point(0, 0, std::nextafter(12.0f, 13.0f), 0), 0));
    f.holder->SetSectionState(*near, kSectionCommitted, kNoEntity);
    EXPECT_EQ(near->End(1)->joined, nullptr);
    EXPECT_EQ(chain[2]->End(1)->joined, nullptr);
}

TEST(TrackSectionJoins, JoinPointsAndTheNearestEnd)
{
    const JoinPointData start = Point(1, 2, 3, 0.0f, 0.25f, 0.5f, 0.125f);
    SplineTrackSection s(start, Point(1, 2, 9, 0), 0);
    const JoinPointData out = s.GetJoinPoint(0, false);
    EXPECT_FLOAT_EQ(out.heading, 3.14159265f);
    EXPECT_FLOAT_EQ(out.slope, -0.25f);
    EXPECT_FLOAT_EQ(out.bank, -0.5f);
    EXPECT_FLOAT_EQ(out.twist, 0.125f);
    EXPECT_EQ(s.GetJoinPoint(0, true).heading, 0.0f);
    EXPECT_EQ(s.FindNearestJoinPoint(fVector3(1, 2, 6, 0)), 0);  // exactly between: the first
    EXPECT_EQ(s.FindNearestJoinPoint(fVector3(1, 2, 8, 0)), 1);
    EXPECT_EQ(s.FindNearestJoinPoint(fVector3(1, 2, 4, 0)), 0);
}

TEST(TrackSelections, CreateWalksJoinedEndsAndStopsAtTheFirstGap)
{
    HolderFixture f;
    auto chain = Chain(*f.holder, 5);
    auto all = TrackSelection::Create(f.holder.Get(), chain[1].Get(), 0, 10);
    EXPECT_EQ(Sections(*all), (std::vector<const TrackSectionBase*>{chain[1].Get(), chain[2].Get(), chain[3].Get(), chain[4].Get()}));
    EXPECT_TRUE(all->IsStartConnected());
    auto back = TrackSelection::Create(f.holder.Get(), chain[2].Get(), 1, 10);
    EXPECT_EQ(Sections(*back), (std::vector<const TrackSectionBase*>{chain[2].Get(), chain[1].Get(), chain[0].Get()}));
    EXPECT_EQ(back->GetItem(1).join, 1);
    EXPECT_FALSE(TrackSelection::Create(f.holder.Get(), chain[0].Get(), 0, 3)->IsStartConnected());
    EXPECT_EQ(TrackSelection::Create(f.holder.Get(), nullptr, 0, 3)->GetLength(), 0u);
    EXPECT_EQ(TrackSelection::Create(f.holder.Get(), chain[0].Get(), 0, 0)->GetLength(), 0u);
}

TEST(TrackSelections, SubSelectionTable)
{
    HolderFixture f;
    auto chain = Chain(*f.holder, 6);
    const auto base = TrackSelection::Create(f.holder.Get(), chain[2].Get(), 0, 2);  // 2, 3
    struct Case
    {
        int64_t index, change;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, 0, {2, 3}},        // a copy
        {1, 1, {1, 2, 3}},     // the previous section added at the front
        {-1, -1, {3}},         // the first dropped
        {2, 0, {0, 1}},        // shifted two back
        {3, 0, {}},            // past the start of the track
        {-1, 1, {3, 4, 5}},    // walking on past the old end
        {-3, 0, {5}},          // beyond the items, shortened at the track's end
        {-4, 0, {}},           // beyond the track
        {0, -2, {}},           // nothing left
        {0, 5, {2, 3, 4, 5}},  // stops at the unjoined end
    };
    for (const Case& c : cases)
    {
        const auto sub = TrackSelection::SubSelection(*base, c.index, c.change);
        std::vector<const TrackSectionBase*> expected;
        for (int i : c.expected)
            expected.push_back(chain[size_t(i)].Get());
        EXPECT_EQ(Sections(*sub), expected) << c.index << " " << c.change;
        EXPECT_EQ(sub->GetTrack(), f.holder.Get());
    }
    const auto empty = TrackSelection::Create(f.holder.Get(), nullptr, 0, 0);
    EXPECT_EQ(TrackSelection::SubSelection(*empty, 0, 3)->GetLength(), 0u);
}

namespace
{
class CountingModifier final : public TrackSelectionModifier
{
public:
    void ModifyJoinPoint(JoinPointData& p, const TrackSectionBase&, int64_t) override
    {
        ++calls;
        p.pos[1] += 1.0f;
    }
    void ModifyFlags(uint32_t& flags, const TrackSectionBase&) override { flags |= TBF_Brakes; }
    int calls = 0;
};
} // namespace

TEST(TrackSelections, CreateModifiedTableAndTheRebuiltRunCommitsAndJoins)
{
    HolderFixture f;
    auto chain = Chain(*f.holder, 4);
    const auto sel = TrackSelection::Create(f.holder.Get(), chain[0].Get(), 0, 4);
    CountingModifier one;
    EXPECT_EQ(TrackSelection::CreateModified(*TrackSelection::Create(f.holder.Get(), chain[1].Get(), 0, 1), one)->GetLength(), 1u);
    EXPECT_EQ(one.calls, 0);  // a single item's start is never modified

    CountingModifier raise;
    const auto modified = TrackSelection::CreateModified(*sel, raise);
    EXPECT_EQ(raise.calls, 3);
    ASSERT_EQ(modified->GetLength(), 4u);
    for (uint64_t i = 0; i < 4; ++i)
    {
        const TrackSectionBase& s = *modified->GetItem(i).section;
        EXPECT_EQ(s.GetTrackBehaviourFlags(), uint32_t(TBF_Brakes));
        EXPECT_EQ(s.GetStateFlags(), uint32_t(kSectionRemoved));  // new and unheld
        EXPECT_FLOAT_EQ(s.GetJoinPoint(0, false).pos[1], i == 0 ? 0.0f : 1.0f);
        // Inner ends moved together; the far end of the last keeps its place.
        EXPECT_FLOAT_EQ(s.GetJoinPoint(1, false).pos[1], i == 3 ? 0.0f : 1.0f);
    }
    EXPECT_EQ(chain[1]->GetJoinPoint(0, false).pos[1], 0.0f);  // the sources are unchanged

    // Replace the old run by the new one: it joins end to end.
    for (auto& s : chain)
        f.holder->SetSectionState(*s, kSectionRemoved, kNoEntity);
    for (uint64_t i = 0; i < 4; ++i)
        f.holder->SetSectionState(*modified->GetItem(i).section, kSectionCommitted, kNoEntity);
    for (uint64_t i = 0; i + 1 < 4; ++i)
        EXPECT_EQ(modified->GetItem(i).section->End(1)->joined, modified->GetItem(i + 1).section->End(0)) << i;
    EXPECT_EQ(f.holder->Ends().Size(), 2u);
}

TEST(TrackSelections, TheThreeModifiers)
{
    HolderFixture f;
    auto chain = Chain(*f.holder, 3);
    // A bent middle: its inner ends are moved up.
    const auto sel = TrackSelection::Create(f.holder.Get(), chain[0].Get(), 0, 3);

    NodeModifier node(0.5f, fVector3(0, 2, 1, 0));
    const auto moved = TrackSelection::CreateModified(*sel, node);
    const JoinPointData p = moved->GetItem(1).section->GetJoinPoint(0, false);
    // The outward join point at the middle's start faces -z; banked by 0.5 first, it moves by
    // 2 U + 1 F of its banked frame, and keeps its twist.
    JoinPointData banked = chain[1]->GetJoinPoint(0, false);
    banked.bank += 0.5f;
    const fRotation r = JoinPointData::GetRotation(banked);
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(p.pos[a], banked.pos[a] + 2.0f * r.U.f[a] + r.F.f[a], 1e-5f) << a;
    EXPECT_NEAR(std::fabs(p.pos[0]), 2.0f * std::sin(0.5f), 1e-5f);  // the banked up row leans sideways
    EXPECT_FLOAT_EQ(p.bank, banked.bank);
    EXPECT_FLOAT_EQ(p.twist, banked.twist);

    // Specials never move their join points.
    TrackSectionBaseRef special(new SpecialTrackSection(Point(0, 0, 12, 0), Point(0, 0, 16, 0), fStringA("Loop"), IdentityQ(), 1.0f));
    f.holder->SetSectionState(*special, kSectionCommitted, kNoEntity);
    const auto withSpecial = TrackSelection::Create(f.holder.Get(), chain[2].Get(), 0, 2);
    ASSERT_EQ(withSpecial->GetLength(), 2u);
    const auto unmoved = TrackSelection::CreateModified(*withSpecial, node);
    EXPECT_FLOAT_EQ(unmoved->GetItem(1).section->GetJoinPoint(0, false).pos[1], 0.0f);
    EXPECT_STREQ(unmoved->GetItem(1).section->GetElementName().CStr(), "Loop");

    FlagsModifier flags(TBF_ChainLift);
    const auto flagged = TrackSelection::CreateModified(*sel, flags);
    EXPECT_EQ(flagged->GetItem(2).section->GetTrackBehaviourFlags(), uint32_t(TBF_ChainLift));

    // Smoothing a straight run leaves the joins where they are (the curve's midpoint).
    SmoothModifier smooth;
    const auto smoothed = TrackSelection::CreateModified(*sel, smooth);
    const JoinPointData q = smoothed->GetItem(1).section->GetJoinPoint(0, false);
    EXPECT_NEAR(q.pos[2], 4.0f, 1e-4f);
    EXPECT_NEAR(q.pos[1], 0.0f, 1e-5f);
}
