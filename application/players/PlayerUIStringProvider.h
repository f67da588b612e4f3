// Player texts for the interface: records keyed by the interned key text, each with the set of
// listeners that asked for it and its value. "DisplayName_<id>" gives that player's display name.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

class PlayerManager;
class UIStringBinding;

// The user interface's event router as the shell uses it: named string bindings.
class UIEventRouter
{
public:
    virtual bool RegisterBinding(const SymbolHandle& name, UIStringBinding* binding) = 0;
    virtual void UnregisterBinding(UIStringBinding* binding) = 0;

protected:
    ~UIEventRouter() = default;
};

class UIStringBinding
{
public:
    struct Record
    {
        fArray<const void*> listeners;  // a set: each listener once
        fStringW value;
    };
    virtual fStringW GetString(const void* listener, const char* key) = 0;
    virtual Record* GetRecord(const void* listener, const char* key) = 0;
    virtual void Release(const void* listener, const char* key) = 0;
    virtual void ReleaseAll(const void* listener) = 0;
    virtual ~UIStringBinding() = default;
};

// The shell's router until the interface layer has its own: string bindings by name.
class UIStringBindingRegistry final : public UIEventRouter
{
public:
    bool RegisterBinding(const SymbolHandle& name, UIStringBinding* binding) override;
    void UnregisterBinding(UIStringBinding* binding) override;
    UIStringBinding* Find(const char* name) const;

private:
    struct Entry
    {
        SymbolHandle name;
        UIStringBinding* binding = nullptr;
    };
    fArray<Entry> m_entries;
};

class PlayerUIStringProvider final : public UIStringBinding
{
public:
    static constexpr const char* kName = "PlayerUIData";

    // Registers itself with the router (when one is given) under kName.
    PlayerUIStringProvider(UIEventRouter* router, PlayerManager* players);
    // Unregisters, releases the name and frees every record.
    ~PlayerUIStringProvider() override;

    fStringW GetString(const void* listener, const char* key) override;
    Record* GetRecord(const void* listener, const char* key) override;
    void Release(const void* listener, const char* key) override;
    void ReleaseAll(const void* listener) override;

    uint64_t RecordCount() const { return m_records.Size(); }
    // The value of a key: a player's display name for "DisplayName_<id>", empty otherwise.
    fStringW ComputeValue(const char* key) const;

private:
    struct Entry
    {
        SymbolHandle key;
        Record record;
    };
    static void RemoveListener(Record& record, const void* listener);

    UIEventRouter* m_router;
    SymbolHandle m_name;
    fHashMap<uint16_t, Entry*> m_records;
    PlayerManager* m_players;
};
