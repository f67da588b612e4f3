// The park's cash: saturation at the 64-bit limits, refusals, unlimited cash, one component per
// world, the undoable cash operation, the save client's values and eight workers changing the
// cash at once.
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Park/ModifyCashOperation.h"
#include "Src/Game/Park/MoneyComponentManager.h"
#include "core/tasks/TaskTestSupport.h"
#include "data/prefab/PrefabManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Game::Park;

namespace
{
constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kMin = INT64_MIN;

// A manager holding one Money component that starts with the cash.
struct Park
{
    // The component is added from a pointer to `spec`, and the manager goes on using that pointer.
    // `spec` is therefore a member declared before `money`, so that it is destroyed after it.
    explicit Park(int64_t cash, bool unlimited = false)
    {
        spec.InitialCash = cash;
        spec.UnlimitedCash = unlimited;
        AddOne(money, 1, &spec);
    }
    MoneySpec spec;
    MoneyComponentManager money;
};
} // namespace

// A sum past either limit stops there: kMax - 1000 plus 2000 gives kMax. Without allowNegative, a
// negative change that would end below zero is refused and leaves the cash alone. A positive
// change is accepted even if the cash stays negative, as with -50 plus 10.
TEST(Money, ChangesSaturateAtTheLimitsAndOnlyANegativeChangeIsRefused)
{
    struct Case
    {
        int64_t cash, delta;
        bool allowNegative, result;
        int64_t after;
    } cases[] = {
        {kMax - 1000, 2000, false, true, kMax},
        {kMin + 1000, -2000, true, true, kMin},
        {kMin + 1000, -2000, false, false, kMin + 1000},
        {100, -101, false, false, 100},
        {100, -101, true, true, -1},
        {100, -100, false, true, 0},
        {-50, 10, false, true, -40},
        {kMin, kMin, true, true, kMin},
        {kMax, kMax, false, true, kMax},
        {-1, kMax, false, true, kMax - 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cash << " + " << c.delta << " allowNegative " << c.allowNegative);
        // Each row gets its own park, so no row depends on the result of another.
        Park park(c.cash);
        EXPECT_EQ(park.money.ModifyCash(c.delta, c.allowNegative), c.result);
        EXPECT_EQ(park.money.GetCash(), c.after);
    }
}

// In both states a change is reported as accepted but has no effect, so callers can charge without
// asking first whether cash is limited.
TEST(Money, UnlimitedOrAbsentCashNeverChanges)
{
    Park unlimited(500, true);
    EXPECT_EQ(unlimited.money.GetCash(), kMax);
    EXPECT_TRUE(unlimited.money.HasUnlimitedCash());
    for (int64_t delta : {kMin, int64_t(-1), int64_t(0), kMax})
        EXPECT_TRUE(unlimited.money.ModifyCash(delta, false));
    EXPECT_EQ(unlimited.money.GetCash(), kMax);

    // A manager without a component answers as if cash were unlimited.
    MoneyComponentManager none;
    EXPECT_TRUE(none.HasUnlimitedCash());
    EXPECT_TRUE(none.ModifyCash(-5, false));
    EXPECT_EQ(none.GetCash(), kMax);

    // Removing the component freezes the cash at its last value.
    Park park(300);
    EXPECT_FALSE(park.money.HasUnlimitedCash());
    EXPECT_TRUE(park.money.ModifyCash(-100, false));
    RemoveOne(park.money, 1);
    // With the component gone the charge is accepted and ignored, so the cash stays at 300 - 100 =
    // 200.
    EXPECT_TRUE(park.money.ModifyCash(-1000, false));
    EXPECT_EQ(park.money.GetCash(), 200);
}

TEST(Money, ASecondComponentIsRefusedAndTheFirstStays)
{
    MoneyComponentManager money;
    MoneySpec first{700, false}, second{5, false};
    fStringA error;
    // The results are per entry: the first is added, the second refused with the error text, and
    // the refusal does not undo the first.
    EXPECT_EQ(AddPerEntry(money, {{1, &first}, {2, &second}}, &error), (std::vector<int>{1, 0}));
    EXPECT_STREQ(error.CStr(), "Only one MoneyComponent is allowed at any time.");
    EXPECT_EQ(money.GetCash(), 700);
    EXPECT_FALSE(AddOne(money, 3, &second));
    // The manager holds the caller's own spec pointer, so the spec must live as long as the
    // component.
    EXPECT_EQ(money.Spec(), &first);
}

// A plain sum wraps: a huge charge on a negative cash came out positive and was reported affordable.
TEST(Money, AffordabilityChecksUseTheSaturatedSum)
{
    Park park(0);
    ASSERT_TRUE(park.money.ModifyCash(-100, true));
    struct Case
    {
        // Each delta is tried against a cash of -100. For kMin + 50 a wrapping sum would be kMax -
        // 49, which looks affordable, while the saturated sum is kMin. A delta of 0 is affordable
        // although the cash is negative, because only negative changes can be refused.
        int64_t delta;
        bool affordable;
    } cases[] = {{kMin + 50, false}, {-1, false}, {0, true}, {kMax, true}, {kMin, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.delta);
        EXPECT_EQ(park.money.CanModifyCash(c.delta), c.affordable);
        // The operation is only asked, never run, so the cash is still -100 for the next row.
        auto op = fRefHandle<ModifyCashOperation>(new ModifyCashOperation(&park.money, c.delta));
        EXPECT_EQ(op->CanCommitPreview(),
                  c.affordable ? Kestro::Undo::CommitCheck::Yes : Kestro::Undo::CommitCheck::No);
    }
    Park rich(400);
    auto charge = fRefHandle<ModifyCashOperation>(new ModifyCashOperation(&rich.money, -500));
    EXPECT_EQ(charge->CanCommitPreview(), Kestro::Undo::CommitCheck::No);
    // The check uses the amount held at the time of the call, so the same operation changes its
    // answer.
    charge->SetAmount(500);
    EXPECT_EQ(charge->CanCommitPreview(), Kestro::Undo::CommitCheck::Yes);
    EXPECT_TRUE(rich.money.CanModifyCash(-400));
    EXPECT_FALSE(rich.money.CanModifyCash(-401));
}

TEST(Money, TheCashOperationChargesOnDoAndCommitAndRefundsOnUndo)
{
    Park park(1000);
    auto op = fRefHandle<ModifyCashOperation>(new ModifyCashOperation(&park.money, -300));
    std::vector<int64_t> seen;
    // Runs one phase of the operation through a member pointer and records the cash after it. The
    // operation gets the view half of the completion pair and the test keeps the owner half, which
    // must be complete as soon as the phase returns.
    auto step = [&](void (Kestro::Undo::Operation::*f)(Kestro::Undo::CompletionView)) {
        auto handles = Kestro::Undo::OperationComplete::Create();
        (op.Get()->*f)(std::move(handles.view));
        EXPECT_TRUE(handles.owner.IsComplete());
        seen.push_back(park.money.GetCash());
    };
    using Op = Kestro::Undo::Operation;
    step(&Op::Preview);
    step(&Op::CancelPreview);
    step(&Op::Do);
    step(&Op::Undo);
    step(&Op::Preview);
    step(&Op::CommitPreview);
    op->SetAmount(-2000);
    step(&Op::Do);  // a charge goes through even below zero
    step(&Op::Undo);
    // Preview and CancelPreview leave 1000 alone, Do and CommitPreview each take 300, and Undo
    // gives it back. The second amount is then charged on the committed 700: 700 - 2000 = -1300,
    // and undoing it returns to 700.
    EXPECT_EQ(seen, (std::vector<int64_t>{1000, 1000, 700, 1000, 1000, 700, -1300, 700}));

    // The most negative amount refunds as the largest one instead of negating into itself.
    Park edge(0);
    // kMin has no positive counterpart in 64 bits. Undo therefore adds kMax, and kMin + kMax is
    // -1, one short of the starting 0.
    auto extreme = fRefHandle<ModifyCashOperation>(new ModifyCashOperation(&edge.money, kMin));
    auto h1 = Kestro::Undo::OperationComplete::Create();
    extreme->Do(std::move(h1.view));
    EXPECT_EQ(edge.money.GetCash(), kMin);
    auto h2 = Kestro::Undo::OperationComplete::Create();
    extreme->Undo(std::move(h2.view));
    EXPECT_EQ(edge.money.GetCash(), -1);
}

// The recorded text gives the value and then the bit width, as in "uint(0,1)". The order of the
// calls is the save layout: a presence bit, the unlimited bit, the signed upper half of the cash
// and its lower 32 bits. Without a component the presence bit is all there is.
TEST(Money, TheSaveClientWritesPresenceUnlimitedAndTheCashInTwoHalves)
{
    MoneyComponentManager none;
    RecordingWriter empty;
    none.GetSaveClient().Save(empty);
    EXPECT_EQ(empty.calls, (std::vector<std::string>{"uint(0,1)"}));

    Park park(-1);
    RecordingWriter minusOne;
    park.money.GetSaveClient().Save(minusOne);
    // For -1 both halves have all bits set: the upper one reads as -1 because it is signed, the
    // lower one as 4294967295.
    EXPECT_EQ(minusOne.calls, (std::vector<std::string>{"uint(1,1)", "uint(0,1)", "int(-1)", "uint(4294967295,32)"}));

    Park big(0x123456789ALL, false);
    RecordingWriter halves;
    big.money.GetSaveClient().Save(halves);
    // The number is 0x123456789A followed by the LL suffix. Its upper half is 0x12 = 18 and its
    // lower half 0x3456789A = 878082202.
    EXPECT_EQ(halves.calls, (std::vector<std::string>{"uint(1,1)", "uint(0,1)", "int(18)", "uint(878082202,32)"}));
}

TEST(Money, LoadingASaveWithoutMoneyStillTakesANewToken)
{
    GameWorldApp game;
    auto world = game.Make("Park");
    MoneyComponentManager* money = world->Managers().money;
    ASSERT_NE(money, nullptr);
    int64_t token = 0;
    // Before any load there is no token to take.
    EXPECT_FALSE(money->TakePendingLoadToken(token));

    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    money->GetSaveClient().Save(writer);  // no component: one 0 bit
    // The same bytes are loaded twice, each time through a new reader that starts at the
    // beginning.
    for (int load = 0; load < 2; ++load)
    {
        Serialisation::BinaryReader reader(stream.GetData(), stream.GetSize());
        money->GetSaveClient().Load(reader, 1);
        // Starting from -1 lets the check below tell that a token was really written.
        int64_t taken = -1;
        ASSERT_TRUE(money->TakePendingLoadToken(taken));
        EXPECT_GE(taken, 0);
        // In the first round `token` is still 0, so the first token may not be 0 either.
        EXPECT_NE(taken, token) << "each load takes a new token";
        token = taken;
        EXPECT_FALSE(money->TakePendingLoadToken(taken)) << "handed out once";
    }
    EXPECT_EQ(world->GetPrefabManager()->PrefabItemCount(), 0u);
}

// The parameter is the number of workers the test runs with.
class MoneyConcurrent : public ::testing::TestWithParam<uint32_t>
{
};

// Every change lands exactly once however the workers interleave; readers see whole values.
TEST_P(MoneyConcurrent, WorkersChangingTheCashAtOnceSumExactly)
{
    RunAsMainTask(GetParam(), false, [] {
        // The cash must be large enough that no charge is ever refused, whatever the order. At
        // 2000 calls a task, the 32 charging tasks take at most 32 * 2000 * 3 = 192,000, well
        // below the million.
        Park park(1'000'000);
        constexpr uint32_t kTasks = 64;
        const uint32_t calls = 2000 / kTaskStressDivisor;
        struct Job
        {
            MoneyComponentManager* money;
            uint32_t index;
            uint32_t calls;
            std::atomic<uint32_t>* refused;
        };
        std::atomic<uint32_t> refused{0};
        // Both vectors get their full size here, because the records keep pointers to the jobs and
        // growing a vector would move them.
        std::vector<Job> jobs(kTasks);
        std::vector<TaskRecord> records(kTasks);
        for (uint32_t i = 0; i < kTasks; ++i)
        {
            jobs[i] = {&park.money, i, calls, &refused};
            records[i].name = "Test::ModifyCash";
            records[i].userData = &jobs[i];
            // The lambda captures nothing, so all it needs comes in through userData.
            records[i].function = [](void* p) {
                auto* job = static_cast<Job*>(p);
                for (uint32_t k = 0; k < job->calls; ++k)
                {
                    // Odd tasks charge 3 and even ones earn 5; every tenth call also reads.
                    const int64_t delta = (job->index & 1) ? -3 : 5;
                    if (!job->money->ModifyCash(delta, false))
                        job->refused->fetch_add(1);
                    if (k % 10 == 0 && job->money->GetCash() < 0)
                        job->refused->fetch_add(1000000);
                }
            };
        }
        TaskCounter done;
        TaskScheduler::ScheduleBatch(records.data(), kTasks, &done);
        // The tasks use `park`, `jobs` and `refused` by pointer, so the wait must end before these
        // locals go out of scope or the totals are read.
        TaskScheduler::WaitForCounter(&done);
        EXPECT_EQ(refused.load(), 0u);
        // With 2000 calls a task this is 1,000,000 + 320,000 - 192,000 = 1,128,000; a lost or
        // doubled change would shift it.
        EXPECT_EQ(park.money.GetCash(), 1'000'000 + int64_t(kTasks / 2) * calls * 5 - int64_t(kTasks / 2) * calls * 3);
    });
}

// Runs the same load with one worker and with eight.
INSTANTIATE_TEST_SUITE_P(Workers, MoneyConcurrent, ::testing::Values(1u, 8u));
