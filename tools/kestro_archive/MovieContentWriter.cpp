// The archive layout of interface movie files.
#include "tools/kestro_archive/MovieContentWriter.h"

#include <cstdio>

namespace ArchiveWriter
{
namespace
{
// Turns movie source text into a self-contained movie file and adds such a file to an archive.
// PackMovieSource copies lines through and replaces each font line that names a file with a byte
// count and the bytes ReadFontFile loaded. AddMovieFile stores the finished bytes under the type
// that IsMovieFileType recognises.
const TypeDesc kMovieFileType{"VELK", "UIMovieFile", "uimovie", 3};
constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";
// A face larger than this is taken for a wrong file.
constexpr size_t kMaxFontFileBytes = 32u << 20;

// Appends the file to bytes in 64 KiB pieces. A missing file, a read error or a file over the
// limit gives false; an empty file succeeds with no bytes.
bool ReadFontFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t n;
    // The size test ends the loop soon after the limit is passed, so a huge file is not read
    // whole. The test after the loop then refuses it.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= kMaxFontFileBytes)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = !std::ferror(f) && bytes.size() <= kMaxFontFileBytes;
    std::fclose(f);
    return ok;
}
}  // namespace

// Appends to out without clearing it. On a failure out keeps the lines packed before the bad one.
bool PackMovieSource(const std::string& source, const std::string& baseFolder, std::vector<uint8_t>& out,
                     std::string& error)
{
    size_t at = 0, lineNumber = 0;
    while (at < source.size())
    {
        const size_t nl = source.find('\n', at);
        const std::string line = source.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        // A last line without a line end is still taken and gains one in the output.
        at = nl == std::string::npos ? source.size() : nl + 1;
        ++lineNumber;
        const size_t file = line.find("\" file ");
        if (line.rfind("font \"", 0) != 0 || file == std::string::npos)
        {
            out.insert(out.end(), line.begin(), line.end());
            out.push_back('\n');
            continue;
        }
        // The marker is 7 characters from the closing quote to the space. In 'font "A" file x.ttf'
        // it starts at 7, so the path starts at 14.
        std::string path = line.substr(file + 7);
        // The 8-character prefix is swapped for the folder. Other relative paths get baseFolder in
        // front, or stay as they are when it is empty.
        if (path.rfind("@dejavu/", 0) == 0)
            path = kDejaVuFolder + path.substr(8);
        else if (!path.empty() && path[0] != '/' && !baseFolder.empty())
            path = baseFolder + "/" + path;
        std::vector<uint8_t> face;
        if (!ReadFontFile(path, face))
        {
            error = "line " + std::to_string(lineNumber) + ": cannot read the font file \"" + path + "\"";
            return false;
        }
        // Keeps the line through the closing quote. The count is needed because a face may itself
        // contain line ends; the line end added after the face is not counted.
        const std::string head = line.substr(0, file + 1) + " bytes " + std::to_string(face.size()) + "\n";
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), face.begin(), face.end());
        out.push_back('\n');
    }
    return true;
}

bool IsMovieFileType(const TypeDesc& type)
{
    return type.category == kMovieFileType.category && type.name == kMovieFileType.name &&
           type.extension == kMovieFileType.extension && type.version == kMovieFileType.version;
}

uint32_t AddMovieFile(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::vector<uint8_t>& file)
{
    return AddRecordWithChunks(desc, part, kMovieFileType, entryName, 32, {{0, file}});
}
}  // namespace ArchiveWriter
