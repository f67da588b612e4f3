// api.game over a fake application: the command line, quit requests, constants, the PLM callback
// registry's texts, callbacks run in token order on the game thread, suspend deferrals, and events
// posted from many threads while frames run.
#include "ApplicationScriptFixture.h"

#include "kestro/src/core/log/fLogHook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Each chunk goes through Run, which hands back the chunk's error text, so a failed assert inside
// Lua shows up as a mismatch on the C++ side. Names on the command line match without regard to
// case ('-WORLD' finds '-world'). Presence and value are separate questions: '-last' is there but
// has no value, so the first call says true and the second gives nil.
TEST_F(ApplicationScripts, GameAnswersFromTheApplication)
{
    EXPECT_EQ(Run("assert(api.game.HasCommandLineArgument('-WORLD'))\n"
                  "assert(api.game.GetCommandLineArgument('-world') == 'Park')\n"
                  "assert(api.game.HasCommandLineArgument('-last'))\n"
                  "assert(api.game.GetCommandLineArgument('-last') == nil)\n"
                  "assert(api.game.GetCommandLineArgument('-none') == nil)\n"
                  "assert(not api.game.HasCommandLineArgument())\n"
                  "assert(api.game.IsBuildServer() and not api.game.IsEditorActive())\n"
                  "assert(api.game.CheckForLowMemory(5) == false)\n"
                  "assert(api.game.GetVersionString() == '1.2.3.4' and api.game.GetGameName() == 'Demo')\n"
                  "assert(api.game.GetSmoothedFrameTime() == 0.25 and not api.game.IsMultiplayerSupported())\n"
                  "assert(api.game.CurrentTarget == api.game.Target_Win32 and api.game.Target_Durango == 9)\n"
                  "assert(api.game.PLMEvent_Invisible == 7)\n"
                  "assert(api.game.GoHome(1, 2) == nil and api.game.SetKeepScreenOn(true) == nil)\n"
                  "api.game.Quit()\n"
                  "api.game.Quit(true, 'bye')\n"
                  "api.game.Quit(1, '')\n"
                  "api.game.Reboot()"),
              "");
    // One entry per call, in call order. Only the boolean true asks for a restart: Quit(1, ...) is
    // recorded as a plain quit. Reboot is recorded as a restart without a reason.
    EXPECT_EQ(app.quits, (std::vector<std::string>{"quit:(none)", "restart:bye", "quit:(none)", "restart:(none)"}));
}

TEST_F(ApplicationScripts, PLMCallbacksRunInTokenOrderAndHoldTheSuspendDeferralUntilTheyRan)
{
    // The api listens once on its own behalf, before any script has registered a callback.
    EXPECT_EQ(app.plm.ListenerCount(), 1u);
    // The tables and tokens are globals because later chunks read them. 'v' is registered for
    // another event, so it must stay out of every result below.
    ASSERT_EQ(Run("seen = {}\n"
                  "a = api.game.RegisterPLMCallback(api.game.PLMEvent_Resume, function() seen[#seen + 1] = 'a' end)\n"
                  "b = api.game.RegisterPLMCallback(api.game.PLMEvent_Resume, function() seen[#seen + 1] = 'b' end)\n"
                  "api.game.RegisterPLMCallback(api.game.PLMEvent_Visible, function() seen[#seen + 1] = 'v' end)\n"
                  "assert(b == a + 1)"),
              "");
    int32_t deferral = 0;
    // No Suspend callback yet: the counter is left alone and nothing is queued.
    app.plm.SendSuspend(&deferral);
    EXPECT_EQ(deferral, 0);
    // Sending only queues the event; the callbacks wait until Frame runs them.
    app.plm.SendResume();
    EXPECT_EQ(Run("assert(#seen == 0, 'callbacks wait for the frame')"), "");
    Frame();
    EXPECT_EQ(Run("assert(table.concat(seen) == 'ab', table.concat(seen))"), "");

    ASSERT_EQ(Run("s = api.game.RegisterPLMCallback(api.game.PLMEvent_Suspend, function() seen[#seen + 1] = 's' end)"),
              "");
    // With a Suspend callback registered, each send raises the counter at once, before any frame
    // has run.
    app.plm.SendSuspend(&deferral);
    app.plm.SendSuspend(&deferral);
    EXPECT_EQ(deferral, 2);
    Frame();
    EXPECT_EQ(deferral, 0) << "each increment is released by the frame that ran its callbacks";
    // Two sends gave two runs of 's': equal events waiting for the same frame are not merged.
    EXPECT_EQ(Run("assert(table.concat(seen) == 'abss', table.concat(seen))"), "");

    // A callback that raises is logged; the ones after it still run.
    static std::vector<std::string> lines;
    // The list is static so that the hook can reach it without a capture, and therefore has to be
    // emptied in case the test runs again in the same process.
    lines.clear();
    const fLogMessageHook previous = fLogSetMessageHook([](fLogLevel, const char* line) { lines.push_back(line); });
    // Resume now has 'b', the raising callback and 'c', in that order, so one event adds 'bc' to
    // 'abss'. Level 0 keeps Lua from putting a position before the error text, which lets the log
    // check look for it straight after the prefix.
    ASSERT_EQ(Run("api.game.UnregisterPLMCallback(a)\n"
                  "api.game.RegisterPLMCallback(api.game.PLMEvent_Resume, function() error('no resume', 0) end)\n"
                  "api.game.RegisterPLMCallback(api.game.PLMEvent_Resume, function() seen[#seen + 1] = 'c' end)"),
              "");
    app.plm.SendResume();
    Frame();
    fLogSetMessageHook(previous);
    EXPECT_EQ(Run("assert(table.concat(seen) == 'abssbc', table.concat(seen))"), "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("PLM callback: no resume"), std::string::npos) << lines[0];
}

TEST_F(ApplicationScripts, PLMRegistrationTextsAndTokens)
{
    // 7 is accepted further down and 8 is refused, so this pins the upper bound of the event
    // range. The position in the text names the api's own chunk, not the test's.
    EXPECT_EQ(Run("api.game.RegisterPLMCallback(8, print)"),
              "[string \"api\"]:11: Game::RegisterPLMCallback - Argument PLM Event type (1) must be Invalid PLM "
              "event type specified, please use the pre-existing api values, e.g. api.game.PLMEvent_Suspend.");
    EXPECT_EQ(Run("t = api.game.RegisterPLMCallback(7, print)\n"
                  "assert(api.game.UnregisterPLMCallback(t) == true)"),
              "");
    // A token that was already given back raises an error; it does not answer false.
    EXPECT_EQ(Run("api.game.UnregisterPLMCallback(t)"),
              "[string \"api\"]:11: Game::UnregisterPLMCallback - Argument PLMEventCallback Token (1) must be Failed "
              "to find specified token - did you actually get this back from Register or have you already "
              "unregistered it?.");
    // The token t is free again by now, yet the next registration gets t + 1. A script holding a
    // stale token therefore can't remove somebody else's callback.
    EXPECT_EQ(Run("assert(api.game.RegisterPLMCallback(7, print) == t + 1, 'tokens are never reused')"), "");
}

// Events posted from eight threads while frames run: every matching callback runs once per event,
// in token order, on the game thread, and the deferral counter ends at 0.
TEST_F(ApplicationScripts, PLMEventsFromManyThreadsWhileFramesRun)
{
    // The first two callbacks pass 'last' back and forth: the first expects 0 and sets 1, the
    // second expects 1 and sets 0. A swapped pair, or a second event starting between them, turns
    // 'order' false. The last callback sets 'raised' before it raises, so it fails for one event
    // only.
    ASSERT_EQ(Run("counts = { 0, 0, 0 }\n"
                  "order = true\n"
                  "last = 0\n"
                  "api.game.RegisterPLMCallback(api.game.PLMEvent_Activated, function()\n"
                  "  if last ~= 0 then order = false end; last = 1; counts[1] = counts[1] + 1 end)\n"
                  "api.game.RegisterPLMCallback(api.game.PLMEvent_Activated, function()\n"
                  "  if last ~= 1 then order = false end; last = 0; counts[2] = counts[2] + 1 end)\n"
                  "api.game.RegisterPLMCallback(api.game.PLMEvent_Suspend, function() counts[3] = counts[3] + 1 end)\n"
                  "api.game.RegisterPLMCallback(api.game.PLMEvent_Suspend, function()\n"
                  "  if not raised then raised = true; error('suspend fails', 0) end end)"),
              "");
    // Atomic because the sending threads run alongside the frames, and a line logged from any of
    // them would be counted here too.
    static std::atomic<int> logged{0};
    logged = 0;
    const fLogMessageHook previous = fLogSetMessageHook([](fLogLevel, const char*) { logged.fetch_add(1); });
    // All the sending threads share this one counter, so it has to outlive them; they are joined
    // before the function ends.
    int32_t deferral = 0;
    constexpr int kThreads = 8, kEvents = 50;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEvents; ++i)
            {
                app.plm.SendActivated();
                app.plm.SendSuspend(&deferral);
                // No callback is registered for this event, so it must pass through without
                // touching the counts.
                app.plm.SendDeactivated();
            }
            done.fetch_add(1);
        });
    // Frames run here while the threads are still sending, so events arrive and are taken out at
    // the same time.
    while (done.load() < kThreads)
        Frame();
    for (std::thread& t : threads)
        t.join();
    // Events sent after the loop's last frame took its share may still be waiting; with every
    // sender joined, this frame picks up the rest.
    Frame();
    fLogSetMessageHook(previous);
    // 8 threads times 50 events raise the counter 400 times, and each one is released, including
    // the event whose callback raised.
    EXPECT_EQ(std::atomic_ref<int32_t>(deferral).load(), 0);
    EXPECT_EQ(Run("assert(order, 'callbacks run in token order')\n"
                  "assert(counts[1] == 400 and counts[2] == 400 and counts[3] == 400,\n"
                  "  counts[1] .. ' ' .. counts[2] .. ' ' .. counts[3])"),
              "");
    EXPECT_EQ(logged.load(), 1);
}
} // namespace
