// api.input and its script types over fakes: callback ids and the stomp walk, control contexts
// and the logical controls they hand out, the mouse ray through a pinhole camera, the frame's
// wheel messages, touches and keyboard requests.
#include "InterfaceScriptFixture.h"

#include "kestro/src/core/log/fLog.h"

#include <cmath>
#include <string>
#include <vector>

using namespace InterfaceScriptTest;
using Kestro::Lua::lua_tointeger;

// Lock and stomp callbacks are numbered separately, both from 1. Removing an unknown id (99) or
// passing no id is ignored. Registering nil still takes id 3 and a place in the list, and the walk
// passes over it.
TEST_F(InterfaceScripts, CallbackIdsCountPerListAndTheStompWalkStopsAtTheFirstTrueAnswer)
{
    ASSERT_EQ(Run("input = api.input\n"
                  "assert(input.RegisterLockCallback(print) == 1 and input.RegisterLockCallback(print) == 2)\n"
                  "input.UnregisterLockCallback(1) input.UnregisterLockCallback(99) input.UnregisterLockCallback()\n"
                  "log = ''\n"
                  "function mark(t, answer) return function() log = log .. t return answer end end\n"
                  "assert(input.RegisterStompCallback(mark('a', nil)) == 1)\n"
                  "assert(input.RegisterStompCallback(function() log = log .. 'b' input.UnregisterStompCallback(4) "
                  "return false end) == 2)\n"
                  "assert(input.RegisterStompCallback(nil) == 3)\n"
                  "assert(input.RegisterStompCallback(mark('c', true)) == 4)\n"
                  "assert(input.RegisterStompCallback(mark('d', 0)) == 5)\n"
                  "assert(input.RegisterStompCallback(mark('e', true)) == 6)\n"),
              "");
    // Of the two lock callbacks only id 2 is left.
    EXPECT_EQ(set->input.CallbackCount(false), 1u);
    EXPECT_EQ(set->input.CallbackCount(true), 6u);
    // 'c' unregistered by 'b' before its turn; 0 is a true value.
    EXPECT_TRUE(set->input.IsInputStomped(L));
    // 'a' answers nil and 'b' answers false, so the walk goes on; 'd' answers 0, which Lua takes
    // as true, so 'e' is not reached.
    EXPECT_EQ(Run("assert(log == 'abd', log) log = ''"), "");
    // With 'd' and 'e' gone nobody answers true, and the walk runs to its end. 'b' removes id 4 a
    // second time, which does no harm.
    ASSERT_EQ(Run("input.UnregisterStompCallback(5) input.UnregisterStompCallback(6)"), "");
    EXPECT_FALSE(set->input.IsInputStomped(L));
    EXPECT_EQ(Run("assert(log == 'ab', log)"), "");

    // A callback that raises is logged and answers nothing; the walk goes on to the next one,
    // and the engine's caller, outside any script call, goes on too.
    static std::vector<std::string> lines;
    lines.clear();
    const fLogMessageHook previous = fLogSetMessageHook([](fLogLevel, const char* line) { lines.push_back(line); });
    // The log still holds 'ab' from the last walk. This one adds 'ab', then 'x' from the callback
    // that raises, then 'f', which stops it: 'ababxf'.
    ASSERT_EQ(Run("input.RegisterStompCallback(function() log = log .. 'x' error('no stomp', 0) end)\n"
                  "input.RegisterStompCallback(mark('f', true))"),
              "");
    // The walk is called directly from C++, so it must leave the Lua stack at the height it found,
    // even after a callback has raised.
    const int top = Kestro::Lua::lua_gettop(L);
    EXPECT_TRUE(set->input.IsInputStomped(L));
    EXPECT_EQ(Kestro::Lua::lua_gettop(L), top);
    fLogSetMessageHook(previous);
    EXPECT_EQ(Run("assert(log == 'ababxf', log)"), "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("stomp callback: no stomp"), std::string::npos) << lines[0];
}

TEST_F(InterfaceScripts, ControlContextsHandOutTheNamedControlsOfTheirKind)
{
    InputSystem& input = app.view.input;
    const char* const sevenChord[] = {"KB_Key_7"};
    // The records build on each other by name: the position takes both its axes from 'Zoom', and
    // 'Zoom' reads the value 'Speed'. The four 1s at the end of the control set are the lengths of
    // its arrays.
    const ChordRecord chords[] = {{sevenChord, 1, 0, {}}};
    const ButtonRecord buttons[] = {{"7", chords, 1, 0}};
    const ValueRecord values[] = {{"Speed", nullptr, 0, 0}};
    const AxisRecord axes[] = {{"Zoom", nullptr, nullptr, nullptr, "Speed"}};
    const PositionRecord positions[] = {{"Pointer", "Zoom", "Zoom"}};
    input.Definitions().AddControlSet(LogicalControlsRecord{buttons, axes, positions, values, 1, 1, 1, 1, 0});
    // The second Register answers 1 and adds nothing. GetButton(7) finds the same control as
    // GetButton('7'), as the number is taken as its text. A name that exists under another kind,
    // such as the axis 'Zoom' asked for as a button, gives nil just like an unknown one.
    ASSERT_EQ(Run("c = api.input.CreateGlobalControlContext('Menu', 5)\n"
                  "assert(c:Register() == 0 and c:Register() == 1)\n"
                  "b = c:GetButton(7)\n"
                  "assert(b ~= nil and c:GetButton('7') == b and not b:IsDown() and not b:IsPressed())\n"
                  "assert(c:GetButton('Zoom') == nil and c:GetAxis('7') == nil and c:GetButton('none') == nil)\n"
                  "assert(c:GetAxis('Zoom'):GetValue() == 0 and c:GetValue('Speed'):GetValue() == 0)\n"
                  "p = c:GetPosition('Pointer')\n"
                  "assert(p:GetValueAsCartesian() ~= nil)\n"),
              "");
    // This is a reference to the system's own list, so the size checks further down see each
    // Register and Unregister without asking again.
    const std::vector<ControlContext*>& registered = input.Controls().Contexts();
    ASSERT_EQ(registered.size(), 1u);
    ControlContext* context = registered[0];
    EXPECT_EQ(context->Priority(), 5);
    EXPECT_EQ(context->Kind(), ControlContext::DeviceSetKind::All);
    // An unknown name gives nil, but a missing argument or one of the wrong type raises.
    EXPECT_EQ(Run("c:GetButton()"), "Argument error: Expected argument of type string, received none.");
    EXPECT_EQ(Run("c:GetAxis({})"), "Argument error: Expected argument of type string, received table.");
    // A button passed as self must be refused, since its object is not a control context.
    EXPECT_NE(Run("c.Register(b)"), "");
    // One Unregister undoes both Register calls, and the second is ignored.
    ASSERT_EQ(Run("c:Unregister() c:Unregister()"), "");
    EXPECT_EQ(registered.size(), 0u);

    // Without a player argument the context is bound to the invalid player.
    ASSERT_EQ(Run("m = api.input.CreatePlayerControlContext('Menu') assert(m:Register() == 0)"), "");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0]->GetPlayer(), app.players.GetInvalid().Get());
    EXPECT_EQ(registered[0]->Kind(), ControlContext::DeviceSetKind::Player);
    // The last script reference going away destroys the context, which leaves the system.
    ASSERT_EQ(Run("m = nil collectgarbage()"), "");
    EXPECT_EQ(registered.size(), 0u);

    // A collection handler called twice by hand releases once (asan sees a second release).
    ASSERT_EQ(Run("local t = api.input.CreateGlobalControlContext('Twice', 1)\n"
                  "local gc = getmetatable(t).__gc\n"
                  "gc(t) gc(t)\n"),
              "");
}

TEST_F(InterfaceScripts, TheMouseRayIsThePinholeCamerasRayThroughTheFlippedCursorPoint)
{
    // With no world context the ray call returns no values at all, so the single result is the
    // answer of IsMouseDataAvailable.
    EXPECT_EQ(Results("return api.input.IsMouseDataAvailable(), api.input.GetMouseRay()"), 1);
    EXPECT_FALSE(Kestro::Lua::lua_toboolean(L, 1));
    // Setting the context also signs the input object up with the cursor service, under its own
    // claimant number.
    set->SetContext(&world);
    EXPECT_EQ(world.cursor.Listener(Kestro::LuaScript::API::Input::kCursorClaimant) != nullptr, true);
    world.cursor.uv[0] = 0.25f;
    world.cursor.uv[1] = 0.2f;
    // The results are the camera's entity, the ray's origin and its direction. The cursor's v of
    // 0.2 reaches the camera as 1 - 0.2 = 0.8, because the two count the vertical axis from
    // opposite edges.
    ASSERT_EQ(Results("return api.input.GetMouseRay()"), 3) << error;
    EXPECT_EQ(lua_tointeger(L, 1), 77);
    ASSERT_EQ(world.camera.asked.back(), std::make_pair(0.25f, 0.8f));
    float origin[3], direction[3];
    ASSERT_TRUE(Vector3At(2, origin) && Vector3At(3, direction));
    EXPECT_EQ(origin[0], 1.0f);
    EXPECT_EQ(origin[2], 3.0f);
    // The fake camera returns a direction that is not of unit length, and the script must get it
    // normalized. Here x = (0.5 - 1) * 2 = -1 and y = 1.6 - 1 = 0.6, so the length is sqrt(1 +
    // 0.36 + 1), about 1.536.
    const float x = (2.0f * 0.25f - 1.0f) * 2.0f, y = 2.0f * 0.8f - 1.0f, length = std::sqrt(x * x + y * y + 1.0f);
    EXPECT_FLOAT_EQ(direction[0], x / length);
    EXPECT_FLOAT_EQ(direction[1], y / length);
    EXPECT_FLOAT_EQ(direction[2], 1.0f / length);

    // A zero direction has no length to divide by; the script gets (0, 0, 1) in its place.
    world.camera.zeroDirection = true;
    ASSERT_EQ(Results("return api.input.GetMouseRay()"), 3);
    ASSERT_TRUE(Vector3At(3, direction));
    EXPECT_EQ(direction[0], 0.0f);
    EXPECT_EQ(direction[2], 1.0f);
    // Outside every viewport, and without a cursor position: nothing.
    world.cursor.uv[0] = 1.5f;
    EXPECT_EQ(Results("return api.input.GetMouseRay()"), 0);
    world.cursor.present = false;
    EXPECT_EQ(Results("return api.input.GetMouseRay()"), 0);

    // Position and focus through the cursor service (the scripts are claimant 1).
    ASSERT_EQ(Run("api.input.SetMousePositionUV() api.input.RetainMouseFocus() api.input.RetainMouseFocus()\n"
                  "api.input.RelinquishMouseFocus()\n"
                  "assert(api.input.LuaHasMouseFocus() and api.input.IsMouseDataAvailable())"),
              "");
    EXPECT_EQ(world.cursor.uv[0], 0.0f);
    EXPECT_EQ(world.cursor.uv[1], 0.0f);
    EXPECT_EQ(world.cursor.FocusRetainCount(), 1);
    // Dropping the context also takes the listener off the cursor service, which would otherwise
    // keep a pointer to the input object.
    set->SetContext(nullptr);
    EXPECT_EQ(world.cursor.Listener(Kestro::LuaScript::API::Input::kCursorClaimant), nullptr);
    EXPECT_EQ(Results("return api.input.IsMouseDataAvailable()"), 1);
    EXPECT_FALSE(Kestro::Lua::lua_toboolean(L, 1));
}

TEST_F(InterfaceScripts, TheWheelDeltaSumsThisFramesWheelMessages)
{
    // Only messages with the number 0x20A are summed. The third case gives 120 + 120 = 240 and
    // skips the 5 between them; 0x20E is left out although it carries 120. A frame without
    // messages answers 0, not nil.
    const struct
    {
        std::vector<InputWindowMessage> messages;
        float sum;
    } cases[] = {
        {{}, 0.0f},
        {{{0x20A, 120.0f}, {0x20A, -120.0f}}, 0.0f},
        {{{0x20A, 120.0f}, {0x200, 5.0f}, {0x20A, 120.0f}}, 240.0f},
        {{{0x20E, 120.0f}}, 0.0f},
    };
    for (const auto& c : cases)
    {
        // The view keeps its messages until they are cleared, so the cases would otherwise add up.
        app.view.messages.Clear();
        for (const InputWindowMessage& m : c.messages)
            app.view.messages.PushBack(m);
        ASSERT_EQ(Results("return api.input.GetMouseWheelDelta()"), 1);
        EXPECT_EQ(Number(1), c.sum);
    }
}

TEST_F(InterfaceScripts, TouchesKeyedByIdAndTheFixedAnswers)
{
    ASSERT_EQ(Run("local t = api.input.GetTouchPositionsUV() assert(next(t) == nil)"), "");
    // The ids are far apart on purpose of the check: the table must use 3 and 9 as keys, not 1 and
    // 2. The fake hands out touches for kind 4 only, so asking for another kind would give an
    // empty table.
    app.view.touches = {{3, 0.25f, 0.5f}, {9, 1.0f, 0.0f}};
    // Only the boolean true opens the options menu; the number 1 closes it, and so does a call
    // without an argument.
    ASSERT_EQ(Run("local t = api.input.GetTouchPositionsUV()\n"
                  "assert(t[3].x == 0.25 and t[3].y == 0.5 and t[9].x == 1 and t[9].y == 0)\n"
                  "assert(api.input.GetInputDeviceType() == api.input.InputDevice_KeyboardAndMouse)\n"
                  "assert(api.input.GetDebugGestureCount() == 0 and api.input.InputDevice_Tablet == 4)\n"
                  "assert(api.input.AddDebugGesture(1) == nil and api.input.CreateDebugControlContext() == nil)\n"
                  "api.input.SetOptionsMenuOpen(true) assert(api.input.IsOptionsMenuOpen())\n"
                  "api.input.SetOptionsMenuOpen(1) assert(not api.input.IsOptionsMenuOpen())\n"
                  "api.input.SetOptionsMenuOpen(true) api.input.SetOptionsMenuOpen()\n"
                  "assert(not api.input.IsOptionsMenuOpen() and not api.input.IsMultiTouchAvailable())\n"),
              "");
    // The object listens to the input layer under the kind 4 while it is owned.
    ASSERT_EQ(app.view.listeners.size(), 1u);
    EXPECT_EQ(app.view.listeners[0].first, 4u);
}

TEST_F(InterfaceScripts, KeyboardRequestsTakeIdsFrom42AndLeaveByASwapWithTheLast)
{
    ASSERT_EQ(Run("a = api.input.AddMobileKeyboardRequest()\n"
                  "b = api.input.AddMobileKeyboardRequest()\n"
                  "c = api.input.AddMobileKeyboardRequest()\n"
                  "assert(a ~= b and a == a)\n"
                  "api.input.RemoveMobileKeyboardRequest(a)\n"),
              "");
    // The ids are copied because the next removals change the list itself.
    std::vector<uint32_t> ids(set->input.KeyboardRequests().begin(), set->input.KeyboardRequests().end());
    // a, b and c hold 42, 43 and 44. Removing a moves the last id, 44, into the first place, so
    // the order of the list is not the order of the requests.
    EXPECT_EQ(ids, (std::vector<uint32_t>{44, 43}));
    // Removing a again and passing the bare number 42 both change nothing. Removing c takes 44
    // from the front, and 43 moves up into its place.
    ASSERT_EQ(Run("api.input.RemoveMobileKeyboardRequest(a) api.input.RemoveMobileKeyboardRequest(42)\n"
                  "api.input.RemoveMobileKeyboardRequest(c)"),
              "");
    ids.assign(set->input.KeyboardRequests().begin(), set->input.KeyboardRequests().end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{43}));
}
