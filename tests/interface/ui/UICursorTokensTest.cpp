// The cursor tokens as scripts hold them: "Release" empties the priority and leaves the object
// alive; the collection of the last script reference frees it, a native reference keeps it.
#include "../../script/host/LuaManagerFixture.h"
#include "interface/ui/UICursorTokens.h"
#include "script/host/binding/LuaBinding.h"

using namespace Kestro::UserInterface;

namespace
{
class NullCursorWindow final : public CursorWindow
{
public:
    void ReleaseClip() override {}
    bool GetCursorPosition(int32_t&, int32_t&) override { return false; }
    void ClipToClient(int32_t, int32_t, int32_t, int32_t) override {}
    void SetCursorMode(int32_t m, uint64_t) override { mode = m; }
    int32_t mode = -1;
};

class CursorTokenScripts : public LuaManagerTest
{
};
}  // namespace

TEST_F(CursorTokenScripts, ReleaseEmptiesThePriorityAndTheLastCollectionFreesTheToken)
{
    auto* window = new NullCursorWindow;
    CursorManager manager(window);
    UICursorCaptureToken* capture = UICursorCaptureToken::Create(&manager, 1);
    UICursorRequestToken* request = UICursorRequestToken::Create(&manager, 2, SymbolHandle("pointer"));
    LuaScript::PushObject(L, capture);
    Kestro::Lua::lua_setglobal(L, "capture");
    LuaScript::PushObject(L, request);
    Kestro::Lua::lua_setglobal(L, "request");
    EXPECT_EQ(capture->RefCount(), 1);
    EXPECT_EQ(window->mode, kCursorHidden);
    ASSERT_EQ(Run("capture:Release()"), "");
    EXPECT_EQ(manager.ClaimCount(), 1u);
    EXPECT_EQ(window->mode, kCursorArrow) << "the request's cursor is not in the set";
    // A second release of an emptied priority only updates again.
    ASSERT_EQ(Run("capture:Release(); assert(getmetatable(request) ~= getmetatable(capture))"), "");

    request->AddRef();  // a native holder
    ASSERT_EQ(Run("capture = nil; request = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(request->RefCount(), 1) << "the native reference keeps it";
    EXPECT_EQ(manager.ClaimCount(), 1u);
    request->ReleaseRef();
    EXPECT_EQ(manager.ClaimCount(), 0u) << "freed while it held its entry: it left the map first";
}
