// Routers' first and last notifications, replacement and removal by name, and the render view
// router's look-ups and its own binding.
#include "render/views/system/RenderViewRouter.h"

#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Keeps the notifications in arrival order, so a test can compare the whole sequence and not just
// a count.
class CountingRouter final : public EventRouter
{
public:
    void OnFirstHandler(void* object) override { calls.push_back("first " + Name(object)); }
    void OnLastHandlerRemoved(void* object) override { calls.push_back("last " + Name(object)); }
    static std::string Name(void* object) { return object ? static_cast<const char*>(object) : "null"; }
    std::vector<std::string> calls;
};

// Hands out its own address as the texture, so a look-up can be traced back to the view without a
// device. The test compares this pointer and never reads through it.
class FixedView final : public NamedRenderView
{
public:
    f3dTexture* GetOutputTexture() override { return reinterpret_cast<f3dTexture*>(this); }
};

class RouterSymbols : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
    // Asks the table by text and hash instead of making a SymbolHandle, so the check itself holds
    // no reference to the name. A result of 0 from Find means the name has no entry.
    static bool Interned(const char* text)
    {
        SymbolTable* t = SymbolTable::Global();
        return t->Find(text, t->Hash(text)) != 0;
    }
};
}  // namespace

TEST_F(RouterSymbols, EventRouterNotifiesTheFirstAndLastHandlerAndRemovesByNameAlone)
{
    char first[] = "first", second[] = "second", other[] = "other";
    CountingRouter router;
    router.AddHandler(SymbolHandle("cursor"), first);
    router.AddHandler(SymbolHandle("cursor"), second);  // replaces, no second "first"
    EXPECT_EQ(router.HandlerCount(), 1u);
    EXPECT_EQ(router.Find(SymbolHandle("cursor")), second);
    // A second name joins while "cursor" is still bound. The router was not empty, so no further
    // "first" is due.
    router.AddHandler(SymbolHandle("keys"), first);
    EXPECT_EQ(router.calls, (std::vector<std::string>{"first first"}));

    router.RemoveHandler(SymbolHandle("unbound"), other);
    router.RemoveHandler(SymbolHandle("cursor"), other);  // whatever object is passed
    EXPECT_EQ(router.Find(SymbolHandle("cursor")), nullptr);
    // Two removals have run by now, one of an unbound name and one that left "keys" behind.
    // Neither emptied the router, so the log still holds its single entry.
    EXPECT_EQ(router.calls.size(), 1u);
    router.RemoveHandler(SymbolHandle("keys"), first);
    router.RemoveHandler(SymbolHandle("keys"), other);  // already empty: still told
    EXPECT_EQ(router.calls, (std::vector<std::string>{"first first", "last first", "last other"}));
    EXPECT_FALSE(Interned("cursor"));  // the map gave back its name references
}

TEST_F(RouterSymbols, TheRenderViewRouterBindsUnderRenderviewAndFindsViewsByName)
{
    CountingRouter interfaceRouter;
    FixedView view;
    {
        RenderViewRouter router(&interfaceRouter);
        // The constructor alone makes this binding. The cast matters because the router's base
        // part may sit at another address than the router itself, and Find hands back the stored
        // pointer.
        EXPECT_EQ(interfaceRouter.Find(SymbolHandle(RenderViewRouter::kName)), static_cast<EventRouterBinding*>(&router));
        router.BindView(SymbolHandle("MainCamera"), &view);
        EXPECT_TRUE(router.HasTarget("MainCamera"));
        EXPECT_EQ(router.GetTarget("MainCamera"), view.GetOutputTexture());
        EXPECT_FALSE(router.HasTarget("NoSuchView"));
        // Asking for an unknown name must not add it to the symbol table.
        EXPECT_FALSE(Interned("NoSuchView"));
        EXPECT_EQ(router.GetTarget("NoSuchView"), nullptr);
    }
    EXPECT_EQ(interfaceRouter.HandlerCount(), 0u);
    // One "first" from the constructor and one "last" from the destructor at the end of the block.
    EXPECT_EQ(interfaceRouter.calls.size(), 2u);
    // No call unbound this view, so its name reference went with the router.
    EXPECT_FALSE(Interned("MainCamera"));
    EXPECT_FALSE(Interned(RenderViewRouter::kName));
}
