// The registry's console commands, its argument kind, and the localisation table.
#include "data/database/DatabaseConnection.h"
#include "data/database/NamedDatabase.h"
#include "data/database/NamedDatabaseKind.h"
#include "data/database/NamedDatabaseManager.h"
#include "kestro/src/core/containers/fSort.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/resource/TextResourceType.h"

#include <sqlite3.h>

#include <cstring>
#include <new>

using namespace Kestro::Shell;
using Kestro::Database::InstanceHandle;
using Kestro::Database::State_Error;
using Kestro::Database::State_Executing;
using Kestro::Database::State_Finished;
using Kestro::Database::State_FinishedWithResult;

namespace
{
// Turns console words into registry calls and prints what comes back, and fills the full-text
// table of texts from the Text resources. A parsed database argument travels as the name in its
// registered spelling; the handlers read it back with StringArgument and look the database up by
// that exact name. SQL results are read row by row from one prepared instance, which has to be
// stepped once before its state says whether there is a row. The localisation table is made once
// and afterwards only emptied and refilled, through a single insert statement that the enumeration
// reuses for each symbol.
const char* Chars(const fStringA& s) { return s.CStr() ? s.CStr() : ""; }

// The string value of argument i, or null when absent.
const fStringA* StringArgument(const ArgumentList& arguments, uint64_t i)
{
    // The value can be null even for an argument that is present: Parse pushes an empty handle
    // when it cannot allocate one.
    if (i >= arguments.Count() || !arguments[i].value)
        return nullptr;
    // The tag is compared by address before the cast below, so a value of another kind counts as
    // absent instead of being read as a string.
    if (arguments[i].value->TypeTag() != &ArgValue<fStringA>::Kind())
        return nullptr;
    return &static_cast<ArgValue<fStringA>*>(arguments[i].value.Get())->value;
}

// Every Text resource of a context, the first one per symbol.
class LocalisationFiller final : public ResourceEnumerator
{
public:
    // The statement is borrowed: RebuildLocalisation prepares it and finalizes it after the
    // enumeration, so the filler must not outlive it.
    explicit LocalisationFiller(sqlite3_stmt* insert) : m_insert(insert) {}
    void VisitResource(const char* name, const char*, void* data, ResourceTypeDesc* type) override
    {
        if (!data || !name || !TextResourceType::Get() || type != TextResourceType::Get())
            return;
        // Insert fails for a symbol already seen. The symbol is taken before its text is bound, so
        // a later resource of the same name is skipped even when this one could not be stored.
        if (!m_seen.Insert(fStringA(name)))
            return;
        uint16_t header;
        // The data starts with two bytes: the low 15 bits count the characters and the top bit
        // selects UTF-16. For example 0x8005 means five UTF-16 units, 10 bytes from offset 2,
        // while 0x0005 means five single bytes.
        std::memcpy(&header, data, sizeof header);
        const int characters = header & 0x7FFF;
        const char* text = static_cast<const char*>(data) + 2;
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so the name and the text
        // must stay valid until the step below has run.
        if (sqlite3_bind_text(m_insert, 1, name, -1, SQLITE_STATIC) != SQLITE_OK)
            return;
        const int rc = (header & 0x8000) ? sqlite3_bind_text16(m_insert, 2, text, characters * 2, SQLITE_STATIC)
                                         : sqlite3_bind_text(m_insert, 2, text, characters, SQLITE_STATIC);
        if (rc != SQLITE_OK)
            return;
        sqlite3_step(m_insert);
        // SQLite refuses to bind on a statement that has been stepped and not reset, so without
        // this the next symbol could not be stored. The old bindings survive the reset, but both
        // are bound anew each time.
        sqlite3_reset(m_insert);
    }

private:
    sqlite3_stmt* m_insert;
    fTreeSet<fStringA> m_seen;
};
} // namespace

NamedDatabaseKind::NamedDatabaseKind(ConsoleOutput* output, ShellService* shell, NamedDatabaseManager* registry)
    : ArgumentKind("nameddatabase", output, shell), m_registry(registry)
{
}

ArgumentParser* NamedDatabaseKind::CreateParser(const fStringA& label)
{
    return new (std::nothrow) NamedDatabaseParser(label, Output(), m_registry);
}

NamedDatabaseParser::NamedDatabaseParser(const fStringA& label, ConsoleOutput* output, NamedDatabaseManager* registry)
    : m_label(label), m_output(output), m_registry(registry)
{
}

fStringA NamedDatabaseParser::Describe() const
{
    // A label "db" gives "<db nameddatabase>", an empty one "<nameddatabase>".
    fStringA text("<");
    if (!m_label.IsEmpty())
    {
        text.Append(m_label);
        text.AppendCString(" ");
    }
    text.AppendCString("nameddatabase>");
    return text;
}

// On success one value is pushed and the position moves on by one word; on failure both stay as
// they were. Candidates are collected before the name is matched, so a half-typed word still
// completes although parsing it fails.
bool NamedDatabaseParser::Parse(ArgumentList& values, const fArray<fStringA>& words, uint64_t& position, bool report,
                                fArray<CompletionCandidate>* candidates)
{
    if (position >= words.Count())
    {
        if (report)
            WriteRanOut(m_output, Describe());
        return false;
    }
    const fStringA& token = words[position];
    fArray<fStringA> names;
    m_registry->GetDatabaseNames(names);
    // Only the last word is completed: with two words, position 1 qualifies and position 0 does
    // not.
    if (candidates && position + 1 == words.Count())
        for (const fStringA& name : names)
            if (fStringA::StartsWithNoCase(name, Chars(token)))
                candidates->PushBack(CompletionCandidate{name, this});
    // The registered spelling replaces the typed one, because the handlers' FindDatabase is
    // case-sensitive.
    const fStringA name = m_registry->FindNameNoCase(token);
    if (name.IsEmpty())
    {
        if (report && m_output)
            m_output->Text()
                .Write("Expecting ")
                .Write(Describe())
                .Write(" but got ")
                .Write(token)
                .Write("\n")
                .Write("Unknown named database. Use \"ld\" to list them\n");
        return false;
    }
    ArgValue<fStringA>* value = ArgValue<fStringA>::Make();
    if (value)
        value->value = name;
    values.PushBack(NamedArg{m_label, ArgValueHandle(value)});
    ++position;
    return true;
}

ArgumentParser* NamedDatabaseParser::Repeat(uint64_t minimum, uint64_t maximum)
{
    // The pair 1, 2 is served by this parser itself, which takes one word; any other pair gets a
    // wrapper.
    ArgumentParser* node = minimum == 1 && maximum == 2 ? static_cast<ArgumentParser*>(this)
                                                        : new RepeatParser(this, m_output, minimum, maximum);
    // The reference is added on both paths, so the caller holds one of its own even when the node
    // is this parser.
    node->AddRef();
    return node;
}

void NamedDatabaseManager::ListDatabases(const ArgumentList& arguments)
{
    ConsoleTextOutput* out = Text();
    if (!out)
        return;
    // The prefix is optional and matched ignoring case, so "au" finds "AutoLocalisation"; without
    // one each name is kept.
    const fStringA* prefix = StringArgument(arguments, 0);
    fArray<fStringA> names, kept;
    GetDatabaseNames(names);
    for (const fStringA& name : names)
        if (!prefix || fStringA::StartsWithNoCase(name, Chars(*prefix)))
            kept.PushBack(name);
    if (kept.IsEmpty())
    {
        if (prefix)
            out->Write("No databases loaded which match '").Write(*prefix).Write("'.").Write("\n");
        else
            out->Write("No databases currently loaded.").Write("\n");
        return;
    }
    fSort::QuickSort(kept.begin(), kept.end(), [](const fStringA& a, const fStringA& b) { return fStringA::Less(a, b); });
    for (const fStringA& name : kept)
        out->Write(name).Write("\n");
}

void NamedDatabaseManager::ExecuteSQL(const ArgumentList& arguments)
{
    ConsoleTextOutput* out = Text();
    const fStringA* name = StringArgument(arguments, 0);
    const fStringA* sql = StringArgument(arguments, 1);
    NamedDatabase* database = name ? FindDatabase(*name) : nullptr;
    if (!out || !database || !sql)
        return;
    // The console runs the text it is given: that is this command's job.
    fStringA error;
    InstanceHandle instance = database->Prepare(Chars(*sql), &error);
    if (!instance || instance->GetState() == State_Error)
    {
        out->Write("Error running SQL statement on database '")
            .Write(*name)
            .Write("'.  Error details:\n  ")
            .Write(error)
            .Write("\n");
        return;
    }
    // Parameters cannot be given on the command line, so binding is closed here only if the
    // statement requires none that are still open.
    if (instance->AreAllRequiredParametersBound())
        instance->BindComplete();
    instance->Step();
    if (instance->GetState() == State_Error)
    {
        out->Write("Error running SQL statement on database '").Write(*name).Write("'.").Write("\n");
        return;
    }
    // Finished after the first step means that no row came, as with an INSERT or a SELECT that
    // matches nothing.
    if (instance->GetState() == State_Finished)
    {
        out->Write("SQL Statement Executed successfully, but returned no results.").Write("\n");
        return;
    }
    out->Write("Results:").Write("\n");
    const int32_t columns = instance->GetResultColumnCount();
    fStringA header;
    for (int32_t c = 0; c < columns; ++c)
    {
        if (c)
            header.AppendCString(" | ");
        header.Append(instance->GetResultColumnName(c));
        // Expressions such as count(*) have no declared type in SQLite and are shown as UNKNOWN.
        const fStringA declared = instance->GetResultColumnDeclType(c);
        header.AppendCString("(");
        header.AppendCString(declared.IsEmpty() ? "UNKNOWN" : Chars(declared));
        header.AppendCString(")");
    }
    out->Write(header).Write("\n");
    uint32_t rows = 0;
    // The first row is already there from the step above, so each pass prints first and steps
    // afterwards; stepping first would lose that row.
    while (instance->GetState() == State_Executing || instance->GetState() == State_FinishedWithResult)
    {
        fStringA line;
        for (int32_t c = 0; c < columns; ++c)
        {
            if (c)
                line.AppendCString(" | ");
            // Types without a case, such as NULL, leave the cell empty but keep its separator: the
            // row 7, NULL, 'x' prints as "7 |  | x".
            switch (instance->GetResultColumnType(c))
            {
            case Kestro::Database::Column_Int:
                line.Append(String::Format("%lli", static_cast<long long>(instance->GetColumnInt64(c))));
                break;
            case Kestro::Database::Column_Float: line.Append(String::Format("%f", instance->GetColumnDouble(c))); break;
            case Kestro::Database::Column_Text: line.AppendCString(instance->GetColumnText(c)); break;
            default: break;
            }
        }
        out->Write(line).Write("\n");
        ++rows;
        instance->Step();
    }
    out->Write(String::Format("Total results: %u", rows)).Write("\n");
}

void NamedDatabaseManager::CreateLocalisationTable()
{
    // UNINDEXED keeps the symbol stored with its row but out of the full-text index, so a search
    // matches translations only.
    if (NamedDatabase* localisation = FindDatabase(m_autoLocalisationName))
        if (InstanceHandle i =
                localisation->Prepare("CREATE VIRTUAL TABLE Localisation USING fts5(symbol UNINDEXED, translation);"))
            i->Step();
}

void NamedDatabaseManager::RebuildLocalisation()
{
    NamedDatabase* localisation = FindDatabase(m_autoLocalisationName);
    DatabaseConnection* connection = localisation ? localisation->Connection() : nullptr;
    if (!connection || !connection->Handle())
        return;
    // The old rows go first, since the table has no unique key that would make a second insert of
    // a symbol replace the first.
    if (InstanceHandle clear = localisation->Prepare("DELETE FROM Localisation;"))
        clear->Step();
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(connection->Handle(), "INSERT INTO Localisation(symbol, translation) VALUES (?1, ?2);", -1,
                           &insert, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(insert);
        return;
    }
    // Without an application or a resource context the table stays empty after the delete.
    if (ResourceProvider* context = m_application ? m_application->GetResourceContext() : nullptr)
    {
        LocalisationFiller filler(insert);
        context->EnumerateResources(filler, fStringA());
    }
    sqlite3_reset(insert);
    sqlite3_finalize(insert);
}
