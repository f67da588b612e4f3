// String tokens of the interface layer as the saves use them: a counted token names a record
// {wide text, 32-bit parameter} that its manager keeps under a 64-bit id. The manager is the
// interface layer's; the saves reach it through this narrow interface. Game thread only.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/threads/fCriticalSection.h"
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
    // False when no record has the id or the manager keeps texts fixed.
    virtual bool SetText(uint64_t id, const fStringW& text, uint32_t parameter) { return false; }

    // The process's manager (null until the interface layer installs one).
    static UIStringTokenManager* Get();
    static void Set(UIStringTokenManager* manager);

protected:
    ~UIStringTokenManager() = default;
};

// Token records kept in a map by id: the process's store of interface texts. A record lives
// while its token is registered or a listener (a movie showing the text) holds it, so a text on
// screen outlives the script's token. Ids count up from 1, skipping ids still in use after a
// wrap. One lock over the map; game thread in practice.
class UIStringTokenTable final : public UIStringTokenManager
{
public:
    uint64_t Register(const fStringW& text, uint32_t parameter) override;
    void Unregister(uint64_t id) override;
    bool Find(uint64_t id, fStringW& text, uint32_t& parameter) const override;
    uint64_t Count() const { return m_records.Size(); }

    // False for an id without a record (none is made for it).
    bool AddListener(uint64_t id, const void* listener);
    void RemoveListener(uint64_t id, const void* listener);
    void RemoveListenerEverywhere(const void* listener);
    bool SetText(uint64_t id, const fStringW& text, uint32_t parameter) override;
    uint32_t ListenerCount(uint64_t id) const;
    // Records a listener shows (a movie holds its text), whatever the tokens' collection.
    uint64_t ShownCount() const;
    // The next id's start (tests of the wrap).
    void SetLastId(uint64_t id) { m_lastId = id; }

    // One table for the whole process, destroyed only at exit: tokens held by scripts may be
    // released after the saves and the interface have gone.
    static UIStringTokenTable& Process();

private:
    struct Record
    {
        fStringW text;
        uint32_t parameter = 0;
        bool registered = true;
        fTreeSet<const void*> listeners;
    };
    void EraseIfUnheld(uint64_t id, Record& record);

    fTreeMap<uint64_t, Record> m_records;
    uint64_t m_lastId = 0;
    mutable fCriticalSection m_lock;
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
    // Replaces the record's text and parameter (false when the manager cannot, or it is gone).
    bool SetText(const fStringW& text, uint32_t parameter);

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
