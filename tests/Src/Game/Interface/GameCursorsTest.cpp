// The game's cursors: the table's 19 names, each made from its own embedded image by the window
// back end, "pointer" shown after start-up and whenever no claim is in force, and names outside
// the table without a cursor.
#include "Src/Game/Interface/GameCursorImages.h"
#include "Src/Game/Interface/GameCursors.h"
#include "interface/ui/CursorManager.h"
#include "interface/ui/UICursorTokens.h"
#include "Src/Game/Park/ParkTestFakes.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
// Installs the headless back end for the length of a test and puts the previous one back
// afterwards. The order of the members matters: `headless` must be initialised before `previous`,
// whose initialiser passes it to Set.
struct Cursors : ::testing::Test
{
    GlobalSymbols symbols;
    PlatformWindowHeadless* headless = PlatformWindow::Headless();
    PlatformWindowBackend* previous = PlatformWindow::Set(headless);
    ~Cursors() override { PlatformWindow::Set(previous); }

    // The back end's record of a cursor matches the image of the resource.
    void ExpectImage(uint64_t cursor, uint32_t resourceId)
    {
        PlatformWindowHeadless::CursorRecord record;
        // An unknown cursor has no record, so a lookup that returned 0 stops here before the
        // record is compared.
        ASSERT_TRUE(headless->GetCursorRecord(cursor, &record)) << resourceId;
        const PlatformCursorImage* image = GameCursorImages::Load(resourceId);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(record.width, image->width);
        EXPECT_EQ(record.height, image->height);
        EXPECT_EQ(record.hotX, image->hotX);
        EXPECT_EQ(record.pixels, RuntimeVector<uint32_t>(image->pixels, image->pixels + image->width * image->height));
    }
};
} // namespace

TEST_F(Cursors, TheTableRunsFrom105To124Without106AndEveryImageDiffers)
{
    std::set<std::vector<uint32_t>> images;
    // The scan starts below and ends above the valid range, so ids just outside it are checked to
    // have no image. The ids 105 to 124 are 20 numbers, 19 without 106.
    for (uint32_t id = 100; id < 130; ++id)
    {
        const PlatformCursorImage* image = GameCursorImages::Load(id);
        const bool expected = id >= 105 && id <= 124 && id != 106;
        ASSERT_EQ(image != nullptr, expected) << id;
        if (!image)
            continue;
        EXPECT_EQ(image->width, 32u);
        EXPECT_LT(image->hotX, 32);
        // Pixels are stored row by row, 32 to a row, with alpha in the top byte. A hot spot at x
        // 3, y 2 is entry 2 * 32 + 3 = 67.
        EXPECT_EQ(image->pixels[image->hotY * 32 + image->hotX] >> 24, 0xFFu) << "the hot spot is drawn: " << id;
        // The set drops equal images, so it reaches 19 entries only if no two are the same.
        images.insert(std::vector<uint32_t>(image->pixels, image->pixels + 32 * 32));
    }
    EXPECT_EQ(images.size(), 19u);
    EXPECT_EQ(sizeof(GameCursors::kTable) / sizeof(GameCursors::kTable[0]), 19u);
}

TEST_F(Cursors, AfterStartUpThePointerIsShownAndEveryNameHasItsResource)
{
    // Cursors may already exist in the shared back end, so the counts at the end are taken
    // relative to this one.
    const uint32_t live = headless->LiveCursorCount();
    headless->ClipCursor(nullptr);
    PlatformRect clip{0, 0, 10, 10};
    // A real clip is set first; otherwise the check that start-up releases it would pass without
    // anything having happened.
    headless->ClipCursor(&clip);
    using namespace Kestro::UserInterface;
    CursorManager* manager = GameCursors::CreateCursorManager(nullptr);
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(headless->CursorClip(nullptr)) << "start-up releases the clip";
    EXPECT_EQ(manager->DefaultCursor(), SymbolHandle("pointer"));
    const auto find = [&](const char* name) { return manager->FindCursor(SymbolHandle(name)); };
    EXPECT_EQ(headless->CurrentCursor(), find("pointer"));
    ExpectImage(headless->CurrentCursor(), 115);
    ExpectImage(find("normal"), 105);
    for (const GameCursors::Row& row : GameCursors::kTable)
    {
        ASSERT_NE(find(row.name), 0u) << row.name;
        ExpectImage(find(row.name), row.resourceId);
    }
    EXPECT_EQ(manager->CursorCount(), 19u);
    EXPECT_EQ(find("crosshair"), 0u);
    // Both spellings lead to the same cursor because the symbol lookup does not tell case apart.
    EXPECT_EQ(find("Pointer"), find("pointer")) << "names are the global table's";

    // Without a main window the claims reach the back end's cursor directly.
    UICursorRequestToken* request = UICursorRequestToken::Create(manager, 3, SymbolHandle("hand_grab"));
    // After AddRef the claimed cursor is the current one; the matching ReleaseRef ends the claim
    // and the default returns.
    request->AddRef();
    EXPECT_EQ(headless->CurrentCursor(), find("hand_grab"));
    request->ReleaseRef();
    EXPECT_EQ(headless->CurrentCursor(), find("pointer"));

    EXPECT_EQ(headless->LiveCursorCount(), live + 19);
    // The manager is deleted by hand, and this must happen while the headless back end is still
    // installed, since its live count has to fall by the 19 cursors.
    delete manager;
    EXPECT_EQ(headless->LiveCursorCount(), live) << "the manager gives its cursors back";
}
