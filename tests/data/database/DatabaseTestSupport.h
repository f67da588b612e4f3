// The database tests: SQLite starts once for the whole program (its configuration is
// process-wide), and a few helpers run SQL straight on a connection.
#pragma once

#include "data/database/DatabaseConnection.h"
#include "data/database/DatabaseRecords.h"
#include "data/database/MemoryDatabaseFile.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

bool Exec(sqlite3* db, const std::string& sql);
// The first column of the first row as an integer; -1 when there is no row or the SQL fails.
int64_t QueryInt(sqlite3* db, const std::string& sql);
// The first column of the first row as text; "<none>" when there is no row or the SQL fails.
std::string QueryText(sqlite3* db, const std::string& sql);
// A copy of a file's image bytes.
std::vector<uint8_t> ImageOf(MemoryDatabaseFile* file);

#include "data/database/NamedDatabaseManager.h"
#include "tests/support/TestShell.h"

// The application as the registry sees it: a test shell, a resource context the test sets, and
// the content manager's listener list (the test plays the frame dispatch).
class FakeDatabaseApplication final : public DatabaseApplication
{
public:
    Kestro::Shell::ShellServices GetShellServices() override { return shell.Services(); }
    ResourceProvider* GetResourceContext() override { return context; }
    void AddContentListener(Resource::ContentListener* listener) override { contentListeners.push_back(listener); }
    void RemoveContentListener(Resource::ContentListener* listener) override
    {
        std::erase(contentListeners, listener);
    }
    // The frame dispatch's content-changed step.
    void ContentChanged()
    {
        for (Resource::ContentListener* l : contentListeners)
            l->OnContentLoaded();
    }

    TestShell shell;
    ResourceProvider* context = nullptr;
    std::vector<Resource::ContentListener*> contentListeners;
};

// A statement record built in memory; the texts live in the record.
struct StatementRecord
{
    struct Parameter
    {
        std::string name;  // empty: numbered
        uint16_t number = 0;
        uint8_t kind = StatementValue_Int;
        bool optional = false;
        bool hasDefault = false;
        int64_t integer = 0;
        double real = 0;
        std::string text;
    };
    StatementRecord(std::string name, std::string sql, std::vector<Parameter> parameters = {});
    StatementRecord(const StatementRecord&) = delete;
    const PreparedStatementDesc* Desc() const { return &desc; }

    std::string name, sql;
    std::vector<Parameter> parameters;
    std::vector<StatementParameterDesc> parameterDescs;
    std::vector<StatementDefaultValue> defaults;
    PreparedStatementDesc desc{};
};
