// api.ui: interface text for scripts: whether text symbols and icons exist, string tokens from
// symbols or literal text, the substring form of a text, entity name tokens, the verification of
// a set of tokens with a script callback, model UI wrappers, community translation and whether
// the cursor is over the game window. Only the latest verification request is tracked. Script
// thread only.
#pragma once

#include "interface/ScriptInterfaceView.h"
#include "interface/text/StringVerifier.h"
#include "script/host/binding/LuaAPI.h"

namespace Kestro::LuaScript::API
{
class UI : public LuaAPI
{
public:
    UI() = default;
    ~UI() override = default;

    // Caches the application's string verifier and interface view.
    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Caches the world's "ModelUITexture" and "UIEntityName" managers (null without a context).
    void Initialise(ScriptContext* context) override;

    StringVerifier* Verifier() const { return m_stringVerifier; }
    ScriptInterfaceView* InterfaceView() const { return m_interface; }
    const ModelUIWrapperTables* Wrappers() const { return m_modelUITextures; }
    const UIEntityNamePrefix* EntityNames() const { return m_entityNames; }
    // The language value new tokens record.
    uint32_t LanguageValue() const;

    // VerifyStringTokens' steps 3 and 4: the callback replaces the previous one (released even
    // when its result never came), any undelivered result of an older request is dropped, then
    // the verifier starts the new request.
    void StartVerification(const fArray<UIStringToken*>& tokens, const LuaRef& callback);
    // Calls the callback (unprotected) when a result waits; an error raised there leaves the
    // callback and the result in place for the next dispatch.
    void Dispatch(Kestro::Lua::lua_State* L);
    bool VerificationPending() const { return m_verificationPending; }

private:
    struct VerificationListener final : StringVerificationListener
    {
        void OnStringVerificationResult(uint64_t request, int32_t result) override;
        UI* owner = nullptr;
    };

    VerificationListener m_verificationListener;
    ScriptInterfaceView* m_interface = nullptr;
    const ModelUIWrapperTables* m_modelUITextures = nullptr;
    const UIEntityNamePrefix* m_entityNames = nullptr;
    StringVerifier* m_stringVerifier = nullptr;
    uint64_t m_verificationRequest = 0;
    LuaRef m_verificationCallback;
    int32_t m_verificationResult = 0;
    bool m_verificationPending = false;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::UI, "Kestro::LuaScript::API::UI", nullptr);
