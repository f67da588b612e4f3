// String tokens of the interface layer as the saves use them: a counted token names a record
// {wide text, 32-bit parameter} that its manager keeps under a 64-bit id. The manager is the
// interface layer's; the saves reach it through this narrow interface. Game thread only.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringW.h"
#include "script/host/binding/LuaBinding.h"

#include <cstdint>

class UIStringTokenManager
{
public:
    // A new id for a new record holding the text and the parameter.
    virtual uint64_t Register(const fStringW& text, uint32_t parameter) = 0;
    virtual void Unregister(uint64_t id) = 0;
    // False when no record has the id.
    virtual bool Find(uint64_t id, fStringW& text, uint32_t& parameter) const = 0;

    // The process's manager (null until the interface layer installs one).
    static UIStringTokenManager* Get();
    static void Set(UIStringTokenManager* manager);

protected:
    ~UIStringTokenManager() = default;
};

// Token records kept in a map by id, for callers that have no interface layer.
class UIStringTokenTable final : public UIStringTokenManager
{
public:
    uint64_t Register(const fStringW& text, uint32_t parameter) override;
    void Unregister(uint64_t id) override { m_records.EraseKey(id); }
    bool Find(uint64_t id, fStringW& text, uint32_t& parameter) const override;
    uint64_t Count() const { return m_records.Size(); }
    // One table for the whole process, destroyed only at exit: tokens held by scripts may be
    // released after the saves and the interface have gone.
    static UIStringTokenTable& Process();

private:
    struct Record
    {
        fStringW text;
        uint32_t parameter = 0;
    };
    fTreeMap<uint64_t, Record> m_records;
    uint64_t m_lastId = 0;
};

class UIStringToken
{
public:
    // Registers a new record with the manager; the token drops it when it goes.
    UIStringToken(UIStringTokenManager* manager, const fStringW& text, uint32_t parameter);
    ~UIStringToken();
    UIStringToken(const UIStringToken&) = delete;
    UIStringToken& operator=(const UIStringToken&) = delete;

    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount == 0)
            delete this;
    }

    uint64_t GetId() const { return m_id; }
    // The record's text and parameter (empty and 0 when the record is gone).
    fStringW GetText() const;
    uint32_t GetParameter() const;

private:
    int32_t m_refCount = 0;
    UIStringTokenManager* m_manager;
    uint64_t m_id;
};

namespace LuaScript
{
int ReleaseUIStringToken(Kestro::Lua::lua_State* L);
}

KESTRO_LUA_CLASS(UIStringToken, "UIStringToken", &LuaScript::ReleaseUIStringToken);
