#include "kestro/src/core/containers/fSort.h"
#include "kestro/src/core/strings/fStringA.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct UnsignedLess
{
    bool operator()(uint32_t a, uint32_t b) const { return a < b; }
};
} // namespace

TEST(fSort, QuickSortMatchesStdSortOnVariedInput)
{
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 15, 16, 17, 100, 1000, 20000})
    {
        for (int pattern = 0; pattern < 5; ++pattern)
        {
            std::vector<uint32_t> v(n);
            for (int i = 0; i < n; ++i)
                v[i] = pattern == 0   ? rng()
                       : pattern == 1 ? uint32_t(i)
                       : pattern == 2 ? uint32_t(n - i)
                       : pattern == 3 ? 5u
                                      : uint32_t(rng() % 4);
            std::vector<uint32_t> expected = v;
            std::sort(expected.begin(), expected.end());
            // A caller's ordering scans with bounds, the natural order of numbers without.
            std::vector<uint32_t> natural = v;
            fSort::QuickSort(v.data(), v.data() + n, UnsignedLess());
            fSort::QuickSort(natural.data(), natural.data() + n);
            ASSERT_EQ(v, expected) << "n " << n << " pattern " << pattern;
            ASSERT_EQ(natural, expected) << "n " << n << " pattern " << pattern;
        }
    }
    uint32_t values[2] = {0x80000000u, 1u};
    fSort::QuickSort(values, values + 2, UnsignedLess());
    EXPECT_EQ(values[0], 1u);
    uint32_t natural[2] = {0x80000000u, 1u};
    fSort::QuickSort(natural, natural + 2);
    EXPECT_EQ(natural[0], 1u);
}

// Floats that are not numbers compare false both ways: a sort over them still ends inside the
// range and keeps every value, and without them the order is ascending.
TEST(fSort, FloatsWithNaNsStayInsideTheRange)
{
    std::mt19937 rng(11);
    for (int n : {16, 17, 100, 5000})
        for (int nanEvery : {0, 2, 7, 1})
        {
            std::vector<float> v(n);
            for (int i = 0; i < n; ++i)
                v[i] = nanEvery && i % nanEvery == 0 ? std::nanf("") : float(rng() % 50) - 25.0f;
            std::vector<float> sorted = v;
            fSort::QuickSort(sorted.data(), sorted.data() + n);
            auto key = [](const std::vector<float>& a) {
                std::vector<float> k;
                int nans = 0;
                for (float x : a)
                    std::isnan(x) ? void(++nans) : k.push_back(x);
                std::sort(k.begin(), k.end());
                k.push_back(float(nans));
                return k;
            };
            ASSERT_EQ(key(sorted), key(v)) << n << " " << nanEvery;
            if (!nanEvery)
            {
                EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end())) << n;
            }
        }
}

// McIlroy's adversary builds an input on which each partition peels off only a few elements, so
// unbounded recursion would go about n/2 deep. Sorting it on a 128 KiB thread stack (a fiber has
// less than that to spare) shows the depth stays bounded.
namespace
{
// The comparator runs n^2/4 times: it keeps its state behind plain pointers, reads each
// element's value once and is inlined into the sort's scans, so that instrumented builds pay few
// memory accesses and no call per comparison.
struct GasState
{
    int solid;
    uint32_t candidate;
};

std::vector<uint32_t> AdversarialInput(int n)
{
    std::vector<int> val(n, n);  // n = still "gas", not yet fixed
    GasState gas{0, 0};
    std::vector<uint32_t> idx(n);
    for (int i = 0; i < n; ++i)
        idx[i] = uint32_t(i);
    auto cmp = [v = val.data(), g = &gas, n](uint32_t x, uint32_t y) __attribute__((always_inline)) {
        int vx = v[x];
        int vy = v[y];
        if (vx == n && vy == n)
        {
            if (x == g->candidate)
                v[x] = vx = g->solid++;
            else
                v[y] = vy = g->solid++;
        }
        if (vx == n)
            g->candidate = x;
        else if (vy == n)
            g->candidate = y;
        return vx < vy;
    };
    fSort::QuickSort(idx.data(), idx.data() + n, cmp);
    std::vector<uint32_t> out(n);
    for (int i = 0; i < n; ++i)
        out[i] = uint32_t(val[i] == n ? gas.solid++ : val[i]);
    return out;
}

struct SortJob
{
    std::vector<uint32_t>* v;
};

void* RunSort(void* arg)
{
    std::vector<uint32_t>& v = *static_cast<SortJob*>(arg)->v;
    fSort::QuickSort(v.data(), v.data() + v.size(), UnsignedLess());
    return nullptr;
}
} // namespace

TEST(fSort, AdversarialInputSortsOnASmallStack)
{
    std::vector<uint32_t> v = AdversarialInput(30000);
    std::vector<uint32_t> expected = v;
    std::sort(expected.begin(), expected.end());
    SortJob job{&v};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
#if defined(KESTRO_ASAN) || defined(KESTRO_TSAN)
    pthread_attr_setstacksize(&attr, 1 << 20);
#else
    pthread_attr_setstacksize(&attr, 128 * 1024);
#endif
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, RunSort, &job), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(v, expected);
}

TEST(fSort, StringSortKeepsEveryReferenceCount)
{
    std::vector<fStringA> owners;
    std::vector<fStringA> v;
    std::mt19937 rng(3);
    for (int i = 0; i < 40; ++i)
    {
        owners.push_back(i % 7 == 0 ? fStringA() : fStringA::FromUInt(rng() % 50));
        v.push_back(owners.back());
    }
    fSort::QuickSort(v.data(), v.data() + v.size(), fStringA::Less);
    for (size_t i = 1; i < v.size(); ++i)
        ASSERT_FALSE(fStringA::Less(v[i], v[i - 1]));
    EXPECT_TRUE(v[0].IsEmpty());
    for (const fStringA& s : owners)
    {
        if (!s.IsEmpty())
        {
            EXPECT_EQ(s.RefCount(), 2u);
        }
    }
}

TEST(fSort, InsertionSortIsStableForKeyedRecords)
{
    struct Keyed
    {
        uint32_t value;
        float key;
        uint8_t flag;
    };
    auto larger = [](const Keyed& a, const Keyed& b) { return a.key > b.key; };
    Keyed r[] = {{0, 1.0f, 0}, {1, 2.0f, 0}, {2, 3.0f, 0}, {3, 2.0f, 0}};
    fSort::InsertionSort(r, r + 4, larger);
    EXPECT_EQ(r[0].value, 2u);
    EXPECT_EQ(r[1].value, 1u);
    EXPECT_EQ(r[2].value, 3u);
    EXPECT_EQ(r[3].value, 0u);
}
