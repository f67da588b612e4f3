// A scratch working folder for the shell's configuration: preset files in its "Config" folder,
// the user data folders below it, the file layer over it. Restores the working folder on tear-down.
#pragma once

#include "application/UserDataFolders.h"
#include "kestro/src/core/files/fFileIO.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class UserConfigTest : public ::testing::Test
{
protected:
    // Writes the one preset file "Config/Default.config.xml" before the user folders start.
    void SetUpFolders(const char* application, const std::string& defaultPreset)
    {
        char pattern[] = "/tmp/kestro-userconfig-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_application = application;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousDir = cwd;
        ASSERT_EQ(chdir(pattern), 0);
        mkdir("Config", 0755);
        mkdir("local", 0755);
        setenv("KESTRO_LOCALAPPDATA_DIR", (m_root + "/local").c_str(), 1);
        setenv("KESTRO_ROAMINGAPPDATA_DIR", (m_root + "/local").c_str(), 1);
        std::ofstream("Config/Default.config.xml") << defaultPreset;
        fFileIO::Initialise(nullptr);
        UserDataFolders::Init("Orvane", application);
    }
    void TearDown() override
    {
        UserDataFolders::Shutdown();
        fFileIO::Shutdown();
        EXPECT_EQ(chdir(m_previousDir.c_str()), 0);
        nftw(m_root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    // The text of a group's user file; empty when there is none.
    std::string UserFile(const char* group) const
    {
        std::ifstream in(m_root + "/local/Orvane/" + m_application + "/Config/" + group + ".config.xml");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string UserFilePath(const char* group) const
    {
        return m_root + "/local/Orvane/" + m_application + "/Config/" + group + ".config.xml";
    }
    void RemoveUserFile(const char* group) const { std::remove(UserFilePath(group).c_str()); }

    std::string m_root, m_previousDir, m_application;
};
