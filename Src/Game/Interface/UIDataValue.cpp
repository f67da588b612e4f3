// Interface values and the application's shared-object table.
#include "Src/Game/Interface/UIDataValue.h"

#include <new>

UIDataValue* UIDataValue::CreateString(const char* text)
{
    auto* v = new (std::nothrow) UIDataValue(kString);
    if (v)
        v->m_string = text ? text : "";
    return v;
}

UIDataValue* UIDataValue::CreateFloat(float value)
{
    // The kind is fixed at construction and decides which field counts: AsUInt on this value gives
    // 0, not a converted number.
    auto* v = new (std::nothrow) UIDataValue(kFloat);
    if (v)
        v->m_float = value;
    return v;
}

UIDataValue* UIDataValue::CreateUInt(uint32_t value)
{
    auto* v = new (std::nothrow) UIDataValue(kUInt);
    if (v)
        v->m_uint = value;
    return v;
}

UIDataValue* UIDataValue::CreateObject()
{
    return new (std::nothrow) UIDataValue(kObject);
}

UIDataValue::~UIDataValue()
{
    // Gives back the one reference SetMember took for each member. A member also held elsewhere
    // lives on; one held only here is deleted, and its own members are released in turn.
    for (Member& m : m_members)
        m.value->Release();
}

void UIDataValue::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // With two holders the first call sees 2 and the second sees 1 and deletes. The
    // acquire-release order makes the other holders' writes visible to the thread that deletes.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void UIDataValue::SetMember(const SymbolHandle& name, UIDataValue* value)
{
    // A null value is ignored; it doesn't remove the member.
    if (m_kind != kObject || !value)
        return;
    // The new reference is taken before the old one is dropped. If the same value is set again and
    // the member holds its only reference, the count goes 1, 2, 1; the other order would delete it
    // first.
    value->AddRef();
    for (Member& m : m_members)
        if (m.name == name)
        {
            m.value->Release();
            m.value = value;
            return;
        }
    m_members.PushBack(Member{name, value});
}

UIDataValue* UIDataValue::GetMember(const SymbolHandle& name) const
{
    for (const Member& m : m_members)
        if (m.name == name)
            return m.value;
    return nullptr;
}

UISharedObjectTable::~UISharedObjectTable()
{
    // The table owns its records and one reference to each value, but not the listeners, which it
    // leaves alone.
    for (Object* o : m_objects)
    {
        if (o->value)
            o->value->Release();
        delete o;
    }
}

UISharedObjectTable::Object* UISharedObjectTable::FindObject(const SymbolHandle& name) const
{
    for (Object* o : m_objects)
        if (o->name == name)
            return o;
    return nullptr;
}

void UISharedObjectTable::AddListener(const SymbolHandle& object, UISharedObjectListener* listener, UIDataValue* value)
{
    Object* o = FindObject(object);
    if (!o)
    {
        o = new (std::nothrow) Object;
        if (!o)
            return;
        o->name = object;
        m_objects.PushBack(o);
    }
    // Duplicates aren't checked: a listener added twice is told twice of each change, and needs
    // two RemoveListener calls.
    if (listener)
        o->listeners.PushBack(listener);
    if (value)
    {
        // Counted before the old value is released, so handing in the value already held is
        // harmless. A null value keeps the present one, and listeners aren't told of the
        // replacement.
        value->AddRef();
        if (o->value)
            o->value->Release();
        o->value = value;
    }
}

void UISharedObjectTable::RemoveListener(const SymbolHandle& object, UISharedObjectListener* listener)
{
    Object* o = FindObject(object);
    if (!o)
        return;
    for (uint64_t i = 0; i < o->listeners.Count(); ++i)
        if (o->listeners[i] == listener)
        {
            o->listeners.Erase(i);
            return;
        }
}

void UISharedObjectTable::SetProperty(const SymbolHandle& object, const SymbolHandle& property, UIDataValue* value)
{
    Object* o = FindObject(object);
    // Unlike AddListener, this doesn't make the object: setting a property on an unknown name does
    // nothing.
    if (!o || !value)
        return;
    if (!o->value)
        o->value = UIDataValue::CreateObject();
    if (!o->value)
        return;
    // Stored before the listeners are called, so one that reads the object through Find already
    // sees the new property.
    o->value->SetMember(property, value);
    for (UISharedObjectListener* l : o->listeners)
        l->OnSharedPropertyChanged(object, property, value);
}

UIDataValue* UISharedObjectTable::Find(const SymbolHandle& object) const
{
    const Object* o = FindObject(object);
    return o ? o->value : nullptr;
}

uint32_t UISharedObjectTable::ListenerCount(const SymbolHandle& object) const
{
    const Object* o = FindObject(object);
    return o ? uint32_t(o->listeners.Count()) : 0;
}
