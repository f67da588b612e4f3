// The interface's debug screen ("Scaleform Manager Debug Screen"): the interface kit's committed
// heap and its high-water mark (never lower until the reset line is actioned; after a reset it
// restarts from the committed size), then one line per movie the scripts' wrappers hold: its name,
// whether it is loaded and advancing, and a memory column (0: the kit keeps no per-movie figure).
// The lines are made when the page is read. Game thread.
#pragma once

#include "kestro/src/core/debug/DebugScreen.h"

#include <cstdint>
#include <vector>

namespace Kestro::UserInterface
{
class UserInterface;

class UIDebugScreen final : public DebugScreen
{
public:
    static constexpr const char* kTitle = "Scaleform Manager Debug Screen";
    // The line that resets the high-water mark when actioned.
    static constexpr uint64_t kResetLine = 4;

    explicit UIDebugScreen(const UserInterface* ui) : m_page(this), m_interface(ui) {}

    fStringA GetName() const override { return fStringA("UserInterface"); }
    fStringA GetTypeName() const override { return fStringA("ScaleformManager"); }
    uint32_t GetPageCount() const override { return 1; }
    DebugPage* GetPage(uint32_t index) override { return index == 0 ? &m_page : nullptr; }

    // Committed kit heap bytes as the page last read them, and the high-water mark.
    uint64_t Committed() const { return m_committed; }
    uint64_t HighWaterMark() const { return m_highWater; }
    // The heap figure the page reads (the kit allocator's, unless a test gives its own).
    void SetHeapSource(uint64_t (*source)()) { m_heapSource = source; }

private:
    class Page final : public DebugPage
    {
    public:
        explicit Page(UIDebugScreen* screen) : m_screen(screen) {}
        uint64_t LineCount() override;
        fStringA GetLine(uint64_t line) override;
        fStringA GetName() override { return fStringA(kTitle); }
        void OnLineAction(uint64_t line, uint64_t argument) override;

    private:
        UIDebugScreen* m_screen;
    };
    void Build();

    Page m_page;
    const UserInterface* m_interface;
    std::vector<fStringA> m_lines;
    uint64_t m_committed = 0;
    uint64_t m_highWater = 0;
    bool m_reset = false;
    uint64_t (*m_heapSource)() = nullptr;
};
}  // namespace Kestro::UserInterface
