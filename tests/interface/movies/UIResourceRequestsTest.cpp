// A movie's resource requests: names asked of the provider once, listeners told at once or when
// a poll finds the name loaded, one poll per 1/16 s for the first waiting name, and the release
// held back to the second flush after the last listener left.
#include "interface/movies/UIResourceRequests.h"

#include "interface/movies/InterfaceSystemFace.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// Records every call; names in `loaded` answer as loaded.
struct FakeProvider final : movies::UIResourceProvider
{
    void Load(movies::UIMovie*, const SymbolHandle& name, bool own) override
    {
        calls.push_back(std::string("load ") + name.GetText() + (own ? " own" : ""));
    }
    void Release(movies::UIMovie*, const SymbolHandle& name) override
    {
        calls.push_back(std::string("release ") + name.GetText());
    }
    bool IsLoaded(const SymbolHandle& name) override
    {
        asked.push_back(name.GetText());
        return loaded.count(name.GetText()) != 0;
    }
    bool IsMovieReady(movies::UIMovie*) override { return true; }
    std::vector<std::string> calls, asked;
    std::set<std::string> loaded;
};

struct Listener final : movies::UIResourceListener
{
    void OnResourceReady(const SymbolHandle& name) override { told.push_back(name.GetText()); }
    std::vector<std::string> told;
};

class UIResourceRequestsTest : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};

TEST_F(UIResourceRequestsTest, ALoadedNameIsToldAtOnceAndStillAskedForWhenNotHeld)
{
    FakeProvider provider;
    provider.loaded = {"Icons"};
    Listener a, b;
    {
        movies::UIResourceRequests requests(nullptr, &provider);
        requests.AddListener(SymbolHandle("Icons"), &a);
        EXPECT_EQ(a.told, (std::vector<std::string>{"Icons"}));
        EXPECT_EQ(provider.calls, (std::vector<std::string>{"load Icons"}));
        // Held now: a second listener is told at once and nothing is asked again.
        requests.AddListener(SymbolHandle("Icons"), &b);
        EXPECT_EQ(b.told, (std::vector<std::string>{"Icons"}));
        EXPECT_EQ(provider.calls.size(), 1u);
        // A name without a request: nothing happens.
        requests.RemoveListener(SymbolHandle("Other"), &a);
        requests.Flush();
        requests.Flush();
        EXPECT_EQ(provider.calls.size(), 1u);
        EXPECT_EQ(requests.RequestCount(), 1u);
    }
    // The listeners were still there: the end gives nothing back (their loaders went first in
    // the real order), and no name is released twice.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"load Icons"}));
}

TEST_F(UIResourceRequestsTest, TheLastListenerLeavingReleasesAtTheSecondFlushUnlessAskedAgain)
{
    FakeProvider provider;
    Listener a;
    movies::UIResourceRequests requests(nullptr, &provider);
    const SymbolHandle name("Panel");
    // Dropped and asked again before a flush: neither released nor loaded again.
    requests.AddListener(name, &a);
    requests.RemoveListener(name, &a);
    requests.AddListener(name, &a);
    requests.Flush();
    requests.Flush();
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"load Panel"}));
    // Asked again while a candidate: still no second load.
    requests.RemoveListener(name, &a);
    requests.Flush();
    EXPECT_EQ(requests.CandidateCount(), 1u);
    requests.AddListener(name, &a);
    requests.Flush();
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"load Panel"}));
    // Dropped for good: the first flush makes it a candidate, the second gives it back, once.
    requests.RemoveListener(name, &a);
    requests.Flush();
    EXPECT_EQ(provider.calls.size(), 1u);
    requests.Flush();
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"load Panel", "release Panel"}));
    requests.Flush();
    EXPECT_EQ(provider.calls.size(), 2u);
    // Gone: a new request asks the provider again.
    requests.AddListener(name, &a);
    EXPECT_EQ(provider.calls.back(), "load Panel");
    requests.RemoveListener(name, &a);
}

TEST_F(UIResourceRequestsTest, OnePollPerSixteenthOfASecondAsksTheFirstWaitingNameOnly)
{
    FakeProvider provider;
    Listener a, b;
    movies::UIResourceRequests requests(nullptr, &provider);
    requests.AddListener(SymbolHandle("First"), &a);
    requests.AddListener(SymbolHandle("Second"), &b);
    provider.asked.clear();
    // 1/30 s frames: a poll every third frame (the timer must pass 1/16 s).
    requests.Update(1.0f / 30.0f);
    EXPECT_TRUE(provider.asked.empty());
    requests.Update(1.0f / 30.0f);
    ASSERT_EQ(provider.asked.size(), 1u);
    const std::string firstAsked = provider.asked[0];
    requests.Update(1.0f / 30.0f);
    requests.Update(1.0f / 30.0f);
    ASSERT_EQ(provider.asked.size(), 2u);
    EXPECT_EQ(provider.asked[1], firstAsked) << "the same name until it is loaded";
    provider.loaded = {"First", "Second"};
    for (int frame = 0; frame < 2; ++frame)
        requests.Update(1.0f / 30.0f);
    ASSERT_EQ(provider.asked.size(), 3u);
    EXPECT_EQ(provider.asked[2], firstAsked);
    EXPECT_TRUE(requests.IsReady(SymbolHandle(firstAsked.c_str())));
    EXPECT_EQ((firstAsked == "First" ? a : b).told, (std::vector<std::string>{firstAsked}));
    EXPECT_TRUE((firstAsked == "First" ? b : a).told.empty()) << "the other waits for its own poll";
    for (int frame = 0; frame < 2; ++frame)
        requests.Update(1.0f / 30.0f);
    ASSERT_EQ(provider.asked.size(), 4u);
    EXPECT_NE(provider.asked[3], firstAsked);
    EXPECT_EQ(a.told.size() + b.told.size(), 2u);
    // Both ready: later updates ask nothing.
    for (int frame = 0; frame < 6; ++frame)
        requests.Update(1.0f / 30.0f);
    EXPECT_EQ(provider.asked.size(), 4u);
    requests.RemoveListener(SymbolHandle("First"), &a);
    requests.RemoveListener(SymbolHandle("Second"), &b);
}

TEST_F(UIResourceRequestsTest, TheEndGivesBackWhatWaitedForItsRelease)
{
    FakeProvider provider;
    Listener a;
    {
        movies::UIResourceRequests requests(nullptr, &provider);
        requests.AddListener(SymbolHandle("Early"), &a);
        requests.AddListener(SymbolHandle("Late"), &a);
        requests.RemoveListener(SymbolHandle("Early"), &a);
        requests.Flush();
        requests.RemoveListener(SymbolHandle("Late"), &a);
    }
    EXPECT_EQ(provider.calls,
              (std::vector<std::string>{"load Early", "load Late", "release Early", "release Late"}));
}
}  // namespace
