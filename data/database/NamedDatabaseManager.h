// NamedDatabaseManager: the registry of named databases. It owns them by name, attaches its own
// database "AutoLocalisation" (the full-text table of localised texts) to every other one, runs
// the deferred resource checks once per frame, rebuilds the localisation table when content
// changed, and owns the console commands ListDatabases and ExecuteSQL with the argument kind
// "nameddatabase". Frame thread only.
#pragma once

#include "data/database/DatabaseListener.h"
#include "data/database/SqlWriteGuard.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/content/ContentFolderManager.h"
#include "kestro/src/core/debug/ShellCommand.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/strings/fStringA.h"

class NamedDatabase;
class ResourceProvider;
class ResourceReference;
class NamedDatabaseKind;

// What the registry needs of the application: the console, the resource context whose Text
// resources fill the localisation table, and the content manager's listener list.
class DatabaseApplication
{
public:
    virtual Kestro::Shell::ShellServices GetShellServices() = 0;
    virtual ResourceProvider* GetResourceContext() = 0;
    virtual void AddContentListener(Resource::ContentListener* listener) = 0;
    virtual void RemoveContentListener(Resource::ContentListener* listener) = 0;

protected:
    ~DatabaseApplication() = default;
};

class NamedDatabaseManager final : public DatabaseListener, public Resource::ContentListener, public SqlWriteGuard
{
public:
    static constexpr const char* kAutoLocalisation = "AutoLocalisation";

    // Registers the console pieces and the content listener, then creates "AutoLocalisation"
    // with its Localisation table.
    explicit NamedDatabaseManager(DatabaseApplication* application);
    // Destroys every database (those dropped with their resources too), the commands and the
    // argument kind, and leaves the content manager.
    ~NamedDatabaseManager() override;
    NamedDatabaseManager(const NamedDatabaseManager&) = delete;
    NamedDatabaseManager& operator=(const NamedDatabaseManager&) = delete;

    // Names match exactly (case-sensitive).
    bool RegisterDatabase(const fStringA& name, const ResourceReference& resource);
    bool UnloadDatabase(const fStringA& name);
    bool CreateEmptyDatabase(const fStringA& name);
    NamedDatabase* FindDatabase(const fStringA& name) const;
    bool DatabaseExists(const fStringA& name) const { return FindDatabase(name) != nullptr; }
    void GetDatabaseNames(fArray<fStringA>& out) const;
    // The end-of-frame checks.
    void ServiceChecks() { m_checks.RunAll(); }
    uint64_t PendingChecks() const { return m_checks.Count(); }
    // Databases dropped with their resources: no longer named, kept until shutdown.
    uint64_t DroppedCount() const { return m_dropped.Count(); }

    // DatabaseListener
    void OnDatabaseGone(NamedDatabase* database) override;
    void OnStatementGone(PreparedStatement*) override {}
    void OnCollectionGone(PreparedStatementCollection*) override {}
    void QueueCheck(DeferredCheck* check) override { m_checks.Push(check); }

    // The content listener: content changed.
    void OnContentLoaded() override { RebuildLocalisation(); }
    void CreateLocalisationTable();
    void RebuildLocalisation();

    // SqlWriteGuard: a schema whose file is another registered database's that refuses writes
    // (a read-only file or its query-only setting on).
    bool RefusesWriteInto(sqlite3* connection, const char* schema) override;
    // Switches a database's query-only setting (DatabaseConnection::SetReadOnly's answer). Once
    // it refuses writes, every other connection that attaches its file prepares its statements
    // again before their next start: the guard looks at a statement's writes only when it is
    // prepared, and a run prepared earlier must not keep writing into the file.
    bool SetReadOnly(NamedDatabase* database, bool readOnly);

    // Console handlers.
    void ListDatabases(const Kestro::Shell::ArgumentList& arguments);
    void ExecuteSQL(const Kestro::Shell::ArgumentList& arguments);
    // The registered name equal to `name` ignoring case, or empty.
    fStringA FindNameNoCase(const fStringA& name) const;

private:
    bool Add(const fStringA& name, NamedDatabase* database);
    void Destroy(NamedDatabase* database);
    Kestro::Shell::ConsoleTextOutput* Text();

    fTreeMap<fStringA, NamedDatabase*> m_databases;
    fStringA m_autoLocalisationName;
    fStringA m_attachAlias;
    NamedDatabaseKind* m_kind = nullptr;
    fArray<Kestro::Shell::CommandHandle> m_commands;
    DatabaseApplication* m_application;
    DeferredCheckQueue m_checks;
    fArray<NamedDatabase*> m_dropped;
    uint8_t m_destroying = 0;
};
