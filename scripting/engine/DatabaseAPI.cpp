// The database script class: named databases through the application's registry, and the
// methods of statement runs (binding by declared kind, stepping, rows as tables).
#include "scripting/engine/DatabaseAPI.h"

#include "data/database/DatabaseConnection.h"
#include "data/database/NamedDatabase.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/database/PreparedStatement.h"
#include "data/database/SqlWriteGuard.h"
#include "data/database/StatementParameterValue.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <cmath>
#include <cstring>

using namespace Kestro::Lua;
using Kestro::Database::InstanceHandle;
using Kestro::Database::PreparedStatementInstance;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using DatabaseAPI = Kestro::LuaScript::API::Database;
using Run = PreparedStatementInstance;

// Named, so the method names stay apart from the other classes' in one unity batch.
namespace DatabaseMethods
{
namespace
{
// Argument errors carry the full class name.
const char kDatabaseLabel[] = "Kestro::LuaScript::API::Database";
// Raised by RequireResults when a script asks for columns or rows while the run has none ready.
const char kNotInResults[] = "Prepared statement is not in a results step - BindComplete() and Step() need to "
                             "successfully complete before results may be available (note: not all SQL queries "
                             "return results!)";
// Raised by GetAllResults, which steps by itself. The Step method reports failure as false
// instead.
const char kStepFailed[] = "Prepared statement step failed.";

// Declares the self and ctx that the method bodies use. Methods that work on the run alone mark
// self as unused.
#define DATABASE_METHOD(method) KESTRO_SCRIPT_METHOD(DatabaseAPI, kDatabaseLabel, method)

// Returns the result count, so a method can choose between PushBool(...) and 0, meaning no result
// at all, in one expression.
int PushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

fStringA NameArgument(const ArgumentContext& ctx, int i)
{
    return fStringA(LuaScript::OptString(ctx, i, ""));
}

// Null means either no registry or no database of that name, and callers treat both alike. A
// database that was found also proves that the registry exists.
NamedDatabase* FindDatabase(DatabaseAPI* self, const ArgumentContext& ctx, int i)
{
    return self->Registry() ? self->Registry()->FindDatabase(NameArgument(ctx, i)) : nullptr;
}

// The application's resource context: resources are named "<name>:<extension>" there.
ResourceProvider* ApplicationResources(DatabaseAPI* self)
{
    ScriptAPIOwner* owner = self->Owner() ? self->Owner()->GetOwner() : nullptr;
    return owner ? owner->GetResourceSet() : nullptr;
}

// Scripts pass the bare name: "items" with the extension "fDB" looks up "items:fDB". A missing
// resource is not an error here; callers test the reference with IsAvailable.
ResourceReference ResourceArgument(DatabaseAPI* self, const ArgumentContext& ctx, int i, const char* extension)
{
    fStringA name = NameArgument(ctx, i);
    name.AppendCString(":");
    name.AppendCString(extension);
    return ResourceReference(name, ApplicationResources(self));
}

// Both tests are needed, as a reference can be resolved and still have no data to read.
bool IsAvailable(const ResourceReference& reference) { return reference.IsResolved() && reference.Data(); }

// An empty handle becomes nil, so scripts can test the result directly. A pushed run is given up
// later in CollectRun, when Lua collects the object.
void PushRun(lua_State* L, const InstanceHandle& run)
{
    if (run)
        LuaScript::PushObject(L, run.Get());
    else
        lua_pushnil(L);
}

// --- Named databases ---------------------------------------------------------------------------

int LoadAndNameDatabase(lua_State* L)
{
    DATABASE_METHOD("LoadAndNameDatabase");
    const ResourceReference database = ResourceArgument(self, ctx, 1, "fDB");
    // Argument 1 names the resource and argument 2 the name the database gets in the registry. The
    // second is not read until the resource is known to be there.
    if (!self->Registry() || !IsAvailable(database))
        return PushBool(L, false);
    return PushBool(L, self->Registry()->RegisterDatabase(NameArgument(ctx, 2), database));
}

int UnloadNamedDatabase(lua_State* L)
{
    DATABASE_METHOD("UnloadNamedDatabase");
    return PushBool(L, self->Registry() && self->Registry()->UnloadDatabase(NameArgument(ctx, 1)));
}

int CreateEmptyNamedDatabase(lua_State* L)
{
    DATABASE_METHOD("CreateEmptyNamedDatabase");
    return PushBool(L, self->Registry() && self->Registry()->CreateEmptyDatabase(NameArgument(ctx, 1)));
}

int NamedDatabaseExists(lua_State* L)
{
    DATABASE_METHOD("NamedDatabaseExists");
    return PushBool(L, FindDatabase(self, ctx, 1) != nullptr);
}

// Builds a statement from a resource and binds it to a named database. The answer is false for an
// unknown database, an unavailable resource, a failed allocation or a resource that yields no
// description.
int BindPreparedStatement(lua_State* L)
{
    DATABASE_METHOD("BindPreparedStatement");
    NamedDatabase* database = FindDatabase(self, ctx, 1);
    const ResourceReference resource = ResourceArgument(self, ctx, 2, "preparedstatement");
    if (!database || !IsAvailable(resource))
        return PushBool(L, false);
    // The nothrow form turns a failed allocation into null, which the next test handles together
    // with a statement that has no description. Deleting null is harmless.
    auto* statement = new (std::nothrow) PreparedStatement(database, resource);
    if (!statement || !statement->Description())
    {
        delete statement;
        return PushBool(L, false);
    }
    // Bound under the statement's own name, not the resource name the script passed, so this is
    // the name to use in later calls. From here on this function no longer deletes the statement.
    database->BindStatement(statement->Name(), statement);
    return PushBool(L, true);
}

int BindPreparedStatementCollection(lua_State* L)
{
    DATABASE_METHOD("BindPreparedStatementCollection");
    NamedDatabase* database = FindDatabase(self, ctx, 1);
    const ResourceReference resource = ResourceArgument(self, ctx, 2, "pscollection");
    return PushBool(L, database && IsAvailable(resource) && database->BindCollection(resource));
}

int UnbindPreparedStatement(lua_State* L)
{
    DATABASE_METHOD("UnbindPreparedStatement");
    NamedDatabase* database = FindDatabase(self, ctx, 1);
    return PushBool(L, database && database->UnbindStatement(NameArgument(ctx, 2)));
}

// The collection is identified by its resource, as it was when bound, so the resource must still
// be available for the unbinding to work.
int UnbindPreparedStatementCollection(lua_State* L)
{
    DATABASE_METHOD("UnbindPreparedStatementCollection");
    NamedDatabase* database = FindDatabase(self, ctx, 1);
    const ResourceReference resource = ResourceArgument(self, ctx, 2, "pscollection");
    return PushBool(L, database && IsAvailable(resource) && database->UnbindCollection(resource));
}

// Asks the statement for a new instance on each call. An unknown database or statement gives nil.
int GetPreparedStatementInstance(lua_State* L)
{
    DATABASE_METHOD("GetPreparedStatementInstance");
    NamedDatabase* database = FindDatabase(self, ctx, 1);
    PreparedStatement* statement = database ? database->FindStatement(NameArgument(ctx, 2)) : nullptr;
    PushRun(L, statement ? statement->CreateInstance() : InstanceHandle());
    return 1;
}

// Hands back a run, not rows: the script goes on with Step, GetResult and the other run methods.
int ExecuteSQL(lua_State* L)
{
    DATABASE_METHOD("ExecuteSQL");
    NamedDatabase* database = FindDatabase(self, ctx, 1);
    if (!database)
    {
        lua_pushnil(L);
        return 1;
    }
    const char* sql = LuaScript::OptString(ctx, 2, "");
    InstanceHandle run;
    {
        // The guard covers only the making of the run. It ends before PushRun, where Lua allocates
        // and may collect other objects.
        SqlWriteGuardScope guard(self->Registry());
        run = PreparedStatementInstance::FromSql(database->Connection(), sql);
    }
    // A database whose resource data went has no connection and gives no run (nil).
    PushRun(L, run);
    return 1;
}

int MergeChildDatabase(lua_State* L)
{
    DATABASE_METHOD("MergeChildDatabase");
    NamedDatabase* parent = FindDatabase(self, ctx, 1);
    NamedDatabase* child = FindDatabase(self, ctx, 2);
    if (!parent || !child)
        return PushBool(L, false);
    const MergeDetailsDesc* details = nullptr;
    // Without a third argument the merge gets null details. Once one is passed it must name an
    // available resource, otherwise nothing is merged and the answer is false.
    if (ctx.count == 3)
    {
        const ResourceReference resource = ResourceArgument(self, ctx, 3, "mergedetails");
        if (!IsAvailable(resource))
            return PushBool(L, false);
        details = static_cast<const MergeDetailsDesc*>(resource.Data());
    }
    return PushBool(L, parent->MergeChildDatabase(child, details));
}

// A missing database or connection gives no result, which scripts see as nil and can tell from
// false, the answer for a writable database.
int GetReadOnly(lua_State* L)
{
    DATABASE_METHOD("GetReadOnly");
    NamedDatabase* database = FindDatabase(self, ctx, 1);
    DatabaseConnection* connection = database ? database->Connection() : nullptr;
    if (!connection)
        return 0;
    return PushBool(L, connection->IsReadOnly());
}

int SetReadOnly(lua_State* L)
{
    DATABASE_METHOD("SetReadOnly");
    NamedDatabase* database = FindDatabase(self, ctx, 1);
    DatabaseConnection* connection = database ? database->Connection() : nullptr;
    if (!connection)
        return 0;
    const int index = LuaScript::ArgumentIndex(ctx, 2);
    // Only an explicit false makes the database writable. Leaving the argument out, or passing
    // nil, 0 or true, asks for read-only.
    const bool writable = index && lua_type(L, index) == LUA_TBOOLEAN && !lua_toboolean(L, index);
    // The registry needs no null test here, as the database was found through it.
    return PushBool(L, self->Registry()->SetReadOnly(database, !writable));
}

// --- Statement runs ----------------------------------------------------------------------------

// Every run method steps through its database's write guard: SQLite may prepare the statement
// again inside a step.
struct RunCall
{
    // Both pointers are borrowed: a RunCall is made and dropped within one script call.
    Run* run;
    NamedDatabaseManager* registry;
    bool Step() const
    {
        // Taken afresh for each step and released when the step returns, so it is not held while
        // rows are pushed to Lua.
        SqlWriteGuardScope guard(registry);
        return run->Step();
    }
};

// Runs come as argument 1 of the database class's methods. For a null run, ReadyForStep, GetState
// and Reset return nil, while the other run methods return nothing.
Run* RunArgument(const ArgumentContext& ctx) { return LuaScript::OptObject<Run>(ctx, 1); }

// Comes after the null test on the run and before a column is read. It raises a script error, so
// the lines after the call can count on a row being ready.
void RequireResults(const ArgumentContext& ctx, Run* run)
{
    if (!run->IsReadyForResult())
        LuaScript::RaiseAt(ctx.state, kNotInResults);
}

[[noreturn]] void ParameterIdError(const ArgumentContext& ctx)
{
    LuaScript::ArgumentValueError(ctx, "parameterID", 2, "string or number (unsigned integer)");
}

// The id of argument 2: a name (true) or a number.
bool ReadParameterId(const ArgumentContext& ctx, fStringA& name, uint16_t& number)
{
    // The id is required: a missing one raises, as does any type but string and number.
    const int index = LuaScript::ArgumentIndex(ctx, 2);
    if (!index)
        ParameterIdError(ctx);
    const int type = lua_type(ctx.state, index);
    // The Lua type itself decides, without conversion: the string "3" is a parameter named 3, the
    // number 3 is parameter number 3. The output that does not apply keeps the caller's initial
    // value.
    if (type == LUA_TSTRING)
    {
        name = fStringA(lua_tolstring(ctx.state, index, nullptr));
        return true;
    }
    if (type != LUA_TNUMBER)
        ParameterIdError(ctx);
    number = uint16_t(LuaScript::OptUInt32(ctx, 2, 0));
    return false;
}

// The kind a run's statement declares for a parameter; None for a run without a statement or an
// undeclared one.
uint8_t DeclaredKind(Run* run, bool byName, const fStringA& name, uint16_t number)
{
    // Searches the statement's declared parameters in order and returns the kind of the first
    // match. Runs made from plain SQL may have no statement to ask, and then the loop does not
    // run.
    const PreparedStatement* statement = run->Statement();
    const PreparedStatementDesc* desc = statement ? statement->Description() : nullptr;
    for (uint32_t p = 0; desc && p < desc->parameterCount; ++p)
    {
        const StatementParameterDesc& d = desc->parameters[p];
        // The declaration must be of the same sort as the id, so a named parameter is not matched
        // by a number that happens to be stored with it. A null name compares as an empty one.
        if (byName ? (d.byName && std::strcmp(d.name ? d.name : "", name.CStr() ? name.CStr() : "") == 0)
                   : (!d.byName && d.number == number))
            return d.kind;
    }
    return StatementValue_None;
}

// `index` 0 is a value the script did not pass: no stack slot to ask for its type.
[[noreturn]] void ExpectedNumber(const ArgumentContext& ctx, int index)
{
    luaL_error(ctx.state, "Argument error: Expected argument of type %s, received %s.", "number",
               index ? luaL_typename(ctx.state, index) : "no value");
    // luaL_error does not return; this tells the compiler, as the function is marked noreturn.
    __builtin_unreachable();
}

// Builds a value for the parameter and hands it to the run. A string binds as text; for anything
// else the kind declared by the statement picks how argument 3 is read. The result is false if no
// value could be made or the run refuses it.
int BindParameter(lua_State* L)
{
    DATABASE_METHOD("BindParameter");
    (void)self;
    Run* run = RunArgument(ctx);
    if (!run)
        return 0;
    fStringA name;
    uint16_t number = 0;
    const bool byName = ReadParameterId(ctx, name, number);
    StatementParameterHandle value =
        byName ? StatementParameterValue::Named(name) : StatementParameterValue::Numbered(number);
    if (!value)
        return PushBool(L, false);
    const int index = LuaScript::ArgumentIndex(ctx, 3);
    // Tested before the declared kind, so a string stays text even for a parameter declared as an
    // integer: "12" is bound as text, not as 12.
    if (index && lua_type(L, index) == LUA_TSTRING)
        value->SetText(fStringA(lua_tolstring(L, index, nullptr)));
    else
    {
        switch (DeclaredKind(run, byName, name, number))
        {
        // Read as unsigned and reinterpreted, so 4294967295 is bound as -1.
        case StatementValue_Int: value->SetInt(int32_t(LuaScript::OptUInt32(ctx, 3, 0))); break;
        case StatementValue_Int64:
        {
            // The type is checked by hand because lua_tointegerx would also take what it can
            // convert. A missing or non-number value raises.
            if (!index || lua_type(L, index) != LUA_TNUMBER)
                ExpectedNumber(ctx, index);
            int exact = 0;
            const lua_Integer v = lua_tointegerx(L, index, &exact);
            // A number with no exact integer form is bound as 0: 2.5 gives 0, while 2.0 gives 2.
            value->SetInt64(exact ? int64_t(v) : 0);
            break;
        }
        case StatementValue_Double:
            if (!index || lua_type(L, index) != LUA_TNUMBER)
                ExpectedNumber(ctx, index);
            value->SetDouble(double(lua_tonumber(L, index)));
            break;
        // Strings were dealt with above, so whatever arrives here for a text parameter is of the
        // wrong type and raises.
        case StatementValue_Text:
            LuaScript::ArgumentValueError(ctx, "parameterValue", 3,
                                          "a string as the parameter instance with this number / name requries this");
        // Covers parameters with no declaration, such as those of a run without a statement: a
        // value that is not a string is bound as a number.
        default: value->SetDouble(double(LuaScript::OptNumber(ctx, 3, 0.0f))); break;
        }
    }
    return PushBool(L, run->BindParameter(value));
}

int UnbindParameter(lua_State* L)
{
    DATABASE_METHOD("UnbindParameter");
    (void)self;
    Run* run = RunArgument(ctx);
    if (!run)
        return 0;
    fStringA name;
    uint16_t number = 0;
    const bool byName = ReadParameterId(ctx, name, number);
    // The two overloads follow the sort of id the script passed; a name does not remove a numbered
    // parameter.
    return PushBool(L, byName ? run->UnbindParameter(name) : run->UnbindParameter(number));
}

// Returns true alone when nothing is missing. Otherwise it returns false and, if argument 2 is
// true, two arrays as well: the missing names and the missing numbers.
int AreAllRequiredParametersBound(lua_State* L)
{
    DATABASE_METHOD("AreAllRequiredParametersBound");
    (void)self;
    Run* run = RunArgument(ctx);
    if (!run)
        return 0;
    fArray<fStringA> names;
    fArray<uint16_t> numbers;
    if (run->AreAllRequiredParametersBound(&names, &numbers))
        return PushBool(L, true);
    // Pushed before the arrays, as the results are returned in stack order and the flag has to
    // come first.
    lua_pushboolean(L, false);
    if (!LuaScript::OptBool(ctx, 2, false))
        return 1;
    // Both arrays are pushed even when one is empty, so the numbers are always the third result.
    lua_createtable(L, int(names.Count()), 0);
    for (uint64_t i = 0; i < names.Count(); ++i)
    {
        lua_pushstring(L, names[i].CStr() ? names[i].CStr() : "");
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    lua_createtable(L, int(numbers.Count()), 0);
    for (uint64_t i = 0; i < numbers.Count(); ++i)
    {
        lua_pushinteger(L, numbers[i]);
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 3;
}

int BindComplete(lua_State* L)
{
    DATABASE_METHOD("BindComplete");
    (void)self;
    Run* run = RunArgument(ctx);
    return run ? PushBool(L, run->BindComplete()) : 0;
}

int ReadyForStep(lua_State* L)
{
    DATABASE_METHOD("ReadyForStep");
    (void)self;
    Run* run = RunArgument(ctx);
    if (!run)
    {
        lua_pushnil(L);
        return 1;
    }
    return PushBool(L, run->ReadyForStep());
}

// One step under the write guard. A false result leaves it to the script to look at GetState.
int Step(lua_State* L)
{
    DATABASE_METHOD("Step");
    Run* run = RunArgument(ctx);
    return run ? PushBool(L, RunCall{run, self->Registry()}.Step()) : 0;
}

int IsReadyForResult(lua_State* L)
{
    DATABASE_METHOD("IsReadyForResult");
    (void)self;
    Run* run = RunArgument(ctx);
    return run ? PushBool(L, run->IsReadyForResult()) : 0;
}

// The number can be compared with the State_ constants registered on the class.
int GetState(lua_State* L)
{
    DATABASE_METHOD("GetState");
    (void)self;
    Run* run = RunArgument(ctx);
    if (!run)
        lua_pushnil(L);
    else
        lua_pushinteger(L, run->GetState());
    return 1;
}

int Reset(lua_State* L)
{
    DATABASE_METHOD("Reset");
    (void)self;
    Run* run = RunArgument(ctx);
    if (!run)
    {
        lua_pushnil(L);
        return 1;
    }
    const int index = LuaScript::ArgumentIndex(ctx, 2);
    // Only the boolean true counts; a number or a string is taken as false, although Lua itself
    // would treat it as true.
    const bool clear = index && lua_type(L, index) == LUA_TBOOLEAN && lua_toboolean(L, index);
    return PushBool(L, run->Reset(clear));
}

// One column value: integers as 64-bit integers, floats narrowed to script numbers, text up to
// its first zero byte; NULL and blobs as nil.
void PushValue(lua_State* L, const Run::ColumnValue& value)
{
    // The text is pushed with its length, and Lua makes its own copy, so the value need not
    // outlive the call.
    switch (value.type)
    {
    case Kestro::Database::Column_Int: lua_pushinteger(L, value.integer); break;
    case Kestro::Database::Column_Float: lua_pushnumber(L, lua_Number(value.real)); break;
    case Kestro::Database::Column_Text: lua_pushlstring(L, value.text, size_t(value.textLength)); break;
    default: lua_pushnil(L); break;
    }
}

// Must name the same column types as PushValue. A type added there but not here would be left out
// of rows.
bool IsNil(const Run::ColumnValue& value)
{
    return value.type != Kestro::Database::Column_Int && value.type != Kestro::Database::Column_Float &&
           value.type != Kestro::Database::Column_Text;
}

// The row is read whole under one hold of the run's lock, then pushed: pushing may collect other
// runs, whose release takes the same lock. Names are pushed by address: they keep their places
// in the run's copy from row to row, where the string machine's address cache finds them.
void PushRow(lua_State* L, Run* run, bool byName)
{
    // A null row is treated as one with no columns and gives an empty table. The flag also asks
    // for the column names, which are used only when the table is keyed by name.
    const fArray<Run::ColumnValue>* values = run->ReadRow(byName);
    const int columns = values ? int(values->Count()) : 0;
    // Space is reserved in the array part for a row by position and in the hash part for a row by
    // name.
    lua_createtable(L, byName ? 0 : columns, byName ? columns : 0);
    for (int c = 0; c < columns; ++c)
    {
        const Run::ColumnValue& value = (*values)[uint64_t(c)];
        // A nil column gets no entry but keeps its position: the row 7, NULL, "a" becomes {[1] =
        // 7, [3] = "a"}. Scripts should count with GetResultColumnCount, not with the # operator.
        // By name, the key is just absent.
        if (IsNil(value))
            continue;
        if (byName)
        {
            lua_pushstring(L, value.name);
            PushValue(L, value);
            // If two columns share a name, the later one that is not nil wins.
            lua_rawset(L, -3);
        }
        else
        {
            PushValue(L, value);
            lua_rawseti(L, -2, lua_Integer(c) + 1);
        }
    }
}

// A single column of the current row, nil outside the row.
void PushColumn(lua_State* L, Run* run, int64_t column)
{
    // Columns count from 0 here, while PushRow's tables start at 1: for the row 7, NULL, "a"
    // column 2 is "a", found at index 3 of the table.
    const fArray<Run::ColumnValue>* values = run->ReadRow(false);
    if (!values || column < 0 || uint64_t(column) >= values->Count())
        lua_pushnil(L);
    else
        PushValue(L, (*values)[uint64_t(column)]);
}

int GetResultColumnCount(lua_State* L)
{
    DATABASE_METHOD("GetResultColumnCount");
    (void)self;
    Run* run = RunArgument(ctx);
    if (!run)
        return 0;
    RequireResults(ctx, run);
    lua_pushinteger(L, run->GetResultColumnCount());
    return 1;
}

int GetResultColumnName(lua_State* L)
{
    DATABASE_METHOD("GetResultColumnName");
    (void)self;
    Run* run = RunArgument(ctx);
    if (!run)
        return 0;
    RequireResults(ctx, run);
    // The column counts from 0, and a missing argument means the first one.
    const fStringA name = run->GetResultColumnName(int32_t(LuaScript::OptInt64(ctx, 2, 0)));
    lua_pushstring(L, name.CStr() ? name.CStr() : "");
    return 1;
}

int GetResultColumn(lua_State* L)
{
    DATABASE_METHOD("GetResultColumn");
    (void)self;
    Run* run = RunArgument(ctx);
    if (!run)
        return 0;
    RequireResults(ctx, run);
    PushColumn(L, run, LuaScript::OptInt64(ctx, 2, 0));
    return 1;
}

int GetResult(lua_State* L)
{
    DATABASE_METHOD("GetResult");
    (void)self;
    Run* run = RunArgument(ctx);
    if (!run)
        return 0;
    RequireResults(ctx, run);
    // Argument 2 chooses the form of the table: true for column names as keys, otherwise positions
    // from 1. The run stays on this row until it is stepped.
    PushRow(L, run, LuaScript::OptBool(ctx, 2, false));
    return 1;
}

// Collects the current row and those after it, stepping the run itself. Rows the script has
// already stepped past are not included.
int GetAllResults(lua_State* L)
{
    DATABASE_METHOD("GetAllResults");
    Run* run = RunArgument(ctx);
    if (!run)
        return 0;
    const bool byName = LuaScript::OptBool(ctx, 2, false);
    // The default of -1 lies outside the columns and so means whole rows. A valid column gives a
    // flat array of that column's values.
    const int64_t column = LuaScript::OptInt64(ctx, 3, -1);
    // A query that ended without a row raises here and does not give an empty table, so scripts
    // test IsReadyForResult first. The same goes for a second call, as the loop leaves the run
    // with no row ready.
    RequireResults(ctx, run);
    const RunCall call{run, self->Registry()};
    const int32_t columns = run->GetResultColumnCount();
    lua_newtable(L);
    // The loop ends when a step succeeds but leaves no row ready, which is the normal end of the
    // results.
    for (lua_Integer row = 1; run->IsReadyForResult(); ++row)
    {
        // A column past the end is treated like -1: with 3 columns, column 3 gives whole rows.
        if (column < 0 || column >= columns)
            PushRow(L, run, byName);
        else
            PushColumn(L, run, column);
        // The row number advances even when a single column is nil, so that row is a gap in the
        // array and later values keep their row's index.
        lua_rawseti(L, -2, row);
        // The row is stored in the result before the step, since stepping moves the run on to the
        // next one. A failed step raises, and the rows gathered so far are lost to the script.
        if (!call.Step())
            LuaScript::RaiseAt(L, kStepFailed);
    }
    return 1;
}

// The strings are the names scripts call. Methods for databases and for runs share this one table,
// and a function left out of it cannot be reached.
const LuaScript::MethodEntry kDatabaseMethods[] = {
    {"LoadAndNameDatabase", &LoadAndNameDatabase},
    {"UnloadNamedDatabase", &UnloadNamedDatabase},
    {"CreateEmptyNamedDatabase", &CreateEmptyNamedDatabase},
    {"NamedDatabaseExists", &NamedDatabaseExists},
    {"BindPreparedStatement", &BindPreparedStatement},
    {"BindPreparedStatementCollection", &BindPreparedStatementCollection},
    {"UnbindPreparedStatement", &UnbindPreparedStatement},
    {"UnbindPreparedStatementCollection", &UnbindPreparedStatementCollection},
    {"GetPreparedStatementInstance", &GetPreparedStatementInstance},
    {"ExecuteSQL", &ExecuteSQL},
    {"MergeChildDatabase", &MergeChildDatabase},
    {"GetReadOnly", &GetReadOnly},
    {"SetReadOnly", &SetReadOnly},
    {"BindParameter", &BindParameter},
    {"UnbindParameter", &UnbindParameter},
    {"AreAllRequiredParametersBound", &AreAllRequiredParametersBound},
    {"BindComplete", &BindComplete},
    {"ReadyForStep", &ReadyForStep},
    {"Step", &Step},
    {"IsReadyForResult", &IsReadyForResult},
    {"GetState", &GetState},
    {"Reset", &Reset},
    {"GetResultColumnCount", &GetResultColumnCount},
    {"GetResultColumnName", &GetResultColumnName},
    {"GetResultColumn", &GetResultColumn},
    {"GetResult", &GetResult},
    {"GetAllResults", &GetAllResults},
};

// Names for the values GetState returns, so scripts need not write the numbers themselves.
const LuaScript::IntegerConstant kRunStates[] = {
    {"State_Binding", Kestro::Database::State_Binding},
    {"State_BindComplete", Kestro::Database::State_BindComplete},
    {"State_Executing", Kestro::Database::State_Executing},
    {"State_FinishedWithResult", Kestro::Database::State_FinishedWithResult},
    {"State_Finished", Kestro::Database::State_Finished},
    {"State_Error", Kestro::Database::State_Error},
};
} // namespace
} // namespace DatabaseMethods

namespace DatabaseScript
{
int CollectRun(lua_State* L)
{
    // The slot is emptied first, so a script calling the handler itself drops the reference once.
    void** slot = LuaScript::ObjectSlot(L, 1);
    // An object whose slot is already empty is passed over, so a second call on it does nothing.
    if (slot && *slot)
    {
        auto* run = static_cast<Run*>(*slot);
        *slot = nullptr;
        run->Release();
    }
    return 0;
}
} // namespace DatabaseScript

namespace Kestro::LuaScript::API
{
// Follows the owner to the application view for its registry of databases.
void Database::SetOwner(ScriptAPIs* owner)
{
    LuaAPI::SetOwner(owner);
    ScriptAPIOwner* application = owner ? owner->GetOwner() : nullptr;
    ScriptApplicationView* view = application ? application->GetApplicationView() : nullptr;
    // Cleared when any link is missing. The methods then answer false, nil or nothing, as each
    // tests the registry or looks its database up through it.
    m_registry = view ? view->GetNamedDatabases() : nullptr;
}

// The run class is preloaded beside the database class because PushRun hands objects of that type
// to scripts.
void Database::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Database>(stateHandle->State());
    ::LuaScript::PreloadModule<Run>(stateHandle->State());
}

void Database::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Database>(L, table, name);
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<DatabaseAPI>::Register(lua_State* L)
{
    CreateClassTable<DatabaseAPI>(L);
    SetMethods(L, DatabaseMethods::kDatabaseMethods);
    // Puts the state constants on the same class as GetState, whose results they are compared
    // with.
    SetIntegerConstants(L, DatabaseMethods::kRunStates);
}

// The run type has no methods: scripts hand runs to the class's methods.
void LuaScript::ClassInfo<Run>::Register(lua_State* L) { CreateClassTable<Run>(L); }
