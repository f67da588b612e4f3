// User folders and the system locale: the per-user host folders mounted under fixed root names,
// the user's language and nation, and their mapping onto the engine's language and region indices.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

enum class fKnownFolder : uint32_t
{
    Documents,
    ProgramData,
    RoamingAppData,
    LocalAppData,
    SavedGames,
};

constexpr uint32_t kUserFolderCount = 5;
// Root names in mount order.
extern const char* const kUserFolderRoots[kUserFolderCount];

struct fUserFolderState
{
    static constexpr int32_t kStateNone = 0;
    static constexpr int32_t kStateReady = 4;
    static constexpr int32_t kStateFolderMissing = 5;

    fStringA mountNames[kUserFolderCount];  // empty until mounted
    int32_t state = kStateNone;
    uint32_t errorFlags = 0;  // 2 when a folder was missing
    uint16_t userLanguageId = 0xFFFF;
    int32_t userNation = -1;
};

// The global record: created by the application shell before fFileIO::StartPlatform.
fUserFolderState* fGetUserFolderState();
void fSetUserFolderState(fUserFolderState* state);

namespace fFileIO
{
// The host folder with a trailing '/'; on failure false and `out` unchanged.
bool GetKnownFolder(fKnownFolder folder, fStringA& out);
}

// fLanguageFromLangId and fRegionFromGeoId, shared with the runtime.
#include "kestro/src/core/utilities/fLanguageRegion.h"
