// What the movies' native classes read of a sprite's display list: every object's "name", a
// sprite's "numChildren" and "getChildAt" in declaration order, display information read and
// written in one piece (only the flagged fields), and drawn sizes that follow "xscale" and
// "yscale".
#include "interface/kit/KitDisplayInfo.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitScriptState.h"
#include "interface/kit/KitValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace
{
// Filled by a raw memcpy from the snapshot, so the four floats must keep this order and nothing
// may be added between them.
struct ChildDrawn
{
    float x, y, width, height;
};

// The last snapshot's objects by path.
std::map<std::string, ChildDrawn> ChildSnapshot(const uikit::Movie& movie)
{
    // Keyed by full path, such as "box.a"; if a path occurred twice, the later record would
    // replace the earlier one.
    std::map<std::string, ChildDrawn> out;
    const fArray<uint8_t>& s = movie.Snapshot();
    // The records start after the first four bytes.
    size_t at = 4;
    while (at + 5 <= s.Count())
    {
        // A record is one byte, a four-byte name length, the name, 20 bytes of numbers, a
        // four-byte text length and the text. The lengths are copied out with memcpy because
        // records have no fixed alignment.
        uint32_t nameBytes = 0, textBytes = 0;
        std::memcpy(&nameBytes, &s[at + 1], 4);
        const std::string name(reinterpret_cast<const char*>(&s[at + 5]), nameBytes);
        ChildDrawn d;
        // Takes the first 16 of the 20 bytes; the last four are skipped.
        std::memcpy(&d, &s[at + 5 + nameBytes], sizeof d);
        std::memcpy(&textBytes, &s[at + 5 + nameBytes + 20], 4);
        out[name] = d;
        // For "box.a" without text this steps 5 + 5 + 20 + 4 = 34 bytes.
        at += 5 + nameBytes + 20 + 4 + textBytes;
    }
    return out;
}
}  // namespace

TEST(KitContainers, SpritesListTheirChildrenAndDisplayInformationWritesWhatIsFlagged)
{
    // Child positions are relative to their sprite: a, at (10, 5) in a box at (100, 50), is drawn
    // at (110, 55). The shape after "endsprite" belongs to the root.
    const std::string text = "uimovie 1\nstage 200 100\nrate 10\nframes 1\n"
                             "sprite box 100 50 1\n"
                             "shape a 10 5 4 4 FF0000\n"
                             "shape b 20 5 4 4 0000FF\n"
                             "endsprite\n"
                             "shape free 1 1 2 2 00FF00\n";
    const char* reason = nullptr;
    uikit::MovieDef* def = uikit::MovieDef::Parse("Box", reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, &reason);
    ASSERT_NE(def, nullptr) << (reason ? reason : "");
    uikit::Movie* movie = uikit::Movie::Create(def, uikit::MovieMemoryParams(), false, nullptr);
    ASSERT_NE(movie, nullptr);
    uikit::Movie& m = *movie;
    m.GetHeap().AssignToCurrentThread();
    // Child indices start at 0, so 1 is b and 2 is past the end. The xscale set here is checked in
    // the first snapshot below.
    EXPECT_TRUE(m.Scripts().Run("assert(_root.box.a.name == 'a' and _root.free.name == 'free')\n"
                                "assert(_root.box.numChildren == 2 and _root.free.numChildren == nil)\n"
                                "assert(_root.box:getChildAt(1) == _root.box.b and _root.box:getChildAt(2) == nil)\n"
                                "_root.box.b.xscale = 200",
                                "check"));

    uikit::Value root, box, a;
    m.Scripts().GetGlobal("_root", &root);
    ASSERT_TRUE(root.GetMember("box", &box) && box.GetMember("a", &a));
    uikit::DisplayInfo info;
    ASSERT_TRUE(uikit::GetDisplayInfo(a, &info));
    EXPECT_EQ(info.x, 10.0);
    EXPECT_EQ(info.alpha, 100.0) << "an absent field reads as its default";
    EXPECT_TRUE(info.visible);
    info.y = 30.0;
    // Changed but left out of the flags, so the write must ignore it: a stays at 100 + 10 = 110,
    // while y becomes 50 + 30 = 80.
    info.x = 99.0;
    info.flags = uikit::DisplayInfo::kY;
    ASSERT_TRUE(uikit::SetDisplayInfo(a, info));
    m.Advance(0.1f, 0, false);
    ASSERT_TRUE(m.CaptureSnapshot(nullptr));
    std::map<std::string, ChildDrawn> drawn = ChildSnapshot(m);
    // Checked first because operator[] would insert a zeroed entry for a missing path.
    ASSERT_EQ(drawn.count("box.a"), 1u);
    EXPECT_EQ(drawn["box.a"].x, 110.0f) << "x was not flagged";
    EXPECT_EQ(drawn["box.a"].y, 80.0f);
    EXPECT_EQ(drawn["box.b"].width, 8.0f) << "the drawn width follows xscale";
    EXPECT_EQ(drawn["box.b"].height, 4.0f);

    uikit::DisplayInfo hide;
    hide.visible = false;
    hide.flags = uikit::DisplayInfo::kVisible;
    ASSERT_TRUE(uikit::SetDisplayInfo(box, hide));
    EXPECT_FALSE(uikit::SetDisplayInfo(uikit::Value(), hide)) << "no object, nothing written";
    m.Advance(0.1f, 0, false);
    ASSERT_TRUE(m.CaptureSnapshot(nullptr));
    drawn = ChildSnapshot(m);
    EXPECT_EQ(drawn.count("box.a") + drawn.count("box.b"), 0u) << "a hidden sprite hides its children";
    EXPECT_EQ(drawn.count("free"), 1u);
    // The values refer to the movie's objects, so they are let go before the movie, and the movie
    // before its definition.
    root.Clear(), box.Clear(), a.Clear();
    movie->Release();
    def->Release();
    EXPECT_EQ(uikit::Movie::LiveCount(), 0);
}
