// The shared-object table: objects by name, their values and listeners.
#include "Src/Game/Interface/UISharedObjectTable.h"

#include <new>

// The table owns the Object records that AddListener makes. The listeners in them are plain
// pointers and are not deleted here.
UISharedObjectTable::~UISharedObjectTable()
{
    for (Object* o : m_objects)
        delete o;
}

// A linear search. Names stay unique because AddListener looks here before it makes a record.
UISharedObjectTable::Object* UISharedObjectTable::FindObject(const SymbolHandle& name) const
{
    for (Object* o : m_objects)
        if (o->name == name)
            return o;
    return nullptr;
}

void UISharedObjectTable::AddListener(const SymbolHandle& object, UISharedObjectListener* listener,
                                      const UIDataValueRef& value)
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
    // Duplicates are not filtered: a listener added twice is told twice, and RemoveListener takes
    // out one entry per call.
    if (listener)
        o->listeners.PushBack(listener);
    if (value)
        o->value = value;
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

void UISharedObjectTable::SetProperty(const SymbolHandle& object, const SymbolHandle& property,
                                      const UIDataValueRef& value)
{
    Object* o = FindObject(object);
    // Unlike AddListener, this makes no record: a property for an unknown name is dropped.
    if (!o || !value)
        return;
    // An object made by AddListener without a value gets an empty one on its first property.
    if (!o->value)
        o->value = UIDataValue::CreateObject();
    if (!o->value)
        return;
    // The member is written before the listeners run, so a listener that calls Find sees the new
    // property.
    UIDataValue::SetMemberSymbol(o->value, property, value);
    for (UISharedObjectListener* l : o->listeners)
        l->OnSharedPropertyChanged(object, property, value.Get());
}

UIDataValue* UISharedObjectTable::Find(const SymbolHandle& object) const
{
    const Object* o = FindObject(object);
    return o ? o->value.Get() : nullptr;
}

uint32_t UISharedObjectTable::ListenerCount(const SymbolHandle& object) const
{
    const Object* o = FindObject(object);
    return o ? uint32_t(o->listeners.Count()) : 0;
}
