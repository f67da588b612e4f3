// Kestro::Database::PreparedStatementInstance: one execution of a statement: the SQLite handle,
// the values bound to it and its state. Made from a PreparedStatement (its handle then goes back
// to the statement's one-handle cache on release) or from SQL text. An instance is used by one
// thread at a time; it is attached to its connection's handle tracker, so a statement or a
// connection that goes first finalizes the handle and leaves the instance in State_Error.
#pragma once

#include "data/database/DatabaseHandleTracker.h"
#include "data/database/StatementParameterValue.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstdint>

class DatabaseConnection;
class PreparedStatement;
struct sqlite3_stmt;

namespace Kestro::Database
{
enum InstanceState : int32_t
{
    State_Binding = 0,
    State_BindComplete = 1,
    State_Executing = 2,
    State_FinishedWithResult = 3,
    State_Finished = 4,
    State_Error = 5,
};

// Result column types.
enum ColumnType : int32_t
{
    Column_Int = 0,
    Column_Float = 1,
    Column_Text = 2,
    Column_Null = 3,
    Column_Blob = 4,
    Column_NotAvailable = 5,
};

class PreparedStatementInstance final : public fRefCounted, public DatabaseHandleTracker::Holder
{
public:
    // Prepares `sql` on the connection; an SQL that does not prepare gives an instance in
    // State_Error, with "Failed to prepare SQL '%s' due to error code %d: %s" in `error` when
    // asked. Null only without a connection or memory.
    // Further attempts of a step that SQLite answers busy before it fails.
    static constexpr uint32_t kBusyRetries = 8;

    static fRefHandle<PreparedStatementInstance> FromSql(DatabaseConnection* connection, const char* sql,
                                                         fStringA* error = nullptr);

    bool BindParameter(const StatementParameterHandle& value);
    bool UnbindParameter(uint16_t number);
    bool UnbindParameter(const fStringA& name);
    bool AreAllRequiredParametersBound(fArray<fStringA>* missingNames = nullptr,
                                       fArray<uint16_t>* missingNumbers = nullptr) const;
    bool BindComplete();
    bool Step();
    bool Reset(bool clearBindings);
    bool ClearBindings();

    int32_t GetResultColumnCount() const;
    int32_t GetResultColumnType(int32_t column) const;
    fStringA GetResultColumnName(int32_t column) const;
    fStringA GetResultColumnDeclType(int32_t column) const;
    // The current row's column values (SQLite's conversions).
    int64_t GetColumnInt64(int32_t column) const;
    double GetColumnDouble(int32_t column) const;
    // Valid until the same column is read again or the instance is released, also across an
    // unload of its database.
    const char* GetColumnText(int32_t column) const;
    // One column of the current row as ReadRow gives it.
    struct ColumnValue
    {
        int32_t type;  // ColumnType
        int64_t integer;
        double real;
        const char* text;  // Column_Text: up to its first zero byte
        const char* name;  // with names asked for, else null; "" when SQLite gives none
        uint64_t textLength;
        uint64_t nameLength;
    };
    // The whole current row under one hold of the lock, in the instance's own array; null outside
    // the result states. Texts and names are copies the instance owns; the array and the copies
    // stay valid until the next ReadRow or the release. The names keep their addresses from row
    // to row of one statement.
    const fArray<ColumnValue>* ReadRow(bool withNames) const;
    // StatementValueKind of the first declared named parameter of that name; 0xFF when none or
    // without a statement.
    uint8_t GetParameterKind(const fStringA& name) const;

    int32_t GetState() const { return m_state; }
    bool ReadyForStep() const { return m_state >= State_BindComplete && m_state <= State_FinishedWithResult; }
    bool IsReadyForResult() const { return m_state == State_Executing || m_state == State_FinishedWithResult; }
    PreparedStatement* Statement() const { return m_statement; }
    sqlite3_stmt* Handle() const { return m_handle; }
    const fArray<StatementParameterHandle>& BoundValues() const { return m_bound; }

private:
    friend class ::PreparedStatement;
    PreparedStatementInstance(PreparedStatement* statement, sqlite3_stmt* handle, DatabaseHandleTracker* tracker);
    ~PreparedStatementInstance() override;
    void OnLastRelease() const override;
    void DropHandles() override;
    // A released instance kept by its statement takes a handle of the tracker for its next query.
    void Rearm(sqlite3_stmt* handle, DatabaseHandleTracker* tracker);

    // The same as the public calls, for a caller holding the tracker's lock.
    bool BindParameterLocked(const StatementParameterHandle& value);
    bool UnbindParameterLocked(uint16_t number);
    bool UnbindParameterLocked(const fStringA& name);
    bool AreAllRequiredParametersBoundLocked(fArray<fStringA>* missingNames = nullptr,
                                             fArray<uint16_t>* missingNumbers = nullptr) const;
    bool ClearBindingsLocked();
    bool BindAt(int index, const StatementParameterValue& value);
    // Under the lock, on a new instance whose handle already holds the statement's defaults.
    void RecordDefaults(const fArray<StatementParameterHandle>& defaults);
    // Under the lock, on release: brings the handle back to the defaults alone by unbinding what
    // else was bound; false when the record cannot say what the handle holds (the caller then
    // clears every binding).
    bool UnbindAllButDefaults(sqlite3_stmt* handle);
    void Record(const StatementParameterHandle& value);
    bool HasResult() const { return IsReadyForResult() && m_handle; }

    PreparedStatement* m_statement;
    fArray<StatementParameterHandle> m_bound;
    // Copies of text columns the instance owns; the buffers are kept for the next reads.
    mutable fArray<fArray<char>> m_columnText;
    // The last row ReadRow gave, and its names and texts (names first).
    mutable fArray<ColumnValue> m_row;
    mutable fArray<char> m_rowText;
    sqlite3_stmt* m_handle;
    // A bind SQLite refused may have dropped the parameter's old value: the record no longer
    // says what the handle holds.
    bool m_bindFailed = false;
    // Read without the lock by GetState and the readiness queries while an unload may set it.
    std::atomic<int32_t> m_state{State_Binding};
    fRefHandle<DatabaseHandleTracker> m_tracker;
};

using InstanceHandle = fRefHandle<PreparedStatementInstance>;
} // namespace Kestro::Database
