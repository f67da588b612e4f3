// What the game hands the interface movies until the interface kit exists: counted values
// (string, float, unsigned integer, object with named members) and the shared-object store,
// through which a named object's properties reach every listener. UISharedObjectTable is the
// store the application keeps in the kit's place; it runs on the thread that calls it.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstdint>

class UIDataValue
{
public:
    enum Kind : uint8_t
    {
        kString,
        kFloat,
        kUInt,
        kObject
    };

    // Each returns a value with one reference (the caller's), or null when out of memory.
    static UIDataValue* CreateString(const char* text);
    static UIDataValue* CreateFloat(float value);
    static UIDataValue* CreateUInt(uint32_t value);
    static UIDataValue* CreateObject();

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    Kind GetKind() const { return m_kind; }
    float AsFloat() const { return m_kind == kFloat ? m_float : 0.0f; }
    uint32_t AsUInt() const { return m_kind == kUInt ? m_uint : 0; }
    const char* AsString() const { return m_kind == kString ? m_string.CStr() : ""; }

    // Objects only: the member takes its own reference; a member of that name is replaced.
    void SetMember(const SymbolHandle& name, UIDataValue* value);
    // Not counted for the caller; null when absent.
    UIDataValue* GetMember(const SymbolHandle& name) const;
    uint32_t MemberCount() const { return uint32_t(m_members.Count()); }

private:
    struct Member
    {
        SymbolHandle name;
        UIDataValue* value;
    };
    explicit UIDataValue(Kind kind) : m_kind(kind) {}
    ~UIDataValue();

    std::atomic<int32_t> m_refs{1};
    Kind m_kind;
    float m_float = 0.0f;
    uint32_t m_uint = 0;
    fStringA m_string;
    fArray<Member> m_members;
};

class UISharedObjectListener
{
public:
    // A property of the object changed (value not counted for the listener).
    virtual void OnSharedPropertyChanged(const SymbolHandle& object, const SymbolHandle& property, UIDataValue* value) = 0;

protected:
    ~UISharedObjectListener() = default;
};

class UISharedObjectStore
{
public:
    virtual ~UISharedObjectStore() = default;
    // Adds the listener to the named object (made on first use) and hands it the value as the
    // object's value.
    virtual void AddListener(const SymbolHandle& object, UISharedObjectListener* listener, UIDataValue* value) = 0;
    virtual void RemoveListener(const SymbolHandle& object, UISharedObjectListener* listener) = 0;
    // Sets one property of the object and tells its listeners.
    virtual void SetProperty(const SymbolHandle& object, const SymbolHandle& property, UIDataValue* value) = 0;
};

class UISharedObjectTable final : public UISharedObjectStore
{
public:
    ~UISharedObjectTable() override;
    void AddListener(const SymbolHandle& object, UISharedObjectListener* listener, UIDataValue* value) override;
    void RemoveListener(const SymbolHandle& object, UISharedObjectListener* listener) override;
    void SetProperty(const SymbolHandle& object, const SymbolHandle& property, UIDataValue* value) override;

    // The object's value (not counted for the caller), null when there is none.
    UIDataValue* Find(const SymbolHandle& object) const;
    uint32_t ListenerCount(const SymbolHandle& object) const;

private:
    struct Object
    {
        SymbolHandle name;
        UIDataValue* value = nullptr;
        fArray<UISharedObjectListener*> listeners;
    };
    Object* FindObject(const SymbolHandle& name) const;

    fArray<Object*> m_objects;
};
