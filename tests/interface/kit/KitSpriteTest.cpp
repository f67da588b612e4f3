// Sprites of kit movies: the loader's checks of sprite records, a sprite whose timeline runs
// beside the root's (its frames, its controls, what the snapshot draws of it frame by frame), and
// sprites inside sprites (placement on the parent's frames, positions, hiding, presses, resets).
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitScriptState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
uikit::MovieDef* ParseSpriteMovie(const std::string& text, const char** reason)
{
    return uikit::MovieDef::Parse("Sprites", reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, reason);
}

// One drawn object of a snapshot: its path and where it stands on the stage.
struct Drawn
{
    std::string path;
    float x, y;
    bool operator==(const Drawn& o) const { return path == o.path && x == o.x && y == o.y; }
};

std::ostream& operator<<(std::ostream& out, const Drawn& d)
{
    return out << d.path << "@" << d.x << "," << d.y;
}

std::vector<Drawn> DrawnObjects(const uikit::Movie& movie)
{
    const fArray<uint8_t>& s = movie.Snapshot();
    std::vector<Drawn> drawn;
    for (uint64_t at = 4; at < s.Count();)
    {
        uint32_t nameBytes = 0, textBytes = 0;
        std::memcpy(&nameBytes, &s[at + 1], 4);
        Drawn d{std::string(reinterpret_cast<const char*>(&s[at + 5]), nameBytes), 0, 0};
        at += 5 + nameBytes;
        std::memcpy(&d.x, &s[at], 4);
        std::memcpy(&d.y, &s[at + 4], 4);
        at += 20;
        std::memcpy(&textBytes, &s[at], 4);
        at += 4 + textBytes;
        drawn.push_back(d);
    }
    return drawn;
}

// One played frame at the movies' ten frames a second.
void StepSpriteFrame(uikit::Movie& movie)
{
    movie.GetHeap().AssignToCurrentThread();
    movie.Advance(0.1f, 0, false);
}

::testing::AssertionResult RunsTrue(uikit::Movie& movie, const char* check)
{
    const char* error = nullptr;
    if (movie.Scripts().Run(check, "check", &error))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (error ? error : "");
}

class KitSprite : public ::testing::Test
{
protected:
    void Load(const std::string& text)
    {
        const char* reason = nullptr;
        def = ParseSpriteMovie(text, &reason);
        ASSERT_NE(def, nullptr) << (reason ? reason : "");
        movie = uikit::Movie::Create(def, uikit::MovieMemoryParams(), false, nullptr);
        ASSERT_NE(movie, nullptr);
    }
    void TearDown() override
    {
        if (movie)
            movie->Release();
        if (def)
            def->Release();
        EXPECT_EQ(uikit::Movie::LiveCount(), 0);
    }
    // The snapshot now. A script run from outside the movie's frames marks no change of its
    // own: setting the background again does.
    std::vector<Drawn> Frame()
    {
        movie->SetBackgroundColor(0x10, 0x10, 0x10, 0xFF);
        EXPECT_TRUE(movie->CaptureSnapshot(nullptr));
        return DrawnObjects(*movie);
    }
    uikit::MovieDef* def = nullptr;
    uikit::Movie* movie = nullptr;
};

// A root of three frames and a sprite of four: the sprite's children come and go on its own
// frames, drawn where it stands, while the root's objects follow the root's.
constexpr const char* kSpinnerMovie = "uimovie 1\n"
                                      "stage 200 100\n"
                                      "rate 10\n"
                                      "frames 3\n"
                                      "shape back 0 0 200 100 101010\n"
                                      "sprite spin 50 20 4\n"
                                      "shape blade 0 0 10 10 FF0000\n"
                                      "place blade 1 2\n"
                                      "shape tip 5 5 4 4 00FF00\n"
                                      "place tip 3 4\n"
                                      "endsprite\n"
                                      "shape front 0 90 200 10 FFFFFF\n"
                                      "place front 2 3\n"
                                      "script\n"
                                      "_root.log = ''\n"
                                      "function _root.spin:onEnterFrame(f) _root.log = _root.log .. string.format('%d', f) end\n"
                                      "endscript\n";
}  // namespace

TEST(KitSpriteRecords, DamagedSpriteRecordsAreRefusedWithTheirReason)
{
    const std::string deep = [] {
        std::string text = "uimovie 1\n";
        for (uint32_t i = 0; i <= uikit::MovieDef::kMaxSpriteDepth; ++i)
            text += "sprite s" + std::to_string(i) + " 0 0 1\n";
        for (uint32_t i = 0; i <= uikit::MovieDef::kMaxSpriteDepth; ++i)
            text += "endsprite\n";
        return text;
    }();
    const struct
    {
        std::string text;
        const char* reason;
    } cases[] = {
        {"sprite spin 0 0\nendsprite\n", "a sprite without its name, position and frame count"},
        {"sprite spin 0 0 0\nendsprite\n", "a sprite without its name, position and frame count"},
        {"sprite spin 0 0 65536\nendsprite\n", "a sprite without its name, position and frame count"},
        {"sprite spin 0 0 4 more\nendsprite\n", "a sprite without its name, position and frame count"},
        {"sprite spin 0 nan 4\nendsprite\n", "a sprite without its name, position and frame count"},
        {"sprite spin 0 0 4\nshape a 0 0 1 1 FFFFFF\n", "a sprite without its end"},
        {"sprite spin 0 0 4\nsprite inner 0 0 2\nendsprite\n", "a sprite without its end"},
        {"shape a 0 0 1 1 FFFFFF\nendsprite\n", "a sprite's end without its sprite"},
        {"sprite spin 0 0 4\nshape a 0 0 1 1 FFFFFF\nplace a 2 5\nendsprite\n", "a place past its sprite's frames"},
        {"shape a 0 0 1 1 FFFFFF\nsprite spin 0 0 4\nplace a 1 2\nendsprite\n", "a place of no declared object"},
        {"sprite spin 0 0 4\nframes 3\nendsprite\n", "a movie's own directive inside a sprite"},
        {"sprite spin 0 0 4\nscript\nendscript\nendsprite\n", "a movie's own directive inside a sprite"},
        {"sprite spin 0 0 4\nshape a 0 0 1 1 FFFFFF\nshape a 0 0 1 1 FFFFFF\nendsprite\n", "two display objects of one name"},
        {"sprite spin 0 0 4\nendsprite\nshape spin 0 0 1 1 FFFFFF\n", "two display objects of one name"},
        {"sprite spin 0 0 4\nshape play 0 0 1 1 FFFFFF\nendsprite\n", "a display object named as a member of its timeline"},
        {"sprite spin 0 0 4\nshape x 0 0 1 1 FFFFFF\nendsprite\n", "a display object named as a member of its timeline"},
        {"sprite a.b 0 0 4\nendsprite\n", "a display object whose name holds a '.'"},
        {"sprite spin 0 0 4\nbutton b 0 0 1 1 FFFFFF\nendsprite\nclass K spin.c\nendclass\n", "a class bound to no declared object"},
        {"sprite spin 0 0 4\nbutton b 0 0 1 1 FFFFFF\nendsprite\nclass K b\nendclass\n", "a class bound to no declared object"},
        {deep.substr(10), "sprites nested too deep"},
    };
    for (const auto& c : cases)
    {
        const char* reason = nullptr;
        uikit::MovieDef* d = ParseSpriteMovie("uimovie 1\n" + c.text, &reason);
        EXPECT_EQ(d, nullptr) << c.text;
        EXPECT_STREQ(reason ? reason : "", c.reason) << c.text;
        if (d)
            d->Release();
    }

    // One name in two sprites is two objects; sprites nest to the limit; a class binds by path.
    std::string good = "uimovie 1\nsprite s1 0 0 2\nshape a 0 0 1 1 FFFFFF\nendsprite\n"
                       "sprite s2 0 0 3\nbutton a 0 0 1 1 FFFFFF\nendsprite\nclass K s2.a\nendclass\n";
    const size_t cut = deep.find("sprite s" + std::to_string(uikit::MovieDef::kMaxSpriteDepth));
    good += deep.substr(10, cut - 10);
    for (uint32_t i = 0; i < uikit::MovieDef::kMaxSpriteDepth; ++i)
        good += "endsprite\n";
    const char* reason = nullptr;
    uikit::MovieDef* d = ParseSpriteMovie(good, &reason);
    ASSERT_NE(d, nullptr) << reason;
    ASSERT_EQ(d->DisplayObjectCount(), 4u + uikit::MovieDef::kMaxSpriteDepth);
    EXPECT_EQ(d->DisplayObjectAt(1).path, fStringA("s1.a"));
    EXPECT_EQ(d->DisplayObjectAt(3).path, fStringA("s2.a"));
    EXPECT_EQ(d->DisplayObjectAt(3).parent, 2u);
    EXPECT_EQ(d->TimelineFrames(2), 3u);
    EXPECT_EQ(d->ClassAt(0).object, 3u);
    const uikit::MovieDef::DisplayObject& deepest = d->DisplayObjectAt(d->DisplayObjectCount() - 1);
    EXPECT_EQ(deepest.depth, uikit::MovieDef::kMaxSpriteDepth - 1);
    EXPECT_EQ(deepest.path, fStringA("s0.s1.s2.s3.s4.s5.s6.s7"));
    d->Release();
}

TEST_F(KitSprite, ASpriteRunsItsOwnTimelineBesideTheRoots)
{
    Load(kSpinnerMovie);
    const uint32_t spin = 1;
    EXPECT_EQ(movie->TimelineFrame(spin), 0u) << "off the stage before the first frame";
    const struct
    {
        uint32_t root, sprite;
        std::vector<Drawn> drawn;
    } frames[] = {
        {1, 1, {{"back", 0, 0}, {"spin.blade", 50, 20}}},
        {2, 2, {{"back", 0, 0}, {"spin.blade", 50, 20}, {"front", 0, 90}}},
        {3, 3, {{"back", 0, 0}, {"spin.tip", 55, 25}, {"front", 0, 90}}},
        {1, 4, {{"back", 0, 0}, {"spin.tip", 55, 25}}},
        {2, 1, {{"back", 0, 0}, {"spin.blade", 50, 20}, {"front", 0, 90}}},
    };
    for (const auto& f : frames)
    {
        StepSpriteFrame(*movie);
        SCOPED_TRACE(movie->FramesPlayed());
        EXPECT_EQ(movie->CurrentFrame(), f.root);
        EXPECT_EQ(movie->TimelineFrame(spin), f.sprite);
        EXPECT_EQ(Frame(), f.drawn);
    }
    EXPECT_TRUE(RunsTrue(*movie, "assert(_root.log == '12341', _root.log)\n"
                                 "assert(_root.spin.currentFrame == 1 and _root.spin.totalFrames == 4)\n"
                                 "assert(_root.currentFrame == 2 and _root.totalFrames == 3)"));

    // The script moves the sprite: its children move with it.
    EXPECT_TRUE(RunsTrue(*movie, "_root.spin.x = 60"));
    EXPECT_EQ(Frame()[1], (Drawn{"spin.blade", 60, 20}));

    // A stopped sprite holds its frame while the root plays on; a goto shows its frame at once.
    EXPECT_TRUE(RunsTrue(*movie, "_root.spin:gotoAndStop(3)"));
    EXPECT_FALSE(movie->TimelinePlaying(spin));
    EXPECT_EQ(Frame()[1], (Drawn{"spin.tip", 65, 25}));
    for (uint32_t root : {3u, 1u})
    {
        StepSpriteFrame(*movie);
        EXPECT_EQ(movie->CurrentFrame(), root);
        EXPECT_EQ(movie->TimelineFrame(spin), 3u);
    }
    // Frames out of range are clamped; next and previous stop at the ends and stop the sprite.
    const struct
    {
        const char* call;
        uint32_t frame;
        bool playing;
    } controls[] = {
        {"_root.spin:gotoAndPlay(99)", 4, true},   {"_root.spin:nextFrame()", 4, false},
        {"_root.spin:gotoAndStop(-2)", 1, false},  {"_root.spin:prevFrame()", 1, false},
        {"_root.spin:nextFrame()", 2, false},      {"_root.spin:play()", 2, true},
        {"_root.spin:gotoAndStop('tip')", 2, true}, {"_root.spin.stop(_root)", 2, true},
        {"_root.spin:stop()", 2, false},
    };
    for (const auto& c : controls)
    {
        EXPECT_TRUE(RunsTrue(*movie, c.call)) << c.call;
        EXPECT_EQ(movie->TimelineFrame(spin), c.frame) << c.call;
        EXPECT_EQ(movie->TimelinePlaying(spin), c.playing) << c.call;
    }
    EXPECT_FALSE(movie->TimelinePlaying(uikit::MovieDef::kRootTimeline)) << "stopped through its own table";
    // Played from frame 4 it loops to its first; the stopped root holds its frame.
    EXPECT_TRUE(RunsTrue(*movie, "_root.spin:gotoAndPlay(4)"));
    StepSpriteFrame(*movie);
    EXPECT_EQ(movie->CurrentFrame(), 1u);
    EXPECT_EQ(movie->TimelineFrame(spin), 1u);
    EXPECT_TRUE(RunsTrue(*movie, "_root:gotoAndPlay(2)"));
    StepSpriteFrame(*movie);
    EXPECT_EQ(movie->CurrentFrame(), 3u);
    EXPECT_EQ(movie->TimelineFrame(spin), 2u);
    EXPECT_TRUE(RunsTrue(*movie, "assert(_root.log == '12341' .. '33' .. '12', _root.log)"));
}

namespace
{
// A sprite inside a sprite: "outer" (three frames) shows on root frames 1 to 3 of four, "inner"
// (three frames) on outer's frames 2 and 3 only, its button on all of its own and its ring on
// its frames 2 and 3.
constexpr const char* kNestedMovie = "uimovie 1\n"
                                     "stage 200 200\n"
                                     "rate 10\n"
                                     "frames 4\n"
                                     "sprite outer 100 100 3\n"
                                     "shape pad 0 0 5 5 202020\n"
                                     "place pad 1 1\n"
                                     "sprite inner 10 20 3\n"
                                     "button knob 1 2 8 8 FFFFFF\n"
                                     "shape ring 0 0 20 20 0000FF\n"
                                     "place ring 2 3\n"
                                     "endsprite\n"
                                     "place inner 2 3\n"
                                     "endsprite\n"
                                     "place outer 1 3\n"
                                     "class Knob outer.inner.knob\n"
                                     "function Knob:onLoad() self.presses = 0; _root.log = _root.log .. 'L' end\n"
                                     "function Knob:onPress() self.presses = self.presses + 1 end\n"
                                     "endclass\n"
                                     "script\n"
                                     "_root.log = ''\n"
                                     "function _root.outer:onEnterFrame(f) _root.log = _root.log .. string.format('o%d', f) end\n"
                                     "function _root.outer.inner:onEnterFrame(f) _root.log = _root.log .. string.format('i%d', f) end\n"
                                     "endscript\n";
}  // namespace

TEST_F(KitSprite, NestedSpritesStepPlaceAndDrawInsideTheirParents)
{
    Load(kNestedMovie);
    const uint32_t outer = 0, inner = 2;
    const struct
    {
        uint32_t root, outer, inner;
        std::vector<Drawn> drawn;
    } frames[] = {
        {1, 1, 0, {{"outer.pad", 100, 100}}},
        {2, 2, 1, {{"outer.inner.knob", 111, 122}}},
        {3, 3, 2, {{"outer.inner.knob", 111, 122}, {"outer.inner.ring", 110, 120}}},
        {4, 0, 0, {}},
        // Back on the stage, both start over: inner shows its first frame, not its third.
        {1, 1, 0, {{"outer.pad", 100, 100}}},
        {2, 2, 1, {{"outer.inner.knob", 111, 122}}},
    };
    for (const auto& f : frames)
    {
        StepSpriteFrame(*movie);
        SCOPED_TRACE(movie->FramesPlayed());
        EXPECT_EQ(movie->CurrentFrame(), f.root);
        EXPECT_EQ(movie->TimelineFrame(outer), f.outer);
        EXPECT_EQ(movie->TimelineFrame(inner), f.inner);
        EXPECT_EQ(Frame(), f.drawn);
    }
    // Parents' frames run before their children's; the class instance is made once, when its
    // button first came on the stage, before the frame's "onEnterFrame" calls.
    EXPECT_TRUE(RunsTrue(*movie, "assert(_root.log == 'o1' .. 'Lo2i1' .. 'o3i2' .. '' .. 'o1' .. 'o2i1', _root.log)"));

    // The nested button takes presses at its place on the stage; hiding its outer sprite hides
    // it and the press finds nothing.
    EXPECT_TRUE(movie->MouseButton(112, 123, true));
    EXPECT_FALSE(movie->MouseButton(105, 105, true)) << "the pad is off outer's frame";
    EXPECT_TRUE(RunsTrue(*movie, "assert(_root.outer.inner.knob.presses == 1)\n_root.outer.inner.visible = false"));
    EXPECT_FALSE(movie->HitTest(112, 123, 0, 0));
    EXPECT_TRUE(Frame().empty());
    EXPECT_TRUE(RunsTrue(*movie, "_root.outer.inner.visible = true\n_root.outer.visible = false"));
    EXPECT_FALSE(movie->MouseButton(112, 123, true));
    EXPECT_TRUE(RunsTrue(*movie, "_root.outer.visible = true\n_root.outer.y = 0"));
    EXPECT_TRUE(movie->MouseButton(112, 23, true));
    EXPECT_TRUE(RunsTrue(*movie, "assert(_root.outer.inner.knob.presses == 2)"));

    // The outer stopped on its first frame keeps the inner off the stage; sent to its third, the
    // inner comes on at its first frame with the next step.
    EXPECT_TRUE(RunsTrue(*movie, "_root:gotoAndStop(2)\n_root.outer:gotoAndStop(1)"));
    StepSpriteFrame(*movie);
    EXPECT_EQ(movie->TimelineFrame(inner), 0u);
    EXPECT_TRUE(RunsTrue(*movie, "_root.outer:gotoAndStop(3)"));
    EXPECT_EQ(Frame(), (std::vector<Drawn>{{"outer.inner.knob", 111, 22}})) << "not stepped yet: its first frame";
    StepSpriteFrame(*movie);
    EXPECT_EQ(movie->TimelineFrame(outer), 3u);
    EXPECT_EQ(movie->TimelineFrame(inner), 1u);
}
