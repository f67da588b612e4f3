// The database tests: SQLite starts once for the whole program (its configuration is
// process-wide), and a few helpers run SQL straight on a connection.
#pragma once

#include "data/database/DatabaseConnection.h"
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
