// The compiled records of the database resources: the "Database" resource's data, and the
// records the archive writer compiles from the XML of "PreparedStatement",
// "PreparedStatementCollection" and "MergeDetails" resources. Binary layouts with fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>

class DatabaseConnection;
class MemoryDatabaseFile;

// Data of a "Database" resource; filled when both parts of the resource are in.
struct DatabaseResource
{
    uint64_t imageSize;
    MemoryDatabaseFile* file;
    DatabaseConnection* connection;  // read-only, journal off
    uint8_t* image;                  // owned
};
static_assert(sizeof(DatabaseResource) == 32, "database resource record");

enum StatementValueKind : uint8_t
{
    StatementValue_Int = 0,
    StatementValue_Int64 = 1,
    StatementValue_Double = 2,
    StatementValue_Text = 3,
    StatementValue_None = 0xFF,
};

struct StatementDefaultValue
{
    int64_t integer;  // an int default is its low 32 bits
    double real;
    const char* text;
};
static_assert(sizeof(StatementDefaultValue) == 24, "statement default record");

struct StatementParameterDesc
{
    uint8_t byName;
    uint8_t kind;  // StatementValueKind
    uint16_t number;
    uint8_t optional;
    uint8_t pad[3];
    const char* name;  // with its prefix character
    const StatementDefaultValue* defaultValue;
};
static_assert(sizeof(StatementParameterDesc) == 24 && offsetof(StatementParameterDesc, name) == 8,
              "statement parameter record");

struct PreparedStatementDesc
{
    const StatementParameterDesc* parameters;
    uint32_t parameterCount;
    uint32_t pad;
    const char* name;
    const char* sql;
};
static_assert(sizeof(PreparedStatementDesc) == 32 && offsetof(PreparedStatementDesc, sql) == 24,
              "prepared statement record");

struct PreparedStatementCollectionDesc
{
    const PreparedStatementDesc* statements;
    uint32_t count;
    uint32_t pad;
};
static_assert(sizeof(PreparedStatementCollectionDesc) == 16, "statement collection record");

struct MergeDetailsDesc
{
    const char* const* tables;
    const char* const* views;
    const char* const* statements;
    const char* alias;
    uint16_t tableCount;
    uint8_t viewCount;
    uint8_t statementCount;
    uint32_t pad;
};
static_assert(sizeof(MergeDetailsDesc) == 40 && offsetof(MergeDetailsDesc, tableCount) == 32 &&
                  offsetof(MergeDetailsDesc, statementCount) == 35,
              "merge details record");
