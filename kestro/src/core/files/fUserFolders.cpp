// Mounting of the user folders and the language and region tables.
#include "kestro/src/core/files/fUserFolders.h"

#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fWin32FileDevice.h"
#include "kestro/src/platform/PlatformLocale.h"
#include "kestro/src/platform/PlatformUserFolders.h"

#include <new>

const char* const kUserFolderRoots[kUserFolderCount] = {"\\Docs", "\\AllUsersAppData", "\\RoamingAppData",
                                                        "\\LocalAppData", "\\UserSaveGames"};

namespace
{
fUserFolderState* g_userFolderState = nullptr;

struct LanguageEntry
{
    uint16_t primary;
    uint32_t index;
};

constexpr LanguageEntry kLanguageTable[] = {
    {0x09, 0}, {0x11, 1},  {0x07, 2},  {0x0C, 3},  {0x0A, 4},  {0x16, 5},  {0x19, 6},  {0x12, 7},  {0x10, 8},
    {0x13, 9}, {0x0B, 10}, {0x1D, 11}, {0x14, 12}, {0x06, 13}, {0x15, 14}, {0x04, 15}, {0x1E, 17}, {0x1F, 18},
};

struct RegionEntry
{
    int32_t geoId;
    uint32_t index;
};

constexpr RegionEntry kRegionTable[] = {
    {11, 0},   {12, 1},   {14, 2},   {21, 3},   {32, 4},   {39, 5},   {46, 6},   {45, 7},   {51, 8},
    {75, 9},   {61, 10},  {77, 11},  {84, 12},  {94, 13},  {98, 14},  {104, 15}, {109, 16}, {113, 17},
    {68, 18},  {117, 19}, {118, 20}, {122, 21}, {134, 22}, {166, 23}, {176, 24}, {183, 25}, {177, 26},
    {191, 27}, {193, 28}, {203, 29}, {215, 31}, {143, 32}, {209, 33}, {217, 34}, {221, 35}, {223, 36},
    {237, 37}, {227, 38}, {235, 39}, {242, 41}, {244, 42},
};
}  // namespace

fUserFolderState* fGetUserFolderState() { return g_userFolderState; }
void fSetUserFolderState(fUserFolderState* state) { g_userFolderState = state; }

uint32_t fLanguageFromLangId(uint16_t langId)
{
    if (langId == 0x7C04)
        return 16;
    const uint16_t primary = langId & 0x3FF;
    for (const LanguageEntry& e : kLanguageTable)
        if (e.primary == primary)
            return e.index;
    return 19;
}

uint32_t fRegionFromGeoId(int32_t geoId)
{
    for (const RegionEntry& e : kRegionTable)
        if (e.geoId == geoId)
            return e.index;
    return 43;
}

bool fFileIO::GetKnownFolder(fKnownFolder folder, fStringA& out)
{
    char path[4096];
    if (!PlatformUserFolders::GetFolder(static_cast<PlatformUserFolders::KnownFolder>(folder), path, sizeof(path) - 1))
        return false;
    fStringA result(path);
    if (result.Length() == 0 || path[result.Length() - 1] != '/')
        result.AppendChars("/", 1);
    out = result;
    return true;
}

int32_t fFileIO::MountUserFolders(fUserFolderState* state)
{
    int32_t result = 0;
    state->state = fUserFolderState::kStateReady;
    fFileSystem* fs = fFileSystem::Get();
    for (uint32_t i = 0; i < kUserFolderCount; ++i)
    {
        fStringA native;
        if (!GetKnownFolder(static_cast<fKnownFolder>(i), native))
        {
            state->state = fUserFolderState::kStateFolderMissing;
            result = 2;
            continue;
        }
        state->mountNames[i] = fStringA(kUserFolderRoots[i]);
        fWin32FileDevice* device = new (std::nothrow) fWin32FileDevice(state->mountNames[i], native, 0);
        // A refused mount (the root is taken) is not reported; the device stays ours to free.
        if (device && !(fs && fs->Mount(device)))
            delete device;
    }
    state->userLanguageId = PlatformLocale::GetUserDefaultLangId();
    state->userNation = PlatformLocale::GetUserGeoId();
    return result;
}

int32_t fFileIO::StartPlatform()
{
    fUserFolderState* state = g_userFolderState;
    if (!state)
        return -1;
    const int32_t entry = state->state;
    if (entry == fUserFolderState::kStateReady || entry == fUserFolderState::kStateFolderMissing)
        return entry;
    if (entry == fUserFolderState::kStateNone)
    {
        state->errorFlags = 0;
        state->errorFlags |= static_cast<uint32_t>(MountUserFolders(state));
    }
    return entry;
}

void fFileIO::StopPlatform()
{
    fUserFolderState* state = g_userFolderState;
    if (!state)
        return;
    fFileSystem* fs = fFileSystem::Get();
    for (uint32_t i = 0; i < kUserFolderCount; ++i)
    {
        if (fs && !state->mountNames[i].IsEmpty())
            fs->Unmount(state->mountNames[i]);
        state->mountNames[i] = fStringA();
    }
}
