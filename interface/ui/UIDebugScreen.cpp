// The interface's debug screen.
#include "interface/ui/UIDebugScreen.h"

#include "interface/kit/KitHeap.h"
#include "interface/movies/InterfaceKitAllocator.h"
#include "interface/ui/LuaUIWrapper.h"
#include "interface/ui/UserInterface.h"

#include <algorithm>

namespace Kestro::UserInterface
{
namespace
{
// Builds the debug page's text from the kit heap figures and the open wrappers. The page's
// LineCount rebuilds all the lines and GetLine only reads them, so a reader must ask for the count
// first. The reset action just sets a flag, which the next Build uses up.
uint64_t KitCommittedBytes()
{
    auto* allocator = dynamic_cast<InterfaceKitAllocator*>(uikit::Memory::Allocator());
    return allocator ? allocator->HeapBytesInUse() : 0;
}
}  // namespace

void UIDebugScreen::Build()
{
    if (m_reset)
    {
        // Zero lets the max below restart the mark from the present size: with 10 MB committed and
        // a mark of 25 MB, a reset gives 10 MB.
        m_highWater = 0;
        m_reset = false;
    }
    m_committed = m_heapSource ? m_heapSource() : KitCommittedBytes();
    m_highWater = std::max(m_highWater, m_committed);
    constexpr double kMB = 1.0 / 1048576.0;
    m_lines.clear();
    m_lines.push_back(fStringA(kTitle));
    m_lines.push_back(fStringA());
    m_lines.push_back(fStringA("Heap: Committed     High WM "));
    m_lines.push_back(String::Format("        %.3fMB     %.3fMB ", double(m_committed) * kMB, double(m_highWater) * kMB));
    // Must stay the fifth line pushed, index 4, because kResetLine finds it by position.
    m_lines.push_back(fStringA("Reset high-water mark: "));
    m_lines.push_back(fStringA());
    m_lines.push_back(fStringA("Currently open movies:"));
    m_lines.push_back(fStringA());
    m_lines.push_back(fStringA("Title                 Loaded Advancing       Memory"));
    m_lines.push_back(fStringA("-----                 ------ ---------       ------"));
    m_lines.push_back(fStringA());
    if (m_interface)
        m_interface->ForEachWrapper([this](LuaUIWrapper* wrapper) {
            // A wrapper without a movie gets no line.
            if (!wrapper->Movie())
                return;
            const SymbolHandle& name = wrapper->MovieName();
            m_lines.push_back(String::Format("%-21s    %s       %s     %8d", name.IsNull() ? "" : name.GetText(),
                                             wrapper->IsLoaded() ? "Yes" : " No", wrapper->IsMovieAdvancing() ? "Yes" : " No", 0));
        });
}

uint64_t UIDebugScreen::Page::LineCount()
{
    m_screen->Build();
    return m_screen->m_lines.size();
}

fStringA UIDebugScreen::Page::GetLine(uint64_t line)
{
    // An index past the end gives an empty string.
    return line < m_screen->m_lines.size() ? m_screen->m_lines[size_t(line)] : fStringA();
}

void UIDebugScreen::Page::OnLineAction(uint64_t line, uint64_t)
{
    if (line == kResetLine)
        m_screen->m_reset = true;
}
}  // namespace Kestro::UserInterface
