// NamedDatabase: one database of the registry, made from a "Database" resource (read-only, read
// in place, following its resource) or empty and writable with a connection of its own. It binds
// prepared statements and collections by name, merges child databases into itself, and tells
// its listeners when it goes. Everything here runs on the frame's thread.
#pragma once

#include "data/database/DatabaseListener.h"
#include "data/database/DatabaseRecords.h"
#include "data/database/PreparedStatementInstance.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/strings/fStringA.h"

class DatabaseConnection;
class PreparedStatement;
class PreparedStatementCollection;

class NamedDatabase final : public ResourceListener, public DatabaseListener, public DeferredCheck
{
public:
    // From a resolved "Database" resource; listens to it.
    NamedDatabase(const fStringA& name, const ResourceReference& resource);
    // Empty, owning `connection`.
    NamedDatabase(const fStringA& name, DatabaseConnection* connection);
    // Call NotifyDestroyed first. Destroys the collections, the standalone statements and an
    // own connection.
    ~NamedDatabase() override;

    const fStringA& Name() const { return m_name; }
    // The own connection, else the resource's while it is resolved, else null.
    DatabaseConnection* Connection() const;
    // The name of the database's file (ATTACH finds it by that name); empty without one.
    fStringA FileName() const;
    bool IsResourceDatabase() const { return m_ownConnection == nullptr; }
    const ResourceReference& Resource() const { return m_resource; }

    // Objects of a type ("table" or "view") by name, without SQLite's own; a name holding a blank
    // or a character 9 to 13 is put between single quotes.
    void ListObjects(const char* type, fTreeMap<fStringA, fStringA>& out) const;
    bool Attach(NamedDatabase* source, const fStringA& alias);
    bool Detach(NamedDatabase* source, const fStringA& alias);
    // The columns of a table of a schema (main when empty), as SQLite names them.
    bool GetTableColumns(const fStringA& table, const fStringA& schema, fArray<fStringA>& out) const;
    // Copies tables and views from an attached source (all, or those the details name).
    bool CopyTables(NamedDatabase* source, const MergeDetailsDesc* details);
    bool Merge(NamedDatabase* child);
    bool MergeWithDetails(NamedDatabase* child, const MergeDetailsDesc& details);
    // Refused by a resource database, without a connection, for itself, or twice for one child.
    bool MergeChildDatabase(NamedDatabase* child, const MergeDetailsDesc* details);
    Kestro::Database::InstanceHandle Prepare(const char* sql, fStringA* error = nullptr) const;

    void AddListener(DatabaseListener* listener) { m_listeners.Insert(listener); }
    void RemoveListener(DatabaseListener* listener) { m_listeners.EraseKey(listener); }
    bool HasListener(DatabaseListener* listener) const { return m_listeners.Contains(listener); }
    // Leaves the resource, tells every listener the database goes, and unlinks merged children.
    void NotifyDestroyed();
    const fArray<NamedDatabase*>& MergedChildren() const { return m_mergedChildren; }

    // Statements and collections.
    void BindStatement(const fStringA& name, PreparedStatement* statement);
    bool UnbindStatement(const fStringA& name);
    bool BindCollection(const ResourceReference& resource);
    bool UnbindCollection(const ResourceReference& resource);
    void RemoveStatement(PreparedStatement* statement, bool destroy);
    PreparedStatement* FindStatement(const fStringA& name) const;
    uint64_t StatementCount() const { return m_statements.Size(); }
    uint64_t CollectionCount() const { return m_collections.Size(); }
    // A statement's or collection's resource changed: every listener queues the check.
    void QueueCheckFor(DeferredCheck* check);

    // DatabaseListener: of a child it merged, and of its own statements and collections.
    void OnDatabaseGone(NamedDatabase* child) override;
    void OnStatementGone(PreparedStatement* statement) override;
    void OnCollectionGone(PreparedStatementCollection* collection) override;
    void QueueCheck(DeferredCheck*) override {}

    void OnReferenceChanged() override;
    // CheckResource: a database whose resource went tells its listeners it is gone.
    void Check() override;

private:
    struct ObjectInfo
    {
        fStringA rawName;
        fStringA sql;
    };
    using ObjectMap = fTreeMap<fStringA, ObjectInfo>;
    void ListObjectInfo(const char* type, ObjectMap& out) const;
    bool Run(const char* sql) const;

    ResourceReference m_resource;
    DatabaseConnection* m_ownConnection = nullptr;
    fTreeMap<fStringA, PreparedStatement*> m_statements;
    fTreeSet<PreparedStatementCollection*> m_collections;
    fArray<NamedDatabase*> m_mergedChildren;
    fTreeSet<DatabaseListener*> m_listeners;
    fStringA m_name;
};

// A name as an SQL identifier: in double quotes, inner double quotes doubled.
fStringA QuoteIdentifier(const fStringA& name);
