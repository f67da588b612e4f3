// The user data folders of the game: the host's per-user base folders combined with the company
// and game names. The folders exist once Init has run; the record is use-counted.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace UserDataFolders
{
enum Kind : uint32_t
{
    kApplication = 0,   // saved-games folder: the application's own folder
    kProfile = 1,       // roaming application data
    kConfig = 2,        // local application data, as the three below
    kCache = 3,
    kTranslations = 4,
};

// The first call keeps the names and creates the folders of kinds 1 to 4 with their parents;
// later calls only count. The result is that of the last folder creation (true for later calls).
bool Init(const char* company, const char* game);
// Gives one use back; the last forgets the names.
void Shutdown();
uint32_t UseCount();
// The folder of a kind as an engine path ending in '\'; empty for a kind outside 0 to 4, for an
// unknown host folder, and before Init.
fStringA GetFolder(uint32_t kind);
}

// Names the rest of the engine uses.
inline bool InitUserFolders(const char* company, const char* game) { return UserDataFolders::Init(company, game); }
inline fStringA GetUserDataFolder(uint32_t kind) { return UserDataFolders::GetFolder(kind); }
