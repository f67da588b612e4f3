// The file layer over a fresh temporary folder, with the user's save folder "\Scratch\User\".
#pragma once

#include "core/files/FilesTestFixture.h"
#include "data/save/SaveBufferMap.h"

#include <string>
#include <sys/stat.h>

// Paths given to these helpers are relative; Native turns them into host paths, while the save
// code gets folders in the backslash form of kUserFolder.
class SaveFilesTest : public FilesTest
{
protected:
    static constexpr const char* kUserFolder = "\\Scratch\\User\\";

    // Makes one level only, so parents come first, and an existing folder fails. The ASSERT
    // returns from this helper alone; the calling test goes on.
    void MakeFolder(const std::string& relative) { ASSERT_EQ(mkdir(Native(relative).c_str(), 0755), 0) << relative; }
    // A save folder as a listing takes it: one part, no index (as written before indexes).
    void MakeSaveFolder(const std::string& relative)
    {
        MakeFolder(relative);
        MakeFile(relative + "/fsave_park");
    }
    // Mode "wb" replaces an existing file, which lets a test swap a saved part for a damaged one.
    void MakeFile(const std::string& relative, const std::string& content = "x")
    {
        FILE* f = fopen(Native(relative).c_str(), "wb");
        ASSERT_NE(f, nullptr) << relative;
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    // A file that can't be opened reads as an empty string, without a test failure.
    std::string ReadFile(const std::string& relative)
    {
        std::string out;
        if (FILE* f = fopen(Native(relative).c_str(), "rb"))
        {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
                out.append(buffer, n);
            fclose(f);
        }
        return out;
    }
    static void Fill(SaveBufferEntry* entry, const std::string& bytes)
    {
        // Emptying the stream first keeps a shorter content from leaving a tail of the previous
        // one.
        entry->stream.SetSize(0, true);
        entry->stream.SetPosition(0);
        entry->stream.WriteBytes(bytes.data(), bytes.size());
    }
    static std::string Contents(const SaveBufferEntry* entry)
    {
        // The explicit length keeps zero bytes in the result.
        return std::string(reinterpret_cast<const char*>(entry->stream.GetConstData()), entry->stream.GetSize());
    }
};
