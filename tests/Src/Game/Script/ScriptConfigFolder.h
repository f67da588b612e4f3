// A temporary working folder with the shipped "Config" folder and the player's folders below it,
// for script classes that read and store configuration presets. The file layer mounts the working
// folder when it starts, so the folder is entered before it.
#pragma once

#include "application/UserDataFolders.h"
#include "kestro/src/core/files/fFileIO.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class ScriptConfigFolder
{
public:
    // False when the folder cannot be made. `presets` runs in the new working folder before the
    // file layer starts (shipped preset files go into "Config").
    template <typename Presets>
    bool Enter(const char* application, Presets presets)
    {
        char pattern[] = "/tmp/kestro-scriptconfig-XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        m_root = pattern;
        m_previousDir = std::filesystem::current_path();
        std::filesystem::current_path(m_root);
        mkdir("Config", 0755);
        mkdir("local", 0755);
        setenv("KESTRO_LOCALAPPDATA_DIR", (m_root + "/local").c_str(), 1);
        setenv("KESTRO_ROAMINGAPPDATA_DIR", (m_root + "/local").c_str(), 1);
        presets();
        fFileIO::Initialise(nullptr);
        UserDataFolders::Init("Orvane", application);
        return true;
    }
    void Leave()
    {
        UserDataFolders::Shutdown();
        fFileIO::Shutdown();
        std::filesystem::current_path(m_previousDir);
        std::filesystem::remove_all(m_root);
    }

private:
    std::string m_root;
    std::filesystem::path m_previousDir;
};
