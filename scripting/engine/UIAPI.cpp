// The UI script class: text and icon lookups in the object's resource set, string tokens, the
// substring form, entity name tokens, model UI wrappers and string verification.
#include "scripting/engine/UIAPI.h"

#include "data/save/UIStringToken.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/strings/fStringW.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/EngineScriptServices.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

using namespace Kestro::Lua;
using UIAPI = Kestro::LuaScript::API::UI;

namespace
{
// Script calls about interface text are served here from the object's resource set, the
// application's interface view and two world managers, which SetOwner and Initialise cache.
// Lookups build a resource name and test whether it resolves; token calls wrap wide text together
// with the current language value. Verification takes several steps: VerifyStringTokens collects
// tokens and StartVerification passes them to the verifier, the listener later stores the result,
// and the script's callback runs only when a script calls DispatchStringVerificationCallback. The
// request id ties these steps together, so a result for another request is ignored.
const char kUILabel[] = "UI";
// The extensions under which "Text" and "Texture" resources are named.
const char kTextExtension[] = "txt";
const char kTextureExtension[] = "tex";

#define UI_METHOD(method) KESTRO_SCRIPT_METHOD(UIAPI, kUILabel, method)

// Each link of the chain may be null, and the result is then null, so callers test only the final
// pointer.
ScriptApplicationView* ApplicationOf(ScriptAPIs* owner)
{
    ScriptAPIOwner* app = owner ? owner->GetOwner() : nullptr;
    return app ? app->GetApplicationView() : nullptr;
}

int PushUIBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

// Joins name and extension with a colon: "menu_ok" with "txt" looks up "menu_ok:txt". An empty
// name still makes a lookup, of ":txt".
ResourceReference NamedResource(UIAPI* self, const char* name, const char* extension)
{
    fStringA full(name);
    full.AppendCString(":");
    full.AppendCString(extension);
    return ResourceReference(full, self->GetResourceSet());
}

// Bytes widened one by one to 16-bit characters.
fStringW Widen(const char* text)
{
    return fStringW::FromCString(text ? text : "");
}

UIStringTokenManager* TokenManager()
{
    UIStringTokenManager* manager = UIStringTokenManager::Get();
    // Falls back to the process-wide table, so a token is given a manager even when none is
    // installed.
    return manager ? manager : &UIStringTokenTable::Process();
}

int PushToken(lua_State* L, const fStringW& text, uint32_t language)
{
    // The non-throwing new turns a failed allocation into a nil result for the script.
    auto* token = new (std::nothrow) UIStringToken(TokenManager(), text, language);
    if (!token)
    {
        lua_pushnil(L);
        return 1;
    }
    LuaScript::PushObject(L, token);
    return 1;
}

int GetWrapperForEntity(lua_State* L)
{
    UI_METHOD("GetWrapperForEntity");
    const uint64_t entity = LuaScript::RequireEntityID(ctx, 1);
    // A missing wrapper table and an entity without a wrapper both end as an empty reference,
    // which is answered with nil.
    const LuaRef wrapper = self->Wrappers() ? self->Wrappers()->FindWrapper(entity) : LuaRef();
    if (wrapper.Impl())
        wrapper.Push(L);
    else
        lua_pushnil(L);
    return 1;
}

int GetEntityNameToken(lua_State* L)
{
    UI_METHOD("GetEntityNameToken");
    const uint64_t entity = LuaScript::RequireEntityID(ctx, 1);
    // Without the name manager the prefix is empty: entity 42 then gives ".42", and with the
    // prefix "Name" it gives "Name.42".
    fStringA token = self->EntityNames() ? self->EntityNames()->NameTokenPrefix() : fStringA();
    // The longest id has 20 digits; with the dot and the terminator that makes 22 bytes, so 32 are
    // enough.
    char id[32];
    std::snprintf(id, sizeof id, ".%" PRIu64, entity);
    token.AppendCString(id);
    lua_pushstring(L, token.CStr());
    return 1;
}

int DoesTextSymbolExist(lua_State* L)
{
    UI_METHOD("DoesTextSymbolExist");
    const ResourceReference text = NamedResource(self, LuaScript::OptString(ctx, 1, ""), kTextExtension);
    // Stricter than DoesTextExistAtAll: the resource must resolve and also have data. One that
    // resolves without data gives false here and true there.
    return PushUIBool(L, text.IsResolved() && text.Data());
}

int DoesTextExistAtAll(lua_State* L)
{
    UI_METHOD("DoesTextExistAtAll");
    return PushUIBool(L, NamedResource(self, LuaScript::OptString(ctx, 1, ""), kTextExtension).IsResolved());
}

int DoesIconExistAtAll(lua_State* L)
{
    UI_METHOD("DoesIconExistAtAll");
    return PushUIBool(L, NamedResource(self, LuaScript::OptString(ctx, 1, ""), kTextureExtension).IsResolved());
}

int GetNewStringToken(lua_State* L)
{
    UI_METHOD("GetNewStringToken");
    // Stays empty when the symbol is unresolved or has no data; a token is still made, holding
    // just the suffix if there is one.
    fStringW text;
    const ResourceReference symbol = NamedResource(self, LuaScript::OptString(ctx, 1, ""), kTextExtension);
    if (symbol.IsResolved() && symbol.Data())
        fStringW::ReadPacked(symbol.Data(), text);
    // The suffix is read only when the count is exactly 2; with any other count the symbol's text
    // stands alone.
    if (ctx.count == 2)
        text = fStringW::ConcatStrings(text, Widen(LuaScript::OptString(ctx, 2, "")));
    return PushToken(L, text, self->LanguageValue());
}

int WrapAsStringToken(lua_State* L)
{
    UI_METHOD("WrapAsStringToken");
    return PushToken(L, Widen(LuaScript::OptString(ctx, 1, "")), self->LanguageValue());
}

int FormatAsString(lua_State* L)
{
    UI_METHOD("FormatAsString");
    (void)self;
    // The null fallback keeps a missing text apart from an empty one: the first gives nil, the
    // second an empty string.
    const char* text = LuaScript::OptString(ctx, 1, nullptr);
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
    return 1;
}

int FormatAsSubstring(lua_State* L)
{
    UI_METHOD("FormatAsSubstring");
    (void)self;
    const char* text = LuaScript::OptString(ctx, 1, "");
    const size_t length = std::strlen(text);
    fStringA result("*");
    // A text wrapped in '$' and ';' loses both marks: "$Foo;" has length 5, so 3 characters from
    // index 1 are copied and the result is "*Foo". Plain "Foo" gives "*Foo" too, "$;" gives "*",
    // and "$Foo" without the semicolon gives "*$Foo".
    if (length >= 2 && text[0] == '$' && text[length - 1] == ';')
        result = fStringA::Concat("*", 1, text + 1, length - 2);
    else
        result.AppendCString(text);
    lua_pushstring(L, result.CStr());
    return 1;
}

int VerifyStringTokens(lua_State* L)
{
    UI_METHOD("VerifyStringTokens");
    const LuaRef callback = LuaScript::OptFunction(ctx, 2);
    const LuaRef table = LuaScript::OptTable(ctx, 1);
    fArray<UIStringToken*> tokens;
    table.Push(L);
    // A nil key starts the traversal. With the key on top, the table is at -2, which is the index
    // lua_next is given.
    lua_pushnil(L);
    while (lua_next(L, -2))
    {
        UIStringToken* token = LuaScript::IsType<UIStringToken>(L, -1)
                                   ? static_cast<UIStringToken*>(LuaScript::ToObjectPointer(L, -1))
                                   : nullptr;
        // The array holds plain pointers, so it takes its own reference on each token; the loop
        // after StartVerification gives it back.
        if (token)
            token->AddRef();
        // A value that is not a token is entered as null, so the array has one entry per table
        // entry, in lua_next's order.
        tokens.PushBack(token);
        // Pops the value only; the key must stay on top for the next lua_next.
        lua_pop(L, 1);
    }
    // The last lua_next popped the key and pushed nothing, so only the table is left to remove.
    lua_pop(L, 1);
    self->StartVerification(tokens, callback);
    for (UIStringToken* token : tokens)
        if (token)
            token->Release();
    return 0;
}

int DispatchStringVerificationCallback(lua_State* L)
{
    UI_METHOD("DispatchStringVerificationCallback");
    self->Dispatch(L);
    return 0;
}

int SetStringVerificationEnabled(lua_State* L)
{
    UI_METHOD("SetStringVerificationEnabled");
    const int index = LuaScript::ArgumentIndex(ctx, 1);
    // Only the boolean true enables. A missing argument, nil, 1 or "true" counts as false and
    // switches verification off.
    const bool enabled = index && lua_type(L, index) == LUA_TBOOLEAN && lua_toboolean(L, index);
    if (self->Verifier())
        self->Verifier()->SetEnabled(enabled);
    return 0;
}

int IsCursorInsideGameWindow(lua_State* L)
{
    UI_METHOD("IsCursorInsideGameWindow");
    // Without an interface view the && stops early and the answer is false.
    return PushUIBool(L, self->InterfaceView() && self->InterfaceView()->IsCursorInsideGameWindow());
}

int IsCommunityTranslationActive(lua_State* L)
{
    UI_METHOD("IsCommunityTranslationActive");
    return PushUIBool(L, self->InterfaceView() && self->InterfaceView()->IsCommunityTranslationActive());
}

// Maps script names to handlers; a new handler stays out of scripts' reach until it has a row
// here.
const LuaScript::MethodEntry kUIMethods[] = {
    {"GetWrapperForEntity", &GetWrapperForEntity},
    {"GetEntityNameToken", &GetEntityNameToken},
    {"DoesTextSymbolExist", &DoesTextSymbolExist},
    {"DoesTextExistAtAll", &DoesTextExistAtAll},
    {"DoesIconExistAtAll", &DoesIconExistAtAll},
    {"GetNewStringToken", &GetNewStringToken},
    {"WrapAsStringToken", &WrapAsStringToken},
    {"FormatAsString", &FormatAsString},
    {"FormatAsSubstring", &FormatAsSubstring},
    {"VerifyStringTokens", &VerifyStringTokens},
    {"DispatchStringVerificationCallback", &DispatchStringVerificationCallback},
    {"SetStringVerificationEnabled", &SetStringVerificationEnabled},
    {"IsCursorInsideGameWindow", &IsCursorInsideGameWindow},
    {"IsCommunityTranslationActive", &IsCommunityTranslationActive},
};
} // namespace

namespace Kestro::LuaScript::API
{
void UI::SetOwner(ScriptAPIs* owner)
{
    // The base stores the owner first; LanguageValue later reads it back through Owner().
    LuaAPI::SetOwner(owner);
    ScriptApplicationView* app = ApplicationOf(owner);
    // The verifier comes from the interface view, so a missing view leaves both pointers null.
    m_interface = app ? app->GetInterfaceView() : nullptr;
    m_stringVerifier = m_interface ? m_interface->GetStringVerifier() : nullptr;
    m_verificationListener.owner = this;
}

uint32_t UI::LanguageValue() const
{
    ScriptApplicationView* app = ApplicationOf(Owner());
    // Asked anew on each call and not cached, so a token records the language in force when it is
    // made. Without an application view the value is 19.
    return app ? app->DateLanguage() : 19;
}

void UI::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<UI>(stateHandle->State());
}

void UI::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<UI>(L, table, name);
}

void UI::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    // Without a component set both pointers become null. The casts also give null for a manager
    // that is absent or of another type, and the handlers check for that.
    ComponentManagerSet* managers = EngineScript::FindService<ComponentManagerSet>(context);
    m_modelUITextures =
        managers ? dynamic_cast<const ModelUIWrapperTables*>(managers->FindManager(fStringA("ModelUITexture"))) : nullptr;
    m_entityNames =
        managers ? dynamic_cast<const UIEntityNamePrefix*>(managers->FindManager(fStringA("UIEntityName"))) : nullptr;
}

void UI::StartVerification(const fArray<UIStringToken*>& tokens, const LuaRef& callback)
{
    m_verificationCallback = callback;
    // A result still waiting belongs to the previous request: it must never reach this callback.
    m_verificationPending = false;
    m_verificationListener.owner = this;
    // The verifier gets the address of m_verificationRequest, the id that the listener compares,
    // so this object must stay in place while a request is open. Without a verifier no request
    // starts, and the callback is just held until it is replaced.
    if (m_stringVerifier)
        m_stringVerifier->Verify(tokens, &m_verificationListener, &m_verificationRequest, true, false);
}

void UI::VerificationListener::OnStringVerificationResult(uint64_t request, int32_t result)
{
    // Results are matched by request id, so an answer to a superseded request is dropped and does
    // not overwrite the current one.
    if (!owner || request != owner->m_verificationRequest)
        return;
    // Only stores the result; no Lua runs here, as the verifier may report at a moment when no
    // script call is in progress.
    owner->m_verificationResult = result;
    owner->m_verificationPending = true;
}

void UI::Dispatch(lua_State* L)
{
    if (!m_verificationPending)
        return;
    // If the script gave no function the call is skipped, but the result is still used up below.
    if (m_verificationCallback.Type() == LUA_TFUNCTION)
    {
        m_verificationCallback.Push(L);
        // The script sees a plain boolean: result 0 arrives as true and any other value, such as 3
        // or -1, as false.
        lua_pushboolean(L, m_verificationResult == 0);
        lua_call(L, 1, 0);
    }
    m_verificationCallback.Release();
    m_verificationPending = false;
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<UIAPI>::Register(lua_State* L)
{
    CreateClassTable<UIAPI>(L);
    SetMethods(L, kUIMethods);
}
