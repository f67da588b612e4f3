// Debug screens and pages: every screen is in one process-wide registry (a circular list under
// one lock) from its construction to its destruction; pages print their state as text lines.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class DebugPage;
class DebugScreen;

struct DebugScreenNode
{
    DebugScreenNode* next = nullptr;
    DebugScreenNode* prev = nullptr;
    DebugScreen* screen = nullptr;
};

class DebugScreen
{
public:
    DebugScreen();
    virtual ~DebugScreen();
    DebugScreen(const DebugScreen&) = delete;
    DebugScreen& operator=(const DebugScreen&) = delete;

    virtual void OnAttach(void* debugInterface) {}
    // Asks the object for its debug interface through its type-id getter and passes it on.
    virtual void Attach(void* object, void* (*getDebugInterface)(void* object, uint32_t typeId));
    virtual void Update() {}
    virtual fStringA GetTypeName() const { return fStringA("DEBUGSCREEN"); }
    virtual fStringA GetName() const { return fStringA(); }
    virtual fStringA GetDescription() const { return fStringA(); }
    virtual uint32_t GetPageCount() const { return 0; }
    // Page index of the screen, or null past GetPageCount; owned by the screen.
    virtual DebugPage* GetPage(uint32_t index) { return nullptr; }
    virtual bool IsEnabled() const { return m_enabled != 0; }
    virtual void SetEnabled(uint8_t enabled) { m_enabled = enabled; }
    virtual uint8_t GetFlag() const { return m_flag; }

    void Unregister();
    DebugScreen* Owner() const { return m_owner; }

    // Visits every registered screen in registration order under the registry lock.
    template <class F>
    static void ForEach(F&& f)
    {
        LockRegistry();
        for (DebugScreenNode* n = RegistryHead()->next; n != RegistryHead(); n = n->next)
            f(FromNode(n));
        UnlockRegistry();
    }
    static uint32_t RegisteredCount();

    // Makes the first registered screen named `name` (any letter case) the shown one, on its page
    // named `page` (any case; its first page when the name is empty or matches none), and hides
    // the one shown before. False when no screen has the name; `displayName` then stays as it was,
    // else it receives the screen's own name.
    static bool SwitchTo(const char* name, const char* page, fStringA& displayName);
    // The shown screen (null when none: never switched to, or unregistered since) and its page.
    static DebugScreen* Current();
    static uint32_t CurrentPage();

    // Type id a debuggable object answers its debug interface for.
    static constexpr uint32_t kDebugScreenTypeId = 0x44425347;  // "DBSG"

private:
    static DebugScreenNode* RegistryHead();
    static void LockRegistry();
    static void UnlockRegistry();
    static DebugScreen* FromNode(DebugScreenNode* node) { return node->screen; }

    DebugScreenNode m_node;
    DebugScreen* m_owner;
    uint8_t m_flag = 0;
    uint8_t m_enabled = 0;
};

// A page of text lines.
class DebugPage
{
public:
    virtual ~DebugPage() = default;
    virtual uint64_t LineCount() = 0;
    virtual fStringA GetLine(uint64_t line) = 0;
    virtual fStringA GetName() { return fStringA(); }
    virtual fStringA GetLabel() { return fStringA(); }
    virtual void AddLine(void* context, const fStringA& line) {}
    virtual void OnLineAction(uint64_t line, uint64_t argument) {}
    virtual uint32_t GetLineInfo(uint64_t line, uint32_t* a, uint32_t* b)
    {
        *a = 0;
        *b = 0;
        return 0;
    }
    virtual void OnSelect(uint64_t argument) {}
    virtual void OnDeselect(uint64_t argument) {}

    // Formats one line (at most 1023 characters; longer text is cut) and adds it to the page.
    // An empty result adds a null line. Returns the context.
    static void* Printf(DebugPage* page, void* context, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

// A page made of child pages in key order; line n belongs to the child whose first line is
// the last one not above n.
class DebugPageGroup : public DebugPage
{
public:
    DebugPageGroup(const fStringA& name, const fStringA& label) : m_name(name), m_label(label) {}

    void AddChild(DebugPage* child) { m_children.FindOrAdd(child) = 0; }
    void RemoveChild(DebugPage* child) { m_children.EraseKey(child); }

    uint64_t LineCount() override;
    fStringA GetLine(uint64_t line) override;
    fStringA GetName() override { return m_name; }
    fStringA GetLabel() override { return m_label; }
    void OnLineAction(uint64_t line, uint64_t argument) override;
    uint32_t GetLineInfo(uint64_t line, uint32_t* a, uint32_t* b) override;
    void OnSelect(uint64_t argument) override;
    void OnDeselect(uint64_t argument) override;

    DebugPage* CurrentChild() const { return m_current; }

private:
    DebugPage* ChildForLine(uint64_t line);

    fStringA m_name;
    fStringA m_label;
    fTreeMap<DebugPage*, int32_t> m_children;
    uint64_t m_totalLines = 0;
    DebugPage* m_current = nullptr;
};
