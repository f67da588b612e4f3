// The control system over fake devices: priority groups and transparency decide who receives an
// input, a chord hides the keys it contains, a value taken by a context in front reads 0 behind
// it, unused watchers go at the next update, and random contexts under random input match a
// brute-force model of the delivery rule every frame.
#include "FakeInputDevices.h"
#include "interface/input/ControlContext.h"
#include "interface/input/ControlContextFactory.h"
#include "interface/input/ControlSystem.h"
#include "interface/input/LogicalControlManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kKeyboardSlot = 0x600000;
constexpr uint32_t kPadSlot = 0x100000;

InputCode KeyCode(const char* key)
{
    return InputCodeNames::FromName(InputDeviceClass::Keyboard, key) | kKeyboardSlot;
}

InputCode StickCode()
{
    return InputCodeNames::FromName(InputDeviceClass::XB360Pad, "Axis_LStickX") | kPadSlot;
}

// Buttons "B<k>" (key k), "T<k>" (key k, transparent) for keys A to D, "AB" (A+B), and values "V"
// and "VT" (transparent) on the pad's left stick with a 0.2 threshold; "Zoom" composes the keys
// C and D as up and down with V, and "Stick" is Zoom on both axes.
class ControlDelivery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        devices.AddDevice(kKeyboardSlot, "Keyboard", 0x2000000);
        devices.AddDevice(kPadSlot, "XB360 Pad", 0x7000000);
        definitions.AddDevice(LogicalControlManager::BuiltInKeyboard());
        static const DeviceControlRecord padControls[] = {{"Pad_LX", "Axis_LStickX", 0, {}, 0.0f, 1.0f, 0}};
        definitions.AddDevice(InputDeviceRecord{"XB360 Pad", "But_Start", nullptr, padControls, 0, 1, 1, {}});
        static const char* const keyA[] = {"KB_Key_A"};
        static const char* const keyB[] = {"KB_Key_B"};
        static const char* const keyC[] = {"KB_Key_C"};
        static const char* const keyD[] = {"KB_Key_D"};
        static const char* const keyAB[] = {"KB_Key_A", "KB_Key_B"};
        static const ChordRecord chords[] = {{keyA, 1, 0, {}}, {keyB, 1, 0, {}}, {keyC, 1, 0, {}}, {keyD, 1, 0, {}},
                                             {keyA, 1, 2, {}}, {keyB, 1, 2, {}}, {keyC, 1, 2, {}}, {keyD, 1, 2, {}},
                                             {keyAB, 2, 0, {}}};
        static const ButtonRecord buttons[] = {{"B0", chords + 0, 1, 0}, {"B1", chords + 1, 1, 0}, {"B2", chords + 2, 1, 0},
                                               {"B3", chords + 3, 1, 0}, {"T0", chords + 4, 1, 0}, {"T1", chords + 5, 1, 0},
                                               {"T2", chords + 6, 1, 0}, {"T3", chords + 7, 1, 0}, {"AB", chords + 8, 1, 0}};
        static const ValueBindingRecord stick[] = {{"Pad_LX", 0, 0.2f, 1.0f, 0}};
        static const ValueBindingRecord stickTransparent[] = {{"Pad_LX", 2, 0.2f, 1.0f, 0}};
        static const ValueRecord values[] = {{"V", stick, 1, 0}, {"VT", stickTransparent, 1, 0}};
        static const AxisRecord axes[] = {{"Zoom", "B2", "B3", nullptr, "V"}};
        static const PositionRecord positions[] = {{"Stick", "Zoom", "Zoom"}};
        definitions.AddControlSet(LogicalControlsRecord{buttons, axes, positions, values, 9, 1, 1, 2, 0});
    }

    ControlContext* Make(const char* name, int32_t priority)
    {
        ControlContext* c = factory.CreateGlobalContext(fStringA(name), priority);
        c->AddRef();
        owned.push_back(c);
        return c;
    }
    void TearDown() override
    {
        for (ControlContext* c : owned)
            c->Release();
    }

    void Frame(float dt = 1.0f / 30.0f)
    {
        devices.FrameUpdate(dt);
        system.Update(dt);
    }

    FakeInputManager devices;
    LogicalControlManager definitions;
    ControlSystem system;
    fLockFreePool stateNodes{&fDefaultParentAllocator(), ControlContext::kStateNodeBytes,
                             64 * ControlContext::kStateNodeBytes + fLockFreePool::kChunkHeaderBytes};
    ControlContextFactory factory{&definitions, &system, &stateNodes};
    std::vector<ControlContext*> owned;
};
} // namespace

TEST_F(ControlDelivery, PriorityGroupsTakeInputsUnlessAllTheirBindingsAreTransparent)
{
    struct Case
    {
        const char* frontButton;
        int32_t backPriority;
        bool frontDown, backDown;
    };
    const Case cases[] = {{"B0", 20, true, false}, {"T0", 20, true, true}, {"B0", 10, true, true}, {"T0", 10, true, true}};
    for (const Case& c : cases)
    {
        ControlContext* front = Make("Front", 10);
        ControlContext* back = Make("Back", c.backPriority);
        ILogicalButton* f = front->GetButton(c.frontButton);
        ILogicalButton* b = back->GetButton("B0");
        ASSERT_EQ(front->Register(), 0);
        ASSERT_EQ(back->Register(), 0);
        devices.Set(KeyCode("Key_A"), 1.0f);
        Frame();
        EXPECT_EQ(f->IsDown(), c.frontDown) << c.frontButton << " " << c.backPriority;
        EXPECT_EQ(b->IsDown(), c.backDown) << c.frontButton << " " << c.backPriority;
        EXPECT_TRUE(f->IsPressed());
        Frame();
        EXPECT_FALSE(f->IsPressed());  // a press lasts one frame
        EXPECT_EQ(back->OwnsAllInputs(), c.backDown);
        // The front leaves; the back receives the next change.
        front->Unregister();
        devices.Set(KeyCode("Key_A"), 0.0f);
        Frame();
        devices.Set(KeyCode("Key_A"), 1.0f);
        Frame();
        EXPECT_TRUE(b->IsDown());
        back->Unregister();
        devices.Set(KeyCode("Key_A"), 0.0f);
        Frame();
    }
}

TEST_F(ControlDelivery, AChordHidesTheKeysItHoldsAndAValueTakenInFrontReadsZeroBehind)
{
    ControlContext* front = Make("Front", 1);
    ControlContext* back = Make("Back", 2);
    ILogicalButton* chord = front->GetButton("AB");
    ILogicalButton* a = front->GetButton("B0");
    ILogicalValue* v = front->GetValue("V");
    ILogicalValue* behind = back->GetValue("V");
    ILogicalValue* transparentBehind = back->GetValue("VT");
    ASSERT_EQ(front->Register(), 0);
    ASSERT_EQ(back->Register(), 0);
    EXPECT_EQ(system.ChordWatcherCount(), 2u);
    EXPECT_EQ(system.CodeWatcherCount(), 1u);  // V and VT watch the same code

    devices.Set(KeyCode("Key_A"), 1.0f);
    devices.Set(KeyCode("Key_B"), 1.0f);
    devices.Set(StickCode(), -0.6f);
    Frame();
    EXPECT_TRUE(chord->IsDown());
    EXPECT_FALSE(a->IsDown());
    EXPECT_FLOAT_EQ(v->GetValue(), -0.5f);
    EXPECT_FLOAT_EQ(v->GetRawValue(), -0.6f);
    EXPECT_EQ(behind->GetValue(), 0.0f);
    EXPECT_EQ(transparentBehind->GetValue(), 0.0f);
    devices.Set(KeyCode("Key_B"), 0.0f);
    devices.Set(StickCode(), 0.0f);
    Frame();
    EXPECT_FALSE(chord->IsDown());
    EXPECT_TRUE(a->IsDown());
    EXPECT_EQ(behind->GetRawValue(), 0.0f);

    // Unused watchers go at the next update, and the device layer stops evaluating them.
    front->Unregister();
    back->Unregister();
    EXPECT_FALSE(a->IsDown());
    EXPECT_EQ(system.ChordWatcherCount(), 2u);
    Frame();
    EXPECT_EQ(system.ChordWatcherCount(), 0u);
    EXPECT_EQ(system.CodeWatcherCount(), 0u);
}

TEST_F(ControlDelivery, StatesResolveOncePerDeviceAndAxesComposeButtonsAndValues)
{
    ControlContext* c = Make("All", 0);
    LogicalButtonState* ab = c->ButtonById(c->ButtonIndex("AB"));
    ASSERT_EQ(ab->Bindings().Size(), 1u);
    EXPECT_EQ(ab->Bindings().Begin()->key.count, 2);
    EXPECT_EQ(ab->Bindings().Begin()->key.codes[0], KeyCode("Key_A"));
    EXPECT_EQ(c->GetButton("B0"), c->GetButton("B0"));
    EXPECT_EQ(c->GetButton("Nothing"), nullptr);
    ILogicalAxis* zoom = c->GetAxis("Zoom");
    ILogicalPosition* stick = c->GetPosition("Stick");
    ASSERT_EQ(c->Register(), 0);
    devices.Set(StickCode(), 0.6f);
    devices.Set(KeyCode("Key_D"), 1.0f);
    Frame();
    EXPECT_EQ(zoom->GetValue(), -1.0f);
    devices.Set(KeyCode("Key_D"), 0.0f);
    Frame();
    EXPECT_FLOAT_EQ(zoom->GetValue(), 0.5f);
    float x = 0, y = 0;
    stick->GetValueAsCartesian(x, y);
    EXPECT_FLOAT_EQ(x, 0.6f);
    EXPECT_FLOAT_EQ(y, 0.6f);

    // A player context without devices resolves nothing.
    ControlContext* none = factory.CreatePlayerContext(fStringA("Nobody"), nullptr, nullptr, 0);
    none->AddRef();
    owned.push_back(none);
    EXPECT_TRUE(none->ButtonById(none->ButtonIndex("B0"))->Bindings().Size() == 0);
}

// A context's button, value and axis states take nodes from a pool that, here, cannot grow past
// three: a state the pool has no node for is not made and reads as null, the states made work
// as before, and a released state's node serves the next one.
TEST_F(ControlDelivery, AStateThePoolHasNoNodeForIsNotMade)
{
    fLockFreePool three(&fDefaultParentAllocator(), ControlContext::kStateNodeBytes, 0);
    ASSERT_TRUE(three.Grow(3 * ControlContext::kStateNodeBytes + fLockFreePool::kChunkHeaderBytes));
    ControlContextFactory threeNodes{&definitions, &system, &three};
    ControlContext* c = threeNodes.CreateGlobalContext(fStringA("Three"), 0);
    c->AddRef();
    ILogicalButton* a = c->GetButton("B0");
    ILogicalButton* b = c->GetButton("B1");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c->GetValue("V"), nullptr);
    EXPECT_EQ(c->GetButton("B3"), nullptr);
    EXPECT_EQ(c->GetValue("VT"), nullptr);
    EXPECT_EQ(c->GetAxis("Zoom"), nullptr);  // its down button has no node, nor has the axis
    EXPECT_EQ(c->GetButton("B0"), a);
    EXPECT_EQ(c->ButtonStateCount(), 2u);
    // A position's node comes from the heap; its axes had none, so it reads the neutral position.
    ILogicalPosition* stick = c->GetPosition("Stick");
    ASSERT_NE(stick, nullptr);

    c->ReleaseButton(b);
    ILogicalButton* d = c->GetButton("B3");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(c->Register(), 0);
    devices.Set(KeyCode("Key_A"), 1.0f);
    devices.Set(KeyCode("Key_D"), 1.0f);
    devices.Set(StickCode(), 0.6f);
    Frame();
    EXPECT_TRUE(a->IsDown());
    EXPECT_TRUE(d->IsDown());
    EXPECT_FLOAT_EQ(c->GetValue("V")->GetValue(), 0.5f);
    float x = 1, y = 1;
    stick->GetValueAsCartesian(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    c->Unregister();
    c->Release();
}

// A+B and B+A hash alike (the hash is over the codes' XOR) but are two watchers, as they bind in
// different orders; the table grows past its first buckets with both in it, and erasing one from
// its chain during an update leaves the other delivering.
TEST_F(ControlDelivery, ChordsThatHashAlikeKeepWatchersOfTheirOwn)
{
    static const char* const keyBA[] = {"KB_Key_B", "KB_Key_A"};
    static const char* const keys[] = {"KB_Key_E", "KB_Key_F", "KB_Key_G", "KB_Key_H", "KB_Key_I", "KB_Key_J", "KB_Key_K",
                                       "KB_Key_L", "KB_Key_M", "KB_Key_N", "KB_Key_O", "KB_Key_P", "KB_Key_Q", "KB_Key_R",
                                       "KB_Key_S", "KB_Key_T", "KB_Key_U", "KB_Key_V", "KB_Key_W", "KB_Key_X"};
    static const char* const keyAB[] = {"KB_Key_A", "KB_Key_B"};
    static const ChordRecord either[] = {{keyAB, 2, 0, {}}, {keyBA, 2, 0, {}}, {keyAB, 2, 0, {}}};
    std::vector<ChordRecord> chords{{keyBA, 2, 0, {}}};
    for (const char* const& key : keys)
        chords.push_back({&key, 1, 0, {}});
    std::vector<std::string> names{"BA"};
    for (size_t i = 0; i < std::size(keys); ++i)
        names.push_back("S" + std::to_string(i));
    std::vector<ButtonRecord> buttons;
    for (size_t i = 0; i < chords.size(); ++i)
        buttons.push_back({names[i].c_str(), &chords[i], 1, 0});
    buttons.push_back({"Either", either, 3, 0});
    definitions.AddControlSet(LogicalControlsRecord{buttons.data(), nullptr, nullptr, nullptr, uint8_t(buttons.size()), 0, 0, 0, 0});

    ChordKey ab{2, {KeyCode("Key_A"), KeyCode("Key_B")}};
    ChordKey ba{2, {KeyCode("Key_B"), KeyCode("Key_A")}};
    ASSERT_EQ(ChordKeyHashTraits::Hash(ab), ChordKeyHashTraits::Hash(ba));
    ASSERT_FALSE(ChordKeyHashTraits::Equal(ab, ba));
    // In a state's binding set too: both orders kept in one chain, the repeated A+B once.
    ControlContext* sets = Make("Sets", 0);
    EXPECT_EQ(sets->ButtonById(sets->ButtonIndex("Either"))->Bindings().Size(), 2u);

    // Neither binding is transparent: were A+B and B+A one watcher, the front would take it from
    // the context behind.
    ControlContext* front = Make("Front", 1);
    ControlContext* back = Make("Back", 2);
    ILogicalButton* frontAB = front->GetButton("AB");
    ILogicalButton* backBA = back->GetButton("BA");
    for (size_t i = 1; i < names.size(); ++i)
        back->GetButton(names[i].c_str());
    ASSERT_EQ(front->Register(), 0);
    ASSERT_EQ(back->Register(), 0);
    EXPECT_EQ(system.ChordWatcherCount(), 2u + std::size(keys));

    devices.Set(KeyCode("Key_A"), 1.0f);
    devices.Set(KeyCode("Key_B"), 1.0f);
    devices.Set(KeyCode("Key_X"), 1.0f);
    Frame();
    EXPECT_TRUE(frontAB->IsDown());
    EXPECT_TRUE(backBA->IsDown());
    EXPECT_TRUE(back->GetButton("S19")->IsDown());

    front->Unregister();
    Frame();
    EXPECT_EQ(system.ChordWatcherCount(), 1u + std::size(keys));
    devices.Set(KeyCode("Key_B"), 0.0f);
    Frame();
    EXPECT_FALSE(backBA->IsDown());
    devices.Set(KeyCode("Key_B"), 1.0f);
    Frame();
    EXPECT_TRUE(backBA->IsPressed());
    back->Unregister();
}

namespace
{
// The model's view of one watcher: listeners as {context index, state key, transparent}.
struct ModelListener
{
    int context;
    std::string state;
    bool transparent;
};
struct ModelWatcher
{
    bool lastActive = false;
    std::vector<ModelListener> listeners;
};
} // namespace

TEST_F(ControlDelivery, RandomContextsMatchABruteForceModelEveryFrame)
{
    std::mt19937 random(155);
    const char* keys[] = {"Key_A", "Key_B", "Key_C", "Key_D"};
    // Watchers outlive a round: the last round's go only at this round's first update, and a
    // listener joining a watcher that is already active hears of it at the next change.
    std::map<std::string, ModelWatcher> watchers;  // "0", "1", ... "AB"
    bool held[4] = {};
    uint64_t downSeen = 0, forcedSeen = 0;
    for (int round = 0; round < 40; ++round)
    {
        struct Ctx
        {
            ControlContext* context;
            int priority;
            std::vector<std::string> buttons;
            std::string value;
            bool registered = false;
        };
        std::vector<Ctx> ctxs;
        const int count = 2 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i)
        {
            Ctx c;
            c.priority = static_cast<int>(random() % 3);
            c.context = Make(("C" + std::to_string(i)).c_str(), c.priority);
            for (int k = 0; k < 4; ++k)
                if (random() % 3)
                    c.buttons.push_back((random() % 2 ? "T" : "B") + std::to_string(k));
            if (random() % 3 == 0)
                c.buttons.push_back("AB");
            if (random() % 3)
                c.value = random() % 2 ? "VT" : "V";
            for (const std::string& b : c.buttons)
                c.context->GetButton(b.c_str());
            if (!c.value.empty())
                c.context->GetValue(c.value.c_str());
            ctxs.push_back(c);
        }

        // Model state: button states by context and name.
        std::map<std::pair<int, std::string>, std::pair<bool, bool>> buttons;  // down, pressed
        const auto chordOf = [](const std::string& b) { return b == "AB" ? std::string("AB") : b.substr(1); };
        const auto registerCtx = [&](int i) {
            Ctx& c = ctxs[static_cast<uint64_t>(i)];
            ASSERT_EQ(c.context->Register(), 0);
            c.registered = true;
            // Button states in id order (B0-B3, T0-T3, AB), each appended behind its priority.
            std::vector<std::string> sorted = c.buttons;
            std::sort(sorted.begin(), sorted.end(), [this](const std::string& x, const std::string& y) {
                return definitions.ButtonIndex(x.c_str()) < definitions.ButtonIndex(y.c_str());
            });
            for (const std::string& b : sorted)
            {
                ModelWatcher& w = watchers[chordOf(b)];
                auto at = std::find_if(w.listeners.begin(), w.listeners.end(),
                                       [&](const ModelListener& l) { return ctxs[static_cast<uint64_t>(l.context)].priority > c.priority; });
                w.listeners.insert(at, ModelListener{i, b, b[0] == 'T'});
            }
        };
        const auto unregisterCtx = [&](int i) {
            Ctx& c = ctxs[static_cast<uint64_t>(i)];
            c.context->Unregister();
            c.registered = false;
            for (auto& [chord, w] : watchers)
                std::erase_if(w.listeners, [i](const ModelListener& l) { return l.context == i; });
            for (const std::string& b : c.buttons)
                buttons[{i, b}] = {false, false};
        };
        for (int i = 0; i < count; ++i)
            registerCtx(i);

        for (int frame = 0; frame < 60; ++frame)
        {
            for (int k = 0; k < 4; ++k)
                if (random() % 4 == 0)
                    held[k] = !held[k];
            const float stick = static_cast<float>(static_cast<int>(random() % 21) - 10) / 10.0f;
            for (int k = 0; k < 4; ++k)
                devices.Set(KeyCode(keys[k]), held[k] ? 1.0f : 0.0f);
            devices.Set(StickCode(), stick);
            Frame();

            // The model's frame: watchers present at its start are evaluated by the device layer
            // (an active A+B hides A and B alone), then the empty ones go.
            const bool chordActive = watchers.count("AB") && held[0] && held[1];
            for (auto& entry : buttons)
                entry.second.second = false;
            for (auto it = watchers.begin(); it != watchers.end();)
            {
                if (it->second.listeners.empty())
                {
                    it = watchers.erase(it);
                    continue;
                }
                const std::string& chord = it->first;
                bool active = chord == "AB" ? chordActive : held[std::stoi(chord)];
                if (chord != "AB" && chordActive && (chord == "0" || chord == "1"))
                    active = false;
                ModelWatcher& w = it->second;
                if (active != w.lastActive)
                {
                    w.lastActive = active;
                    bool reached = true;
                    for (uint64_t n = 0; n < w.listeners.size();)
                    {
                        const int priority = ctxs[static_cast<uint64_t>(w.listeners[n].context)].priority;
                        bool allTransparent = true;
                        for (; n < w.listeners.size() && ctxs[static_cast<uint64_t>(w.listeners[n].context)].priority == priority; ++n)
                        {
                            auto& s = buttons[{w.listeners[n].context, w.listeners[n].state}];
                            if (reached)
                            {
                                if (active && !s.first)
                                    s.second = true;
                                s.first = active;
                                allTransparent = allTransparent && w.listeners[n].transparent;
                            }
                            else
                                s = {false, false};
                        }
                        if (reached && !allTransparent)
                            reached = false;
                    }
                }
                ++it;
            }
            // The stick goes to every value state in priority groups, transparency going on.
            std::map<int, float> values;
            {
                std::vector<int> order;
                for (int i = 0; i < count; ++i)
                    if (ctxs[static_cast<uint64_t>(i)].registered && !ctxs[static_cast<uint64_t>(i)].value.empty())
                        order.push_back(i);
                std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
                    return ctxs[static_cast<uint64_t>(x)].priority < ctxs[static_cast<uint64_t>(y)].priority;
                });
                bool reached = true;
                for (uint64_t n = 0; n < order.size();)
                {
                    const int priority = ctxs[static_cast<uint64_t>(order[n])].priority;
                    bool allTransparent = true;
                    for (; n < order.size() && ctxs[static_cast<uint64_t>(order[n])].priority == priority; ++n)
                    {
                        const float p = std::fabs(stick) < 0.2f ? 0.0f
                                        : stick >= 0 ? (stick - 0.2f) / 0.8f
                                                     : (stick + 0.2f) / 0.8f;
                        values[order[n]] = reached ? p : 0.0f;
                        allTransparent = allTransparent && ctxs[static_cast<uint64_t>(order[n])].value == "VT";
                    }
                    if (!allTransparent)
                        reached = false;
                }
            }

            for (int i = 0; i < count; ++i)
            {
                Ctx& c = ctxs[static_cast<uint64_t>(i)];
                for (const std::string& b : c.buttons)
                {
                    ILogicalButton* state = c.context->GetButton(b.c_str());
                    const auto expected = buttons[{i, b}];
                    ASSERT_EQ(state->IsDown(), expected.first) << "round " << round << " frame " << frame << " " << i << b;
                    ASSERT_EQ(state->IsPressed(), expected.second) << "round " << round << " frame " << frame << " " << i << b;
                    downSeen += expected.first;
                    forcedSeen += c.registered && !expected.first && held[b == "AB" ? 0 : b[1] - '0'];
                }
                if (!c.value.empty())
                {
                    ASSERT_NEAR(c.context->GetValue(c.value.c_str())->GetValue(), c.registered ? values[i] : 0.0f, 1e-6f)
                        << "round " << round << " frame " << frame << " " << i;
                }
            }
            std::set<std::string> used;
            for (const auto& [chord, w] : watchers)
                used.insert(chord);
            ASSERT_EQ(system.ChordWatcherCount(), used.size());

            // Now and then a context leaves or comes back.
            if (random() % 6 == 0)
            {
                const int i = static_cast<int>(random() % static_cast<uint32_t>(count));
                if (ctxs[static_cast<uint64_t>(i)].registered)
                    unregisterCtx(i);
                else
                    registerCtx(i);
            }
        }
        for (int i = 0; i < count; ++i)
            if (ctxs[static_cast<uint64_t>(i)].registered)
                unregisterCtx(i);
    }
    // The random input reached both outcomes often: buttons down, and buttons of held keys kept up.
    EXPECT_GT(downSeen, 1000u);
    EXPECT_GT(forcedSeen, 1000u);
}

// The debug value: one contexts tab, then a tab per 23 watchers; the screen is registered under
// the system's name and goes with the system.
TEST_F(ControlDelivery, TheDebugTabsListContextsAndTwentyThreeWatchersATab)
{
    EXPECT_EQ(system.GetTabCount(), 1u);
    EXPECT_STREQ(system.GetTabName(0).CStr(), "Contexts");
    EXPECT_STREQ(system.GetTabName(1).CStr(), "");
    ControlContext* front = Make("Front", 10);
    front->GetButton("B0");
    front->GetButton("AB");
    front->GetValue("V");
    ASSERT_EQ(front->Register(), 0);
    devices.Set(KeyCode("Key_A"), 1.0f);
    Frame();
    ASSERT_EQ(system.ChordWatcherCount() + system.CodeWatcherCount(), 3u);
    EXPECT_EQ(system.GetTabCount(), 2u);
    DebugTextPage page;
    system.DrawTab(0, page);
    EXPECT_NE(std::string(page.Text().CStr()).find("Front: priority 10, 2 chord listeners, 1 value listeners"),
              std::string::npos)
        << page.Text().CStr();
    page.ClearLines();
    system.DrawTab(1, page);
    ASSERT_EQ(page.Lines().Count(), 3u) << page.Text().CStr();
    EXPECT_NE(std::string(page.Text().CStr()).find("listeners, down"), std::string::npos) << page.Text().CStr();

    // 23 more chords (one context of 23 single keys) spill onto a third tab.
    static const char* const keys[] = {"KB_Key_E", "KB_Key_F", "KB_Key_G", "KB_Key_H", "KB_Key_I", "KB_Key_J",
                                       "KB_Key_K", "KB_Key_L", "KB_Key_M", "KB_Key_N", "KB_Key_O", "KB_Key_P",
                                       "KB_Key_Q", "KB_Key_R", "KB_Key_S", "KB_Key_T", "KB_Key_U", "KB_Key_V",
                                       "KB_Key_W", "KB_Key_X", "KB_Key_Y", "KB_Key_Z", "KB_Key_1"};
    std::vector<ChordRecord> chords;
    std::vector<ButtonRecord> buttons;
    std::vector<std::string> names;
    for (const char* const& key : keys)
        chords.push_back({&key, 1, 0, {}});
    for (size_t i = 0; i < chords.size(); ++i)
        names.push_back("K" + std::to_string(i));
    for (size_t i = 0; i < chords.size(); ++i)
        buttons.push_back({names[i].c_str(), &chords[i], 1, 0});
    definitions.AddControlSet(LogicalControlsRecord{buttons.data(), nullptr, nullptr, nullptr, uint8_t(buttons.size()), 0, 0, 0, 0});
    ControlContext* many = Make("Many", 20);
    for (const std::string& name : names)
        many->GetButton(name.c_str());
    ASSERT_EQ(many->Register(), 0);
    EXPECT_EQ(system.GetTabCount(), 3u);
    page.ClearLines();
    system.DrawTab(1, page);
    EXPECT_EQ(page.Lines().Count(), 23u);
    page.ClearLines();
    system.DrawTab(2, page);
    EXPECT_EQ(page.Lines().Count(), 3u);

    const auto screenNamed = [] {
        int found = 0;
        DebugScreen::ForEach([&found](DebugScreen* s) { found += s->GetName() == fStringA("Control System"); });
        return found;
    };
    {
        ControlSystem other;
        ASSERT_TRUE(other.CreateDebugScreen());
        ASSERT_TRUE(other.CreateDebugScreen());
        EXPECT_EQ(screenNamed(), 1);
        auto* screen = static_cast<DebugContainerScreen*>(other.GetDebugScreen());
        ASSERT_EQ(screen->Container()->Count(), 1u);
        EXPECT_EQ(screen->Container()->At(0), &other);
    }
    EXPECT_EQ(screenNamed(), 0);
    many->Unregister();
    front->Unregister();
}
