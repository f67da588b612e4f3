// Stored user records: the accounts that verified this device during the life of the process
// (held in memory only), and the settings folder the library makes at start-up. Only the
// pumping thread touches the store.
#pragma once
#include "ovp/ovp.h"

namespace ovp {

struct StoredUserRecord {
    ovp_span name; // compared by length and bytes without regard to ASCII case
    ovp_span deviceAuthentication;
    ovp_span password;
    uint8_t flag;
};

namespace records {

// Creates <data home>/Orvane/Platform and forms the settings file path.
bool Start();
void Stop();

const char* MakerFolder();
const char* PlatformFolder();
const char* SettingsFile();

enum class FindResult { Found, Missing, NoMemory };
FindResult Find(const ovp_span& name, StoredUserRecord* copy);
// Replaces a record of the same name or appends; false when memory runs out.
bool Put(const StoredUserRecord& record);

bool CopyRecord(StoredUserRecord& out, const StoredUserRecord& in);
void FreeRecord(StoredUserRecord& record);
bool NamesEqual(const ovp_span& a, const ovp_span& b);

} // namespace records
} // namespace ovp
