// The program-wide SQLite start and the SQL helpers.
#include "DatabaseTestSupport.h"

#include "data/database/DatabaseLayer.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/time/fTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// Process-wide setup: googletest runs SetUp before the first test and TearDown after the last, so
// single tests neither start nor stop the layer.
class DatabaseLayerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        fStartClock();
        SymbolTable::CreateGlobal();
        DatabaseLayerAddUse(nullptr, false);
        // Without a default layer, a connection has to name the layer it opens through and cannot
        // fall back to files on disk.
        ASSERT_EQ(sqlite3_vfs_find(nullptr), nullptr) << "a built-in file layer is still registered";
    }
    void TearDown() override
    {
        // Reverse of the start order: the layer's use is released while the symbol table still
        // exists.
        DatabaseLayerReleaseUse();
        SymbolTable::ReleaseGlobal();
    }
};

// Runs during static initialisation, before the tests start. Googletest takes ownership of the
// environment, so nothing here deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DatabaseLayerEnvironment);
} // namespace

bool Exec(sqlite3* db, const std::string& sql)
{
    // Stays null when no error text is produced, and sqlite3_free accepts null, so it is freed on
    // both paths. Statements before a failing one have already run.
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (getenv("KESTRO_SQL_ERRORS") && message)
        fprintf(stderr, "sql: %s\n", message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

int64_t QueryInt(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* s = nullptr;
    // A failed prepare leaves no statement to finalize, hence the early return.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        return -1;
    const int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
}

std::string QueryText(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        return "<none>";
    std::string v = "<none>";
    if (sqlite3_step(s) == SQLITE_ROW)
    {
        const unsigned char* t = sqlite3_column_text(s, 0);
        v = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(s);
    return v;
}

std::vector<uint8_t> ImageOf(MemoryDatabaseFile* file)
{
    const uint8_t* data = file->GetConstData();
    return std::vector<uint8_t>(data, data + file->GetSize());
}

StatementRecord::StatementRecord(std::string n, std::string s, std::vector<Parameter> p)
    : name(std::move(n)), sql(std::move(s)), parameters(std::move(p))
{
    // Sized before the loop because the descriptors keep pointers to these elements; growing the
    // vector later could move them.
    defaults.resize(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const Parameter& in = parameters[i];
        StatementParameterDesc d{};
        d.byName = in.name.empty() ? 0 : 1;
        d.kind = in.kind;
        d.number = in.number;
        d.optional = in.optional ? 1 : 0;
        d.name = in.name.empty() ? nullptr : in.name.c_str();
        defaults[i] = StatementDefaultValue{in.integer, in.real, in.text.c_str()};
        d.defaultValue = in.hasDefault ? &defaults[i] : nullptr;
        parameterDescs.push_back(d);
    }
    // Taken after the loop, since push_back may have moved the array.
    desc.parameters = parameterDescs.data();
    desc.parameterCount = uint32_t(parameterDescs.size());
    desc.name = name.c_str();
    desc.sql = sql.c_str();
}
