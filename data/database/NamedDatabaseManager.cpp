// The registry's databases: registration, unloading, names, and the databases that go with
// their resources.
#include "data/database/NamedDatabaseManager.h"

#include "data/database/DatabaseConnection.h"
#include "data/database/MemoryDatabaseFile.h"
#include "data/database/NamedDatabase.h"
#include "data/database/NamedDatabaseKind.h"
#include "data/database/SqlWriteGuard.h"
#include "kestro/src/core/resource/ResourceReference.h"

#include <sqlite3.h>

#include <new>
#include <strings.h>

using Kestro::Shell::CommandHandle;
using Kestro::Shell::MemberCommand;

// Keeps the map from names to databases in step with the databases' lifetimes. Registration and
// creation both end in Add, which makes the registry a listener and attaches the localisation
// database. Whichever way a database goes, its NotifyDestroyed leads to OnDatabaseGone, which
// removes the name; m_destroying tells that method whether the caller deletes the object or
// whether it must be kept in m_dropped. The write guard compares the files of attached schemas
// with those of the registered databases.
NamedDatabaseManager::NamedDatabaseManager(DatabaseApplication* application)
    : m_autoLocalisationName(kAutoLocalisation), m_attachAlias(kAutoLocalisation), m_application(application)
{
    // Without an application the services are empty: no kind and no commands are made, but the
    // databases work all the same.
    const Kestro::Shell::ShellServices services =
        m_application ? m_application->GetShellServices() : Kestro::Shell::ShellServices{};
    if (services.shell)
    {
        services.shell->BeginRegistration();
        // The argument kind is made before the commands, since the text of ExecuteSQL names it.
        m_kind = new (std::nothrow) NamedDatabaseKind(services.console, services.shell, this);
        struct Definition
        {
            const char* text;
            const char* help;
            void (NamedDatabaseManager::*handler)(const Kestro::Shell::ArgumentList&);
        } const commands[] = {
            {"&List&Databases [{string}]", "List all named databases starting with the specified optional string.",
             &NamedDatabaseManager::ListDatabases},
            {"Execute&S&Q&L {nameddatabase} {string}",
             "Execute an SQL query against the specified named database and print it's response.",
             &NamedDatabaseManager::ExecuteSQL}};
        for (const Definition& d : commands)
        {
            auto* command = new (std::nothrow) MemberCommand<NamedDatabaseManager>(d.text, d.help, this, d.handler);
            if (!command)
                continue;
            CommandHandle handle;
            services.shell->RegisterCommand(handle, command);
            // The handles are kept so that the destructor can let go of the commands, whose
            // handlers point at this registry.
            m_commands.PushBack(handle);
        }
        services.shell->EndRegistration();
    }
    if (m_application)
        m_application->AddContentListener(this);
    // This comes last and goes through Add like any other database, which recognises the name and
    // does not attach it to itself.
    if (CreateEmptyDatabase(m_autoLocalisationName))
        CreateLocalisationTable();
}

NamedDatabaseManager::~NamedDatabaseManager()
{
    if (m_application)
        m_application->RemoveContentListener(this);
    // Set before the first notification, so that OnDatabaseGone does not put databases into
    // m_dropped that are deleted below.
    m_destroying = 1;
    // The pointers are copied out first, because each notification erases an entry from the map
    // and would disturb a loop over it.
    fArray<NamedDatabase*> all;
    for (auto& node : m_databases)
        all.PushBack(node.value);
    for (NamedDatabase* d : m_dropped)
        all.PushBack(d);
    m_dropped.Clear();
    // All are notified before the first is deleted: a database that merged another listens to it,
    // and these links must be undone while both objects still exist.
    for (NamedDatabase* d : all)
        d->NotifyDestroyed();
    for (NamedDatabase* d : all)
        delete d;
    delete m_kind;
    m_kind = nullptr;
    m_commands.Clear();
    m_databases.Clear();
}

// Takes a database whose name the callers have checked to be free. A failed attach does not undo
// the registration; the result is true either way.
bool NamedDatabaseManager::Add(const fStringA& name, NamedDatabase* database)
{
    database->AddListener(this);
    m_databases.FindOrAdd(name) = database;
    // Compared ignoring case, so a database named "autolocalisation" is registered but gets no
    // attachment either.
    if (strcasecmp(name.CStr() ? name.CStr() : "", kAutoLocalisation) == 0)
        return true;
    if (NamedDatabase* localisation = FindDatabase(m_autoLocalisationName))
        database->Attach(localisation, m_attachAlias);
    return true;
}

bool NamedDatabaseManager::RegisterDatabase(const fStringA& name, const ResourceReference& resource)
{
    // A taken name or an unresolved resource is refused before anything is allocated.
    if (m_databases.Contains(name) || !resource.IsResolved())
        return false;
    auto* database = new (std::nothrow) NamedDatabase(name, resource);
    return database && Add(name, database);
}

bool NamedDatabaseManager::CreateEmptyDatabase(const fStringA& name)
{
    if (m_databases.Contains(name))
        return false;
    DatabaseConnection* connection = DatabaseConnection::CreateEmpty(name);
    if (!connection)
        return false;
    auto* database = new (std::nothrow) NamedDatabase(name, connection);
    if (!database)
    {
        // The connection passes to the database only once that exists; until then it has to be
        // deleted here.
        delete connection;
        return false;
    }
    return Add(name, database);
}

// The flag makes OnDatabaseGone erase the name without keeping the pointer in m_dropped, which
// would dangle after the delete and be deleted again at shutdown. The former value is put back
// rather than 0, so a call made during destruction leaves the flag set.
void NamedDatabaseManager::Destroy(NamedDatabase* database)
{
    const uint8_t was = m_destroying;
    m_destroying = 1;
    database->NotifyDestroyed();
    m_destroying = was;
    delete database;
}

bool NamedDatabaseManager::UnloadDatabase(const fStringA& name)
{
    NamedDatabase* database = FindDatabase(name);
    if (!database)
        return false;
    Destroy(database);
    return true;
}

bool NamedDatabaseManager::RefusesWriteInto(sqlite3* connection, const char* schema)
{
    // SQLite gives null for an unknown schema and an empty name for a temporary or purely
    // in-memory one; neither can be the file of a registered database.
    const char* file = sqlite3_db_filename(connection, schema);
    if (!file || !*file)
        return false;
    for (auto& node : m_databases)
    {
        DatabaseConnection* other = node.value->Connection();
        // The connection's own file: its query-only setting is SQLite's to enforce, and the
        // connection must not run SQL inside its own authorizer.
        if (!other || !other->File() || other->Handle() == connection)
            continue;
        if (other->File()->IsOwnPath(file) && other->IsReadOnly())
            return true;
    }
    return false;
}

bool NamedDatabaseManager::SetReadOnly(NamedDatabase* database, bool readOnly)
{
    DatabaseConnection* connection = database ? database->Connection() : nullptr;
    if (!connection)
        return false;
    const bool switched = connection->SetReadOnly(readOnly);
    MemoryDatabaseFile* file = connection->File();
    // Only a successful switch to read-only needs the pass below; allowing writes again
    // invalidates no statement that was let through earlier.
    if (!readOnly || !switched || !file)
        return switched;
    for (auto& node : m_databases)
    {
        DatabaseConnection* other = node.value->Connection();
        if (!other || other == connection || !other->Handle())
            continue;
        // Under the other connection's lock: its runs may be stepping on another thread.
        DatabaseHandleLock lock(other->Tracker());
        sqlite3* handle = other->Handle();
        // SQLite numbers the schemas from 0 (main, then temp, then the attached ones) and returns
        // null past the last, which ends the loop.
        for (int i = 0; const char* schema = sqlite3_db_name(handle, i); ++i)
        {
            const char* attached = sqlite3_db_filename(handle, schema);
            if (attached && *attached && file->IsOwnPath(attached))
            {
                // The recheck covers the whole connection, so one matching schema is enough.
                RecheckSqlWriteGuard(handle);
                break;
            }
        }
    }
    return switched;
}

NamedDatabase* NamedDatabaseManager::FindDatabase(const fStringA& name) const
{
    NamedDatabase* const* found = m_databases.FindValue(name);
    return found ? *found : nullptr;
}

void NamedDatabaseManager::GetDatabaseNames(fArray<fStringA>& out) const
{
    for (auto& node : m_databases)
        out.PushBack(node.key);
}

fStringA NamedDatabaseManager::FindNameNoCase(const fStringA& name) const
{
    // With names that differ only in case, such as "Items" and "ITEMS", the first in the map's
    // order is returned.
    for (auto& node : m_databases)
        if (strcasecmp(node.key.CStr() ? node.key.CStr() : "", name.CStr() ? name.CStr() : "") == 0)
            return node.key;
    return fStringA();
}

// Reached through NotifyDestroyed. A database already in m_dropped no longer matches an entry, so
// a second notification at shutdown does nothing.
void NamedDatabaseManager::OnDatabaseGone(NamedDatabase* database)
{
    // Only the entry that holds this very database: a name dropped with its resource may have
    // been registered again since.
    auto* node = m_databases.Find(database->Name());
    if (node != m_databases.End() && node->value == database)
        m_databases.Erase(node);
    else
        return;
    // Gone with its resource: nobody reaches it by name any more; its connection is gone, so
    // every operation on it fails. It is destroyed at shutdown.
    if (!m_destroying)
        m_dropped.PushBack(database);
}

// Null without an application or a console; both command handlers check for it before they write.
Kestro::Shell::ConsoleTextOutput* NamedDatabaseManager::Text()
{
    if (!m_application)
        return nullptr;
    Kestro::Shell::ConsoleOutput* console = m_application->GetShellServices().console;
    return console ? &console->Text() : nullptr;
}
