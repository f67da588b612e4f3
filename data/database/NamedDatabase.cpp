// A named database's life, its listeners and the statements and collections bound to it.
#include "data/database/NamedDatabase.h"

#include "data/database/DatabaseConnection.h"
#include "data/database/MemoryDatabaseFile.h"
#include "data/database/PreparedStatement.h"

using Kestro::Database::InstanceHandle;
using Kestro::Database::PreparedStatementInstance;

// The connection stays the resource's property and is looked up through it on each use. Listening
// to the reference brings OnReferenceChanged when the resource changes.
NamedDatabase::NamedDatabase(const fStringA& name, const ResourceReference& resource)
    : m_resource(fStringA(), nullptr), m_name(name)
{
    m_resource = resource;
    m_resource.AddListener(this);
}

// Takes ownership of the connection, which the destructor closes and deletes. No resource is
// followed, so Check does nothing for such a database.
NamedDatabase::NamedDatabase(const fStringA& name, DatabaseConnection* connection)
    : m_resource(fStringA(), nullptr), m_ownConnection(connection), m_name(name)
{
}

// The order matters: collections go before the remaining statements, and an owned connection goes
// last, since statements are prepared on it.
NamedDatabase::~NamedDatabase()
{
    // The reference notifies its listeners as it goes: leave first, whatever its state.
    if (Subject())
        m_resource.RemoveListener(this);
    for (auto& node : m_collections)
    {
        PreparedStatementCollection* collection = node.key;
        // Members are unbound by address, not by name: a member's name lives in its record, which
        // may belong to an archive already unloaded when the program shuts its services down.
        fArray<fStringA> unbind;
        // Names are gathered first and erased afterwards, because erasing would disturb the map
        // being walked. Once a collection's members are out of the map, the later loop cannot
        // delete them a second time.
        for (auto& bound : m_statements)
            for (PreparedStatement* member : collection->Statements())
                if (bound.value == member)
                {
                    unbind.PushBack(bound.key);
                    break;
                }
        for (const fStringA& name : unbind)
            m_statements.EraseKey(name);
        delete collection;
    }
    m_collections.Clear();
    for (auto& node : m_statements)
        delete node.value;
    m_statements.Clear();
    if (m_ownConnection)
    {
        m_ownConnection->Close();
        delete m_ownConnection;
        m_ownConnection = nullptr;
    }
}

// An owned connection wins over the resource's. The result is null while the resource has no data
// or its record has no connection, so callers must test it.
DatabaseConnection* NamedDatabase::Connection() const
{
    if (m_ownConnection)
        return m_ownConnection;
    const auto* record = static_cast<const DatabaseResource*>(m_resource.Data());
    return record ? record->connection : nullptr;
}

fStringA NamedDatabase::FileName() const
{
    DatabaseConnection* c = Connection();
    return c && c->File() ? c->File()->Name() : fStringA();
}

InstanceHandle NamedDatabase::Prepare(const char* sql, fStringA* error) const
{
    return PreparedStatementInstance::FromSql(Connection(), sql, error);
}

bool NamedDatabase::Run(const char* sql) const
{
    InstanceHandle i = Prepare(sql);
    // Takes a single step, so it succeeds only if the statement reaches State_Finished in that
    // step; an empty handle gives false.
    return i && i->Step() && i->GetState() == Kestro::Database::State_Finished;
}

void NamedDatabase::NotifyDestroyed()
{
    if (!m_ownConnection && m_resource.IsResolved() && Subject())
        m_resource.RemoveListener(this);
    // The listeners are copied and the set emptied before any call, so a listener may remove
    // itself, or others, from within OnDatabaseGone.
    fArray<DatabaseListener*> listeners;
    for (auto& node : m_listeners)
        listeners.PushBack(node.key);
    m_listeners.Clear();
    for (DatabaseListener* listener : listeners)
        listener->OnDatabaseGone(this);
    // This database listens to its merged children; leaving them keeps a child that lives longer
    // from calling a destroyed object.
    for (NamedDatabase* child : m_mergedChildren)
        child->RemoveListener(this);
    m_mergedChildren.Clear();
}

void NamedDatabase::OnDatabaseGone(NamedDatabase* child)
{
    // Counts down so that Erase shifts only entries already visited. With 3 entries i takes 2, 1,
    // 0, and with none the body never runs.
    for (uint64_t i = m_mergedChildren.Count(); i-- > 0;)
        if (m_mergedChildren[i] == child)
            m_mergedChildren.Erase(i);
}

void NamedDatabase::QueueCheckFor(DeferredCheck* check)
{
    fArray<DatabaseListener*> listeners;
    for (auto& node : m_listeners)
        listeners.PushBack(node.key);
    for (DatabaseListener* listener : listeners)
        listener->QueueCheck(check);
}

// Nothing is torn down during the notification itself; listeners are only asked to queue the
// check.
void NamedDatabase::OnReferenceChanged() { QueueCheckFor(this); }

// Runs later than the change that queued it, so a reference that has resolved again by then is not
// reported. Unlike NotifyDestroyed, it leaves the listeners registered.
void NamedDatabase::Check()
{
    if (m_ownConnection || m_resource.IsResolved())
        return;
    fArray<DatabaseListener*> listeners;
    for (auto& node : m_listeners)
        listeners.PushBack(node.key);
    for (DatabaseListener* listener : listeners)
        listener->OnDatabaseGone(this);
}

// A new statement replaces one of the same name. The old one is deleted only if standalone, as a
// collection's member stays with its collection; binding the same pointer again changes nothing.
void NamedDatabase::BindStatement(const fStringA& name, PreparedStatement* statement)
{
    PreparedStatement*& slot = m_statements.FindOrAdd(name);
    PreparedStatement* old = slot;
    slot = statement;
    if (old && old != statement && old->IsStandalone())
        delete old;
}

bool NamedDatabase::UnbindStatement(const fStringA& name)
{
    auto* node = m_statements.Find(name);
    if (node == m_statements.End())
        return false;
    PreparedStatement* statement = node->value;
    m_statements.Erase(node);
    if (statement->IsStandalone())
        delete statement;
    return true;
}

bool NamedDatabase::BindCollection(const ResourceReference& resource)
{
    if (!resource.IsResolved())
        return false;
    auto* collection = new (std::nothrow) PreparedStatementCollection(this, resource);
    if (!collection)
        return false;
    // Names already bound are taken over, which deletes a standalone statement that held one.
    for (PreparedStatement* member : collection->Statements())
        BindStatement(member->Name(), member);
    m_collections.Insert(collection);
    return true;
}

bool NamedDatabase::UnbindCollection(const ResourceReference& resource)
{
    const void* data = resource.Data();
    for (auto& node : m_collections)
    {
        PreparedStatementCollection* collection = node.key;
        // Collections are matched by the address of their record, not by name.
        if (collection->Resource().Data() != data)
            continue;
        // Removal goes by address, so a name since rebound to another statement keeps its new
        // owner.
        for (PreparedStatement* member : collection->Statements())
            RemoveStatement(member, false);
        m_collections.EraseKey(collection);
        delete collection;
        return true;
    }
    return false;
}

// With destroy set, the statement is deleted even if no name leads to it, as happens after another
// statement took its name.
void NamedDatabase::RemoveStatement(PreparedStatement* statement, bool destroy)
{
    for (auto& node : m_statements)
        if (node.value == statement)
        {
            // The walk must end here, because erasing the node invalidates the iteration.
            m_statements.Erase(&node);
            break;
        }
    if (destroy)
        delete statement;
}

PreparedStatement* NamedDatabase::FindStatement(const fStringA& name) const
{
    PreparedStatement* const* found = m_statements.FindValue(name);
    return found ? *found : nullptr;
}

// Deletes the statement, so the pointer is dead when this returns.
void NamedDatabase::OnStatementGone(PreparedStatement* statement) { RemoveStatement(statement, true); }

void NamedDatabase::OnCollectionGone(PreparedStatementCollection* collection)
{
    // A collection already unbound is ignored, which keeps a late or repeated notice from deleting
    // it twice.
    if (!m_collections.Contains(collection))
        return;
    for (PreparedStatement* member : collection->Statements())
        RemoveStatement(member, false);
    m_collections.EraseKey(collection);
    delete collection;
}
