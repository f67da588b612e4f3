// User data folders: names kept once per process, folders derived on demand.
#include "application/UserDataFolders.h"

#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/files/fUserFolders.h"

namespace
{
// Written on the game thread during engine start and shutdown only.
struct Record
{
    // A use count guards the company and game names, and folder paths are built from them on
    // demand. The first Init stores the names and creates the folders through GetFolder; the last
    // Shutdown drops the names. No finished path is cached, so GetFolder asks for the host folder
    // each time.
    uint32_t uses = 0;
    fStringA company;
    fStringA game;
    fStringA combined;  // company\game
};
Record g_record;

// Indexed by Kind, so the order must follow the enum. The null entry means that kApplication gets
// no subfolder.
const char* const kKindNames[] = {nullptr, "Profile", "Config", "Cache", "Translations"};
constexpr uint32_t kKindCount = sizeof(kKindNames) / sizeof(kKindNames[0]);

fKnownFolder BaseFolderOf(uint32_t kind)
{
    if (kind == UserDataFolders::kApplication)
        return fKnownFolder::SavedGames;
    if (kind == UserDataFolders::kProfile)
        return fKnownFolder::RoamingAppData;
    return fKnownFolder::LocalAppData;
}

// The host folder in engine form: the file layer mounts the host root under "\".
fStringA EngineFormOf(const fStringA& native)
{
    fStringA path(native);
    if (char* text = path.MutableText())
        for (uint64_t i = 0; i < path.Length(); ++i)
            if (text[i] == '/')
                text[i] = '\\';
    return path;
}
} // namespace

namespace UserDataFolders
{
bool Init(const char* company, const char* game)
{
    // The count rises before any folder is made, because GetFolder answers with an empty path
    // while it is zero.
    if (g_record.uses++ > 0)
        return true;
    g_record.company = fStringA(company ? company : "");
    g_record.game = fStringA(game ? game : "");
    fPathCombine(g_record.combined, g_record.company, g_record.game, 0);
    bool result = false;
    // Starts at kProfile, so the application's own folder is not created here.
    for (uint32_t kind = kProfile; kind < kKindCount; ++kind)
        result = fFileIO::CreateDirectoryTree(GetFolder(kind));
    return result;
}

void Shutdown()
{
    // Testing for zero first keeps a surplus Shutdown from wrapping the unsigned count.
    if (g_record.uses == 0 || --g_record.uses > 0)
        return;
    g_record.company.Release();
    g_record.game.Release();
    g_record.combined.Release();
}

uint32_t UseCount() { return g_record.uses; }

fStringA GetFolder(uint32_t kind)
{
    if (kind >= kKindCount || g_record.uses == 0)
        return fStringA();
    fStringA native;
    if (!fFileIO::GetKnownFolder(BaseFolderOf(kind), native))
        return fStringA();
    fStringA folder;
    fPathCombine(folder, EngineFormOf(native), g_record.combined, 0);
    // With host folder "/data", company "A" and game "B", kCache ends as "\data\A\B\Cache\" and
    // kApplication would end as "\data\A\B\".
    if (kKindNames[kind])
    {
        fStringA withName;
        fPathCombine(withName, folder, fStringA(kKindNames[kind]), 0);
        folder = withName;
    }
    folder.AppendChars("\\", 1);
    return folder;
}
} // namespace UserDataFolders
