// DatabaseConnection: one in-memory database file paired with one SQLite connection opened
// through the file's own layer. Every connection keeps its temporary storage in memory: the
// layer serves no temporary files.
#pragma once

#include "data/database/DatabaseHandleTracker.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class MemoryDatabaseFile;
struct sqlite3;

class DatabaseConnection
{
public:
    // Opens over a file it does not own (flags and journal from the file's kind).
    explicit DatabaseConnection(MemoryDatabaseFile* file);
    // Close.
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // A new empty writable database named base + "_" + a process-wide counter (from 1), whose
    // file the connection owns. Null when memory ran out.
    static DatabaseConnection* CreateEmpty(const fStringA& baseName);

    // Gives up every handle prepared on the connection, closes it, and unregisters and destroys
    // the file when it owns it.
    void Close();

    // True for a read-only file, else the answer of "PRAGMA query_only;" (true when it fails).
    bool IsReadOnly();
    // A read-only file answers the flag itself; otherwise whether the PRAGMA ran.
    bool SetReadOnly(bool readOnly);

    sqlite3* Handle() const { return m_connection; }
    MemoryDatabaseFile* File() const { return m_file; }
    bool OwnsFile() const { return m_ownsFile != 0; }
    // The live handles of this connection; never null while the connection is open.
    DatabaseHandleTracker* Tracker() const { return m_tracker.Get(); }
    // The last open's result code.
    int OpenResult() const { return m_openResult; }

private:
    DatabaseConnection(MemoryDatabaseFile* file, bool ownsFile);
    void Open();

    MemoryDatabaseFile* m_file;
    sqlite3* m_connection = nullptr;
    uint8_t m_ownsFile;
    int m_openResult = 0;
    fRefHandle<DatabaseHandleTracker> m_tracker;
};
