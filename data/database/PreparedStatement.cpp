// Statements bound to a database: defaults, the one-handle cache, resource loss; collections.
#include "data/database/PreparedStatement.h"

#include "data/database/DatabaseConnection.h"
#include "data/database/NamedDatabase.h"

#include <sqlite3.h>

#include <cstring>
#include <new>

using Kestro::Database::InstanceHandle;
using Kestro::Database::PreparedStatementInstance;

PreparedStatement::PreparedStatement(NamedDatabase* database, const ResourceReference& resource)
    : m_database(database), m_resource(fStringA(), nullptr), m_record(nullptr)
{
    // The group is the key for DropGroup. Instances made here carry this same pointer as their
    // group, so one drop reaches the statement and all its attached instances.
    m_group = this;
    m_resource = resource;
    if (m_resource.IsResolved())
        m_resource.AddListener(this);
    // Must follow the assignment of the resource: with no record, Description() reads the
    // resource's data.
    BuildDefaults();
}

PreparedStatement::PreparedStatement(NamedDatabase* database, const PreparedStatementDesc* record)
    : m_database(database), m_resource(fStringA(), nullptr), m_record(record)
{
    m_group = this;
    // A member does not listen to a resource; the collection does. The record is kept by pointer,
    // so it must outlive this statement.
    BuildDefaults();
}

PreparedStatement::~PreparedStatement()
{
    // The reference notifies its listeners as it goes: leave first, whatever its state.
    if (Subject())
        m_resource.RemoveListener(this);
    if (DatabaseHandleTracker* tracker = Tracker())
        tracker->DropGroup(this);
    // A handle is cached only while attached, so the drop above took it; this is a guard.
    sqlite3_finalize(Untagged(m_cached.exchange(nullptr)));
    // No instance of the group is attached any more, so none can be kept after this.
    delete m_spare;
}

const PreparedStatementDesc* PreparedStatement::Description() const
{
    if (m_record)
        return m_record;
    // Looked up on each call and not cached, so the answer follows the resource's present state.
    return static_cast<const PreparedStatementDesc*>(m_resource.Data());
}

fStringA PreparedStatement::Name() const
{
    const PreparedStatementDesc* desc = Description();
    return desc ? fStringA(desc->name) : fStringA();
}

void PreparedStatement::BuildDefaults()
{
    m_defaults.Clear();
    // Stays true with no defaults at all; a single named default turns it off for the whole
    // statement.
    m_defaultsNumbered = true;
    const PreparedStatementDesc* desc = Description();
    for (uint32_t p = 0; desc && p < desc->parameterCount; ++p)
    {
        const StatementParameterDesc& d = desc->parameters[p];
        // Without a default the parameter starts unbound and, unless optional, counts as missing
        // until the caller binds it.
        if (!d.defaultValue)
            continue;
        StatementParameterHandle v = d.byName ? StatementParameterValue::Named(fStringA(d.name))
                                              : StatementParameterValue::Numbered(d.number);
        if (!v)
            continue;
        // The value must end up with the declared kind, since BindParameterLocked refuses a value
        // whose kind differs from the record's.
        switch (d.kind)
        {
        case StatementValue_Int: v->SetInt(int32_t(d.defaultValue->integer)); break;
        case StatementValue_Int64: v->SetInt64(d.defaultValue->integer); break;
        case StatementValue_Double: v->SetDouble(d.defaultValue->real); break;
        default: v->SetText(fStringA(d.defaultValue->text)); break;
        }
        m_defaults.PushBack(v);
        m_defaultsNumbered = m_defaultsNumbered && !d.byName;
    }
}

InstanceHandle PreparedStatement::CreateInstance()
{
    const PreparedStatementDesc* desc = Description();
    DatabaseConnection* connection = m_database ? m_database->Connection() : nullptr;
    if (!desc || !connection || !connection->Handle() || !connection->Tracker())
        return InstanceHandle();
    DatabaseHandleTracker* tracker = connection->Tracker();
    PreparedStatementInstance* instance = nullptr;
    {
        // Held from the closed check to the last bind, so no DropHandles can run between taking a
        // handle and attaching its new owner.
        DatabaseHandleLock lock(tracker);
        if (tracker->IsClosed())
            return InstanceHandle();
        tracker->Attach(this);
        // The cached handle belongs to the connection of the tracker this statement is attached
        // to, so it is taken only when that is the tracker in use. The exchange leaves null, and a
        // second caller prepares its own.
        sqlite3_stmt* word = Tracker() == tracker ? m_cached.exchange(nullptr) : nullptr;
        // The tag must come off before SQLite sees the pointer: a word of 0x1001 gives handle
        // 0x1000 with the defaults bound. The word is kept for the test below; a null word reads
        // as untagged, so a fresh handle gets its defaults bound.
        sqlite3_stmt* handle = Untagged(word);
        if (!handle)
        {
            const char* sql = desc->sql ? desc->sql : "";
            if (sqlite3_prepare_v2(connection->Handle(), sql, int(std::strlen(sql)) + 1, &handle, nullptr) != SQLITE_OK)
            {
                sqlite3_finalize(handle);
                return InstanceHandle();
            }
        }
        // The spare was detached and its bound values cleared on release, so Rearm only has to set
        // the handle, tracker and state.
        instance = m_spare;
        m_spare = nullptr;
        if (instance)
            instance->Rearm(handle, tracker);
        else
            instance = new (std::nothrow) PreparedStatementInstance(this, handle, tracker);
        if (!instance)
        {
            // No instance owns the handle yet, so it is finalized here.
            sqlite3_finalize(handle);
            return InstanceHandle();
        }
        tracker->Attach(instance);
        // A handle that came back holding the defaults needs only the record of them.
        if (HoldsDefaults(word))
            instance->RecordDefaults(m_defaults);
        else
            for (const StatementParameterHandle& d : m_defaults)
                instance->BindParameterLocked(d);
    }
    return InstanceHandle(instance);
}

bool PreparedStatement::KeepSpare(PreparedStatementInstance* instance)
{
    // On false the releasing instance deletes itself.
    if (m_spare)
        return false;
    m_spare = instance;
    return true;
}

bool PreparedStatement::ReturnHandle(sqlite3_stmt* handle, DatabaseHandleTracker* tracker, bool holdsDefaults)
{
    // On false the caller still owns the handle and finalizes it.
    if (Tracker() != tracker)
        return false;
    sqlite3_stmt* empty = nullptr;
    sqlite3_stmt* word = reinterpret_cast<sqlite3_stmt*>(reinterpret_cast<uintptr_t>(handle) | uintptr_t(holdsDefaults));
    // Succeeds only into an empty cache. With two instances live, the first release is cached and
    // the second is refused, so its handle is finalized.
    return m_cached.compare_exchange_strong(empty, word, std::memory_order_acq_rel);
}

void PreparedStatement::DropHandles()
{
    sqlite3_finalize(Untagged(m_cached.exchange(nullptr)));
}

void PreparedStatement::OnReferenceChanged()
{
    // Only queues; Check tests the resource again when it runs, so one that is resolved by then
    // causes nothing.
    if (m_database)
        m_database->QueueCheckFor(this);
}

void PreparedStatement::Check()
{
    if (m_resource.IsResolved() || !m_database)
        return;
    // Keep this last: nothing here touches the statement once the database has been told.
    m_database->OnStatementGone(this);
}

PreparedStatementCollection::PreparedStatementCollection(NamedDatabase* database, const ResourceReference& resource)
    : m_database(database), m_resource(fStringA(), nullptr)
{
    m_resource = resource;
    if (m_resource.IsResolved())
        m_resource.AddListener(this);
    const auto* desc = static_cast<const PreparedStatementCollectionDesc*>(m_resource.Data());
    // Members point into the collection's data; an unresolved collection gets none.
    for (uint32_t i = 0; desc && i < desc->count; ++i)
        if (auto* s = new (std::nothrow) PreparedStatement(database, &desc->statements[i]))
            m_statements.PushBack(s);
}

PreparedStatementCollection::~PreparedStatementCollection()
{
    if (Subject())
        m_resource.RemoveListener(this);
    // Each member drops its own group, leaving instances that callers still hold in State_Error.
    for (PreparedStatement* s : m_statements)
        delete s;
    m_statements.Clear();
}

void PreparedStatementCollection::OnReferenceChanged()
{
    if (m_database)
        m_database->QueueCheckFor(this);
}

void PreparedStatementCollection::Check()
{
    if (m_resource.IsResolved() || !m_database)
        return;
    // Reported once for the whole collection, as its members queue no check of their own.
    m_database->OnCollectionGone(this);
}
