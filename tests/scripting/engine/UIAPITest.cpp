// api.ui over fakes: the substring and string forms, entity name tokens and wrappers, string
// tokens, and verification with the built-in and a deferred verifier (an older request's verdict
// never reaches a newer callback).
#include "InterfaceScriptFixture.h"

#include "data/save/UIStringToken.h"

using namespace InterfaceScriptTest;

namespace
{
// The local copy keeps the string alive while its pointer is read. A null CStr() becomes an empty
// string, since a std::u16string cannot be built from a null pointer.
std::u16string Text(const UIStringToken* token)
{
    const fStringW text = token->GetText();
    return std::u16string(text.CStr() ? text.CStr() : u"");
}
} // namespace

TEST_F(InterfaceScripts, SubstringAndStringForms)
{
    // The name is unwrapped when it has both the leading '$' and the closing ';': '$Park_Name;'
    // gives '*Park_Name', '$;' gives a bare '*', and '$Open' keeps its '$'. FormatAsString leaves
    // the markers in place.
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"FormatAsSubstring('$Park_Name;')", "*Park_Name"}, {"FormatAsSubstring('Plain')", "*Plain"},
        {"FormatAsSubstring('$Open')", "*$Open"},          {"FormatAsSubstring('')", "*"},
        {"FormatAsSubstring()", "*"},                       {"FormatAsSubstring('$;')", "*"},
        {"FormatAsSubstring(12)", "*12"},                   {"FormatAsString('$A;')", "$A;"},
    };
    for (const auto& c : cases)
    {
        // The call must leave exactly one result before stack index 1 is read below.
        ASSERT_EQ(Results((std::string("return api.ui.") + c.call).c_str()), 1) << c.call << error;
        EXPECT_STREQ(Kestro::Lua::lua_tostring(L, 1), c.result) << c.call;
    }
    // With no argument this form gives nil, where FormatAsSubstring() above still gives '*'.
    EXPECT_EQ(Run("assert(api.ui.FormatAsString() == nil)"), "");
}

TEST_F(InterfaceScripts, EntityNameTokensAndWrappersComeFromTheWorldsManagers)
{
    // Zero, a fraction and a missing argument are all reported as the null id 0.
    EXPECT_NE(Run("api.ui.GetEntityNameToken(0)").find("GetEntityNameToken: Null nEntityID (0) specified"),
              std::string::npos);
    EXPECT_NE(Run("api.ui.GetWrapperForEntity(1.5)").find("GetWrapperForEntity: Null nEntityID (0) specified"),
              std::string::npos);
    EXPECT_NE(Run("api.ui.GetWrapperForEntity()").find("GetWrapperForEntity: Null nEntityID (0) specified"),
              std::string::npos);
    // A float with a whole value is accepted as an id. With no prefix set yet, the token is just
    // the dot and the number.
    EXPECT_EQ(Run("assert(api.ui.GetEntityNameToken(5.0) == '.5' and api.ui.GetWrapperForEntity(5) == nil)"), "");
    world.names.SetNameTokenPrefix(fStringA("Guest"));
    // The first table answers before the second; the second answers for what the first lacks.
    ASSERT_EQ(Run("first, second, other = {}, {}, {}"), "");
    // Stores the script global as the entity's wrapper in the given table. The pop balances the
    // push of lua_getglobal.
    const auto wrap = [&](uint32_t table, EntityID entity, const char* global) {
        Kestro::Lua::lua_getglobal(L, global);
        world.wrappers.SetWrapper(table, entity, LuaRef(LuaRef::FromStack(L, -1)));
        Kestro::Lua::lua_pop(L, 1);
    };
    // Table 1 is filled before table 0, so the answer for entity 9 shows table order and not the
    // order of insertion.
    wrap(1, 9, "second");
    wrap(0, 9, "first");
    wrap(1, 6, "other");
    // Entity 7 is in table 2 alone, and the script below expects nil for it.
    wrap(2, 7, "other");
    set->SetContext(&world);
    EXPECT_EQ(Run("assert(api.ui.GetEntityNameToken(5) == 'Guest.5')\n"
                  "assert(api.ui.GetWrapperForEntity(9) == first and api.ui.GetWrapperForEntity(6) == other)\n"
                  "assert(api.ui.GetWrapperForEntity(8) == nil and api.ui.GetWrapperForEntity(7) == nil)"),
              "");
    // Removing the entry of table 0 uncovers the one table 1 still holds for the same entity.
    world.wrappers.RemoveWrapper(0, 9);
    EXPECT_EQ(Run("assert(api.ui.GetWrapperForEntity(9) == second)"), "");
}

TEST_F(InterfaceScripts, StringTokensWidenTheirTextAndRecordTheLanguage)
{
    // With an unknown symbol the second argument becomes the text (u). A third argument leaves the
    // text empty (w).
    ASSERT_EQ(Run("t = api.ui.WrapAsStringToken('Hi!') u = api.ui.GetNewStringToken('NoSuchSymbol', ' two')\n"
                  "w = api.ui.GetNewStringToken('NoSuchSymbol', ' two', 'x')\n"
                  "assert(not api.ui.DoesTextSymbolExist('NoSuchSymbol') and not api.ui.DoesTextExistAtAll('NoSuchSymbol'))\n"
                  "assert(not api.ui.DoesIconExistAtAll('NoSuchIcon'))"),
              "");
    for (const auto& [name, text] : std::vector<std::pair<const char*, std::u16string>>{
             {"t", u"Hi!"}, {"u", u" two"}, {"w", u""}})
    {
        Kestro::Lua::lua_getglobal(L, name);
        // The script global still refers to the token, so popping the stack slot below does not
        // end its life.
        const auto* token = static_cast<UIStringToken*>(LuaScript::ToObjectPointer(L, -1));
        ASSERT_NE(token, nullptr) << name;
        EXPECT_EQ(Text(token), text) << name;
        EXPECT_EQ(token->GetParameter(), app.DateLanguage()) << name;
        Kestro::Lua::lua_pop(L, 1);
    }
}

TEST_F(InterfaceScripts, TheBuiltInVerifierAcceptsAndTheCallbackRunsOnce)
{
    // Two dispatches give one call, so a delivered verdict is used up. A request of nil and 42
    // brings no call either.
    ASSERT_EQ(Run("calls = {}\n"
                  "api.ui.VerifyStringTokens({api.ui.WrapAsStringToken('a')}, function(ok) calls[#calls + 1] = ok end)\n"
                  "api.ui.DispatchStringVerificationCallback() api.ui.DispatchStringVerificationCallback()\n"
                  "assert(#calls == 1 and calls[1] == true)\n"
                  "api.ui.VerifyStringTokens(nil, 42) api.ui.DispatchStringVerificationCallback()\n"
                  "assert(#calls == 1 and api.ui.IsCursorInsideGameWindow() == false)"),
              "");
    app.view.cursorInside = app.view.communityTranslation = true;
    EXPECT_EQ(Run("assert(api.ui.IsCursorInsideGameWindow() and api.ui.IsCommunityTranslationActive())"), "");
}

TEST_F(InterfaceScripts, AnOlderRequestsVerdictNeverReachesANewerCallback)
{
    // Holds its verdicts until Report(request, value) is called, which lets the test choose when
    // and in what order they arrive.
    DeferredVerifier verifier;
    app.view.verifier = &verifier;
    set->ui.SetOwner(set);
    ASSERT_EQ(Run("calls = ''\n"
                  "function cb(name) return function(ok) calls = calls .. name .. tostring(ok) .. ' ' end end\n"
                  "token = api.ui.WrapAsStringToken('a')\n"
                  "api.ui.VerifyStringTokens({token, 7, 'x'}, cb('A'))\n"),
              "");
    // The number and the string are not tokens. They reach the verifier as nulls in their own
    // places, so the count stays three.
    ASSERT_EQ(verifier.seen.size(), 3u);
    EXPECT_NE(verifier.seen[0], nullptr);
    EXPECT_EQ(verifier.seen[1], nullptr);
    EXPECT_EQ(verifier.seen[2], nullptr);
    // Request 1 is rejected but not dispatched; request 2 replaces it.
    verifier.Report(1, 3);
    // A's verdict was already in when B's request came, yet this dispatch calls neither of them.
    ASSERT_EQ(Run("api.ui.VerifyStringTokens({token}, cb('B')) api.ui.DispatchStringVerificationCallback()"), "");
    EXPECT_EQ(Run("assert(calls == '', calls)"), "");
    // Now request 1 is accepted, late. Its number is no longer the current one, so B must not take
    // this verdict as its own.
    verifier.Report(1, 0);
    ASSERT_EQ(Run("api.ui.DispatchStringVerificationCallback()"), "");
    EXPECT_EQ(Run("assert(calls == '', calls)"), "");
    // A value of 0 arrives as true; the 1 reported for request 3 below arrives as false. The
    // second dispatch adds nothing.
    verifier.Report(2, 0);
    ASSERT_EQ(Run("api.ui.DispatchStringVerificationCallback() api.ui.DispatchStringVerificationCallback()"), "");
    EXPECT_EQ(Run("assert(calls == 'Btrue ', calls)"), "");

    // A callback that raises keeps itself and the verdict for the next dispatch.
    ASSERT_EQ(Run("fail = true\n"
                  "api.ui.VerifyStringTokens({}, function(ok) if fail then fail = false error('once') end "
                  "calls = calls .. 'C' .. tostring(ok) end)"),
              "");
    verifier.Report(3, 1);
    EXPECT_NE(Run("api.ui.DispatchStringVerificationCallback()").find("once"), std::string::npos);
    // The callback cleared `fail` before raising, so the retry gets through and logs the verdict
    // it was first given.
    ASSERT_EQ(Run("api.ui.DispatchStringVerificationCallback()"), "");
    EXPECT_EQ(Run("assert(calls == 'Btrue Cfalse', calls)"), "");
    // The number 1 counts as false here, although Lua itself treats it as true.
    ASSERT_EQ(Run("api.ui.SetStringVerificationEnabled(true) api.ui.SetStringVerificationEnabled(1)"), "");
    EXPECT_EQ(verifier.enabled, (std::vector<bool>{true, false}));
}
