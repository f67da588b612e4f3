// The shipped park menu drawn by the interface's device HAL on the Vulkan driver (lavapipe,
// validation layers on) into a small target and read back: the panel's colour fills the panel's
// rectangle, as the movie's own definition places it, wherever none of the panel's items covers
// it, and the clear colour stays everywhere outside it. A hidden menu leaves the clear colour alone.
#include "BackEndTextureTestSupport.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIDataValue.h"
#include "interface/movies/render/RenderHALDevice.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/VulkanDeviceFixture.h"
#include "render/device/f3dxEffectPool.h"
#include "tests/support/TestPaths.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if KESTRO_HAVE_VULKAN
namespace
{
// Each test gets its own freshly parsed definition. SetUp builds upward from device to symbol
// table to value pool to definition, and TearDown undoes device, table and definition in reverse.
class MenuMovieVulkan : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        VulkanDeviceFixture::SetUp();
        // With no device nothing more is set up: def stays null and symbols false, which is how
        // TearDown knows to skip both.
        if (!device)
            return;
        SymbolTable::CreateGlobal();
        // Set before the first assertion, because a failed ASSERT leaves SetUp early and TearDown
        // still has to release the table.
        symbols = true;
        ASSERT_TRUE(UIDataValue::CreatePool());
        std::ifstream in(KESTRO_TEST_MENU_MOVIE, std::ios::binary);
        const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that can't be opened also reads as an empty string, so this catches a wrong path
        // before the parser sees it.
        ASSERT_FALSE(source.empty());
        const char* reason = nullptr;
        def = uikit::MovieDef::Parse("Menu", reinterpret_cast<const uint8_t*>(source.data()), source.size(), nullptr, &reason);
        ASSERT_NE(def, nullptr) << (reason ? reason : "");
    }
    void TearDown() override
    {
        if (def)
            def->Release();
        if (symbols)
        {
            // Checked after the definition is released and before the symbol table goes, so a
            // movie leaked by a test is reported here.
            EXPECT_EQ(uikit::Movie::LiveCount(), 0);
            SymbolTable::ReleaseGlobal();
        }
        VulkanDeviceFixture::TearDown();
    }
    // A display object's rectangle on the stage: its place plus its enclosing sprites'.
    struct StageRect
    {
        float x0, y0, x1, y1;
        // Half-open, so a point on an edge shared by two adjoining rectangles belongs to just one
        // of them.
        bool Holds(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    };
    // Sums offsets only, up to the root: a shape at (20, 10) in a root-level sprite at (100, 50)
    // starts at (120, 60). A scaled or rotated parent would not be accounted for.
    StageRect RectOf(uint32_t index) const
    {
        const uikit::MovieDef::DisplayObject& o = def->DisplayObjectAt(index);
        float x = o.x, y = o.y;
        for (uint32_t p = o.parent; p != uikit::MovieDef::kRootTimeline; p = def->DisplayObjectAt(p).parent)
        {
            x += def->DisplayObjectAt(p).x;
            y += def->DisplayObjectAt(p).y;
        }
        return StageRect{x, y, x + o.width, y + o.height};
    }
    // A missing path records a failure without stopping the test, so the caller carries on with
    // object 0.
    uint32_t IndexOf(const char* path) const
    {
        for (uint32_t i = 0; i < def->DisplayObjectCount(); ++i)
            if (std::strcmp(def->DisplayObjectAt(i).path.CStr(), path) == 0)
                return i;
        ADD_FAILURE() << "no " << path;
        return 0;
    }

    uikit::MovieDef* def = nullptr;
    bool symbols = false;
};

TEST_F(MenuMovieVulkan, ThePanelsColourFillsItsRectangleAndTheClearColourTheRest)
{
    // The 1280 x 720 stage at a fifth: a 256 x 144 target.
    constexpr float kScale = 0.2f;
    constexpr uint32_t kWidth = 256, kHeight = 144;
    const uint32_t panel = IndexOf("menu.menuBack");
    ASSERT_EQ(def->DisplayObjectAt(panel).kind, uikit::MovieDef::kDisplayShape);
    const StageRect rect = RectOf(panel);
    ASSERT_LT(rect.x1 - rect.x0, 1280.0f) << "a panel, not the whole screen";
    // What the panel's later items (buttons, labels, the focus mark) cover is theirs.
    std::vector<StageRect> covered;
    // Sprites are left out because they are containers: RectOf already adds their offsets to the
    // children, which have entries of their own.
    for (uint32_t i = panel + 1; i < def->DisplayObjectCount(); ++i)
        if (def->DisplayObjectAt(i).kind != uikit::MovieDef::kDisplaySprite)
            covered.push_back(RectOf(i));
    const uint32_t colour = def->DisplayObjectAt(panel).colour;
    // Red is in bits 16 to 23 and blue in the lowest byte, so 0x336699 gives 51, 102, 153. The top
    // byte is ignored.
    const int panelRgb[3] = {int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF)};
    const uint8_t clear[4] = {200, 16, 120, 255};

    f3dxEffectPool* pool = new f3dxEffectPool(device);
    f3dTexture* target = device->CreateTexture2D(35, kWidth, kHeight, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    // Both passes share the target, so the clear must overwrite the shown menu before the hidden
    // one is judged.
    for (bool visible : {true, false})
    {
        SCOPED_TRACE(visible ? "shown" : "hidden");
        uikit::Movie* kit = uikit::Movie::Create(def, uikit::MovieMemoryParams(), true, nullptr);
        ASSERT_NE(kit, nullptr);
        {
            // The inner scope ends the instance and the HAL before the read back. The test never
            // releases kit itself; TearDown's live count expects it to be gone with them.
            movies::MovieInstance movie(kit, nullptr, nullptr, nullptr, 1280, 720, 0, kScale, 1.0f, visible, false, nullptr);
            movie.CaptureFrame();
            ASSERT_TRUE(movie.Snapshot());
            movies::RenderHALDevice hal(device, pool, nullptr, nullptr);
            hal.BeginScene(target, nullptr, 0.0f, 0.0f);
            ASSERT_TRUE(hal.Ready());
            hal.ClearSolidRectangle(movies::ClipRect{0, 0, int32_t(kWidth), int32_t(kHeight)}, clear);
            hal.Display(movie);
            hal.EndScene();
        }
        const std::vector<uint8_t> pixels = movies::ReadBack(target, 4);
        // 256 x 144 x 4 is 147456 bytes with no row padding, which the indexing below relies on.
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
        uint32_t panelPixels = 0, clearPixels = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                // The pixel's centre on the stage; a pixel an edge crosses is left out.
                const float sx = (float(x) + 0.5f) / kScale, sy = (float(y) + 0.5f) / kScale, half = 0.5f / kScale;
                const auto touches = [&](const StageRect& r) {
                    return sx + half > r.x0 && sx - half < r.x1 && sy + half > r.y0 && sy - half < r.y1;
                };
                // Shrunk by half a pixel, so a centre inside it means the whole pixel lies in the
                // panel. For edges at 100 and 200 the centres must lie from 102.5 up to, but not
                // including, 197.5.
                const StageRect inner{rect.x0 + half, rect.y0 + half, rect.x1 - half, rect.y1 - half};
                const bool inside = inner.Holds(sx, sy);
                if (!inside && touches(rect))
                    continue;
                bool item = false;
                for (const StageRect& r : covered)
                    item = item || touches(r);
                // Items excuse only pixels inside the panel; outside it the clear colour is
                // required even where an item's rectangle reaches.
                if (inside && item)
                    continue;
                const uint8_t* p = &pixels[(size_t(y) * kWidth + x) * 4];
                const bool panelColour = inside && visible;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(int(p[c]), panelColour ? panelRgb[c] : int(clear[c]), 2)
                        << "pixel " << x << "," << y << " channel " << c << (inside ? " inside" : " outside") << " the panel";
                // Counted by position, not by colour, so both minimums below apply to the hidden
                // pass too and neither can succeed by skipping nearly every pixel.
                ++(inside ? panelPixels : clearPixels);
            }
        EXPECT_GT(panelPixels, 200u) << "the panel's margins and gaps between its items";
        EXPECT_GT(clearPixels, 20000u);
    }
    target->Release();
    pool->Release();
}
}  // namespace
#endif
