// A window system on the headless back end, with the test's own thread as the window thread:
// injected messages are delivered when the test pumps.
#pragma once

#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"
#include "kestro/src/platform/ThreadMessageQueue.h"
#include "kestro/src/platform/WindowConstants.h"

#include <gtest/gtest.h>

#include <vector>

class WindowSystemFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterWindowThread();
        PlatformWindow::Set(PlatformWindow::Headless());
        headless = PlatformWindow::Headless();
        // Tests that share a process must not see each other's monitors, captures or failures.
        headless->Reset();
        ASSERT_TRUE(fWindowSystem::Init());
    }
    void TearDown() override
    {
        fWindowSystem::Shutdown();
        fThreadMessages::DestroyQueue();
    }

    static void Pump()
    {
        while (PumpWindowMessagesOnce())
        {
        }
    }

    static fWindowDesc MainDesc()
    {
        fWindowDesc d;
        d.title = fStringA("OrvaneApp");
        d.width = 640;
        d.height = 480;
        d.monitor = fWindowSystem::PrimaryMonitor();
        d.x = 100;
        d.y = 100;
        return d;
    }

    fWindow* CreateWindow(const fWindowDesc& desc = MainDesc(), int32_t* result = nullptr)
    {
        int32_t r = -1;
        fWindow* w = fWindow::Create(desc, &r);
        if (result)
            *result = r;
        return w;
    }

    PlatformWindowHeadless* headless = nullptr;
};

// Records every event of a window.
class RecordingListener final : public fWindowEventListener
{
public:
    void OnWindowEvent(const fWindowEventArgs& args) override
    {
        events.push_back(args);
        if (args.kind == fWindowEvent::CloseRequested && cancelClose)
            *args.cancel = 1;
    }
    void SubscribeAll(fWindow* w)
    {
        for (uint32_t i = 0; i < uint32_t(fWindowEvent::Count); ++i)
        {
            nodes[i].owner = this;
            w->events[i].Subscribe(&nodes[i]);
        }
    }

    std::vector<fWindowEvent> Kinds() const
    {
        std::vector<fWindowEvent> k;
        for (const fWindowEventArgs& e : events)
            k.push_back(e.kind);
        return k;
    }

    // One node per list, forwarding to the recorder.
    class Node final : public fWindowEventListener
    {
    public:
        void OnWindowEvent(const fWindowEventArgs& args) override { owner->OnWindowEvent(args); }
        RecordingListener* owner = nullptr;
    };
    Node nodes[uint32_t(fWindowEvent::Count)];
    std::vector<fWindowEventArgs> events;
    bool cancelClose = false;
};
