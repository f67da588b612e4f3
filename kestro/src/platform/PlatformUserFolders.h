// The per-user and machine-wide folders of the host, resolved from the XDG base-directory
// variables. Each folder has one override variable that wins over everything else.
#pragma once

#include <cstddef>

namespace PlatformUserFolders
{
// The folders the engine mounts, in mount order.
enum class KnownFolder
{
    Documents,       // KESTRO_DOCUMENTS_DIR, XDG_DOCUMENTS_DIR, user-dirs.dirs, $HOME/Documents
    ProgramData,     // KESTRO_PROGRAMDATA_DIR, first of XDG_DATA_DIRS, /usr/local/share
    RoamingAppData,  // KESTRO_ROAMINGAPPDATA_DIR, XDG_CONFIG_HOME, $HOME/.config
    LocalAppData,    // KESTRO_LOCALAPPDATA_DIR, XDG_DATA_HOME, $HOME/.local/share
    SavedGames,      // KESTRO_SAVEDGAMES_DIR, $XDG_DATA_HOME/SavedGames
};

// Writes the folder's absolute native path (no trailing '/'). A per-user folder that does not
// exist yet is created; false when the folder cannot be named (no HOME) or is not a directory.
bool GetFolder(KnownFolder folder, char* out, size_t capacity);
}  // namespace PlatformUserFolders
