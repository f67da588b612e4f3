// The shared-object store the application keeps until the interface's own store exists: named
// objects whose properties (interface values) reach every listener of the object.
// UISharedObjectTable runs on the thread that calls it.
#pragma once

#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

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
    // Adds the listener to the named object (made on first use) and, when a value is given,
    // makes it the object's value.
    virtual void AddListener(const SymbolHandle& object, UISharedObjectListener* listener, const UIDataValueRef& value) = 0;
    virtual void RemoveListener(const SymbolHandle& object, UISharedObjectListener* listener) = 0;
    // Sets one property of the object and tells its listeners.
    virtual void SetProperty(const SymbolHandle& object, const SymbolHandle& property, const UIDataValueRef& value) = 0;
};

class UISharedObjectTable final : public UISharedObjectStore
{
public:
    ~UISharedObjectTable() override;
    void AddListener(const SymbolHandle& object, UISharedObjectListener* listener, const UIDataValueRef& value) override;
    void RemoveListener(const SymbolHandle& object, UISharedObjectListener* listener) override;
    void SetProperty(const SymbolHandle& object, const SymbolHandle& property, const UIDataValueRef& value) override;

    // The object's value (not counted for the caller), null when there is none.
    UIDataValue* Find(const SymbolHandle& object) const;
    uint32_t ListenerCount(const SymbolHandle& object) const;

private:
    struct Object
    {
        SymbolHandle name;
        UIDataValueRef value;
        fArray<UISharedObjectListener*> listeners;
    };
    Object* FindObject(const SymbolHandle& name) const;

    fArray<Object*> m_objects;
};
