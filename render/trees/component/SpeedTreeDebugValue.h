// The tree component's debug value "SpeedTreeComponentManager": one panel with the tree
// renderer's draw switches and the wind. It has the panel only while the tree render manager
// exists, since every control reads and writes that manager.
#pragma once

#include "kestro/src/core/debug/DebugValuePage.h"

class SpeedTreeComponentManager;

class SpeedTreeDebugValue final : public DebugTabValue
{
public:
    explicit SpeedTreeDebugValue(const SpeedTreeComponentManager* owner) : m_owner(owner) {}

    fStringA GetName() const override { return fStringA("SpeedTreeComponentManager"); }
    // One tab while the tree render manager exists, none otherwise.
    uint32_t GetTabCount() const override;
    fStringA GetTabName(uint32_t index) const override;
    // Only an edit that reports a change is written back.
    void DrawTab(uint32_t index, DebugValuePage& page) override;

private:
    const SpeedTreeComponentManager* m_owner;
};
