// Mounting of the user folders and the language and region tables.
#include "kestro/src/core/files/fUserFolders.h"

#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fWin32FileDevice.h"
#include "kestro/src/platform/PlatformLocale.h"
#include "kestro/src/platform/PlatformUserFolders.h"

#include <new>

// Gives the engine fixed root names for the user's host folders and records the user's language
// and nation beside them. StartPlatform mounts the roots through MountUserFolders, which asks
// GetKnownFolder for each host path and offers a fWin32FileDevice to the file system; StopPlatform
// unmounts by the names kept in the shared state record. That record must be set before either
// call does anything. A root's index here is also its fKnownFolder value, so the two orders must
// agree.
const char* const kUserFolderRoots[kUserFolderCount] = {"\\Docs", "\\AllUsersAppData", "\\RoamingAppData",
                                                        "\\LocalAppData", "\\UserSaveGames"};

namespace
{
fUserFolderState* g_userFolderState = nullptr;

}  // namespace

fUserFolderState* fGetUserFolderState() { return g_userFolderState; }
void fSetUserFolderState(fUserFolderState* state) { g_userFolderState = state; }

bool fFileIO::GetKnownFolder(fKnownFolder folder, fStringA& out)
{
    char path[4096];
    if (!PlatformUserFolders::GetFolder(static_cast<PlatformUserFolders::KnownFolder>(folder), path, sizeof(path) - 1))
        return false;
    fStringA result(path);
    // The length test comes first so that an empty path never indexes before the buffer; "/home/u"
    // becomes "/home/u/".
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
        // One missing folder does not stop the others. Its mount name stays empty, which makes
        // StopPlatform skip it.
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
    // Taken before mounting and returned as it was, so the call that mounts gives 0 and later
    // calls give 4 or 5.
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
