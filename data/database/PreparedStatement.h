// PreparedStatement: a "PreparedStatement" resource (or one record of a collection) bound to a
// named database. It keeps its declared defaults as ready values and one prepared handle for
// reuse: CreateInstance takes it by atomic exchange and an instance's release returns it by
// compare-exchange, so a handle is never used by two instances at once. The statement is one
// holder of its connection's handle tracker; its instances share its group there.
// PreparedStatementCollection: a "PreparedStatementCollection" resource bound to a database,
// owning one member statement per record.
#pragma once

#include "data/database/DatabaseHandleTracker.h"
#include "data/database/DatabaseListener.h"
#include "data/database/DatabaseRecords.h"
#include "data/database/PreparedStatementInstance.h"
#include "data/database/StatementParameterValue.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/resource/ResourceReference.h"

#include <atomic>
#include <cstdint>

class NamedDatabase;
struct sqlite3_stmt;

class PreparedStatement final : public ResourceListener, public DeferredCheck, public DatabaseHandleTracker::Holder
{
public:
    // Standalone, from a statement resource (listens to it while it is resolved).
    PreparedStatement(NamedDatabase* database, const ResourceReference& resource);
    // A member of a collection, over the collection's record.
    PreparedStatement(NamedDatabase* database, const PreparedStatementDesc* record);
    // Finalizes the cached handle and the handles of every live instance (left in State_Error).
    ~PreparedStatement() override;

    // The record, or the resolved data of the resource (null while it is not resolved).
    const PreparedStatementDesc* Description() const;
    // The description's name; empty without one.
    fStringA Name() const;
    bool IsStandalone() const { return m_record == nullptr; }
    NamedDatabase* Database() const { return m_database; }
    const ResourceReference& Resource() const { return m_resource; }
    const fArray<StatementParameterHandle>& Defaults() const { return m_defaults; }
    sqlite3_stmt* CachedHandle() const { return Untagged(m_cached.load(std::memory_order_acquire)); }

    // Null when there is no description, no connection, or the SQL does not prepare. Any thread.
    Kestro::Database::InstanceHandle CreateInstance();

    void OnReferenceChanged() override;
    // CheckResource: tells the database the statement is gone when the resource is.
    void Check() override;

private:
    friend class Kestro::Database::PreparedStatementInstance;
    void BuildDefaults();
    // Under the tracker's lock: takes back a handle into an empty cache. `holdsDefaults`: the
    // handle has exactly the declared defaults bound and NULL elsewhere, as a new instance binds it.
    bool ReturnHandle(sqlite3_stmt* handle, DatabaseHandleTracker* tracker, bool holdsDefaults);
    // The cache word is a handle whose low bit says it holds the defaults (handles are aligned).
    static sqlite3_stmt* Untagged(sqlite3_stmt* word)
    {
        return reinterpret_cast<sqlite3_stmt*>(reinterpret_cast<uintptr_t>(word) & ~uintptr_t(1));
    }
    static bool HoldsDefaults(sqlite3_stmt* word) { return (reinterpret_cast<uintptr_t>(word) & 1) != 0; }
    // Whether a released instance may leave the defaults bound in its handle: they are all
    // numbered (one index each), so the instance's record says what the handle holds.
    bool DefaultsStayBound() const { return m_defaultsNumbered; }
    // Under the tracker's lock: keeps a released instance (detached, no bound values) for the
    // next CreateInstance; false when one is kept already.
    bool KeepSpare(Kestro::Database::PreparedStatementInstance* instance);
    void DropHandles() override;

    NamedDatabase* m_database;
    ResourceReference m_resource;
    const PreparedStatementDesc* m_record;
    std::atomic<sqlite3_stmt*> m_cached{nullptr};
    // One released instance object, reused so that a query allocates nothing; taken and kept
    // under the tracker's lock.
    Kestro::Database::PreparedStatementInstance* m_spare = nullptr;
    fArray<StatementParameterHandle> m_defaults;
    bool m_defaultsNumbered = true;
};

class PreparedStatementCollection final : public ResourceListener, public DeferredCheck
{
public:
    // Makes one member per record of the resolved collection, in order.
    PreparedStatementCollection(NamedDatabase* database, const ResourceReference& resource);
    // Destroys the members.
    ~PreparedStatementCollection() override;

    const fArray<PreparedStatement*>& Statements() const { return m_statements; }
    const ResourceReference& Resource() const { return m_resource; }
    NamedDatabase* Database() const { return m_database; }

    void OnReferenceChanged() override;
    void Check() override;

private:
    NamedDatabase* m_database;
    fArray<PreparedStatement*> m_statements;
    ResourceReference m_resource;
};
