#include "kestro/src/core/containers/fDeque.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace
{
// Counts live instances so that erasing and clearing can be seen to destroy what they remove.
struct Counted
{
    explicit Counted(int v) : value(std::make_shared<int>(v)) {}
    std::shared_ptr<int> value;
};

std::vector<int> Contents(fDeque<Counted>& d)
{
    std::vector<int> out;
    for (uint64_t i = 0; i < d.Count(); ++i)
        out.push_back(*d[i].value);
    return out;
}
} // namespace

TEST(fDeque, GrowsByHalfAndKeepsOrderAcrossTheWrap)
{
    fDeque<Counted> d;
    std::deque<int> model;
    for (int i = 0; i < 4; ++i)
    {
        d.PushBack(Counted(i));
        model.push_back(i);
    }
    d.PopFront();
    model.pop_front();
    d.PushFront(Counted(-1));
    model.push_front(-1);
    // Front pushes wrap to the end of the block; a full deque grows to 1.5x and lays out from 0.
    const uint64_t before = d.Capacity();
    for (int i = 0; i < 10; ++i)
    {
        if (d.Count() == d.Capacity())
        {
            const uint64_t cap = d.Capacity();
            d.PushFront(Counted(100 + i));
            EXPECT_EQ(d.Capacity(), std::max<uint64_t>(cap + 1, cap + cap / 2));
        }
        else
            d.PushFront(Counted(100 + i));
        model.push_front(100 + i);
    }
    EXPECT_GT(d.Capacity(), before);
    EXPECT_EQ(Contents(d), std::vector<int>(model.begin(), model.end()));
}

TEST(fDeque, ErasingARangeReleasesItsElementsAndClosesTheGap)
{
    struct Case
    {
        uint64_t first, last;
    };
    for (const Case c : {Case{1, 3}, Case{5, 7}, Case{0, 8}, Case{3, 3}})
    {
        fDeque<Counted> d;
        std::vector<std::shared_ptr<int>> watch;
        for (int i = 0; i < 8; ++i)
        {
            d.PushFront(Counted(7 - i)); // front pushes leave the ring wrapped
            watch.push_back(d.Front().value);
        }
        std::vector<int> expect;
        for (int i = 0; i < 8; ++i)
            if (uint64_t(i) < c.first || uint64_t(i) >= c.last)
                expect.push_back(i);
        d.Erase(c.first, c.last);
        EXPECT_EQ(Contents(d), expect) << c.first << ".." << c.last;
        for (const auto& w : watch)
        {
            const bool erased = uint64_t(*w) >= c.first && uint64_t(*w) < c.last;
            EXPECT_EQ(w.use_count(), erased ? 1 : 2) << *w;
        }
    }
}
