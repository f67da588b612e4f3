// /park/ files: named after the area word that opens each line, holding that line.
#include "Src/Game/Application/ParkRemoteFiles.h"

#include <cstring>

namespace
{
// Tags below this are the network manager's own files.
constexpr uint64_t kParkFirstFileTag = 0x100;
} // namespace

ParkRemoteFiles::ParkRemoteFiles()
{
    m_park = AddDirectory(nullptr, "park");
}

void ParkRemoteFiles::SetParkLine(const fStringA& line)
{
    const char* text = line.CStr();
    const char* colon = std::strchr(text, ':');
    if (!m_park || !colon || colon == text || colon - text > 32)
        return;
    char name[33];
    std::memcpy(name, text, size_t(colon - text));
    name[colon - text] = 0;
    f9PNode* file = m_park->FindChild(name, uint64_t(colon - text));
    if (!file)
    {
        file = AddFile(m_park, name, kParkFirstFileTag + m_lines.Count());
        if (!file)
            return;
        m_lines.PushBack(fStringA());
    }
    m_lines[file->Tag() - kParkFirstFileTag] = fStringA::Concat(text, line.Length(), "\n", 1);
}

bool ParkRemoteFiles::ReadFile(const f9PNode& node, fStringA& text)
{
    if (node.Parent() != m_park || node.Tag() < kParkFirstFileTag || node.Tag() - kParkFirstFileTag >= m_lines.Count())
        return false;
    text = m_lines[node.Tag() - kParkFirstFileTag];
    return true;
}
