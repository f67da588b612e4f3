// Listing, attaching and merging databases. Values are bound; the names a merge reads from the
// databases themselves (tables, columns, schemas) go into the SQL only as quoted identifiers,
// and table columns are read through pragma_table_info with the names bound.
#include "data/database/NamedDatabase.h"

#include "data/database/DatabaseConnection.h"
#include "data/database/MemoryDatabaseFile.h"
#include "data/database/StatementParameterValue.h"

#include <sqlite3.h>

#include <cstring>

using Kestro::Database::InstanceHandle;
using Kestro::Database::State_Executing;
using Kestro::Database::State_Finished;

namespace
{
// Merging runs in fixed stages: the child is attached as a schema, a transaction is opened,
// missing tables and views are created from the child's own SQL, the rows are copied, and the
// child is detached after commit or rollback. MergeChildDatabase wraps this with changes to the
// connection's settings, which it puts back whatever the outcome. Attach, CopyTables and Detach
// must agree on the schema's name: the alias if there is one, otherwise the child's file name.
// Each step reports failure as false, which leads to the rollback.
bool HasBlank(const char* text)
{
    for (; text && *text; ++text)
        if (*text == ' ' || (*text >= 9 && *text <= 13))
            return true;
    return false;
}

// This form serves only as a key for looking up objects: "items" stays as it is, "my table"
// becomes 'my table' with its quotes. SQL is built from rawName instead.
fStringA SingleQuotedWhenBlank(const char* text)
{
    if (!HasBlank(text))
        return fStringA(text);
    return String::Format("'%s'", text);
}

bool BindText(const InstanceHandle& i, uint16_t number, const fStringA& text)
{
    StatementParameterHandle v = StatementParameterValue::Numbered(number);
    if (!v)
        return false;
    v->SetText(text);
    return i->BindParameter(v);
}

// Binds straight on the SQLite statement, so it needs an instance that has a handle.
bool BindNull(const InstanceHandle& i, int number)
{
    return i->Handle() && sqlite3_bind_null(i->Handle(), number) == SQLITE_OK;
}

// True only if a single step completes the statement; one that returns a row is still executing
// and counts as not finished. A null instance gives false, so the result of Prepare can be passed
// in directly.
bool Finished(const InstanceHandle& i) { return i && i->Step() && i->GetState() == State_Finished; }
} // namespace

fStringA QuoteIdentifier(const fStringA& name)
{
    // For example a"b becomes "a""b", which SQLite reads back as the one name a"b.
    fStringA out("\"");
    const char* text = name.CStr() ? name.CStr() : "";
    for (const char* p = text; *p; ++p)
    {
        if (*p == '"')
            out.AppendChars("\"", 1);
        out.AppendChars(p, 1);
    }
    out.AppendChars("\"", 1);
    return out;
}

void NamedDatabase::ListObjectInfo(const char* type, ObjectMap& out) const
{
    InstanceHandle i = Prepare("SELECT * FROM sqlite_master WHERE type IS ?1 AND name NOT LIKE 'sqlite_%';");
    if (!i || !BindText(i, 1, fStringA(type)))
        return;
    while (i->Step() && i->GetState() == State_Executing)
    {
        // The columns of sqlite_master are type, name, tbl_name, rootpage and sql, so index 1 is
        // the name and 4 the statement that created the object.
        const char* name = i->GetColumnText(1);
        const char* sql = i->GetColumnText(4);
        ObjectInfo& info = out.FindOrAdd(SingleQuotedWhenBlank(name));
        info.rawName = fStringA(name);
        info.sql = fStringA(sql);
    }
}

void NamedDatabase::ListObjects(const char* type, fTreeMap<fStringA, fStringA>& out) const
{
    ObjectMap objects;
    ListObjectInfo(type, objects);
    for (auto& node : objects)
        out.FindOrAdd(node.key) = node.value.sql;
}

// With an empty alias the file name becomes the schema name. Detach and CopyTables fall back to
// the same name and have to be changed together with this.
bool NamedDatabase::Attach(NamedDatabase* source, const fStringA& alias)
{
    InstanceHandle i = Prepare("ATTACH DATABASE ?1 AS ?2;");
    const fStringA file = source ? source->FileName() : fStringA();
    return i && BindText(i, 1, file) && BindText(i, 2, alias.IsEmpty() ? file : alias) && Finished(i);
}

bool NamedDatabase::Detach(NamedDatabase* source, const fStringA& alias)
{
    InstanceHandle i = Prepare("DETACH DATABASE ?1;");
    const fStringA file = source ? source->FileName() : fStringA();
    return i && BindText(i, 1, alias.IsEmpty() ? file : alias) && Finished(i);
}

// Trouble shows in the list and not in the result, which is true on each path: a failed query or
// an unknown table adds no columns. CopyTables therefore tests the list for being empty.
bool NamedDatabase::GetTableColumns(const fStringA& table, const fStringA& schema, fArray<fStringA>& out) const
{
    InstanceHandle i = Prepare("SELECT name FROM pragma_table_info(?1, ?2);");
    if (!i || !BindText(i, 1, table))
        return true;
    // An empty schema is bound as NULL, since an empty string would be taken as the name of a
    // schema.
    if (schema.IsEmpty() ? !BindNull(i, 2) : !BindText(i, 2, schema))
        return true;
    while (i->Step() && i->GetState() == State_Executing)
        out.PushBack(fStringA(i->GetColumnText(0)));
    return true;
}

// The source must already be attached, and the caller holds the transaction: a false result can
// leave tables created or filled, which only a rollback undoes.
bool NamedDatabase::CopyTables(NamedDatabase* source, const MergeDetailsDesc* details)
{
    ObjectMap targetTables, targetViews, sourceTables, sourceViews;
    ListObjectInfo("table", targetTables);
    ListObjectInfo("view", targetViews);
    source->ListObjectInfo("table", sourceTables);
    source->ListObjectInfo("view", sourceViews);
    fStringA schema = source->FileName();
    fArray<const ObjectInfo*> tables, views;
    if (details)
    {
        for (uint16_t t = 0; t < details->tableCount; ++t)
        {
            // Names in the details must have the form of the lookup keys, so a table called my
            // table is asked for as 'my table', quotes included. An unknown name fails here,
            // before anything has been created.
            const ObjectInfo* info = sourceTables.FindValue(fStringA(details->tables[t]));
            if (!info)
                return false;
            // The lists point into the maps above, which must not change until the copying is
            // done.
            tables.PushBack(info);
        }
        for (uint8_t v = 0; v < details->viewCount; ++v)
        {
            const ObjectInfo* info = sourceViews.FindValue(fStringA(details->views[v]));
            if (!info)
                return false;
            views.PushBack(info);
        }
        if (details->alias && details->alias[0])
            schema = fStringA(details->alias);
    }
    else
    {
        for (auto& node : sourceTables)
            tables.PushBack(&node.value);
        for (auto& node : sourceViews)
            views.PushBack(&node.value);
    }
    // The schema SQL of the source's own objects is run as it stands: it is what made them.
    for (const ObjectInfo* info : tables)
        if (!targetTables.Contains(SingleQuotedWhenBlank(info->rawName.CStr())) && !Finished(Prepare(info->sql.CStr())))
            return false;
    // Objects the target already has keep their own definition. Views are only created; the rows
    // copied below belong to tables.
    for (const ObjectInfo* info : views)
        if (!targetViews.Contains(SingleQuotedWhenBlank(info->rawName.CStr())) && !Finished(Prepare(info->sql.CStr())))
            return false;
    const fStringA quotedSchema = QuoteIdentifier(schema);
    for (const ObjectInfo* info : tables)
    {
        fArray<fStringA> columns;
        GetTableColumns(info->rawName, schema, columns);
        if (columns.IsEmpty())
            return false;
        const fStringA table = QuoteIdentifier(info->rawName);
        // For a table items with the columns id and name in schema src this builds: INSERT OR
        // REPLACE INTO "items" ("id", "name") SELECT * FROM "src"."items"; A row whose unique key
        // exists in the target replaces the row there. The column list comes from the source, so
        // the target may order its columns differently, but it must have each of them.
        fStringA sql("INSERT OR REPLACE INTO ");
        sql.Append(table);
        sql.AppendCString(" (");
        for (uint64_t c = 0; c < columns.Count(); ++c)
        {
            if (c)
                sql.AppendCString(", ");
            sql.Append(QuoteIdentifier(columns[c]));
        }
        sql.AppendCString(") SELECT * FROM ");
        sql.Append(quotedSchema);
        sql.AppendCString(".");
        sql.Append(table);
        sql.AppendCString(";");
        if (!Finished(Prepare(sql.CStr())))
            return false;
    }
    return true;
}

bool NamedDatabase::Merge(NamedDatabase* child)
{
    if (!Attach(child, fStringA()))
        return false;
    Run("BEGIN;");
    if (CopyTables(child, nullptr))
    {
        // The commit decides the result. SQLite does not detach within a transaction, so Detach
        // comes after COMMIT here and after ROLLBACK below.
        const bool committed = Run("COMMIT;");
        Detach(child, fStringA());
        return committed;
    }
    Run("ROLLBACK;");
    Detach(child, fStringA());
    return false;
}

bool NamedDatabase::MergeWithDetails(NamedDatabase* child, const MergeDetailsDesc& details)
{
    const fStringA alias(details.alias);
    if (!Attach(child, alias))
        return false;
    Run("BEGIN;");
    // Details that name no tables and no views copy nothing and go on to the statements, whereas
    // null details, which lead to Merge, copy everything.
    bool ok = details.tableCount == 0 && details.viewCount == 0 ? true : CopyTables(child, &details);
    // The statements run in order while the child is still attached, so they can read it through
    // the alias. If the third fails, the rollback also undoes the first two and the copied rows.
    for (uint8_t s = 0; ok && s < details.statementCount; ++s)
        ok = Run(details.statements[s]);
    if (ok)
    {
        const bool committed = Run("COMMIT;");
        Detach(child, alias);
        return committed;
    }
    Run("ROLLBACK;");
    Detach(child, alias);
    return false;
}

bool NamedDatabase::MergeChildDatabase(NamedDatabase* child, const MergeDetailsDesc* details)
{
    // A database merged into itself would read and write one image through two unlocked
    // attachments.
    if (!child || child == this || (!m_ownConnection && m_resource.IsResolved()))
        return false;
    // A resource database whose resource is no longer resolved passes the test above and is turned
    // away here, as it has no connection.
    DatabaseConnection* connection = Connection();
    if (!connection || !connection->Handle())
        return false;
    for (NamedDatabase* merged : m_mergedChildren)
        if (merged == child)
            return false;
    // These are two separate locks: a read-only file stays as it is, while the query-only setting
    // can be lifted for the merge and set again afterwards.
    const bool writable = connection->File() && !connection->File()->IsReadOnly();
    const bool queryOnly = connection->IsReadOnly();
    int foreignKeys = 0, triggers = 0;
    if (writable)
    {
        // The value -1 changes nothing and only reads the current setting into the variable.
        sqlite3_db_config(connection->Handle(), SQLITE_DBCONFIG_ENABLE_FKEY, -1, &foreignKeys);
        sqlite3_db_config(connection->Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &triggers);
        if (queryOnly)
            connection->SetReadOnly(false);
        // With foreign keys enforced, a row could be refused because the table it refers to is
        // copied later; the tables come in no order that respects such references.
        if (foreignKeys == 1)
            sqlite3_db_config(connection->Handle(), SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
        if (triggers != 1)
            sqlite3_db_config(connection->Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
    }
    const bool result = details ? MergeWithDetails(child, *details) : Merge(child);
    if (result)
    {
        m_mergedChildren.PushBack(child);
        // Listening lets this database learn through OnDatabaseGone that the child is going;
        // otherwise m_mergedChildren would keep a dangling pointer.
        child->AddListener(this);
    }
    if (writable)
    {
        // The settings go back after a failed merge too. If foreign keys were 1 and triggers 0,
        // the merge ran with 0 and 1, and here they become 1 and 0 again.
        sqlite3_db_config(connection->Handle(), SQLITE_DBCONFIG_ENABLE_FKEY, foreignKeys == 1 ? 1 : 0, nullptr);
        if (queryOnly)
            connection->SetReadOnly(true);
        if (triggers != 1)
            sqlite3_db_config(connection->Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    }
    return result;
}
