// Brute-force checks of the deletion, join and leading-segment edits on generated networks: a list
// that CanCommit accepts commits, leaves symmetric connections and links every reported join's
// ends, and undoing it restores the network exactly.
#include "PathEditTestFixture.h"

#include "Src/Game/Paths/PathDeletion.h"
#include "Src/Game/Paths/PathJoins.h"
#include "Src/Game/Paths/PathLeadingSegment.h"

#include <map>
#include <random>

using namespace PathsTest;
using namespace Game::PathsLib::PathEditMath;

namespace
{
using NetworkImage = std::map<const IPathPart*, std::vector<const IPathPart*>>;

// Builds a network from a seed, then tries deletions, leading segments and joins on it in turn. A
// result that can be committed goes through CheckCommitAndUndo, which does the list, checks the
// links and undoes it again. Because the undo must bring back the same image, every step starts
// from the generated network, and part handles taken at the start stay good for all steps of that
// seed.
class PathEditBruteForceFixture : public PathEditFixture
{
protected:
    // Rows of straight chains with dead ends hanging off some of their joints.
    void Generate(std::mt19937& rng)
    {
        std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
        std::uniform_int_distribution<int> coin(0, 3);
        PathChangeListRef list = system->CreateChangeList();
        for (int row = 0; row < 3; ++row)
        {
            // Rows lie 12 apart. A side piece reaches at most about 5.3 from its row, so it stays
            // clear of the next one, whose edge begins at 11.
            const float z = 12.0f * float(row);
            float x = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                // Each piece is 3.7 to 4.3 long and the next starts exactly where it stops, so the
                // chain has no gaps.
                const float next = x + 4.0f + jitter(rng);
                PathPartRef s = Straight(V3(x, 0, z), V3(next, 0, z), 2.0f);
                list->AddPathPart(s, true);
                keep.push_back(s);
                x = next;
            }
            // A loose piece ahead of the chain's end and one beside it.
            const float gap = coin(rng) == 0 ? 0.05f : 1.5f + jitter(rng);
            // The gap is 0.05 in about one row out of four and 1.2 to 1.8 otherwise, so joins meet
            // both nearly touching and clearly separate ends.
            PathPartRef loose = Straight(V3(x + gap, 0, z), V3(x + gap + 4, 0, z), 2.0f);
            PathPartRef side = Straight(V3(2, 0, z + 4 + jitter(rng)), V3(6, 0, z + 4), 2.0f);
            for (const PathPartRef& p : {loose, side})
            {
                list->AddPathPart(p, true);
                keep.push_back(p);
            }
        }
        ASSERT_TRUE(list->CanCommit());
        list->Do(Kestro::Undo::CompletionView());
    }

    NetworkImage Image() const
    {
        NetworkImage image;
        // Enters every committed part first, so that one without any connection entry still counts
        // in the comparison.
        for (const PathPartRef& p : system->CommittedParts())
            image[p.Get()];
        for (const auto& [part, entry] : system->Connections())
        {
            // A free end is stored as null, which keeps the end indices in place: a link moving
            // from one end to another changes the image.
            std::vector<const IPathPart*>& ends = image[part];
            for (const PathPartRef& q : entry.ends)
                ends.push_back(q.Get());
        }
        return image;
    }

    void ExpectSymmetric() const
    {
        for (const auto& [part, entry] : system->Connections())
            for (uint64_t i = 0; i < entry.ends.size() && i < part->NumEnds(); ++i)
            {
                const PathPartRef& q = entry.ends[i];
                if (!q)
                    continue;
                ASSERT_TRUE(system->IsCommitted(q.Get()));
                // An entry names the part at the other end but not which of its ends, so that end
                // is found by position. It must lead back to the part we came from.
                const uint64_t j = q->FindClosestEnd(*part->EndPos(i));
                auto back = system->Connections().find(q.Get());
                ASSERT_NE(back, system->Connections().end());
                ASSERT_LT(j, back->second.ends.size());
                EXPECT_EQ(back->second.ends[j].Get(), part);
            }
    }

    struct FreeEnd
    {
        PathPartRef part;
        uint64_t end;
    };
    std::vector<FreeEnd> FreeEnds() const
    {
        std::vector<FreeEnd> out;
        for (const PathPartRef& p : system->CommittedParts())
            for (uint64_t i = 0; i < p->NumEnds(); ++i)
            {
                PathPartRef q;
                uint64_t j = 0;
                // Only the answer matters here; the part and end it fills in are not used.
                if (!system->GetConnectedPart(p, i, q, j, nullptr))
                    out.push_back({p, i});
            }
        return out;
    }

    // Commits the result when it can be committed, checks the network, undoes and compares.
    // Answers whether the list was committed.
    bool CheckCommitAndUndo(const PathEditResult& r, const PathJoinInfo* join)
    {
        // Not a failure: the edit just does not count as committed.
        if (!r.outputChangeList || !r.outputChangeList->CanCommit())
            return false;
        // Both must be taken before the list is done. The undo has to bring back the old revision
        // number as well as the links.
        const NetworkImage before = Image();
        const uint32_t revision = system->Revision();
        PathChangeListRef list = r.outputChangeList;
        list->Do(Kestro::Undo::CompletionView());
        for (const PathPartRef& p : list->AddedParts().Parts())
            EXPECT_TRUE(system->IsCommitted(p.Get()));
        for (const PathPartRef& p : list->RemovedParts().Parts())
            EXPECT_FALSE(system->IsCommitted(p.Get()));
        ExpectSymmetric();
        // A leading segment may have joined nothing, and an edit may have replaced a part it
        // names, so the link is checked only when both named parts are in the network.
        if (join && join->joinIntoPart && system->IsCommitted(join->joinFromPart.Get()) &&
            system->IsCommitted(join->joinIntoPart.Get()))
        {
            // The named ends are linked directly (a merge) or through the pieces of the bridging
            // curve the list added.
            PathPartRef at = join->joinFromPart, q;
            uint64_t end = join->joinFromEnd, j = 0;
            bool reached = false;
            // The step limit ends the walk even if the links run in a circle.
            for (int step = 0; step < 64 && system->GetConnectedPart(at, end, q, j, nullptr); ++step)
            {
                if (q.Get() == join->joinIntoPart.Get())
                {
                    // Reaching the right part is not enough; the walk must arrive at the end the
                    // join reported.
                    reached = j == join->joinIntoEnd;
                    break;
                }
                // Only two-ended parts that this list added can belong to the bridge; anything
                // else means the walk has left it.
                if (!list->AddedParts().Contains(q.Get()) || q->NumEnds() != 2)
                    break;
                at = q;
                // Go out by the opposite end: a piece entered at end 0 is left by end 1.
                end = 1 - j;
            }
            EXPECT_TRUE(reached);
        }
        list->Undo(Kestro::Undo::CompletionView());
        EXPECT_EQ(system->Revision(), revision);
        EXPECT_TRUE(Image() == before);
        return true;
    }

};

TEST_F(PathEditBruteForceFixture, RandomEditsOnGeneratedNetworksCommitCleanlyAndUndoExactly)
{
    int committed = 0, tried = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE(seed);
        TearDown();
        SetUp();
        // A fixed seed repeats the same choices, so a failing round can be run again from the
        // traced number.
        std::mt19937 rng(seed);
        Generate(rng);
        const std::vector<PathPartRef> parts = system->CommittedParts();
        // Three rows of four chain pieces, one loose and one side piece give 18 parts, so indices
        // run from 0 to 17.
        std::uniform_int_distribution<size_t> pick(0, parts.size() - 1);
        for (int step = 0; step < 12; ++step)
        {
            PathEditContext context(system->CreateChangeList());
            context.pathType = PathType::StandardDefaults();
            context.nWidth = fVector1(2.0f);
            context.nLength = fVector1(4.0f);
            PathEditResult r;
            PathJoinInfo info;
            const int kind = step % 3;
            // Counts steps, including those that find nothing to edit: 12 seeds of 12 steps make
            // 144, so at least 49 commits are needed at the end. A join step counts once here but
            // can add several commits.
            ++tried;
            if (kind == 0)
            {
                std::vector<PathPartRef> affected;
                if (PathEdit::DeletePart(context, r, parts[pick(rng)], &affected))
                    committed += CheckCommitAndUndo(r, nullptr);
            }
            else if (kind == 1)
            {
                const std::vector<FreeEnd> ends = FreeEnds();
                if (ends.empty())
                    continue;
                const FreeEnd& f = ends[std::uniform_int_distribution<size_t>(0, ends.size() - 1)(rng)];
                if (PathEdit::AddLeadingSegment(context, r, f.part, f.end, info, false, nullptr))
                    committed += CheckCommitAndUndo(r, &info);
            }
            else
            {
                const std::vector<FreeEnd> ends = FreeEnds();
                // Takes each pair of free ends once. The list stays valid through the loops
                // because a committed join is undone before the next pair is tried.
                for (size_t a = 0; a < ends.size(); ++a)
                    for (size_t b = a + 1; b < ends.size(); ++b)
                    {
                        // Ends of the same part, and ends more than 6 apart, are not tried.
                        if (ends[a].part.Get() == ends[b].part.Get() ||
                            Distance(Point(*ends[a].part->EndPos(ends[a].end)),
                                     Point(*ends[b].part->EndPos(ends[b].end))) > 6.0f)
                            continue;
                        PathEditResult jr;
                        PathJoinInfo ji;
                        if (PathEdit::JoinFreeEnds(context, jr, ends[a].part, ends[a].end, ends[b].part,
                                                   ends[b].end, ji, nullptr))
                            committed += CheckCommitAndUndo(jr, &ji);
                    }
            }
        }
    }
    // The generator leaves room for every kind of edit to commit.
    EXPECT_GT(committed, tried / 3);
}
} // namespace
