// Link sets: refusals with their codes, either side going away first, and notification order.
#include "kestro/src/core/linkset/fLinkSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Counts its notifications, appends its id to a log that several sets can share, and optionally
// answers. An answer of 0 means the result is left as it was, so this class cannot answer with
// zero itself.
class RecordingSet : public fLinkSet
{
public:
    explicit RecordingSet(uint32_t n = kInlineRecords, int32_t answer = 0, std::vector<int>* log = nullptr, int id = 0)
        : fLinkSet(n), m_answer(answer), m_log(log), m_id(id)
    {
    }
    void Notify(fLinkNotifyArgs& args) override
    {
        ++notified;
        if (m_log)
            m_log->push_back(m_id);
        if (m_answer)
            args.result = m_answer;
    }
    int notified = 0;

private:
    int32_t m_answer;
    std::vector<int>* m_log;
    int m_id;
};
}

TEST(fLinkSet, RefusesNullDuplicateAndEleventhLinksWithTheirCodes)
{
    RecordingSet set;
    // One target more than the set has records. Declared after the set, the targets are destroyed
    // first, while ten of them are still linked.
    fLinkTarget targets[11];
    EXPECT_EQ(set.Link(nullptr), -3);
    EXPECT_EQ(set.Link(&targets[0]), 0);
    // A duplicate gets the same code as a full set, while null gets -3. The counts on both sides
    // then show that the refused call left no half-made link.
    EXPECT_EQ(set.Link(&targets[0]), -1);
    EXPECT_EQ(set.LinkCount(), 1u);
    EXPECT_EQ(targets[0].LinkCount(), 1u);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(set.Link(&targets[i]), 0) << i;
    EXPECT_EQ(set.Link(&targets[10]), -1);
    EXPECT_EQ(set.LinkCount(), 10u);
    EXPECT_EQ(targets[10].LinkCount(), 0u);
}

TEST(fLinkSet, UnlinkOfATargetNotLinkedReturnsMinusThreeAndChangesNothing)
{
    RecordingSet set;
    fLinkTarget linked, stranger;
    ASSERT_EQ(set.Link(&linked), 0);
    EXPECT_EQ(set.Unlink(&stranger), -3);
    EXPECT_EQ(set.Unlink(nullptr), -3);
    EXPECT_EQ(set.LinkCount(), 1u);
    EXPECT_EQ(set.Unlink(&linked), 0);
    EXPECT_EQ(set.Unlink(&linked), -3);
    EXPECT_EQ(linked.LinkCount(), 0u);
}

TEST(fLinkSet, AFreedRecordIsReusedAndSetsOfOtherSizesAllocateTheirRecords)
{
    for (uint32_t n : {1u, 3u, 10u, 40u})
    {
        RecordingSet set(n);
        ASSERT_EQ(set.RecordCount(), n);
        // Holding each target by pointer keeps its address fixed while the vector grows, which
        // matters because the set identifies targets by address.
        std::vector<std::unique_ptr<fLinkTarget>> targets;
        for (uint32_t i = 0; i <= n; ++i)
            targets.push_back(std::make_unique<fLinkTarget>());
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(set.Link(targets[i].get()), 0);
        EXPECT_EQ(set.Link(targets[n].get()), -1);
        // The set is full here, so the next Link can succeed only if this call gives its record
        // back.
        EXPECT_EQ(set.Unlink(targets[0].get()), 0);
        EXPECT_EQ(set.Link(targets[n].get()), 0);
    }
}

TEST(fLinkSet, ATargetGoingAwayFirstFreesARecordInEverySetThatHeldIt)
{
    RecordingSet a, b;
    fLinkTarget keep;
    ASSERT_EQ(a.Link(&keep), 0);
    {
        fLinkTarget target;
        ASSERT_EQ(a.Link(&target), 0);
        ASSERT_EQ(b.Link(&target), 0);
        target.UnlinkAll();
        EXPECT_FALSE(a.IsLinked(&target));
        EXPECT_FALSE(b.IsLinked(&target));
        // Linked again so that the destructor has a link to undo. Only a is relinked; b must
        // already be at zero from UnlinkAll.
        ASSERT_EQ(a.Link(&target), 0);
    }  // destroyed while linked: its destructor unlinks
    EXPECT_EQ(a.LinkCount(), 1u);
    EXPECT_TRUE(a.IsLinked(&keep));
    EXPECT_EQ(b.LinkCount(), 0u);
}

TEST(fLinkSet, ASetGoingAwayFirstLeavesItsTargetsUnlinked)
{
    fLinkTarget t1, t2;
    RecordingSet other;
    ASSERT_EQ(other.Link(&t1), 0);
    {
        // This set is destroyed at the closing brace with both targets linked. As t1 is also in
        // other, its count must drop from 2 to 1, not to 0.
        auto set = std::make_unique<RecordingSet>(4);
        ASSERT_EQ(set->Link(&t1), 0);
        ASSERT_EQ(set->Link(&t2), 0);
        EXPECT_EQ(t1.LinkCount(), 2u);
    }
    EXPECT_EQ(t1.LinkCount(), 1u);
    EXPECT_EQ(t2.LinkCount(), 0u);
    fLinkNotifyArgs args;
    // Walks the links of t1 after one of its sets is gone. A link left behind would lead into the
    // destroyed set; the one call that arrives goes to other.
    t1.Notify(args);
    EXPECT_EQ(other.notified, 1);
}

TEST(fLinkSet, NotifyCallsTheNewestLinkFirstAndFillsTheDefaultOnlyWhenUnanswered)
{
    std::vector<int> log;
    RecordingSet first(10, 0, &log, 1), second(10, 0, &log, 2);
    fLinkTarget target(7);
    ASSERT_EQ(first.Link(&target), 0);
    ASSERT_EQ(second.Link(&target), 0);
    fLinkNotifyArgs args;
    target.Notify(args);
    // Second was linked last and so comes first. Both sets leave the result alone, which lets the
    // target's own value 7 fill it.
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    EXPECT_EQ(args.result, 7);

    // Linked as the newest, this set answers before the two silent ones run. Neither they nor the
    // default 7 may replace its -5.
    RecordingSet answering(10, -5);
    ASSERT_EQ(answering.Link(&target), 0);
    fLinkNotifyArgs answered;
    target.Notify(answered);
    EXPECT_EQ(answered.result, -5);

    // With no sets linked the default still applies, but only to an unanswered result: the preset
    // 4 stays, and the fresh arguments receive 9.
    fLinkTarget lonely(9);
    fLinkNotifyArgs preset;
    preset.result = 4;
    lonely.Notify(preset);
    EXPECT_EQ(preset.result, 4);
    fLinkNotifyArgs empty;
    lonely.Notify(empty);
    EXPECT_EQ(empty.result, 9);
}
