// Debug screens: registry membership, the bounded line printf and page-group line mapping.
#include "kestro/src/core/debug/DebugScreen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Drives debug screens, pages and page groups with small classes that serve fixed text and record
// calls. Screens join a shared registry when constructed and leave it when destroyed, and SwitchTo
// picks the one shown by name. A page group joins its children's lines into one numbering and
// passes each request to the child owning that line. Registry and current screen are static, so
// the tests compare with earlier counts and keep screens in local scopes.
class LinesPage : public DebugPage
{
public:
    LinesPage(std::vector<std::string> lines, const char* label) : m_lines(std::move(lines)), m_label(label) {}
    uint64_t LineCount() override { return m_lines.size(); }
    // The index is not checked here: callers have to stay below LineCount.
    fStringA GetLine(uint64_t line) override { return fStringA(m_lines[line].c_str()); }
    fStringA GetLabel() override { return fStringA(m_label); }
    void AddLine(void* context, const fStringA& line) override
    {
        added.push_back(line);
        lastContext = context;
    }
    void OnLineAction(uint64_t line, uint64_t argument) override { actions.push_back(line * 100 + argument); }

    std::vector<fStringA> added;
    void* lastContext = nullptr;
    std::vector<uint64_t> actions;

private:
    std::vector<std::string> m_lines;
    const char* m_label;
};
}

TEST(DebugScreen, ScreensAreRegisteredForTheirLifetimeInCreationOrder)
{
    // Other screens may already be registered, so the test counts from this baseline and looks for
    // its own screens at the end of the list.
    const uint32_t before = DebugScreen::RegisteredCount();
    {
        DebugScreen a;
        DebugScreen b;
        EXPECT_EQ(DebugScreen::RegisteredCount(), before + 2);
        std::vector<DebugScreen*> seen;
        DebugScreen::ForEach([&](DebugScreen* s) { seen.push_back(s); });
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[seen.size() - 2], &a);
        EXPECT_EQ(seen.back(), &b);
        EXPECT_STREQ(a.GetTypeName().CStr(), "DEBUGSCREEN");
        EXPECT_FALSE(a.IsEnabled());
        a.SetEnabled(1);
        EXPECT_TRUE(a.IsEnabled());
        EXPECT_EQ(a.Owner(), &a);
    }
    { DebugScreen shortLived; }
    EXPECT_EQ(DebugScreen::RegisteredCount(), before);
}

namespace
{
// A named screen whose pages are named.
class NamedScreen final : public DebugScreen
{
public:
    // The pages are held by pointer, so the addresses handed out by GetPage stay valid while the
    // vector grows. The screen owns them.
    NamedScreen(const char* name, std::vector<std::string> pages) : m_name(name), m_pageNames(std::move(pages))
    {
        for (const std::string& p : m_pageNames)
            m_pages.push_back(std::make_unique<NamedPage>(p));
    }
    fStringA GetName() const override { return fStringA(m_name); }
    uint32_t GetPageCount() const override { return uint32_t(m_pages.size()); }
    // An index past the end gives null.
    DebugPage* GetPage(uint32_t index) override { return index < m_pages.size() ? m_pages[index].get() : nullptr; }

private:
    struct NamedPage final : DebugPage
    {
        explicit NamedPage(std::string n) : name(std::move(n)) {}
        uint64_t LineCount() override { return 0; }
        fStringA GetLine(uint64_t) override { return fStringA(); }
        fStringA GetName() override { return fStringA(name.c_str()); }
        std::string name;
    };
    const char* m_name;
    std::vector<std::string> m_pageNames;
    std::vector<std::unique_ptr<DebugPage>> m_pages;
};
} // namespace

TEST(DebugScreen, SwitchingShowsTheNamedScreenOnItsNamedPageAndHidesTheOneBefore)
{
    NamedScreen cp("CP Manager", {"Summary", "Folders"});
    NamedScreen pause("PauseManager", {});
    fStringA shown("unchanged");
    // A failed switch returns false and leaves the output string untouched.
    EXPECT_FALSE(DebugScreen::SwitchTo("Nowhere", "", shown));
    EXPECT_STREQ(shown.CStr(), "unchanged");

    // The cases run in order on shared state. The last one shows the other screen, which is why
    // the first must be found disabled after the loop.
    struct Case
    {
        const char* name;
        const char* page;
        DebugScreen* screen;
        uint32_t pageIndex;
    } cases[] = {
        {"cp manager", "folders", &cp, 1},  // letter case does not matter
        {"CP Manager", "", &cp, 0},          // no page: the first
        {"CP Manager", "Missing", &cp, 0},   // an unknown page: the first
        {"pausemanager", "", &pause, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + "/" + c.page);
        ASSERT_TRUE(DebugScreen::SwitchTo(c.name, c.page, shown));
        // The output is the screen's own name, not the spelling asked for: "cp manager" comes back
        // as "CP Manager".
        EXPECT_EQ(shown, c.screen->GetName());
        EXPECT_EQ(DebugScreen::Current(), c.screen);
        EXPECT_EQ(DebugScreen::CurrentPage(), c.pageIndex);
        EXPECT_TRUE(c.screen->IsEnabled());
    }
    EXPECT_FALSE(cp.IsEnabled());
    {
        // The inner scope destroys this screen while it is the current one.
        NamedScreen brief("Brief", {});
        ASSERT_TRUE(DebugScreen::SwitchTo("Brief", "", shown));
    }
    // A shown screen that goes leaves nothing shown.
    EXPECT_EQ(DebugScreen::Current(), nullptr);
}

TEST(DebugPage, PrintfAddsOneLineCutAt1023CharactersAndNullForEmptyText)
{
    LinesPage page({}, "");
    int context = 0;
    // Printf hands back the context it was given, and the same pointer reaches the page's AddLine.
    EXPECT_EQ(DebugPage::Printf(&page, &context, "value %d", 42), &context);
    const std::string longText(3000, 'x');
    DebugPage::Printf(&page, &context, "%s", longText.c_str());
    DebugPage::Printf(&page, &context, "%s", "");
    ASSERT_EQ(page.added.size(), 3u);
    EXPECT_STREQ(page.added[0].CStr(), "value 42");
    EXPECT_EQ(page.added[1].Length(), 1023u);
    // Empty text still adds a line, passed as a string without a block.
    EXPECT_EQ(page.added[2].BlockAddress(), nullptr);
    EXPECT_EQ(page.lastContext, &context);
}

TEST(DebugPageGroup, LinesMapOntoChildrenWithTheirLabels)
{
    LinesPage first({"a0", "a1"}, "First");
    LinesPage second({"b0", "b1", "b2"}, "");
    DebugPageGroup group(fStringA("Group"), fStringA("G"));
    EXPECT_EQ(group.GetLine(0).BlockAddress(), nullptr);  // no children: empty
    group.AddChild(&first);
    group.AddChild(&second);
    EXPECT_EQ(group.LineCount(), 5u);
    // Children follow the map's key order (their addresses).
    LinesPage* lo = &first < &second ? &first : &second;
    LinesPage* hi = lo == &first ? &second : &first;
    const uint64_t loCount = lo->LineCount();
    // A labelled child's line reads "First : a0"; without a label the line stands alone, as in
    // "b0".
    auto expect = [](LinesPage* p, uint64_t i) {
        const std::string line = p->GetLine(i).CStr();
        const std::string label = p->GetLabel().CStr();
        return label.empty() ? line : label + " : " + line;
    };
    for (uint64_t i = 0; i < 5; ++i)
    {
        LinesPage* owner = i < loCount ? lo : hi;
        const uint64_t rel = i < loCount ? i : i - loCount;
        EXPECT_EQ(std::string(group.GetLine(i).CStr()), expect(owner, rel)) << i;
        // GetLine has a side effect: it leaves the line's owner as the current child.
        EXPECT_EQ(group.CurrentChild(), owner);
    }
    group.OnLineAction(loCount + 1, 7);
    ASSERT_EQ(hi->actions.size(), 1u);
    EXPECT_EQ(hi->actions[0], 107u);
    // Starting at one makes the zero written by GetLineInfo visible.
    uint32_t a = 1, b = 1;
    EXPECT_EQ(group.GetLineInfo(0, &a, &b), 0u);
    EXPECT_EQ(a, 0u);
}
