// The HAL's shutdown and events: the texture manager's queues run before the listeners hear the
// shutdown, which comes once whether the HAL is shut down, shut down again or just destroyed, and
// a listener removed while an event is heard does not hear it.
#include "interface/movies/RenderHAL.h"
#include "interface/movies/RenderTextureService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movies
{
namespace
{
struct EventLog
{
    std::vector<std::string> entries;
};

class LoggingTextures final : public RenderTextureService
{
public:
    explicit LoggingTextures(EventLog& log) : m_log(log) {}
    void ServiceQueues() override { m_log.entries.push_back("queues"); }
    uint32_t LiveTextureCount() override { return 0; }
    uint64_t QueuedTextureCreations() const override { return 0; }
    uint64_t RenderThreadTextureCreations() const override { return 0; }
    uint64_t SourceTextureCreations() const override { return 0; }
    uint32_t LiveTexturesByFormat(uint32_t*, uint32_t*, uint32_t) override { return 0; }
    uint32_t LiveTexturesShowingFallback() override { return 0; }

private:
    EventLog& m_log;
};

class LoggingListener final : public RenderHALListener
{
public:
    LoggingListener(EventLog& log, const char* name) : m_log(log), m_name(name) {}
    void OnHALEvent(RenderHALEvent event) override
    {
        m_log.entries.push_back(m_name + ":" + std::to_string(uint32_t(event)));
        if (removeOnEvent)
            hal->RemoveListener(removeOnEvent);
    }
    RenderHAL* hal = nullptr;
    RenderHALListener* removeOnEvent = nullptr;

private:
    EventLog& m_log;
    std::string m_name;
};
}  // namespace

TEST(RenderHALEvents, ShutdownRunsTheQueuesThenTellsEachListenerStillAddedOnce)
{
    struct Case
    {
        const char* name;
        bool shutDownFirst;    // ShutdownHAL twice before the destruction, else the destruction alone
        bool firstRemovesNext;  // the first listener removes the second as it hears the shutdown
        std::vector<std::string> expected;
    };
    for (const Case& t : {Case{"explicit", true, false, {"queues", "a:2", "b:2"}},
                          Case{"destroyed", false, false, {"queues", "a:2", "b:2"}},
                          Case{"removed while heard", true, true, {"queues", "a:2"}}})
    {
        EventLog log;
        LoggingListener a(log, "a"), b(log, "b"), removed(log, "gone");
        {
            RenderHAL hal(nullptr, nullptr, nullptr, MeshCacheParams(), 3);
            EXPECT_TRUE(hal.Initialised());
            hal.SetTextureService(new LoggingTextures(log));
            a.hal = &hal;
            a.removeOnEvent = t.firstRemovesNext ? &b : nullptr;
            hal.AddListener(&a);
            hal.AddListener(&b);
            hal.AddListener(&a);  // once only
            hal.AddListener(&removed);
            hal.RemoveListener(&removed);
            if (t.shutDownFirst)
            {
                EXPECT_TRUE(hal.ShutdownHAL());
                EXPECT_TRUE(hal.ShutDown());
                EXPECT_TRUE(hal.ShutdownHAL());
            }
        }
        EXPECT_EQ(log.entries, t.expected) << t.name;
    }
}
}  // namespace movies
