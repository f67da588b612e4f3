// UserRecordStore: records in the order they were first stored; passwords and machine tokens
// are wiped when freed.
#include "UserRecordStore.h"

#include "ClientContext.h"
#include "ClientSettings.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

// The snapshot: a count followed by count entries in the same block.
struct ovp_user_records {
    uint64_t count;
};

namespace {
struct RecordEntry {
    ovp_span name;
    uint8_t hasPassword;
    uint8_t hasDeviceAuthentication;
};
RecordEntry* Entries(ovp_user_records* records) { return reinterpret_cast<RecordEntry*>(records + 1); }
const RecordEntry* Entries(const ovp_user_records* records)
{
    return reinterpret_cast<const RecordEntry*>(records + 1);
}
} // namespace

namespace ovp::records {
namespace {

constexpr size_t kPathCapacity = 4096;

struct Store {
    bool started;
    char makerFolder[kPathCapacity];
    char platformFolder[kPathCapacity];
    char settingsFile[kPathCapacity];
    uint32_t count;
    StoredUserRecord* records;
};

Store g_store;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool MakeFolder(const char* path) { return mkdir(path, 0700) == 0 || errno == EEXIST; }

// Creates every missing folder down to and including path.
bool MakeFolders(const char* path)
{
    char copy[kPathCapacity];
    snprintf(copy, sizeof(copy), "%s", path);
    for (char* p = copy + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = 0;
        if (!MakeFolder(copy))
            return false;
        *p = '/';
    }
    return MakeFolder(copy);
}

int32_t IndexOf(const ovp_span& name)
{
    for (uint32_t i = 0; i < g_store.count; ++i) {
        if (NamesEqual(g_store.records[i].name, name))
            return static_cast<int32_t>(i);
    }
    return -1;
}

void FreeAll()
{
    for (uint32_t i = 0; i < g_store.count; ++i)
        FreeRecord(g_store.records[i]);
    Free(g_store.records);
    g_store.records = nullptr;
    g_store.count = 0;
}

} // namespace

bool Start()
{
    g_store = Store{};
    char dataHome[kPathCapacity];
    if (!ResolveDataHome(dataHome, sizeof(dataHome)))
        return false;
    int a = snprintf(g_store.makerFolder, kPathCapacity, "%s/Orvane", dataHome);
    int b = snprintf(g_store.platformFolder, kPathCapacity, "%s/Platform", g_store.makerFolder);
    int c = snprintf(g_store.settingsFile, kPathCapacity, "%s/config.dat", g_store.platformFolder);
    if (a <= 0 || b <= 0 || c <= 0 || static_cast<size_t>(c) >= kPathCapacity)
        return false;
    if (!MakeFolder(g_store.platformFolder) && !MakeFolders(g_store.platformFolder))
        return false;
    g_store.started = true;
    return true;
}

void Stop()
{
    FreeAll();
    g_store = Store{};
}

const char* MakerFolder() { return g_store.makerFolder; }
const char* PlatformFolder() { return g_store.platformFolder; }
const char* SettingsFile() { return g_store.settingsFile; }

bool NamesEqual(const ovp_span& a, const ovp_span& b)
{
    if (a.length != b.length)
        return false;
    for (uint64_t i = 0; i < a.length; ++i) {
        if (Lower(a.data[i]) != Lower(b.data[i]))
            return false;
    }
    return true;
}

bool CopyRecord(StoredUserRecord& out, const StoredUserRecord& in)
{
    out = StoredUserRecord{};
    out.flag = in.flag;
    if (!CopySpan(out.name, in.name.data, in.name.length) ||
        !CopySpan(out.deviceAuthentication, in.deviceAuthentication.data, in.deviceAuthentication.length) ||
        !CopySpan(out.password, in.password.data, in.password.length)) {
        FreeRecord(out);
        return false;
    }
    return true;
}

void FreeRecord(StoredUserRecord& record)
{
    FreeSpan(record.name);
    FreeSecretSpan(record.deviceAuthentication);
    FreeSecretSpan(record.password);
    record.flag = 0;
}

FindResult Find(const ovp_span& name, StoredUserRecord* copy)
{
    int32_t index = IndexOf(name);
    if (index < 0)
        return FindResult::Missing;
    return CopyRecord(*copy, g_store.records[index]) ? FindResult::Found : FindResult::NoMemory;
}

bool Put(const StoredUserRecord& record)
{
    StoredUserRecord copy;
    if (!CopyRecord(copy, record))
        return false;
    int32_t index = IndexOf(record.name);
    if (index >= 0) {
        FreeRecord(g_store.records[index]);
        g_store.records[index] = copy;
        return true;
    }
    auto* grown = static_cast<StoredUserRecord*>(
        Realloc(g_store.records, sizeof(StoredUserRecord) * (g_store.count + 1)));
    if (!grown) {
        FreeRecord(copy);
        return false;
    }
    g_store.records = grown;
    g_store.records[g_store.count++] = copy;
    return true;
}

} // namespace ovp::records

using namespace ovp;
using namespace ovp::records;

namespace {

// Shared by the three erase functions: 2 before initialisation, 4 for a null name, 5 when no
// record has the name.
template <typename Action>
int32_t EraseWith(const ovp_span* name, Action action)
{
    if (!CurrentContext())
        return OVP_INVALID_OP;
    if (!name)
        return OVP_BAD_PARAM_NOT_OPTIONAL;
    int32_t index = IndexOf(*name);
    if (index < 0)
        return OVP_BAD_PARAM;
    action(static_cast<uint32_t>(index));
    return OVP_OK;
}

bool ValidIndex(const ovp_user_records* records, uint64_t index) { return records && index < records->count; }

} // namespace

extern "C" {

OVP_API ovp_user_records* ovp_user_records_acquire(void)
{
    if (!CurrentContext())
        return nullptr;
    size_t size = sizeof(ovp_user_records) + sizeof(RecordEntry) * g_store.count;
    auto* snapshot = static_cast<ovp_user_records*>(AllocZero(size));
    if (!snapshot)
        return nullptr;
    for (uint32_t i = 0; i < g_store.count; ++i) {
        const StoredUserRecord& record = g_store.records[i];
        RecordEntry& entry = Entries(snapshot)[i];
        if (!CopySpan(entry.name, record.name.data, record.name.length)) {
            ovp_user_records_release(snapshot);
            return nullptr;
        }
        entry.hasPassword = record.password.length != 0;
        entry.hasDeviceAuthentication = record.deviceAuthentication.length != 0;
        snapshot->count = i + 1;
    }
    return snapshot;
}

OVP_API uint64_t ovp_user_records_get_count(const ovp_user_records* records)
{
    return records ? records->count : 0;
}

OVP_API ovp_span ovp_user_records_get_username(const ovp_user_records* records, uint64_t index)
{
    return ValidIndex(records, index) ? Entries(records)[index].name : EmptySpan();
}

OVP_API int32_t ovp_user_records_get_has_password(const ovp_user_records* records, uint64_t index)
{
    return ValidIndex(records, index) ? Entries(records)[index].hasPassword : 0;
}

OVP_API int32_t ovp_user_records_get_has_device_authentication(const ovp_user_records* records, uint64_t index)
{
    return ValidIndex(records, index) ? Entries(records)[index].hasDeviceAuthentication : 0;
}

OVP_API void ovp_user_records_release(ovp_user_records* records)
{
    if (!records)
        return;
    for (uint64_t i = 0; i < records->count; ++i)
        FreeSpan(Entries(records)[i].name);
    Free(records);
}

OVP_API int32_t ovp_user_records_erase_all(void)
{
    if (!CurrentContext())
        return OVP_INVALID_OP;
    FreeAll();
    return OVP_OK;
}

OVP_API int32_t ovp_user_records_erase_user(const ovp_span* name)
{
    return EraseWith(name, [](uint32_t index) {
        FreeRecord(g_store.records[index]);
        memmove(g_store.records + index, g_store.records + index + 1,
                sizeof(StoredUserRecord) * (g_store.count - index - 1));
        if (--g_store.count == 0) {
            Free(g_store.records);
            g_store.records = nullptr;
        }
    });
}

OVP_API int32_t ovp_user_records_erase_user_password(const ovp_span* name)
{
    return EraseWith(name, [](uint32_t index) { FreeSecretSpan(g_store.records[index].password); });
}

OVP_API int32_t ovp_user_records_erase_user_device_authentication(const ovp_span* name)
{
    return EraseWith(name, [](uint32_t index) { FreeSecretSpan(g_store.records[index].deviceAuthentication); });
}

} // extern "C"
