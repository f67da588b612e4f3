// Cursor requests: the named request holds its name once and shows the map's cursor of that name
// (and leaves the cursor as it is without one); the map's look-up consumes the name it is given.
#include "interface/movies/UICursorRequests.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
class UICursorRequests : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
    static int32_t Refs(uint16_t id) { return SymbolTable::Global()->RefCount(id); }
};
}  // namespace

TEST_F(UICursorRequests, ANamedRequestHoldsItsNameOnceAndShowsItsCursorWhenTheMapHasOne)
{
    PlatformWindowBackend* previous = PlatformWindow::Set(PlatformWindow::Headless());
    movies::UICursorMap cursors;
    cursors.Add(SymbolHandle("Hand"), 0x1234);
    uint16_t id = 0;
    {
        SymbolHandle name("Hand");
        id = name.Id();
        const int32_t before = Refs(id);
        movies::UINamedCursorRequest request(3, std::move(name));
        EXPECT_TRUE(name.IsNull()) << "the caller's reference went into the request";
        EXPECT_EQ(Refs(id), before) << "exactly one reference for the request: the caller's";
        EXPECT_EQ(request.Priority(), 3);
        PlatformWindow::Headless()->SetCursor(PlatformWindowHeadless::kArrowCursor);
        request.Apply(cursors, nullptr);
        EXPECT_EQ(PlatformWindow::Headless()->CurrentCursor(), 0x1234u);

        // A name without a cursor leaves the shown cursor as it is.
        movies::UINamedCursorRequest missing(0, SymbolHandle("Nowhere"));
        PlatformWindow::Headless()->SetCursor(PlatformWindowHeadless::kArrowCursor);
        missing.Apply(cursors, nullptr);
        EXPECT_EQ(PlatformWindow::Headless()->CurrentCursor(), PlatformWindowHeadless::kArrowCursor);
        EXPECT_EQ(Refs(id), before);
    }
    EXPECT_EQ(Refs(id), 1) << "the request's reference goes with it; the map keeps its own";

    // The look-up consumes the handle, found or not.
    SymbolHandle found("Hand"), lost("Lost");
    const SymbolHandle kept = lost;
    const uint16_t lostId = lost.Id();
    ASSERT_EQ(Refs(lostId), 2);
    ASSERT_NE(cursors.FindCursor(std::move(found)), nullptr);
    EXPECT_EQ(*cursors.FindCursor(SymbolHandle("Hand")), 0x1234u);
    EXPECT_EQ(Refs(id), 1);
    EXPECT_EQ(cursors.FindCursor(std::move(lost)), nullptr);
    EXPECT_TRUE(lost.IsNull());
    EXPECT_EQ(Refs(lostId), 1) << "a missing name is released: only the test's own copy is left";
    cursors.Clear();
    PlatformWindow::Set(previous);
}
