// Opening, closing and the read-only questions of a connection.
#include "data/database/DatabaseConnection.h"

#include "data/database/MemoryDatabaseFile.h"
#include "data/database/SqlWriteGuard.h"

#include <sqlite3.h>

#include <atomic>
#include <new>
#include <strings.h>

namespace
{
// Pairs one SQLite connection with one in-memory file by opening it through the file layer
// registered under the file's own name. Construction goes straight into Open, and Close undoes it
// in a fixed order: prepared handles, then the connection, then the file if owned. Questions about
// writability go to the file first and reach SQLite just when the file itself is writable.
std::atomic<uint32_t> g_emptyCounter{0};

// "PRAGMA query_only;" row: one column, "0"/"false" or "1"/"true"; anything else aborts.
int QueryOnlyRow(void* answer, int columns, char** values, char**)
{
    // A non-zero return makes sqlite3_exec fail, which IsReadOnly then reports as read-only.
    if (columns != 1 || !values[0])
        return 1;
    if (strcasecmp(values[0], "0") == 0 || strcasecmp(values[0], "false") == 0)
        *static_cast<bool*>(answer) = false;
    else if (strcasecmp(values[0], "1") == 0 || strcasecmp(values[0], "true") == 0)
        *static_cast<bool*>(answer) = true;
    else
        return 1;
    return 0;
}
} // namespace

DatabaseConnection::DatabaseConnection(MemoryDatabaseFile* file) : DatabaseConnection(file, false) {}

DatabaseConnection::DatabaseConnection(MemoryDatabaseFile* file, bool ownsFile)
    : m_file(file), m_ownsFile(ownsFile ? 1 : 0), m_tracker(new (std::nothrow) DatabaseHandleTracker())
{
    Open();
}

DatabaseConnection::~DatabaseConnection() { Close(); }

DatabaseConnection* DatabaseConnection::CreateEmpty(const fStringA& baseName)
{
    // The atomic add alone keeps names distinct across threads, so relaxed order is enough. The
    // first call with base "work" gets 0 back, adds 1 and yields "work_1".
    const uint32_t n = g_emptyCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    fStringA name = String::Format("%s_%u", baseName.CStr() ? baseName.CStr() : "", n);
    auto* file = new (std::nothrow) MemoryDatabaseFile(name);
    if (!file)
        return nullptr;
    // The layer has to be registered before the connection exists, because its constructor opens
    // through it.
    file->RegisterLayer();
    auto* connection = new (std::nothrow) DatabaseConnection(file, true);
    if (!connection)
        delete file;
    return connection;
}

void DatabaseConnection::Open()
{
    if (!m_file || !m_tracker)
        return;
    // An empty writable file may be created as a new database, while one that already has content
    // is opened without the create flag.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (m_file->IsReadOnly())
        flags = SQLITE_OPEN_READONLY;
    else if (m_file->GetSize() != 0)
        flags = SQLITE_OPEN_READWRITE;
    const char* name = m_file->Name().CStr() ? m_file->Name().CStr() : "";
    // The name is passed twice: as the database to open and as the layer to open it with.
    m_openResult = sqlite3_open_v2(name, &m_connection, flags, name);
    if (m_openResult != SQLITE_OK)
        return;
    InstallSqlWriteGuard(m_connection);
    sqlite3_exec(m_connection, m_file->IsReadOnly() ? "PRAGMA journal_mode = OFF;" : "PRAGMA journal_mode = MEMORY;",
                 nullptr, nullptr, nullptr);
    // Sorts, temporary tables and statement journals stay in memory: the layer opens no
    // temporary files, and this SQLite build would otherwise ask for them.
    sqlite3_exec(m_connection, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
}

void DatabaseConnection::Close()
{
    // Handles must be finalized while the connection still stands, and the tracker refuses new
    // ones from here on.
    if (m_tracker)
        m_tracker->DropAll();
    if (m_connection)
    {
        // A failed open can still leave a handle to release, so the pointer decides here and not
        // m_openResult.
        sqlite3_close_v2(m_connection);
        m_connection = nullptr;
    }
    if (m_ownsFile && m_file)
    {
        m_file->UnregisterLayer();
        delete m_file;
    }
    m_file = nullptr;
    m_ownsFile = 0;
}

bool DatabaseConnection::IsReadOnly()
{
    if (!m_file || m_file->IsReadOnly())
        return true;
    bool answer = true;
    if (sqlite3_exec(m_connection, "PRAGMA query_only;", &QueryOnlyRow, &answer, nullptr) != SQLITE_OK)
        return true;
    return answer;
}

bool DatabaseConnection::SetReadOnly(bool readOnly)
{
    if (!m_file || m_file->IsReadOnly())
        return readOnly;
    return sqlite3_exec(m_connection, readOnly ? "PRAGMA query_only=1;" : "PRAGMA query_only=0;", nullptr, nullptr,
                        nullptr) == SQLITE_OK;
}
