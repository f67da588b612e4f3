// Binding, stepping, resetting and reading an instance; its release hands the handle back to
// its statement's cache.
#include "data/database/PreparedStatementInstance.h"

#include "data/database/DatabaseConnection.h"
#include "data/database/PreparedStatement.h"

#include <sqlite3.h>

#include <cstring>
#include <new>

namespace Kestro::Database
{
namespace
{
const char* Text(const fStringA& s) { return s.CStr() ? s.CStr() : ""; }
} // namespace

PreparedStatementInstance::PreparedStatementInstance(PreparedStatement* statement, sqlite3_stmt* handle,
                                                     DatabaseHandleTracker* tracker)
    : m_statement(statement), m_handle(handle), m_tracker(tracker)
{
    m_group = statement;
}

PreparedStatementInstance::~PreparedStatementInstance() = default;

InstanceHandle PreparedStatementInstance::FromSql(DatabaseConnection* connection, const char* sql, fStringA* error)
{
    if (!connection || !connection->Handle() || !connection->Tracker())
        return InstanceHandle();
    DatabaseHandleTracker* tracker = connection->Tracker();
    DatabaseHandleLock lock(tracker);
    sqlite3_stmt* handle = nullptr;
    const char* text = sql ? sql : "";
    const int rc = sqlite3_prepare_v2(connection->Handle(), text, int(std::strlen(text)), &handle, nullptr);
    auto* instance = new (std::nothrow) PreparedStatementInstance(nullptr, rc == SQLITE_OK ? handle : nullptr, tracker);
    if (!instance)
    {
        sqlite3_finalize(handle);
        return InstanceHandle();
    }
    if (rc != SQLITE_OK)
    {
        sqlite3_finalize(handle);
        instance->m_state = State_Error;
        if (error)
            String::Printf(*error, "Failed to prepare SQL '%s' due to error code %d: %s", text, rc,
                           sqlite3_errmsg(connection->Handle()));
    }
    tracker->Attach(instance);
    return InstanceHandle(instance);
}

void PreparedStatementInstance::OnLastRelease() const
{
    auto* self = const_cast<PreparedStatementInstance*>(this);
    if (DatabaseHandleTracker* tracker = self->m_tracker.Get())
    {
        DatabaseHandleLock lock(tracker);
        if (self->Tracker() == tracker)
        {
            tracker->Detach(self);
            if (self->m_handle)
            {
                sqlite3_stmt* handle = self->m_handle;
                self->m_handle = nullptr;
                // The handle goes back as a new instance would bind it: the defaults, NULL
                // elsewhere. Leaving the defaults bound saves binding them again.
                // Reset first: SQLite refuses binds to a statement that is still running.
                const bool reset = self->m_statement && sqlite3_reset(handle) == SQLITE_OK;
                const bool holdsDefaults = reset && self->UnbindAllButDefaults(handle);
                const bool clean = reset && (holdsDefaults || sqlite3_clear_bindings(handle) == SQLITE_OK);
                if (!(clean && self->m_statement->ReturnHandle(handle, tracker, holdsDefaults)))
                    sqlite3_finalize(handle);
            }
            // While attached the statement is alive (its destruction detaches its group under
            // this lock first), so it may keep the instance for its next query: the bound values
            // go, the arrays' memory stays.
            if (self->m_statement)
            {
                // Kept at its size: the next query binds as many values again.
                self->m_bound.Reserve(self->m_bound.Count());
                self->m_bound.Clear();
                if (self->m_statement->KeepSpare(self))
                    return;
            }
        }
    }
    delete self;
}

void PreparedStatementInstance::Rearm(sqlite3_stmt* handle, DatabaseHandleTracker* tracker)
{
    m_handle = handle;
    m_bindFailed = false;
    if (m_tracker.Get() != tracker)
        m_tracker = fRefHandle<DatabaseHandleTracker>(tracker);
    m_state = State_Binding;
}

// Public entry points that touch the handle or the statement hold the tracker's lock, so an
// unload (DropHandles, under that lock on the frame thread) waits for a worker's step or read
// to end, and the worker sees the instance either whole or dropped.
bool PreparedStatementInstance::BindParameter(const StatementParameterHandle& value)
{
    DatabaseHandleLock lock(m_tracker.Get());
    return BindParameterLocked(value);
}

bool PreparedStatementInstance::UnbindParameter(uint16_t number)
{
    DatabaseHandleLock lock(m_tracker.Get());
    return UnbindParameterLocked(number);
}

bool PreparedStatementInstance::UnbindParameter(const fStringA& name)
{
    DatabaseHandleLock lock(m_tracker.Get());
    return UnbindParameterLocked(name);
}

bool PreparedStatementInstance::AreAllRequiredParametersBound(fArray<fStringA>* missingNames,
                                                              fArray<uint16_t>* missingNumbers) const
{
    DatabaseHandleLock lock(m_tracker.Get());
    return AreAllRequiredParametersBoundLocked(missingNames, missingNumbers);
}

bool PreparedStatementInstance::ClearBindings()
{
    DatabaseHandleLock lock(m_tracker.Get());
    return ClearBindingsLocked();
}

void PreparedStatementInstance::DropHandles()
{
    sqlite3_finalize(m_handle);
    m_handle = nullptr;
    m_statement = nullptr;
    m_state = State_Error;
}

bool PreparedStatementInstance::BindAt(int index, const StatementParameterValue& value)
{
    if (!m_handle || index <= 0)
        return false;
    int rc = SQLITE_MISUSE;
    switch (value.kind)
    {
    case StatementValue_Int: rc = sqlite3_bind_int(m_handle, index, value.value.i32); break;
    case StatementValue_Int64: rc = sqlite3_bind_int64(m_handle, index, value.value.i64); break;
    case StatementValue_Double: rc = sqlite3_bind_double(m_handle, index, value.value.real); break;
    case StatementValue_Text:
        rc = sqlite3_bind_text(m_handle, index, Text(value.text), int(value.text.Length()), SQLITE_STATIC);
        break;
    default: break;
    }
    if (rc != SQLITE_OK)
        m_bindFailed = true;
    return rc == SQLITE_OK;
}

void PreparedStatementInstance::RecordDefaults(const fArray<StatementParameterHandle>& defaults)
{
    for (const StatementParameterHandle& d : defaults)
        m_bound.PushBack(d);
}

bool PreparedStatementInstance::UnbindAllButDefaults(sqlite3_stmt* handle)
{
    if (m_bindFailed || !m_statement->DefaultsStayBound())
        return false;
    const fArray<StatementParameterHandle>& defaults = m_statement->Defaults();
    // Every default still recorded: none was unbound or bound over (a value of the same number
    // replaces it in the record). The record holds one value per bound index.
    uint64_t defaultsFound = 0;
    for (const StatementParameterHandle& v : m_bound)
    {
        if (v->byName)
            return false;
        for (const StatementParameterHandle& d : defaults)
            if (d.Get() == v.Get())
            {
                ++defaultsFound;
                break;
            }
    }
    if (defaultsFound != defaults.Count())
        return false;
    for (const StatementParameterHandle& v : m_bound)
    {
        bool isDefault = false;
        for (const StatementParameterHandle& d : defaults)
            isDefault = isDefault || d.Get() == v.Get();
        if (!isDefault && sqlite3_bind_null(handle, v->number) != SQLITE_OK)
            return false;
    }
    return true;
}

void PreparedStatementInstance::Record(const StatementParameterHandle& value)
{
    for (uint64_t i = 0; i < m_bound.Count(); ++i)
        if (m_bound[i]->SameParameter(*value))
        {
            m_bound[i] = value;
            return;
        }
    m_bound.PushBack(value);
}

bool PreparedStatementInstance::BindParameterLocked(const StatementParameterHandle& value)
{
    if (!value || !m_handle)
        return false;
    if (!m_statement)
    {
        for (uint64_t i = 0; i < m_bound.Count(); ++i)
            if (m_bound[i].Get() == value.Get())
                return true;
        const int index = value->byName ? sqlite3_bind_parameter_index(m_handle, Text(value->name)) : value->number;
        if (!BindAt(index, *value))
            return false;
        Record(value);
        return true;
    }
    const PreparedStatementDesc* desc = m_statement->Description();
    if (!desc)
        return false;
    for (uint32_t p = 0; p < desc->parameterCount; ++p)
    {
        const StatementParameterDesc& d = desc->parameters[p];
        int index = 0;
        if (d.byName)
        {
            if (!value->byName || std::strcmp(d.name ? d.name : "", Text(value->name)) != 0)
                continue;
            if (d.kind != value->kind)
                return false;
            index = sqlite3_bind_parameter_index(m_handle, d.name ? d.name : "");
        }
        else
        {
            if (value->byName || d.number != value->number)
                continue;
            if (d.kind != value->kind || d.number == 0)
                return false;
            index = d.number;
        }
        if (!BindAt(index, *value))
            return false;
        Record(value);
        return true;
    }
    return false;
}

bool PreparedStatementInstance::UnbindParameterLocked(uint16_t number)
{
    for (uint64_t i = 0; i < m_bound.Count(); ++i)
        if (!m_bound[i]->byName && m_bound[i]->number == number)
        {
            if (!m_handle)
                return false;
            m_bound.Erase(i);
            sqlite3_bind_null(m_handle, number);
            return true;
        }
    return false;
}

bool PreparedStatementInstance::UnbindParameterLocked(const fStringA& name)
{
    for (uint64_t i = 0; i < m_bound.Count(); ++i)
        if (m_bound[i]->byName && m_bound[i]->name == name)
        {
            const int index = m_handle ? sqlite3_bind_parameter_index(m_handle, Text(name)) : 0;
            if (index == 0)
                return false;
            // Unbind NULL first: the value's text may be what SQLite still points at.
            sqlite3_bind_null(m_handle, index);
            m_bound.Erase(i);
            return true;
        }
    return false;
}

bool PreparedStatementInstance::AreAllRequiredParametersBoundLocked(fArray<fStringA>* missingNames,
                                                                    fArray<uint16_t>* missingNumbers) const
{
    if (!m_statement)
        return true;
    const PreparedStatementDesc* desc = m_statement->Description();
    fArray<fStringA> names;
    fArray<uint16_t> numbers;
    for (uint32_t p = 0; desc && p < desc->parameterCount; ++p)
    {
        const StatementParameterDesc& d = desc->parameters[p];
        if (d.optional)
            continue;
        bool bound = false;
        for (const StatementParameterHandle& v : m_bound)
            if (d.byName ? (v->byName && std::strcmp(Text(v->name), d.name ? d.name : "") == 0)
                         : (!v->byName && v->number == d.number))
                bound = true;
        if (bound)
            continue;
        if (d.byName)
            names.PushBack(fStringA(d.name));
        else
            numbers.PushBack(d.number);
    }
    if (missingNames)
        missingNames->Assign(names);
    if (missingNumbers)
        missingNumbers->Assign(numbers);
    return names.Count() == 0 && numbers.Count() == 0;
}

bool PreparedStatementInstance::BindComplete()
{
    DatabaseHandleLock lock(m_tracker.Get());
    if (!AreAllRequiredParametersBoundLocked())
        return false;
    m_state = State_BindComplete;
    return true;
}

bool PreparedStatementInstance::Step()
{
    DatabaseHandleLock lock(m_tracker.Get());
    switch (m_state)
    {
    case State_FinishedWithResult: m_state = State_Finished; return true;
    case State_Finished:
    case State_Error: return false;
    case State_Binding:
    case State_BindComplete: m_state = State_Executing; break;
    default: break;
    }
    if (!m_handle)
    {
        m_state = State_Error;
        return false;
    }
    // A connection's own layer answers BUSY when another statement of the same connection still
    // writes (a run kept half-way); retrying cannot end that, so the retries are bounded and a
    // step still busy fails.
    int rc = sqlite3_step(m_handle);
    for (uint32_t retry = 0; rc == SQLITE_BUSY && retry < kBusyRetries; ++retry)
        rc = sqlite3_step(m_handle);
    if (rc == SQLITE_ROW || rc == SQLITE_OK)
        return true;
    if (rc == SQLITE_DONE)
    {
        m_state = sqlite3_data_count(m_handle) > 0 ? State_FinishedWithResult : State_Finished;
        return true;
    }
    m_state = State_Error;
    return false;
}

bool PreparedStatementInstance::Reset(bool clearBindings)
{
    DatabaseHandleLock lock(m_tracker.Get());
    if (m_state == State_Error)
        return false;
    if (m_state >= State_Executing && m_state <= State_Finished)
    {
        if (!m_handle || sqlite3_reset(m_handle) != SQLITE_OK)
        {
            m_state = State_Error;
            return false;
        }
    }
    m_state = State_Binding;
    return clearBindings ? ClearBindingsLocked() : true;
}

bool PreparedStatementInstance::ClearBindingsLocked()
{
    if (!m_handle || sqlite3_clear_bindings(m_handle) != SQLITE_OK)
        return false;
    m_bound.Clear();
    if (m_statement)
        for (const StatementParameterHandle& d : m_statement->Defaults())
            BindParameterLocked(d);
    return true;
}

int32_t PreparedStatementInstance::GetResultColumnCount() const
{
    DatabaseHandleLock lock(m_tracker.Get());
    return HasResult() ? sqlite3_column_count(m_handle) : -1;
}

int32_t PreparedStatementInstance::GetResultColumnType(int32_t column) const
{
    DatabaseHandleLock lock(m_tracker.Get());
    if (!HasResult())
        return Column_NotAvailable;
    switch (sqlite3_column_type(m_handle, column))
    {
    case SQLITE_INTEGER: return Column_Int;
    case SQLITE_FLOAT: return Column_Float;
    case SQLITE_TEXT: return Column_Text;
    case SQLITE_NULL: return Column_Null;
    case SQLITE_BLOB: return Column_Blob;
    default: return Column_NotAvailable;
    }
}

fStringA PreparedStatementInstance::GetResultColumnName(int32_t column) const
{
    DatabaseHandleLock lock(m_tracker.Get());
    if (!HasResult() || column < 0 || column >= sqlite3_column_count(m_handle))
        return fStringA();
    return fStringA::FromCString(sqlite3_column_name(m_handle, column));
}

fStringA PreparedStatementInstance::GetResultColumnDeclType(int32_t column) const
{
    DatabaseHandleLock lock(m_tracker.Get());
    if (!HasResult() || column < 0 || column >= sqlite3_column_count(m_handle))
        return fStringA();
    return fStringA::FromCString(sqlite3_column_decltype(m_handle, column));
}

int64_t PreparedStatementInstance::GetColumnInt64(int32_t column) const
{
    DatabaseHandleLock lock(m_tracker.Get());
    return HasResult() ? sqlite3_column_int64(m_handle, column) : 0;
}

double PreparedStatementInstance::GetColumnDouble(int32_t column) const
{
    DatabaseHandleLock lock(m_tracker.Get());
    return HasResult() ? sqlite3_column_double(m_handle, column) : 0.0;
}

const char* PreparedStatementInstance::GetColumnText(int32_t column) const
{
    DatabaseHandleLock lock(m_tracker.Get());
    if (!HasResult() || column < 0 || column >= sqlite3_column_count(m_handle))
        return nullptr;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, column));
    if (!text)
        return nullptr;
    // A copy the instance owns: SQLite's own text goes with the handle, which an unload may
    // finalize on another thread while the caller still reads it. A C string reader sees
    // SQLite's text up to its first NUL, so that is all the copy holds.
    const size_t bytes = std::strlen(text);
    if (bytes == 0)
        return "";
    if (m_columnText.Count() <= uint64_t(column))
        m_columnText.Resize(uint64_t(column) + 1);
    if (m_columnText.Count() <= uint64_t(column))
        return nullptr;
    fArray<char>& copy = m_columnText[uint64_t(column)];
    // The buffer keeps its largest size, so reads of rows of varying lengths do not reallocate.
    copy.Reserve(uint64_t(bytes) + 1);
    copy.ResizeUninitialised(uint64_t(bytes) + 1);
    if (copy.Count() != uint64_t(bytes) + 1)
        return nullptr;
    std::memcpy(copy.Data(), text, bytes);
    copy[uint64_t(bytes)] = '\0';
    return copy.Data();
}

const fArray<PreparedStatementInstance::ColumnValue>* PreparedStatementInstance::ReadRow(bool withNames) const
{
    DatabaseHandleLock lock(m_tracker.Get());
    if (!HasResult())
        return nullptr;
    const uint64_t columns = uint64_t(sqlite3_column_count(m_handle));
    // The row's arrays keep their blocks from row to row (a minimum capacity stops the shrink
    // that resizing down would make), so a run over many rows allocates for its first rows only.
    m_row.Reserve(columns);
    m_row.ResizeUninitialised(columns);
    ColumnValue* row = m_row.Data();
    // First the values, and the texts and names as SQLite keeps them with their lengths: a text
    // stays valid while no other read of its own column converts it, and nothing can step or
    // reset the run while the lock is held. The connection's mutex is held across the row, which
    // makes a column's value safe to read directly: one SQLite call per column takes the mutex
    // instead of one for the type and one for the value.
    uint64_t bytes = 0;
    sqlite3_mutex* connectionMutex = sqlite3_db_mutex(sqlite3_db_handle(m_handle));
    sqlite3_mutex_enter(connectionMutex);
    for (uint64_t c = 0; c < columns; ++c)
    {
        ColumnValue& v = row[c];
        v = ColumnValue{Column_Null, 0, 0.0, nullptr, nullptr, 0, 0};
        sqlite3_value* value = sqlite3_column_value(m_handle, int(c));
        switch (sqlite3_value_type(value))
        {
        case SQLITE_INTEGER:
            v.type = Column_Int;
            v.integer = sqlite3_value_int64(value);
            break;
        case SQLITE_FLOAT:
            v.type = Column_Float;
            v.real = sqlite3_value_double(value);
            break;
        case SQLITE_TEXT:
            v.type = Column_Text;
            v.text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            v.textLength = v.text ? std::strlen(v.text) : 0;
            bytes += v.textLength + 1;
            break;
        case SQLITE_BLOB: v.type = Column_Blob; break;
        default: break;
        }
        if (withNames)
        {
            v.name = sqlite3_column_name(m_handle, int(c));
            v.nameLength = v.name ? std::strlen(v.name) : 0;
            bytes += v.nameLength + 1;
        }
    }
    sqlite3_mutex_leave(connectionMutex);
    // Then the copies into one block sized once (a missing text or name reads as ""): the names
    // first, so that they keep their places while the texts behind them change length, and a
    // reader that looks strings up by address finds them again on every row.
    m_rowText.Reserve(bytes);
    m_rowText.ResizeUninitialised(bytes);
    char* to = m_rowText.Data();
    auto copy = [&to](const char*& text, uint64_t length) {
        if (length)
            std::memcpy(to, text, length);
        to[length] = '\0';
        text = to;
        to += length + 1;
    };
    if (withNames)
        for (uint64_t c = 0; c < columns; ++c)
            copy(row[c].name, row[c].nameLength);
    for (uint64_t c = 0; c < columns; ++c)
        if (row[c].type == Column_Text)
            copy(row[c].text, row[c].textLength);
    return &m_row;
}

uint8_t PreparedStatementInstance::GetParameterKind(const fStringA& name) const
{
    DatabaseHandleLock lock(m_tracker.Get());
    const PreparedStatementDesc* desc = m_statement ? m_statement->Description() : nullptr;
    for (uint32_t p = 0; desc && p < desc->parameterCount; ++p)
    {
        const StatementParameterDesc& d = desc->parameters[p];
        if (d.byName && std::strcmp(d.name ? d.name : "", Text(name)) == 0)
            return d.kind;
    }
    return StatementValue_None;
}
} // namespace Kestro::Database
