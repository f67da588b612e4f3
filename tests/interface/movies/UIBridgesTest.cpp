// The built-in bridges on real movies of the kit: the tweening bridge's steps, delays,
// completions and member names, every transition against a double-precision evaluation of its
// formulas, the particle bridge's emission, shares and motion, and the shared-data bridge's
// objects over the manager's store.
#include "interface/movies/InterfaceMoviesFixture.h"

#include "interface/movies/UIEasing.h"
#include "interface/movies/UIParticleBridge.h"
#include "interface/movies/UISharedObjectStore.h"
#include "interface/movies/UITweenerBridge.h"

#include <cmath>

namespace
{
// Three boxes; once the test sets "go", the first frame adds the tweens the test asks for by
// name, and a step counter of its own runs before the bridges' listener.
const char kTweenMovie[] = "uimovie 1\n"
                           "stage 200 100\n"
                           "rate 30\n"
                           "frames 1\n"
                           "shape a 0 0 10 10 FF0000\n"
                           "shape b 0 0 10 10 00FF00\n"
                           "shape c 0 0 10 10 0000FF\n"
                           "script\n"
                           "core = {tweening = {TweenerFactory = {instance = {}}}, managers = {CommunicationManagerFactory = {instance = {}}}}\n"
                           "function core.managers.CommunicationManagerFactory.instance.getCommunicationManagerObject() end\n"
                           "function core.tweening.TweenerFactory.instance.getTweenerObject() end\n"
                           "_root.steps = 0\n"
                           "_root.log = ''\n"
                           "_root:addEventListener('enterFrame', function() _root.steps = _root.steps + 1 end)\n"
                           "function _root:onEnterFrame(f)\n"
                           "  if not self.tw then\n"
                           "    ExternalInterface.call('connect')\n"
                           "    self.tw = core.tweening.TweenerFactory.instance.getTweenerObject()\n"
                           "    self.other = core.tweening.TweenerFactory.instance.getTweenerObject()\n"
                           "  end\n"
                           "  if not self.go or self.started then return end\n"
                           "  self.started = true\n"
                           "  self.steps = 0\n"
                           "  local tw = self.tw\n"
                           "  tw:addTween(_root.a, 1, {_x = 100}, 0, 0, function() _root.doneA = _root.steps; _root.log = _root.log .. 'A' end)\n"
                           "  tw:addTween(_root.b, 1, {_y = 10}, 0, 0.5)\n"
                           "  tw:addTween(_root.c, 1, {_xfoo = 8, width = 30}, 99, 0, function() _root.log = _root.log .. 'C' end)\n"
                           "  self.other:addTween(_root.c, 1, {height = 40})\n"
                           "  self.other:removeAllTweens()\n"
                           "  tw:addTween(_root.c)\n"
                           "end\n"
                           "endscript\n";

// Reads a number from _root, or from one of its objects if object is given. A missing instance, a
// missing member and a value of another type, booleans included, all come back as -1.0, so a test
// can use -1.0 for "not set yet" but cannot tell it from a real -1.
double Number(movies::UIMovie& movie, const char* object, const char* member)
{
    uikit::Value root, o, v;
    if (!movie.Instance() || !movie.Instance()->GetVariable("_root", &root))
        return -1.0;
    const bool found = object ? movie.Instance()->GetMember(root, object, &o) && movie.Instance()->GetMember(o, member, &v)
                              : movie.Instance()->GetMember(root, member, &v);
    return found && v.Type() == uikit::kValueNumber ? v.GetNumber() : -1.0;
}

// The scripts look at these flags in onEnterFrame, so the effect comes with the next Frame and not
// with this call.
void SetRootBool(movies::UIMovie& movie, const char* member, bool value)
{
    uikit::Value root, v;
    ASSERT_TRUE(movie.Instance()->GetVariable("_root", &root));
    v.SetBoolean(value);
    movie.Instance()->SetMember(root, member, v);
}

class UIBridgesTest : public InterfaceMoviesTest
{
protected:
    // The movie opened, loaded and connected, then the body.
    void WithMovie(const char* text, const std::vector<int32_t>& bridges,
                   const std::function<void(FakeInterface&, movies::UIMovie&)>& body)
    {
        // The numbers in bridges choose what the movie may connect to; the tests here pass 0 for
        // tweening, 1 for particles and 3 for shared data.
        ArchiveWriter::MovieDefinitionSpec d = Definition("Panel");
        d.bridges = bridges;
        LoadContent({{"Panel", text}}, {d});
        WithInterface([&](movies::InterfaceMovieSystem&, FakeInterface& ui) {
            movies::UIMovie* movie = ui.CreateMovie(SymbolHandle("Panel"));
            ASSERT_NE(movie, nullptr);
            movie->Open();
            // The scripts call "connect" from their first onEnterFrame, so frames have to run
            // before the bridges can be registered and looked up.
            FramesUntil(ui, [&] { return movie->Loaded() && movie->Advanced() && movie->Bridges().AllRegistered(); });
            // The body runs while the interface is alive and must not keep its references. Nothing
            // touches the movie afterwards, so a body may release it, as the shared-data test
            // does.
            body(ui, *movie);
        });
    }
};
}  // namespace

TEST_F(UIBridgesTest, TweensStepAThirtiethOfASecondAndCompleteOneStepAfterTheirDuration)
{
    WithMovie(kTweenMovie, {0}, [&](FakeInterface& ui, movies::UIMovie& movie) {
        // The cast is unchecked: the slot constant and the class have to belong together.
        auto* tweener = static_cast<movies::UITweenerBridge*>(movie.Bridges().Bridge(movies::UIScriptBridgeRegistry::kSlotTweener));
        ASSERT_NE(tweener, nullptr);
        // The next frame is step 1: onEnterFrame sets steps back to 0 and adds the tweens, then
        // the movie's own listener counts the frame.
        SetRootBool(movie, "go", true);
        Frame(ui);
        // The three are one each for a, b and c; the two members animated on c share a tween.
        EXPECT_EQ(tweener->RunningCount(), 3u) << "the other object's tween removed, the short call ignored";
        for (int step = 2; step <= 31; ++step)
        {
            Frame(ui);
            // The checks below are tied to step numbers, so the test stops as soon as frames and
            // steps no longer match.
            ASSERT_EQ(Number(movie, nullptr, "steps"), double(step));
            if (step == 15)
            {
                // Box a goes from 0 to 100 in 30 steps, so step 15 is at 100 * 15 / 30 = 50. The
                // tolerance leaves room for float rounding.
                EXPECT_NEAR(Number(movie, "a", "x"), 50.0, 1e-3);
            }
            // A delay of 0.5 s is 15 steps of a thirtieth, but the box is still at rest at step
            // 16, one step later than the plain division suggests.
            if (step == 16)
            {
                EXPECT_EQ(Number(movie, "b", "y"), 0.0) << "16 steps count the delay down";
            }
            if (step == 17)
            {
                EXPECT_GT(Number(movie, "b", "y"), 0.0) << "the animation starts at step 17";
            }
            if (step == 30)
            {
                // The end value is reached exactly at step 30, while the completion function waits
                // for the following step.
                EXPECT_EQ(Number(movie, "a", "x"), 100.0);
                EXPECT_EQ(Number(movie, nullptr, "doneA"), -1.0) << "not completed yet";
            }
        }
        // The function reads the movie's own counter, which has already counted this frame because
        // its listener was added before the bridge's.
        EXPECT_EQ(Number(movie, nullptr, "doneA"), 31.0);
        // "_xfoo" is a member under its full name; a transition out of range is linear.
        EXPECT_EQ(Number(movie, "c", "_xfoo"), 8.0);
        EXPECT_EQ(Number(movie, "c", "width"), 30.0);
        // The height is still the 10 the shape was placed with; a surviving tween would have moved
        // it towards 40.
        EXPECT_EQ(Number(movie, "c", "height"), 10.0) << "removeAllTweens took the other object's tween";
        // Both tweens last one second and finish in step 31. A was added before C, so "CA" shows
        // the reverse order.
        EXPECT_EQ(RootText(movie, "log"), "CA") << "completions of one step run last first";
        // Box b needs its delay and then 30 more steps, so it is far from done at step 31.
        EXPECT_EQ(tweener->RunningCount(), 1u) << "the delayed tween still runs";
        // The tween removed through the other object does not count as completed.
        EXPECT_EQ(tweener->CompletedCount(), 2u);
    });
}

// Every transition at 0, d/2 and d, against the formulas evaluated in double precision.
TEST(UIEasing, EveryTransitionMatchesItsFormulasInDoublePrecision)
{
    // The lambdas below share one parameter order: time t, start value b, total change c and
    // duration d, so a result runs from b to b + c.
    const double pi = 3.14159265358979323846;
    using F = std::function<double(double, double, double, double)>;
    // Joins two curves, each covering half the change in half the time. At t = d / 2 the second
    // one starts with time 0 at b + c / 2, so with b = 20 and c = 80 the join lies at 60.
    const auto outIn = [](F out, F in) -> F {
        return [=](double t, double b, double c, double d) {
            return t < d / 2 ? out(2 * t, b, c / 2, d) : in(2 * t - d, b + c / 2, c / 2, d);
        };
    };
    // k sets how far the curve overshoots, and the in-out form uses the larger k2, about 2.595.
    // With b = 20 and c = 80, backIn at a quarter of the time gives about 14.87, below its start.
    const double k = 1.70158, k2 = k * 1.525;
    const F backIn = [=](double t, double b, double c, double d) { double x = t / d; return c * x * x * ((k + 1) * x - k) + b; };
    const F backOut = [=](double t, double b, double c, double d) { double x = t / d - 1; return c * (x * x * ((k + 1) * x + k) + 1) + b; };
    const F backInOut = [=](double t, double b, double c, double d) {
        double u = 2 * t / d;
        if (u < 1) return c / 2 * (u * u * ((k2 + 1) * u - k2)) + b;
        double v = u - 2;
        return c / 2 * (v * v * ((k2 + 1) * v + k2) + 2) + b;
    };
    // Four parabolas of the same width factor, 7.5625 = 2.75 * 2.75, so the first reaches the full
    // change at x = 1 / 2.75. The later ones dip to 0.75, 0.9375 and 0.984375 of c and are back at
    // c where they meet: 7.5625 * (0.5 / 2.75)^2 + 0.75 = 1.
    const F bounceOut = [](double t, double b, double c, double d) {
        double x = t / d;
        if (x < 1 / 2.75) return c * (7.5625 * x * x) + b;
        if (x < 2 / 2.75) { x -= 1.5 / 2.75; return c * (7.5625 * x * x + 0.75) + b; }
        if (x < 2.5 / 2.75) { x -= 2.25 / 2.75; return c * (7.5625 * x * x + 0.9375) + b; }
        x -= 2.625 / 2.75;
        return c * (7.5625 * x * x + 0.984375) + b;
    };
    // The out curve with time and value reversed. The inner call gets a start of 0 so that b is
    // added just once.
    const F bounceIn = [=](double t, double b, double c, double d) { return c - bounceOut(d - t, 0, c, d) + b; };
    // Either half runs a whole bounce at double speed and half height; the second half adds c *
    // 0.5 to go on from the middle.
    const F bounceInOut = [=](double t, double b, double c, double d) {
        return t < d / 2 ? (c - bounceOut(d - 2 * t, 0, c, d)) * 0.5 + b : bounceOut(2 * t - d, 0, c, d) * 0.5 + c * 0.5 + b;
    };
    // A quarter of a circle. The root is real as long as t stays within 0 and d.
    const F circIn = [](double t, double b, double c, double d) { double x = t / d; return b - c * (std::sqrt(1 - x * x) - 1); };
    const F circOut = [](double t, double b, double c, double d) { double x = t / d - 1; return c * std::sqrt(1 - x * x) + b; };
    const F circInOut = [](double t, double b, double c, double d) {
        double u = 2 * t / d;
        if (u < 1) return b - c / 2 * (std::sqrt(1 - u * u) - 1);
        double v = u - 2;
        return c / 2 * (std::sqrt(1 - v * v) + 1) + b;
    };
    // Builds the in, out and in-out curves for a power p, in that order, which the indices 0, 1
    // and 2 below depend on.
    const auto power = [](int p) {
        const bool even = p % 2 == 0;
        F in = [=](double t, double b, double c, double d) { return c * std::pow(t / d, p) + b; };
        F out = [=](double t, double b, double c, double d) {
            double x = t / d - 1;
            // x runs from -1 to 0, so an even power is positive and needs the sign turned. At x =
            // -0.5, p = 4 gives 1 - 0.0625 = 0.9375 of c and p = 3 gives 1 - 0.125 = 0.875.
            return even ? b - c * (std::pow(x, p) - 1) : c * (std::pow(x, p) + 1) + b;
        };
        F inOut = [=](double t, double b, double c, double d) {
            double u = 2 * t / d;
            if (u < 1) return c / 2 * std::pow(u, p) + b;
            double v = u - 2;
            return even ? b - c / 2 * (std::pow(v, p) - 2) : c / 2 * (std::pow(v, p) + 2) + b;
        };
        return std::array<F, 3>{in, out, inOut};
    };
    // The variant chooses in (0), out (1) or in-out (2). Both ends return early because the
    // decaying wave does not land exactly on b or b + c.
    const auto elastic = [=](double t, double b, double c, double d, int variant) {
        if (t == 0) return b;
        if (t == d) return b + c;
        // p is the period of the wave and s a quarter of it. In-out swings 1.5 times slower, with
        // 0.45 d in place of 0.3 d.
        const double p = variant == 2 ? d * 0.3 * 1.5 : d * 0.3, s = p / 4;
        // x runs from -1 to 0 for in, from 0 to 1 for out and from -1 to 1 for in-out, so the
        // exponents below stay at or under 0 and the wave is largest around x = 0.
        const double x = variant == 0 ? t / d - 1 : variant == 1 ? t / d : 2 * t / d - 1;
        const double wave = std::sin((x * d - s) * 2 * pi / p);
        if (variant == 0) return b - wave * std::pow(2, 10 * x) * c;
        if (variant == 1) return wave * std::pow(2, -10 * x) * c + c + b;
        // At half time x is 0 and the second branch applies: the wave is -1, which leaves c - 0.5
        // * c, so the curve passes through b + c / 2.
        return x < 0 ? b - 0.5 * wave * std::pow(2, 10 * x) * c : 0.5 * wave * std::pow(2, -10 * x) * c + c + b;
    };
    const F elasticIn = [=](double t, double b, double c, double d) { return elastic(t, b, c, d, 0); };
    const F elasticOut = [=](double t, double b, double c, double d) { return elastic(t, b, c, d, 1); };
    const F elasticInOut = [=](double t, double b, double c, double d) { return elastic(t, b, c, d, 2); };
    // The subtracted c * 0.001 nearly cancels 2^-10 at the start, but leaves the end short by as
    // much: 99.92 instead of 100 for b = 20 and c = 80.
    const F expoIn = [](double t, double b, double c, double d) { return t == 0 ? b : c * std::pow(2, 10 * (t / d - 1)) + b - c * 0.001; };
    const F expoOut = [](double t, double b, double c, double d) { return t == d ? b + c : c * 1.001 * (1 - std::pow(2, -10 * t / d)) + b; };
    const F expoInOut = [](double t, double b, double c, double d) {
        if (t == 0) return b;
        if (t == d) return b + c;
        double u = 2 * t / d;
        return u < 1 ? c / 2 * std::pow(2, 10 * (u - 1)) + b - c * 0.0005 : c / 2 * 1.0005 * (2 - std::pow(2, -10 * (u - 1))) + b;
    };
    const F quadIn = [](double t, double b, double c, double d) { double x = t / d; return c * x * x + b; };
    const F quadOut = [](double t, double b, double c, double d) { double x = t / d; return b - c * x * (x - 2); };
    // The halves meet at u = 1, where the second gives b - c / 2 * (0 - 1) = b + c / 2, the same
    // as the first.
    const F quadInOut = [](double t, double b, double c, double d) {
        double u = 2 * t / d;
        return u < 1 ? c / 2 * u * u + b : b - c / 2 * ((u - 1) * (u - 3) - 1);
    };
    const F sineIn = [=](double t, double b, double c, double d) { return b - c * std::cos(t / d * pi / 2) + c; };
    const F sineOut = [=](double t, double b, double c, double d) { return c * std::sin(t / d * pi / 2) + b; };
    const F sineInOut = [=](double t, double b, double c, double d) { return b - c / 2 * (std::cos(pi * t / d) - 1); };
    // The position in this table is the transition's number. Linear is 0, and the n-th family
    // after it, counted from 0, takes 4n + 1 to 4n + 4, so cubic has 13 to 16.
    std::vector<F> table = {[](double t, double b, double c, double d) { return c * t / d + b; }};
    // Appends in, out, in-out and out-in. The order within a family and the order of the calls
    // below both have to follow the numbering of UIEasing.
    const auto family = [&](F in, F out, F inOut) {
        table.insert(table.end(), {in, out, inOut, outIn(out, in)});
    };
    family(backIn, backOut, backInOut);
    family(bounceIn, bounceOut, bounceInOut);
    family(circIn, circOut, circInOut);
    const auto cubic = power(3), quartic = power(4), quintic = power(5);
    family(cubic[0], cubic[1], cubic[2]);
    family(elasticIn, elasticOut, elasticInOut);
    family(expoIn, expoOut, expoInOut);
    family(quadIn, quadOut, quadInOut);
    family(quartic[0], quartic[1], quartic[2]);
    family(quintic[0], quintic[1], quintic[2]);
    family(sineIn, sineOut, sineInOut);
    // Ten families of four and the linear one make 41. The assertion also keeps table[i] in the
    // loop within the table.
    ASSERT_EQ(table.size(), size_t(movies::UIEasing::kCount));
    // 1.5, its half and its quarter are exact in float, so the special cases for t == d hold for
    // the function under test as well; 0.8 * d is rounded.
    const double b = 20, c = 80, d = 1.5;
    for (uint32_t i = 0; i < movies::UIEasing::kCount; ++i)
        for (double t : {0.0, d / 4, d / 2, 0.8 * d, d})
        {
            const double expected = table[i](t, b, c, d);
            const float got = movies::UIEasing::Get(int32_t(i))(float(t), float(b), float(c), float(d));
            // The tolerance grows with the size of the values and does not shrink to zero where
            // the result is near zero. For an expected 100 it is 0.18.
            EXPECT_NEAR(got, expected, 1e-3 * (std::fabs(expected) + c)) << "transition " << i << " at " << t;
            if (t == 0 && i != 0)
            {
                EXPECT_NEAR(got, b, 0.1) << "transition " << i << " starts at b";
            }
            if (t == d)
            {
                // 0.1 has to cover the 0.08 by which the exponential in curve misses its end at c
                // = 80.
                EXPECT_NEAR(got, b + c, 0.1) << "transition " << i << " ends at b + c";
            }
            // Numbers 4, 8 and so on up to 40 are the out-in curves; 0 is linear and left out.
            if (t == d / 2 && i % 4 == 0 && i != 0)
            {
                EXPECT_NEAR(got, b + c / 2, 0.1) << "out-in " << i << " is halfway at half time";
            }
        }
    // 41 is the first number past the table, and linear gives 10 * 0.5 = 5.
    EXPECT_EQ(movies::UIEasing::Get(41)(0.5f, 0.0f, 10.0f, 1.0f), 5.0f) << "out of range is linear";
    EXPECT_EQ(movies::UIEasing::Get(-1)(0.25f, 0.0f, 10.0f, 1.0f), 2.5f);
}

namespace
{
// A sprite holding four particles (sprites of their own) and one child named "emitter", an
// emitter clip elsewhere.
const char kParticleMovie[] = "uimovie 1\n"
                              "stage 200 100\n"
                              "rate 30\n"
                              "frames 1\n"
                              "shape clip 50 60 4 4 FFFFFF\n"
                              "sprite pool 0 0 1\n"
                              "sprite p1 0 0 30\nshape dot 0 0 2 2 FF0000\nendsprite\n"
                              "sprite p2 0 0 30\nshape dot 0 0 2 2 FF0000\nendsprite\n"
                              "shape emitter 7 7 2 2 00FF00\n"
                              "sprite p3 0 0 30\nshape dot 0 0 2 2 FF0000\nendsprite\n"
                              "sprite p4 0 0 30\nshape dot 0 0 2 2 FF0000\nendsprite\n"
                              "endsprite\n"
                              "script\n"
                              "core = {dynamics = {ParticleSystemFactory = {instance = {}}}, managers = {CommunicationManagerFactory = {instance = {}}}}\n"
                              "function core.managers.CommunicationManagerFactory.instance.getCommunicationManagerObject() end\n"
                              "function core.dynamics.ParticleSystemFactory.instance.getParticleSystemObject() end\n"
                              "function _root:onEnterFrame(f)\n"
                              "  if self.ps then return end\n"
                              "  ExternalInterface.call('connect')\n"
                              "  self.ps = core.dynamics.ParticleSystemFactory.instance.getParticleSystemObject(_root.clip, _root.pool)\n"
                              "end\n"
                              "endscript\n";

// Runs script text in the movie (under its lock), as its own code would.
void RunScript(movies::UIMovie& movie, const char* text)
{
    movie.Instance()->Lock();
    const char* error = nullptr;
    // A failed EXPECT lets the function carry on to Unlock; an ASSERT here would return with the
    // movie still locked.
    EXPECT_TRUE(movie.Instance()->Kit()->Scripts().Run(text, "test", &error)) << (error ? error : "");
    movie.Instance()->Unlock();
}

// Takes a full path and, unlike Number, reads booleans as 0.0 or 1.0, so "visible" and "dead" can
// be checked. A missing path or another type gives -1.0.
double Member(movies::UIMovie& movie, const char* path)
{
    uikit::Value v;
    if (!movie.Instance()->GetDefinitionByName(path, &v))
        return -1.0;
    return v.Type() == uikit::kValueNumber ? v.GetNumber() : v.Type() == uikit::kValueBoolean ? double(v.GetBoolean()) : -1.0;
}
}  // namespace

TEST_F(UIBridgesTest, ParticlesEmitAtTheirRateInUniformSharesAndMoveByGravityAndAirResistance)
{
    WithMovie(kParticleMovie, {1}, [&](FakeInterface& ui, movies::UIMovie& movie) {
        auto* bridge = static_cast<movies::UIParticleBridge*>(movie.Bridges().Bridge(movies::UIScriptBridgeRegistry::kSlotParticles));
        ASSERT_NE(bridge, nullptr);
        // The script makes one particle system, from the clip and the pool, in its first frame.
        // The pointer must not be used once the movie is gone.
        movies::UIParticleEmitter* emitter = bridge->Emitter(0);
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->Total(), 4.0) << "the child named \"emitter\" is no particle";
        EXPECT_EQ(Member(movie, "_root.pool.emitter.visible"), 1.0) << "and is left as placed";
        EXPECT_EQ(Member(movie, "_root.clip.visible"), 0.0) << "the clip is hidden";
        EXPECT_EQ(Member(movie, "_root.pool.p1.visible"), 0.0);

        // Rate 0.5: one emission every second update.
        for (int update = 1; update <= 6; ++update)
        {
            RunScript(movie, "_root.ps:forceAdvance(1)");
            // Updates 2, 4 and 6 emit, giving 1, 2 and 3 live particles, so the pool of four is
            // not used up here.
            EXPECT_EQ(emitter->LiveCount(), uint32_t(std::min(update / 2, 4))) << update;
        }
        RunScript(movie, "_root.ps:reset()");
        EXPECT_EQ(emitter->LiveCount(), 0u);
        EXPECT_EQ(Member(movie, "_root.pool.p1.visible"), 0.0) << "reset hides the live ones";
        RunScript(movie, "_root.ps:burst(10)");
        EXPECT_EQ(emitter->LiveCount(), 4u) << "a burst of 10 with 4 free emits 4";
        RunScript(movie, "_root.ps:reset()");
        // Uniform shares: the k-th emission within half a share of k / total, in turn.
        for (int k = 0; k < 12; ++k)
        {
            RunScript(movie, "_root.ps:burst(1)");
            // With four particles a share is 0.25, so the emissions are expected around 0, 0.25,
            // 0.5 and 0.75, and half a share is 0.125. The 1e-12 allows for rounding.
            EXPECT_LE(std::fabs(emitter->LastFraction() - double(k % 4) / 4.0), 0.125 + 1e-12) << k;
            // The pool has four particles, so without a reset the fifth burst would find none
            // free.
            if (emitter->LiveCount() == 4)
                RunScript(movie, "_root.ps:reset()");
        }
        // A particle the script marks dead is hidden and freed, and the next emission revives it.
        RunScript(movie, "_root.ps:reset() _root.ps:setRate(0) _root.ps:burst(2) "
                         "for _, n in ipairs({'p1', 'p2', 'p3', 'p4'}) do _root.pool[n].dead = true end _root.ps:forceAdvance(1)");
        // The rate is 0, so the update emits nothing to hide the effect. The script marks four
        // particles dead although two are live, and the free count still ends at 4, with none
        // counted twice.
        EXPECT_EQ(emitter->LiveCount(), 0u);
        EXPECT_EQ(emitter->FreeCount(), 4u);
        EXPECT_EQ(Member(movie, "_root.pool.p1.visible"), 0.0);
        RunScript(movie, "_root.ps:burst(4)");
        for (const char* p : {"_root.pool.p1", "_root.pool.p2", "_root.pool.p3", "_root.pool.p4"})
        {
            EXPECT_EQ(Member(movie, (std::string(p) + ".dead").c_str()), 0.0) << p;
            EXPECT_EQ(Member(movie, (std::string(p) + ".visible").c_str()), 1.0) << p;
            EXPECT_EQ(Member(movie, (std::string(p) + ".currentFrame").c_str()), 2.0) << p << ": sent to its frame 2, playing";
        }

        // Wobble off: a particle's path is the closed form of gravity and air resistance.
        RunScript(movie, "_root.ps:reset() _root.ps:setGravity(0.25) _root.ps:setAirResistance(0.9) _root.ps:setSpeedMin(3) "
                   "_root.ps:setSpeedMax(3) _root.ps:setEmitDistanceMin(5) _root.ps:setEmitDistanceMax(5) _root.ps:burst(1)");
        std::string p;
        // The test does not assume which particle the burst takes. The reset hid the live ones, so
        // the one that is visible is the new one.
        for (const char* name : {"_root.pool.p1", "_root.pool.p2", "_root.pool.p3", "_root.pool.p4"})
            if (Member(movie, (std::string(name) + ".visible").c_str()) == 1.0)
                p = name;
        ASSERT_FALSE(p.empty()) << "one particle shows";
        const auto at = [&](const char* member) { return Member(movie, (p + "." + member).c_str()); };
        // The start state is read before the long advance, because the expected end is worked out
        // from it.
        const double x0 = at("x"), y0 = at("y"), vx0 = at("vx"), vy0 = at("vy");
        // The members are script numbers (32-bit floats), rounded at every step.
        EXPECT_NEAR(std::hypot(vx0, vy0), 3.0, 1e-6);
        // The clip stands at 50, 60. Floats are coarser at that size than at a speed of 3, hence
        // the wider tolerance than for the velocity.
        EXPECT_NEAR(std::hypot(x0 - 50.0, y0 - 60.0), 5.0, 1e-4) << "placed at the emit distance around the clip";
        RunScript(movie, "_root.ps:forceAdvance(100)");
        // An update adds gravity, multiplies by the resistance and then moves, so from rest the
        // first one gives vy = 0.25 * 0.9 = 0.225 and moves by the same amount. sum is a + a^2 +
        // ... + a^n, about 9 for n = 100.
        const double a = 0.9, g = 0.25, n = 100, an = std::pow(a, n), sum = a * (1 - an) / (1 - a);
        EXPECT_NEAR(at("x"), x0 + vx0 * sum, 1e-3);
        // The gravity part adds up the speeds gained in all n updates, which comes to g * a / (1 -
        // a) * (n - sum).
        EXPECT_NEAR(at("y"), y0 + vy0 * sum + g * a / (1 - a) * (n - sum), 1e-3);
        EXPECT_NEAR(at("vy"), an * vy0 + g * sum, 1e-5);

        // Playing emitters advance on "enterFrame"; a stopped one does not.
        RunScript(movie, "_root.ps:reset() _root.ps:setRate(1) _root.ps:play()");
        Frame(ui);
        Frame(ui);
        // At rate 1 either frame emits one particle.
        EXPECT_EQ(emitter->LiveCount(), 2u);
        RunScript(movie, "_root.ps:stop()");
        Frame(ui);
        EXPECT_EQ(emitter->LiveCount(), 2u);
        // Another tag's object does nothing.
        RunScript(movie, "local other = {tag = 7, play = _root.ps.play} other:play()");
        // The borrowed play function was called on a table with a tag of its own, so the stopped
        // emitter must still be stopped.
        EXPECT_EQ(bridge->PlayingCount(), 0u);
        EXPECT_EQ(movies::UIParticleBridge::LiveParticles(), 2);
    });
    // These counters are static, not part of a bridge, so they can be read after the movie and its
    // bridges are gone.
    EXPECT_EQ(movies::UIParticleBridge::LiveEmitters(), 0) << "emitters go with the movie";
    EXPECT_EQ(movies::UIParticleBridge::LiveParticles(), 0);
}

namespace
{
// Joins "Options" twice and listens to its scale; makes "Mine" with an initial value and reads
// it back each frame.
const char kSharedMovie[] = "uimovie 1\n"
                            "stage 200 100\n"
                            "rate 30\n"
                            "frames 1\n"
                            "script\n"
                            "core = {util = {SharedDataFactory = {instance = {}}}, managers = {CommunicationManagerFactory = {instance = {}}}}\n"
                            "function core.managers.CommunicationManagerFactory.instance.getCommunicationManagerObject() end\n"
                            "function core.util.SharedDataFactory.instance.getSharedDataObject() end\n"
                            "_root.calls = 0\n"
                            "function _root:onEnterFrame(f)\n"
                            "  if not self.options then\n"
                            "    ExternalInterface.call('connect')\n"
                            "    local factory = core.util.SharedDataFactory.instance\n"
                            "    self.options = factory.getSharedDataObject('Options', false)\n"
                            "    self.again = factory.getSharedDataObject('Options', false)\n"
                            "    self.mine = factory.getSharedDataObject('Mine', true, {a = 7})\n"
                            "    self.options:addListener('scale', function(v) _root.scale = v _root.calls = _root.calls + 1 end)\n"
                            "    self.readyAtOnce = self.mine:isReady()\n"
                            "    self.readAtOnce = self.mine:getProperty('a')\n"
                            "  end\n"
                            "  self.a = self.mine:getProperty('a')\n"
                            "  if self.release then self.again:release() self.release = false end\n"
                            "  if self.late then self.late = false self.again:addListener('scale', function(v) _root.lateValue = v end) end\n"
                            "end\n"
                            "endscript\n";
}  // namespace

TEST_F(UIBridgesTest, MoviesShareObjectsThroughTheManagersStoreAndLeaveThemWhenTheyUnload)
{
    // The address of this variable serves as the identity of a second listener. It is declared
    // outside the body so that it outlives the use of the store.
    int owner = 0;
    WithMovie(kSharedMovie, {3}, [&](FakeInterface& ui, movies::UIMovie& movie) {
        movies::UISharedObjectStore* store = ui.SharedObjects();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(Number(movie, nullptr, "readyAtOnce"), -1.0) << "isReady answers false before the commit";
        EXPECT_EQ(RootText(movie, "readAtOnce"), "<none>") << "the initial value is invisible until then";
        Frame(ui);
        EXPECT_EQ(Number(movie, nullptr, "a"), 7.0) << "committed at the next frame";
        UIDataValueRef values = UIDataValue::CreateObject();
        UIDataValue::SetMember(values, "scale", UIDataValue::CreateFloat(1.5f));
        // The movie joined "Options" with false and no value. The owner joins with true and brings
        // the initial value, the same way the script makes "Mine".
        store->AddListener(SymbolHandle("Options"), &owner, true, values);
        // The three are the movie on "Options", the movie on "Mine" and the owner on "Options".
        EXPECT_EQ(store->GetCounts().listeners, 3u) << "the movie once per object, however many script objects";
        Frame(ui);
        EXPECT_EQ(Number(movie, nullptr, "scale"), 1.5);
        store->SetProperty(SymbolHandle("Options"), SymbolHandle("scale"), &owner, UIDataValue::CreateFloat(2.0f));
        store->SetProperty(SymbolHandle("Options"), SymbolHandle("scale"), &owner, UIDataValue::CreateFloat(2.5f));
        Frame(ui);
        EXPECT_EQ(Number(movie, nullptr, "scale"), 2.5);
        // The first call brought 1.5 and the second 2.5; the 2.0 was replaced within the same
        // frame and not heard.
        EXPECT_EQ(Number(movie, nullptr, "calls"), 2.0) << "one call a frame, with the last value";
        // A listener added to a ready object hears the current value at once.
        SetRootBool(movie, "late", true);
        Frame(ui);
        EXPECT_EQ(Number(movie, nullptr, "lateValue"), 2.5);
        // "release" on one script object takes the movie off the object for both.
        SetRootBool(movie, "release", true);
        Frame(ui);
        EXPECT_EQ(store->GetCounts().listeners, 2u) << "the owner on \"Options\", the movie on \"Mine\"";
        // The two are the function added through the first script object and the late one added
        // through the second, both on "scale".
        EXPECT_EQ(store->GetCounts().propertyListeners, 2u) << "its functions stay with the object";
        // The movie must not be used from here on. It closes over the following frames, so the
        // counts are taken once none is closing; the store belongs to the interface and stays
        // valid.
        ui.ReleaseMovie(&movie);
        FramesUntil(ui, [&] { return ui.ClosingCount() == 0; });
        const movies::UISharedObjectStore::Counts counts = store->GetCounts();
        // "Options" is the one left, because the owner still listens to it.
        EXPECT_EQ(counts.objects, 1u) << "\"Mine\" went with the movie";
        EXPECT_EQ(counts.propertyListeners, 0u) << "no function of the unloaded movie stays";
        // Takes the owner off before its variable goes out of scope, so the store is not left with
        // a stale address.
        store->RemoveListener(SymbolHandle("Options"), &owner);
    });
}
