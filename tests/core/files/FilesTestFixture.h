// A file layer mounted over a fresh temporary folder: "\Scratch" (or the root given) is the folder,
// "\" the host root.
#pragma once

#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fFileSystemConfig.h"
#include "kestro/src/platform/PlatformFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// Gives each test its own folder on disk, reachable both by native path and through the file
// layer. SetUp creates the folder, hands the mount list to fFileIO and makes the mount current;
// TearDown shuts the layer down before the config and folder go.
class TempMountConfig : public fFileSystemConfig
{
public:
    // `root`: the name the folder is mounted as (and the current directory).
    explicit TempMountConfig(const std::string& native, const char* root = "\\Scratch") : m_native(native), m_root(root) {}
    void GetMounts(fArray<fFileMountDesc>& list) override
    {
        fFileMountDesc d;
        d.root = fStringA(m_root.c_str());
        d.nativeRoot = fStringA(m_native.c_str());
        list.PushBack(d);
        fFileMountDesc host;
        host.root = fStringA("\\");
        host.nativeRoot = fStringA("/");
        host.remote = true;
        list.PushBack(host);
    }
    bool GetCurrentDirectory(fFileCurrentDirectory& out) override
    {
        out.path = fStringA(m_root.c_str());
        out.nativePath = fStringA(m_native.c_str());
        return false;
    }

private:
    std::string m_native;
    std::string m_root;
};

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to
        // a literal.
        char tmpl[] = "/tmp/kestro_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_native = tmpl;
        m_config = new TempMountConfig(m_native);
        fFileIO::Initialise(m_config);
        fFileSystem::Get()->SetCurrentDirectory(fStringA("\\Scratch"));
    }
    void TearDown() override
    {
        PlatformFile::SetWriteBudget(-1);
        // Initialise received a raw pointer that the fixture still owns, so the layer ends before
        // the delete.
        fFileIO::Shutdown();
        delete m_config;
        // rm cannot empty a directory lacking write permission, hence chmod first; after the
        // semicolon, only rm's status reaches the assertion.
        std::string cmd = "chmod -R u+w '" + m_native + "' 2>/dev/null; rm -rf '" + m_native + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Native("big.bin") names the same file as "\Scratch\big.bin" does through the layer.
    std::string Native(const std::string& rel) const { return m_native + "/" + rel; }
    static fStringA P(const char* p) { return fStringA(p); }

    std::string m_native;
    TempMountConfig* m_config = nullptr;
};
