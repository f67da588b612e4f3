// The shared-object store: objects by name, their committed and pending properties, listeners
// and property listeners, the frame's commit and each client's delivery.
#include "interface/movies/UISharedObjectStore.h"

#include "interface/movies/CommunicationManager.h"

#include <new>

namespace movies
{
// Keeps named objects whose properties pass through two maps: writers fill pending, CommitChanges
// moves it into committed and records the names in changed, and DeliverChanges turns those names
// into calls of the client's registered functions. Readers see committed values only. An object
// lives from its first listener to its last and owns the function lists kept under each client.
// Methods that call functions collect copies under the store's lock and hand them to Run after it
// is released. CommitChanges has to run before the clients deliver, since each commit starts the
// changed set afresh.
struct UISharedObjectStore::Object
{
    using Functions = fArray<uikit::Value>;
    using PropertyFunctions = fTreeMap<SymbolHandle, Functions*>;

    ~Object()
    {
        for (auto& client : propertyListeners)
        {
            for (auto& property : *client.Value())
                delete property.Value();
            delete client.Value();
        }
    }

    fTreeMap<SymbolHandle, UIDataValueRef> committed;
    fTreeMap<SymbolHandle, UIDataValueRef> pending;
    fTreeSet<SymbolHandle> changed;
    fTreeSet<Listener> listeners;
    // By client, then property; each list in the order of addition.
    fTreeMap<UISharedObjectClient*, PropertyFunctions*> propertyListeners;
    Listener owner = nullptr;
    bool ready = false;
};

UISharedObjectStore::~UISharedObjectStore()
{
    for (auto& entry : m_objects)
        delete entry.Value();
    m_objects.Clear();
}

// The caller must hold m_lock, and the pointer is good only until that lock is released, as a
// removal may then delete the object. A null name finds nothing.
UISharedObjectStore::Object* UISharedObjectStore::FindLocked(const SymbolHandle& name) const
{
    Object* const* found = name.IsNull() ? nullptr : m_objects.FindValue(name);
    return found ? *found : nullptr;
}

void UISharedObjectStore::AddListener(const SymbolHandle& object, Listener listener, bool initialise, UIDataValueRef values)
{
    if (object.IsNull())
        return;
    fScopedLock lock(m_lock);
    Object* o = FindLocked(object);
    if (!o)
    {
        // Allocated before the map gets an entry: a failure then leaves no null pointer, which the
        // loops over m_objects would dereference.
        o = new (std::nothrow) Object;
        if (!o)
            return;
        m_objects.FindOrAdd(object) = o;
    }
    // A set, so a listener that joins twice has one entry and a single RemoveListener takes it
    // out.
    o->listeners.Insert(listener);
    if (!initialise)
        return;
    struct Copy
    {
        Object* object;
        static void Member(void* context, const SymbolHandle& name, UIDataValue* value)
        {
            if (!value)
                return;
            // Adopt takes over a reference without adding one, so one is added first for held to
            // release; the visited object keeps its own.
            value->AddRef();
            const UIDataValueRef held = UIDataValueRef::Adopt(value);
            static_cast<Copy*>(context)->object->pending.FindOrAdd(name) = UIDataValue::Copy(held);
        }
    } copy{o};
    if (values)
        values->ForEachMember(&Copy::Member, &copy);
    o->owner = listener;
}

// Needs m_lock held. An object gets its first listener under the same lock that creates it and is
// deleted here with its last, so the map holds none without listeners.
void UISharedObjectStore::RemoveListenerLocked(const SymbolHandle& name, Listener listener)
{
    Object* o = FindLocked(name);
    if (!o)
        return;
    o->listeners.EraseKey(listener);
    if (o->owner == listener)
        o->owner = nullptr;
    if (o->listeners.Size() != 0)
        return;
    delete o;
    m_objects.EraseKey(name);
}

void UISharedObjectStore::RemoveListener(const SymbolHandle& object, Listener listener)
{
    fScopedLock lock(m_lock);
    RemoveListenerLocked(object, listener);
}

bool UISharedObjectStore::IsReady(const SymbolHandle& object)
{
    fScopedLock lock(m_lock);
    const Object* o = FindLocked(object);
    return o && o->ready;
}

void UISharedObjectStore::SetProperty(const SymbolHandle& object, const SymbolHandle& property, Listener,
                                      UIDataValueRef value)
{
    if (property.IsNull())
        return;
    // The copy is made outside the lock: it touches nothing the store shares.
    UIDataValueRef copy = UIDataValue::Copy(value);
    // Drops the passed reference before the lock is taken; if it was the last one, the value is
    // destroyed without holding up other callers.
    value.Reset();
    fScopedLock lock(m_lock);
    if (Object* o = FindLocked(object))
        o->pending.FindOrAdd(property) = static_cast<UIDataValueRef&&>(copy);
}

// A writer that reads its property back before the next commit still gets the old value. The
// returned reference keeps the value alive when a later commit replaces it.
UIDataValueRef UISharedObjectStore::GetProperty(const SymbolHandle& object, const SymbolHandle& property)
{
    fScopedLock lock(m_lock);
    const Object* o = FindLocked(object);
    const UIDataValueRef* value = o && !property.IsNull() ? o->committed.FindValue(property) : nullptr;
    return value ? *value : UIDataValueRef();
}

void UISharedObjectStore::AddPropertyListener(const SymbolHandle& object, const SymbolHandle& property,
                                              UISharedObjectClient* client, const uikit::Value& function)
{
    if (!client || property.IsNull())
        return;
    fArray<PendingCall> calls;
    {
        fScopedLock lock(m_lock);
        Object* o = FindLocked(object);
        if (!o)
            return;
        Object::PropertyFunctions*& byProperty = o->propertyListeners.FindOrAdd(client);
        if (!byProperty)
            byProperty = new (std::nothrow) Object::PropertyFunctions;
        // The fresh entry must go again, since other methods dereference each map value unchecked.
        if (!byProperty)
        {
            o->propertyListeners.EraseKey(client);
            return;
        }
        Object::Functions*& functions = byProperty->FindOrAdd(property);
        if (!functions)
            functions = new (std::nothrow) Object::Functions;
        if (!functions)
        {
            byProperty->EraseKey(property);
            return;
        }
        functions->PushBack(function);
        const UIDataValueRef* current = o->ready ? o->committed.FindValue(property) : nullptr;
        if (current && *current)
        {
            calls.PushBack(PendingCall{client, function, *current});
            ++m_calls;
        }
    }
    Run(calls);
}

void UISharedObjectStore::RemovePropertyListener(const SymbolHandle& object, const SymbolHandle& property,
                                                 UISharedObjectClient* client, const uikit::Value& function)
{
    // The removed function values are released after the lock.
    fArray<uikit::Value> removed;
    fScopedLock lock(m_lock);
    Object* o = FindLocked(object);
    Object::PropertyFunctions** byProperty = o ? o->propertyListeners.FindValue(client) : nullptr;
    Object::Functions** functions = byProperty && !property.IsNull() ? (*byProperty)->FindValue(property) : nullptr;
    if (!functions)
        return;
    Object::Functions& list = **functions;
    // Runs backwards so that an erase shifts only entries already checked: for f, g, f and
    // function f, index 2 goes, 1 stays, 0 goes, and g is left.
    for (uint64_t i = list.Count(); i-- > 0;)
        if (CommunicationManager::KitValuesEqual(list[i], function))
        {
            removed.PushBack(list[i]);
            list.Erase(&list[i], &list[i] + 1);
        }
    if (list.Count() != 0)
        return;
    delete *functions;
    (*byProperty)->EraseKey(property);
    if ((*byProperty)->Size() != 0)
        return;
    delete *byProperty;
    o->propertyListeners.EraseKey(client);
}

void UISharedObjectStore::CommitChanges()
{
    fScopedLock lock(m_lock);
    bool any = false;
    for (auto& entry : m_objects)
    {
        Object* o = entry.Value();
        // Cleared for idle objects too; otherwise last frame's names would be delivered again.
        o->changed.Clear();
        if (o->pending.Size() == 0)
            continue;
        for (auto& p : o->pending)
        {
            // Property a set to 1 and then to 2 within a frame is one pending entry: committed
            // gets 2, and changed gets a once.
            o->committed.FindOrAdd(p.Key()) = static_cast<UIDataValueRef&&>(p.Value());
            o->changed.Insert(p.Key());
        }
        o->pending.Clear();
        o->ready = true;
        any = true;
    }
    // One per call however many objects changed: three objects with pending values add 1.
    m_commits += any ? 1 : 0;
}

void UISharedObjectStore::DeliverChanges(UISharedObjectClient* client)
{
    if (!client)
        return;
    fArray<PendingCall> calls;
    {
        fScopedLock lock(m_lock);
        for (auto& entry : m_objects)
        {
            Object* o = entry.Value();
            Object::PropertyFunctions* const* byProperty = o->changed.Size() ? o->propertyListeners.FindValue(client) : nullptr;
            if (!byProperty)
                continue;
            for (auto& name : o->changed)
            {
                Object::Functions* const* functions = (*byProperty)->FindValue(name.Key());
                const UIDataValueRef* value = o->committed.FindValue(name.Key());
                if (!functions || !value)
                    continue;
                for (const uikit::Value& function : **functions)
                {
                    calls.PushBack(PendingCall{client, function, *value});
                    ++m_calls;
                }
            }
        }
    }
    Run(calls);
}

void UISharedObjectStore::RemoveClient(UISharedObjectClient* client)
{
    if (!client)
        return;
    fScopedLock lock(m_lock);
    // Names are copied out because RemoveListenerLocked erases from m_objects, which must not
    // happen while the loop below walks it.
    fArray<SymbolHandle> joined;
    for (auto& entry : m_objects)
    {
        Object* o = entry.Value();
        if (Object::PropertyFunctions** byProperty = o->propertyListeners.FindValue(client))
        {
            for (auto& property : **byProperty)
                delete property.Value();
            delete *byProperty;
            o->propertyListeners.EraseKey(client);
        }
        // Compared by address as const void*, so a client must have joined under its
        // UISharedObjectClient address; another base's address would not match.
        if (o->listeners.Contains(client))
            joined.PushBack(entry.Key());
    }
    for (const SymbolHandle& name : joined)
        RemoveListenerLocked(name, client);
}

// Call without m_lock, as the functions may use the store again. Each entry holds its own function
// and value, so one that unregisters itself or releases the object does not stop the entries after
// it.
void UISharedObjectStore::Run(fArray<PendingCall>& calls)
{
    for (PendingCall& call : calls)
        call.client->CallSharedFunction(call.function, call.value);
    calls.Clear();
}

// Walks the lists for the present counts; commits and calls are running totals that still include
// objects since destroyed.
UISharedObjectStore::Counts UISharedObjectStore::GetCounts()
{
    fScopedLock lock(m_lock);
    Counts counts;
    counts.objects = uint32_t(m_objects.Size());
    for (auto& entry : m_objects)
    {
        const Object* o = entry.Value();
        counts.listeners += uint32_t(o->listeners.Size());
        for (auto& client : o->propertyListeners)
            for (auto& property : *client.Value())
                counts.propertyListeners += uint32_t(property.Value()->Count());
    }
    counts.commits = m_commits;
    counts.calls = m_calls;
    return counts;
}
}  // namespace movies
