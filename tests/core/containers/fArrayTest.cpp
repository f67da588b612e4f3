/*
 * Tests the array kinds through their public calls: the capacity after growth, erase, reserve and
 * assignment, and the values, reference counts and operation counts of the elements. Capacity
 * rules are checked against worked numbers, while long random runs apply one operation to the
 * arrays and to a std::vector model and compare them after each step. The counters of Counting are
 * shared by all its instances, so a test that reads them resets them first and lets its arrays go
 * out of scope before the last check.
 */
#include "kestro/src/core/containers/fArenaArray.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include "core/containers/CountingElement.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// Pushes n values one at a time and notes the capacity whenever it differs from the last one
// noted, so the result is the growth sequence without repeats.
template <typename A>
std::vector<uint64_t> GrowthCapacities(int n)
{
    A a;
    std::vector<uint64_t> caps;
    for (int i = 0; i < n; ++i)
    {
        a.PushBack(i);
        if (caps.empty() || caps.back() != a.Capacity())
            caps.push_back(a.Capacity());
    }
    return caps;
}

// The first Reserve raises the minimum capacity to 100 as well as making room, so a later minCap
// of 100 or less changes nothing.
fArray<int> Filled(int n, uint64_t minCap = 0)
{
    fArray<int> a;
    a.Reserve(100);
    for (int i = 0; i < n; ++i)
        a.PushBack(i);
    if (minCap)
        a.Reserve(minCap);
    return a;
}
} // namespace

TEST(fArray, GrowsByHalfFromExactlyWhatIsNeeded)
{
    // Each capacity is the larger of the count needed and the old capacity plus its half, rounded
    // down. From 1 the half is 0, so the needed 2 wins; 9 gives 9 + 4 = 13 and 13 gives 13 + 6 =
    // 19. The last step, 141 + 70 = 211, covers the 200 elements.
    std::vector<uint64_t> expected{1, 2, 3, 4, 6, 9, 13, 19, 28, 42, 63, 94, 141, 211};
    EXPECT_EQ(GrowthCapacities<fArray<int>>(200), expected);
    EXPECT_EQ(GrowthCapacities<fLiteArray<int>>(200), expected);
}

TEST(fArray, EraseShrinksBelowHalfFullButNotBelowTheMinimum)
{
    struct Case
    {
        // The expected capacities fit the smaller of half the old capacity and one and a half
        // times the count, but not less than the minimum. With 40 left, 60 is cut to 50; with 10
        // left the result is 15, or 64 under a minimum of 64. Exactly 50 left is not below half,
        // so the block stays at 100.
        int remaining;
        uint64_t minCap;
        uint64_t capacity;
    } cases[] = {{40, 0, 50}, {49, 0, 50}, {50, 0, 100}, {10, 0, 15}, {10, 64, 64}, {0, 64, 64}};
    for (const Case& c : cases)
    {
        fArray<int> a;
        // SetCapacity sizes the block without raising the minimum; had Reserve been used here, the
        // erase could not shrink below 100.
        a.SetCapacity(100);
        for (int i = 0; i < 100; ++i)
            a.PushBack(i);
        // The minimum lies below the present capacity, so this must leave the block at 100, which
        // the next check confirms before the erase.
        if (c.minCap)
            a.Reserve(c.minCap);
        ASSERT_EQ(a.Capacity(), 100u);
        a.Erase(a.begin() + c.remaining, a.end());
        EXPECT_EQ(a.Capacity(), c.capacity) << c.remaining << " remaining, minimum " << c.minCap;
        for (int i = 0; i < c.remaining; ++i)
            ASSERT_EQ(a[i], i);
    }
}

TEST(fArray, ErasingTheLastElementReleasesTheBlockUnlessCapacityIsOne)
{
    fArray<int> a;
    a.PushBack(1);
    a.PushBack(2);
    // Two pushes gave a capacity of 2, and emptying the array gives the block back, leaving a null
    // data pointer.
    a.Erase(a.begin(), a.end());
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(a.Data(), nullptr);

    fArray<int> b;
    b.PushBack(1);
    // A capacity of 1 is the exception: the emptied array keeps its block, which fits the shrink
    // rule, as 0 is not below the integer half of 1.
    b.Erase(b.begin(), b.end());
    EXPECT_EQ(b.Capacity(), 1u);
    EXPECT_NE(b.Data(), nullptr);

    fArray<int> c = Filled(3);
    int* data = c.Data();
    // An empty range erases nothing: the call returns the position it was given and the block
    // stays where it is.
    EXPECT_EQ(c.Erase(c.begin() + 1, c.begin() + 1), c.begin() + 1);
    EXPECT_EQ(c.Data(), data);
}

TEST(fArray, ReserveRaisesMinimumWithoutTouchingTheBlock)
{
    fArray<int> a;
    a.SetCapacity(20);
    int* data = a.Data();
    a.Reserve(10);
    EXPECT_EQ(a.MinCapacity(), 10u);
    EXPECT_EQ(a.Data(), data);
    // A smaller request must not lower a minimum set before.
    a.Reserve(5);
    EXPECT_EQ(a.MinCapacity(), 10u);
    // 30 exceeds the capacity of 20, so this time the block itself has to grow.
    a.Reserve(30);
    EXPECT_EQ(a.Capacity(), 30u);
}

TEST(fArray, UninitialisedResizeSizesTheBlockAsResizeDoesAndKeepsTheElementsBelowTheCount)
{
    // The pairs of count and target cover growth, shrinking above and below half, a shrink held up
    // by a minimum, an unchanged count and a resize to nothing.
    struct Case
    {
        int filled;
        uint64_t minCap;
        uint64_t target;
    } cases[] = {{0, 0, 7}, {5, 0, 40}, {40, 0, 5}, {40, 0, 30}, {40, 32, 3}, {12, 0, 12}, {12, 0, 0}};
    for (const Case& c : cases)
    {
        // The first array takes the ordinary Resize and serves as the reference for the capacity
        // of the second.
        fArray<int> plain, unset;
        for (int i = 0; i < c.filled; ++i)
        {
            plain.PushBack(i);
            unset.PushBack(i);
        }
        plain.Reserve(c.minCap);
        unset.Reserve(c.minCap);
        plain.Resize(c.target);
        unset.ResizeUninitialised(c.target);
        EXPECT_EQ(unset.Count(), c.target) << c.filled << " to " << c.target;
        EXPECT_EQ(unset.Capacity(), plain.Capacity()) << c.filled << " to " << c.target;
        // Compares only elements that existed before and are still within the count: for 5 to 40
        // these are 0 to 4. The slots above them were never set, so their values must not be
        // relied on.
        for (uint64_t i = 0; i < c.target && i < uint64_t(c.filled); ++i)
            ASSERT_EQ(unset[i], int(i));
    }
}

TEST(fArray, AssignTakesExactlyTheSourceSizeAndSelfAssignmentKeepsTheElements)
{
    fArray<fStringA> src;
    for (const char* t : {"a", "b", "c", "d", "e"})
        src.PushBack(fStringA(t));
    fArray<fStringA> dst;
    // Gives the target a minimum of 50, so the checks below show that assignment replaces both the
    // capacity and the minimum.
    dst.Reserve(50);
    dst = src;
    EXPECT_EQ(dst.Capacity(), 5u);
    EXPECT_EQ(dst.MinCapacity(), 0u);
    // The copied array shares the text blocks, one reference from each array; the count falls back
    // to 1 once the target is overwritten.
    EXPECT_EQ(src[2].RefCount(), 2u);
    dst = fArray<fStringA>();
    EXPECT_EQ(dst.Capacity(), 0u);
    EXPECT_EQ(src[2].RefCount(), 1u);

    fArray<fStringA>& self = src;
    src = self;
    ASSERT_EQ(src.Count(), 5u);
    EXPECT_STREQ(src[4].CStr(), "e");
    // A count of 1 after self-assignment shows that no reference was lost or left behind.
    EXPECT_EQ(src[4].RefCount(), 1u);

    fLiteArray<fStringA> lite;
    for (int i = 0; i < 8; ++i)
        lite.PushBack(fStringA("x"));
    fLiteArray<fStringA> small;
    small.PushBack(fStringA("y"));
    // Eight pushes leave a capacity of 9. Unlike fArray, the lite kind keeps that block when one
    // element is assigned and when it is emptied.
    uint64_t cap = lite.Capacity();
    lite = small;
    EXPECT_EQ(lite.Capacity(), cap);
    EXPECT_EQ(lite.Count(), 1u);
    fLiteArray<fStringA>& liteSelf = lite;
    lite = liteSelf;
    EXPECT_STREQ(lite[0].CStr(), "y");
    lite.Erase(lite.begin(), lite.end());
    EXPECT_EQ(lite.Capacity(), cap);
}

TEST(fArray, InsertingACopyOfItsOwnElementCopiesThatElement)
{
    for (bool full : {true, false})
    {
        for (uint64_t index : {0u, 2u, 5u})
        {
            fArray<fStringA> a;
            for (int i = 0; i < 5; ++i)
                a.PushBack(fStringA::FromUInt(uint32_t(i)));
            if (!full)
                a.Reserve(10);
            // The argument refers to an element inside the array. Inserting at 0 shifts the
            // elements up, so a copy taken after the shift would find "2" in slot 3 instead of
            // "3".
            a.Insert(index, a[3]);
            ASSERT_EQ(a.Count(), 6u);
            EXPECT_STREQ(a[index].CStr(), "3") << "index " << index << (full ? " (regrown)" : " (in place)");
        }
    }
    fArray<int> b = Filled(4);
    b.SetCapacity(4);
    b.PushBack(b[0]);
    EXPECT_EQ(b[4], 0);
}

TEST(fArray, EmplacingFromItsOwnElementsIntoAFullArrayReadsThemBeforeTheyMove)
{
    // A struct built from two elements; each size gives the heap another chance to move the block.
    struct Pair
    {
        Counting first, second;
        Pair(const Counting& a, const Counting& b) : first(a), second(b) {}
    };
    for (int n = 1; n <= 24; ++n)
    {
        fArray<Counting> a;
        for (int i = 0; i < n; ++i)
            a.PushBack(Counting(100 + i));
        // Leaves no spare slot, so the next EmplaceBack has to replace the block that its own
        // argument refers to.
        a.SetCapacity(uint64_t(n));
        a.EmplaceBack(a[0]);
        ASSERT_EQ(a[n].value, 100) << n;
        // Trims the spare room again, so the second emplace meets a full array too.
        a.SetCapacity(a.Count());
        a.EmplaceBack(std::move(a[n - 1]));
        // With n = 3 the array holds 100, 101, 102 and 100 before the move, and the new element at
        // index 4 must be 102.
        EXPECT_EQ(a[n + 1].value, 100 + n - 1) << n;

        fArray<Pair> pairs;
        for (int i = 0; i < n; ++i)
            pairs.EmplaceBack(Counting(i), Counting(-i));
        pairs.SetCapacity(uint64_t(n));
        // Both arguments lie in the old block. With n = 3 they are -2 and 0; reading them after
        // their destruction would trap in Counting's check.
        pairs.EmplaceBack(pairs[n - 1].second, pairs[0].second);
        EXPECT_EQ(pairs[n].first.value, -(n - 1)) << n;
        EXPECT_EQ(pairs[n].second.value, 0) << n;
    }
}

TEST(fArray, RelocationAndEraseCountElementOperationsExactly)
{
    Counting::Reset();
    {
        fArray<Counting> a;
        for (int i = 0; i < 4; ++i)
            a.PushBack(Counting(i));
        // 4 temporaries moved in; growth 0->1->2->3->4 relocates 0+1+2+3 elements by move.
        EXPECT_EQ(Counting::S().values, 4);
        EXPECT_EQ(Counting::S().copies, 0);
        EXPECT_EQ(Counting::S().moves, 4 + 6);
        Counting::Reset();
        a.Erase(a.begin() + 1, a.begin() + 2);
        // Two later elements copy-assigned down, the vacated last slot destroyed; no shrink at 3 of 4.
        EXPECT_EQ(Counting::S().copyAssigns, 2);
        EXPECT_EQ(Counting::S().destroys, 1);
        EXPECT_EQ(a.Capacity(), 4u);
        Counting::Reset();
        a.Insert(0, Counting(9));
        // Growth to 6 moves 0 elements before the index, then the 3-element tail; the value is copied.
        EXPECT_EQ(Counting::S().moves, 3);
        EXPECT_EQ(Counting::S().copies, 1);
        Counting::Reset();
    }
    // The counters were reset just before the scope closed, so this sees only the array's
    // destructor: four elements less one erased plus one inserted.
    EXPECT_EQ(Counting::S().destroys, 4);
}

TEST(fArray, RemoveAllKeepsTheOrderOfTheOthers)
{
    fArray<int> a;
    // The sevens stand alone, side by side and at the end, so a pass that skipped the element
    // after a removed one would leave a seven behind.
    for (int v : {1, 7, 2, 7, 7, 3, 7})
        a.PushBack(v);
    a.RemoveAll(7);
    ASSERT_EQ(a.Count(), 3u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a[2], 3);
}

TEST(fArray, RandomOperationsMatchStdVectorInEveryArrayKind)
{
    // The fixed seed repeats the same sequence of operations, so a step number in a failure
    // message can be reached again.
    std::mt19937 rng(1234);
    Counting::Reset();
    {
        fArray<Counting> a;
        fLiteArray<Counting> lite;
        fArenaArray<Counting> arena;
        std::vector<int64_t> model;
        for (int step = 0; step < 20000; ++step)
        {
            // Of ten values, four push, two insert, two erase, one resizes and one pushes a copy
            // of an existing element; an erase or self-copy drawn on an empty model does nothing.
            int op = int(rng() % 10);
            int64_t v = int64_t(rng() % 1000);
            if (op < 4)
            {
                a.PushBack(Counting(v));
                lite.PushBack(Counting(v));
                arena.PushBack(Counting(v));
                model.push_back(v);
            }
            else if (op < 6)
            {
                // The extra one in the divisor lets the index equal the size, which is an insert
                // at the end.
                uint64_t i = model.empty() ? 0 : rng() % (model.size() + 1);
                a.Insert(i, Counting(v));
                lite.Insert(i, Counting(v));
                arena.Insert(i, Counting(v));
                model.insert(model.begin() + i, v);
            }
            else if (op < 8 && !model.empty())
            {
                uint64_t i = rng() % model.size();
                // The length runs from 0 up to the rest of the array, so empty ranges occur; one
                // draw in eight is widened to erase through to the end.
                uint64_t n = rng() % (model.size() - i + 1);
                if (rng() % 8 == 0)
                    n = model.size() - i;
                a.Erase(a.begin() + i, a.begin() + i + n);
                lite.Erase(lite.begin() + i, lite.begin() + i + n);
                EXPECT_EQ(arena.Erase(arena.begin() + i, arena.begin() + i + n), arena.begin() + i);
                model.erase(model.begin() + i, model.begin() + i + n);
            }
            else if (op == 8)
            {
                // Growth adds default elements, whose value of 0 matches the zeros that the
                // model's resize adds.
                uint64_t n = rng() % 64;
                a.Resize(n);
                lite.Resize(n);
                arena.Resize(n);
                model.resize(n);
            }
            else if (!model.empty())
            {
                uint64_t i = rng() % model.size();
                // Passes a reference into the array itself, so a push that regrows has to read the
                // element before it is lost.
                a.PushBack(a[i]);
                lite.PushBack(lite[i]);
                arena.PushBack(arena[i]);
                model.push_back(model[i]);
            }
            ASSERT_EQ(a.Count(), model.size());
            ASSERT_EQ(lite.Count(), model.size());
            ASSERT_EQ(arena.Count(), model.size());
            ASSERT_LE(a.Count(), a.Capacity());
            for (uint64_t i = 0; i < model.size(); ++i)
            {
                ASSERT_EQ(a[i].value, model[i]) << "step " << step;
                ASSERT_EQ(lite[i].value, model[i]) << "step " << step;
                ASSERT_EQ(arena[i].value, model[i]) << "step " << step;
            }
            // Three arrays each hold one instance per model element, and the temporaries are gone
            // by now. A surplus means a leak.
            ASSERT_EQ(Counting::S().Live(), int64_t(3 * model.size()));
        }
    }
    EXPECT_EQ(Counting::S().Live(), 0);
}

TEST(fArenaArray, ContinuesOnTheHeapWhenTheArenaIsFull)
{
    struct Pair
    {
        void* a;
        void* b;
    };
    fArenaArray<Pair> arr;
    for (uintptr_t i = 0; i < 200; ++i)
    {
        // The numbers are stored as pointers and compared, never dereferenced.
        arr.PushBack(Pair{reinterpret_cast<void*>(i), reinterpret_cast<void*>(i * 2)});
        if (i < 20)
        {
            EXPECT_TRUE(arr.UsesArena()) << i;
        }
    }
    EXPECT_FALSE(arr.UsesArena());
    // Reads everything back after the switch to the heap, so elements written in the arena must
    // have come across unchanged.
    for (uintptr_t i = 0; i < 200; ++i)
        ASSERT_EQ(arr[i].b, reinterpret_cast<void*>(i * 2));

    fArenaArray<fStringA, 128> strings;
    // Inserting at the front moves the existing strings each time and leaves them in reverse
    // order, 49 first and 0 last.
    for (int i = 0; i < 50; ++i)
        strings.Insert(0, fStringA::FromUInt(uint32_t(i)));
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(strings[i].RefCount(), 1u);
    EXPECT_STREQ(strings[0].CStr(), "49");
    EXPECT_STREQ(strings[49].CStr(), "0");
}

namespace
{
// A counting element that may move as its bytes: growth and inserts must neither move nor
// destroy it, and it must still be destroyed exactly once in the end.
struct BytewiseCounting : Counting
{
    using fRelocatesAsBytes = void;
    using Counting::Counting;
};
} // namespace

// Elements that move as bytes (arrays of arrays among them) keep their values through growth,
// inserts and erases in both array kinds, against the element-wise path (std::vector as model):
// only the inserted values are moved or copied in, no relocation touches an element, and every
// element is destroyed once.
TEST(fArray, ElementsThatMoveAsBytesMatchTheElementWisePath)
{
    std::mt19937 rng(77);
    Counting::Reset();
    {
        fArray<fArray<int>> nested;
        fLiteArray<BytewiseCounting> lite;
        fArray<BytewiseCounting> plain;
        std::vector<std::vector<int>> model;
        int64_t inserted = 0;
        for (int step = 0; step < 4000; ++step)
        {
            const int op = int(rng() % 8);
            const int v = int(rng() % 1000);
            if (op < 5)
            {
                // Operations 0 to 2 append and 3 and 4 insert at a random place, the end included;
                // the rest erase.
                const uint64_t i = op < 3 ? model.size() : rng() % (model.size() + 1);
                fArray<int> inner;
                // The inner array has v % 5 + 1 elements, so 13 gives 13, 14, 15, 16. It is never
                // empty, which lets the checks below use its first element as the value for the
                // counting arrays.
                for (int k = 0; k <= v % 5; ++k)
                    inner.PushBack(v + k);
                nested.Insert(i, inner);
                lite.Insert(i, BytewiseCounting(v));
                plain.Insert(i, BytewiseCounting(v));
                // One element went into each of the two counting arrays; the nested array holds no
                // counted elements.
                inserted += 2;
                model.insert(model.begin() + int64_t(i), std::vector<int>(inner.begin(), inner.end()));
            }
            else if (!model.empty())
            {
                const uint64_t i = rng() % model.size();
                const uint64_t n = 1 + rng() % (model.size() - i);
                nested.Erase(nested.begin() + i, nested.begin() + i + n);
                lite.Erase(lite.begin() + i, lite.begin() + i + n);
                plain.Erase(plain.begin() + i, plain.begin() + i + n);
                model.erase(model.begin() + int64_t(i), model.begin() + int64_t(i + n));
            }
            ASSERT_EQ(nested.Count(), model.size());
            for (uint64_t i = 0; i < model.size(); ++i)
            {
                ASSERT_EQ(std::vector<int>(nested[i].begin(), nested[i].end()), model[i]) << step;
                ASSERT_EQ(lite[i].value, model[i][0]) << step;
                ASSERT_EQ(plain[i].value, model[i][0]) << step;
            }
            ASSERT_EQ(Counting::S().Live(), int64_t(2 * model.size()));
        }
        // Equality leaves one move or copy for each insert and none for relocation. Building the
        // temporaries counts under values, and assignments have counters of their own.
        EXPECT_EQ(Counting::S().moves + Counting::S().copies, inserted);
    }
    EXPECT_EQ(Counting::S().Live(), 0);
}
