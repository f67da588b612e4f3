// SqlWriteGuard: what SQL handed in from outside (scripts) may not do on a named database's
// connection: switch the query-only setting, or write into a schema whose file belongs to a
// database that refuses writes. Every connection carries the one authorizer below from its open;
// it refuses only while a guard is active on the calling thread, so the engine's own SQL (merges,
// localisation, statements of content) runs as before. A guard is active around the prepare and
// around every step of a guarded run, as SQLite may prepare a statement again inside a step; a
// database becoming read-only expires the statements of connections that attach its file.
#pragma once

struct sqlite3;

class SqlWriteGuard
{
public:
    // Whether a write into `schema` of `connection` must be refused; called inside SQLite's
    // authorizer of `connection`, which must not be used here.
    virtual bool RefusesWriteInto(sqlite3* connection, const char* schema) = 0;

protected:
    ~SqlWriteGuard() = default;
};

// Makes `guard` (may be null: nothing refused) the calling thread's guard for a scope.
class SqlWriteGuardScope
{
public:
    explicit SqlWriteGuardScope(SqlWriteGuard* guard);
    ~SqlWriteGuardScope();
    SqlWriteGuardScope(const SqlWriteGuardScope&) = delete;
    SqlWriteGuardScope& operator=(const SqlWriteGuardScope&) = delete;

private:
    SqlWriteGuard* m_previous;
};

// Installs the authorizer on a freshly opened connection.
void InstallSqlWriteGuard(sqlite3* connection);
// Makes every statement of `connection` prepare again before its next start, so the guard active
// then decides anew what it may write (a database it writes into may have become read-only since
// its prepare). Setting the authorizer again is SQLite's way to expire a connection's statements.
void RecheckSqlWriteGuard(sqlite3* connection);
