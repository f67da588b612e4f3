// XDG resolution of the known folders. Relative XDG values are ignored, as the XDG rules ask.
#include "kestro/src/platform/PlatformUserFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace PlatformUserFolders
{
namespace
{
// Turns a folder kind into an absolute path in two stages. Name picks the first usable source,
// going from the override variable through the XDG settings to a default under the home folder or
// the system. GetFolder then creates a missing per-user folder and checks that the result is a
// directory. The helpers build paths in buffers their callers supply and return false on failure,
// including a path that does not fit. No state is kept, so a changed environment shows on the next
// call.
const char* AbsoluteEnv(const char* name)
{
    const char* v = getenv(name);
    return (v && v[0] == '/') ? v : nullptr;
}

// snprintf returns the length the whole text needs, so n >= capacity means it was cut and the path
// is refused. A null b appends nothing; "/data" with "//" ends as "/data".
bool Write(char* out, size_t capacity, const char* a, const char* b)
{
    int n = snprintf(out, capacity, "%s%s", a, b ? b : "");
    if (n < 0 || static_cast<size_t>(n) >= capacity)
        return false;
    // Drop trailing separators (but keep "/").
    while (n > 1 && out[n - 1] == '/')
        out[--n] = 0;
    return true;
}

bool Home(char* out, size_t capacity, const char* tail)
{
    const char* home = AbsoluteEnv("HOME");
    return home && Write(out, capacity, home, tail);
}

bool DataHome(char* out, size_t capacity, const char* tail)
{
    if (const char* v = AbsoluteEnv("XDG_DATA_HOME"))
        return Write(out, capacity, v, tail);
    char base[4096];
    return Home(base, sizeof(base), "/.local/share") && Write(out, capacity, base, tail);
}

// The documents entry of $XDG_CONFIG_HOME/user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Docs".
bool DocumentsFromUserDirs(char* out, size_t capacity)
{
    char file[4096];
    if (const char* v = AbsoluteEnv("XDG_CONFIG_HOME"))
    {
        if (!Write(file, sizeof(file), v, "/user-dirs.dirs"))
            return false;
    }
    else if (!Home(file, sizeof(file), "/.config/user-dirs.dirs"))
        return false;
    FILE* f = fopen(file, "r");
    if (!f)
        return false;
    char line[4096];
    bool found = false;
    // Stops at the first entry that yields a path; a relative or oversized value is passed over
    // and reading goes on.
    while (!found && fgets(line, sizeof(line), f))
    {
        static const char kKey[] = "XDG_DOCUMENTS_DIR=";
        if (strncmp(line, kKey, sizeof(kKey) - 1) != 0)
            continue;
        char* value = line + sizeof(kKey) - 1;
        size_t len = strcspn(value, "\r\n");
        value[len] = 0;
        // For "$HOME/Docs" in quotes, the closing quote is cut and the pointer steps past the
        // opening one; with HOME=/home/u the remaining tail /Docs then gives /home/u/Docs.
        if (len >= 2 && value[0] == '"' && value[len - 1] == '"')
        {
            value[len - 1] = 0;
            ++value;
        }
        if (strncmp(value, "$HOME", 5) == 0)
            found = Home(out, capacity, value + 5);
        else if (value[0] == '/')
            found = Write(out, capacity, value, nullptr);
    }
    fclose(f);
    return found;
}

bool Name(KnownFolder folder, char* out, size_t capacity)
{
    switch (folder)
    {
    case KnownFolder::Documents:
        if (const char* v = AbsoluteEnv("KESTRO_DOCUMENTS_DIR"))
            return Write(out, capacity, v, nullptr);
        if (const char* v = AbsoluteEnv("XDG_DOCUMENTS_DIR"))
            return Write(out, capacity, v, nullptr);
        return DocumentsFromUserDirs(out, capacity) || Home(out, capacity, "/Documents");
    case KnownFolder::ProgramData:
    {
        if (const char* v = AbsoluteEnv("KESTRO_PROGRAMDATA_DIR"))
            return Write(out, capacity, v, nullptr);
        const char* dirs = getenv("XDG_DATA_DIRS");
        if (dirs && dirs[0] == '/')
        {
            char first[4096];
            // Takes the text before the first colon: "/opt/share:/usr/share" gives /opt/share. An
            // entry too long for the buffer falls through to the default.
            size_t len = strcspn(dirs, ":");
            if (len < sizeof(first))
            {
                memcpy(first, dirs, len);
                first[len] = 0;
                return Write(out, capacity, first, nullptr);
            }
        }
        return Write(out, capacity, "/usr/local/share", nullptr);
    }
    case KnownFolder::RoamingAppData:
        if (const char* v = AbsoluteEnv("KESTRO_ROAMINGAPPDATA_DIR"))
            return Write(out, capacity, v, nullptr);
        if (const char* v = AbsoluteEnv("XDG_CONFIG_HOME"))
            return Write(out, capacity, v, nullptr);
        return Home(out, capacity, "/.config");
    case KnownFolder::LocalAppData:
        if (const char* v = AbsoluteEnv("KESTRO_LOCALAPPDATA_DIR"))
            return Write(out, capacity, v, nullptr);
        return DataHome(out, capacity, nullptr);
    case KnownFolder::SavedGames:
        if (const char* v = AbsoluteEnv("KESTRO_SAVEDGAMES_DIR"))
            return Write(out, capacity, v, nullptr);
        return DataHome(out, capacity, "/SavedGames");
    }
    return false;
}

// mkdir -p with private permissions, as the XDG rules ask for user folders.
bool MakeTree(char* path)
{
    struct stat st;
    if (stat(path, &st) == 0)
        return S_ISDIR(st.st_mode);
    char* slash = strrchr(path, '/');
    // Cuts path at its last slash in place, makes the parent, then puts the slash back, so the
    // caller's buffer is unchanged on return. The slash != path test ends the recursion at the
    // root.
    if (slash && slash != path)
    {
        *slash = 0;
        bool parentOk = MakeTree(path);
        *slash = '/';
        if (!parentOk)
            return false;
    }
    // EEXIST covers another process making the folder in between; whether it is a directory is
    // left to GetFolder's second stat.
    return mkdir(path, 0700) == 0 || errno == EEXIST;
}
}  // namespace

bool GetFolder(KnownFolder folder, char* out, size_t capacity)
{
    if (!out || capacity == 0)
        return false;
    // Resolved in a local buffer, so out is written only on success.
    char path[4096];
    if (!Name(folder, path, sizeof(path)))
        return false;
    struct stat st;
    // ProgramData is machine-wide and is not created here, so it must already exist.
    if (folder != KnownFolder::ProgramData && stat(path, &st) != 0 && !MakeTree(path))
        return false;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    size_t len = strlen(path);
    if (len >= capacity)
        return false;
    memcpy(out, path, len + 1);
    return true;
}
}  // namespace PlatformUserFolders
