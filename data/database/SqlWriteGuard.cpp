// The authorizer every connection carries and the calling thread's guard it consults.
#include "data/database/SqlWriteGuard.h"

#include <sqlite3.h>

#include <strings.h>

namespace
{
thread_local SqlWriteGuard* t_sqlWriteGuard = nullptr;

// Actions that change a schema's content or layout; the schema is the callback's third text,
// except for ALTER TABLE, which names it first.
bool IsWrite(int action)
{
    switch (action)
    {
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DELETE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE: return true;
    default: return false;
    }
}

int Authorize(void* connection, int action, const char* a1, const char* a2, const char* schema, const char*)
{
    SqlWriteGuard* guard = t_sqlWriteGuard;
    if (!guard)
        return SQLITE_OK;
    // "PRAGMA query_only" alone only reads the setting.
    if (action == SQLITE_PRAGMA)
        return a1 && a2 && strcasecmp(a1, "query_only") == 0 ? SQLITE_DENY : SQLITE_OK;
    if (!IsWrite(action))
        return SQLITE_OK;
    const char* target = action == SQLITE_ALTER_TABLE ? a1 : schema;
    if (!target)
        return SQLITE_OK;
    return guard->RefusesWriteInto(static_cast<sqlite3*>(connection), target) ? SQLITE_DENY : SQLITE_OK;
}
} // namespace

SqlWriteGuardScope::SqlWriteGuardScope(SqlWriteGuard* guard) : m_previous(t_sqlWriteGuard)
{
    t_sqlWriteGuard = guard;
}

SqlWriteGuardScope::~SqlWriteGuardScope() { t_sqlWriteGuard = m_previous; }

void InstallSqlWriteGuard(sqlite3* connection)
{
    if (connection)
        sqlite3_set_authorizer(connection, &Authorize, connection);
}

void RecheckSqlWriteGuard(sqlite3* connection) { InstallSqlWriteGuard(connection); }
