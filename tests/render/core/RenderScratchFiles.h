// The file layer over a fresh temporary folder, mounted as "\Scratch" and made the current
// directory, for render tests that write files; removed again with everything in it.
#pragma once

#include "tests/core/files/FilesTestFixture.h"

#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fFileSystem.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class RenderScratchFiles
{
public:
    bool Open()
    {
        char tmpl[] = "/tmp/kestro_render_files_XXXXXX";
        if (!mkdtemp(tmpl))
            return false;
        m_native = tmpl;
        m_config = new TempMountConfig(m_native);
        fFileIO::Initialise(m_config);
        fFileSystem::Get()->SetCurrentDirectory(fStringA("\\Scratch"));
        return true;
    }
    void Close()
    {
        if (!m_config)
            return;
        fFileIO::Shutdown();
        delete m_config;
        m_config = nullptr;
        const std::string cmd = "rm -rf '" + m_native + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // The bytes of a file below the folder (native separators).
    std::vector<uint8_t> Read(const std::string& relative) const
    {
        std::ifstream in(m_native + "/" + relative, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string ReadText(const std::string& relative) const
    {
        const std::vector<uint8_t> bytes = Read(relative);
        return std::string(bytes.begin(), bytes.end());
    }

    // The folder's native path.
    const std::string& Native() const { return m_native; }

private:
    std::string m_native;
    TempMountConfig* m_config = nullptr;
};
