// Containers of kit movies: the loader's checks of "sprite" and "parent", children placed in their
// container and shown while it shows, scaled sizes, "getChildAt" and "numChildren", display
// information read and written in one piece, and objects sent to a frame playing on with the root.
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
uikit::MovieDef* Parse(const std::string& text, const char** reason)
{
    return uikit::MovieDef::Parse("Box", reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, reason);
}

struct Drawn
{
    float x, y, width, height;
};

// The last snapshot's objects by name.
std::map<std::string, Drawn> Snapshot(const uikit::Movie& movie)
{
    std::map<std::string, Drawn> out;
    const fArray<uint8_t>& s = movie.Snapshot();
    size_t at = 4;
    while (at < s.Count())
    {
        uint32_t nameBytes = 0, textBytes = 0;
        std::memcpy(&nameBytes, &s[at + 1], 4);
        const std::string name(reinterpret_cast<const char*>(&s[at + 5]), nameBytes);
        Drawn d;
        std::memcpy(&d, &s[at + 5 + nameBytes], sizeof d);
        std::memcpy(&textBytes, &s[at + 5 + nameBytes + 20], 4);
        out[name] = d;
        at += 5 + nameBytes + 20 + 4 + textBytes;
    }
    return out;
}

const char kHeader[] = "uimovie 1\nstage 200 100\nrate 10\nframes 1\n";
}  // namespace

TEST(KitContainers, ParentsMustBeContainersDeclaredBeforeTheirChildren)
{
    const char* cases[] = {
        "sprite box 0 0 10 10\nshape a 0 0 1 1 FF0000\nparent a\n",         // no container named
        "shape box 0 0 10 10 FF0000\nshape a 0 0 1 1 FF0000\nparent a box\n",  // a shape holds no children
        "shape a 0 0 1 1 FF0000\nsprite box 0 0 10 10\nparent a box\n",     // the container comes later
        "sprite box 0 0 10 10\nshape a 0 0 1 1 FF0000\nparent a box\nparent a box\n",  // given twice
        "sprite box 0 0 10 10\nparent box box\n",                           // its own container
    };
    for (const char* body : cases)
    {
        const char* reason = nullptr;
        uikit::MovieDef* def = Parse(std::string(kHeader) + body, &reason);
        EXPECT_EQ(def, nullptr) << body;
        EXPECT_NE(reason, nullptr) << body;
        if (def)
            def->Release();
    }
}

TEST(KitContainers, ChildrenDrawInTheirContainerAndPlayOnFromTheFrameTheyAreSentTo)
{
    const char* reason = nullptr;
    uikit::MovieDef* def = Parse(std::string(kHeader) +
                                     "sprite box 100 50 40 40\n"
                                     "shape a 10 5 4 4 FF0000\n"
                                     "shape free 1 1 2 2 00FF00\n"
                                     "shape b 20 5 4 4 0000FF\n"
                                     "parent a box\n"
                                     "parent b box\n",
                                 &reason);
    ASSERT_NE(def, nullptr) << (reason ? reason : "");
    uikit::Movie* movie = uikit::Movie::Create(def, uikit::MovieMemoryParams(), false, nullptr);
    ASSERT_NE(movie, nullptr);
    uikit::Movie& m = *movie;
    m.GetHeap().AssignToCurrentThread();
    ASSERT_TRUE(m.CaptureSnapshot(nullptr));
    std::map<std::string, Drawn> drawn = Snapshot(m);
    EXPECT_EQ(drawn.count("box"), 0u) << "a container draws nothing itself";
    ASSERT_EQ(drawn.count("a"), 1u);
    EXPECT_EQ(drawn["a"].x, 110.0f);
    EXPECT_EQ(drawn["a"].y, 55.0f);
    EXPECT_EQ(drawn["free"].x, 1.0f);
    EXPECT_TRUE(m.Scripts().Run("assert(_root.a == nil and _root.box.a.name == 'a')\n"
                                "assert(_root.box.numChildren == 2)\n"
                                "assert(_root.box:getChildAt(1) == _root.box.b and _root.box:getChildAt(2) == nil)\n"
                                "_root.box.b.xscale = 200 _root.box.x = 0",
                                "check"));

    // Display information in one piece: only the flagged fields are written.
    uikit::Value root, box, a;
    m.Scripts().GetGlobal("_root", &root);
    ASSERT_TRUE(root.GetMember("box", &box) && box.GetMember("a", &a));
    uikit::DisplayInfo info;
    ASSERT_TRUE(uikit::GetDisplayInfo(a, &info));
    EXPECT_EQ(info.x, 10.0);
    EXPECT_EQ(info.alpha, 100.0) << "an absent field reads as its default";
    EXPECT_TRUE(info.visible);
    info.y = 30.0;
    info.x = 99.0;
    info.flags = uikit::DisplayInfo::kY;
    ASSERT_TRUE(uikit::SetDisplayInfo(a, info));
    // A frame played marks the movie changed, so the next capture takes a snapshot.
    m.Advance(0.1f, 0, false);
    ASSERT_TRUE(m.CaptureSnapshot(nullptr));
    drawn = Snapshot(m);
    EXPECT_EQ(drawn["a"].x, 10.0f) << "x was not flagged";
    EXPECT_EQ(drawn["a"].y, 80.0f);
    EXPECT_EQ(drawn["b"].width, 8.0f) << "the drawn width follows xscale";

    // A container hidden hides its children; a child sent to frame 2 plays on with the root.
    EXPECT_TRUE(uikit::GotoAndPlay(a, 2));
    m.Advance(0.1f, 0, false);
    m.Advance(0.1f, 0, false);
    uikit::Value frame;
    ASSERT_TRUE(a.GetMember("currentFrame", &frame));
    EXPECT_EQ(frame.GetNumber(), 4.0);
    uikit::DisplayInfo hide;
    hide.visible = false;
    hide.flags = uikit::DisplayInfo::kVisible;
    ASSERT_TRUE(uikit::SetDisplayInfo(box, hide));
    m.Advance(0.1f, 0, false);
    ASSERT_TRUE(m.CaptureSnapshot(nullptr));
    drawn = Snapshot(m);
    EXPECT_EQ(drawn.count("a") + drawn.count("b"), 0u);
    EXPECT_EQ(drawn.count("free"), 1u);
    root.Clear(), box.Clear(), a.Clear(), frame.Clear();
    movie->Release();
    def->Release();
    EXPECT_EQ(uikit::Movie::LiveCount(), 0);
}
