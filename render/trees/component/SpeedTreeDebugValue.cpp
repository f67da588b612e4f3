// The tree component's debug panel: draw switches, then wind on/off, gusting and strength.
#include "render/trees/component/SpeedTreeDebugValue.h"

#include "render/trees/component/SpeedTreeComponentManager.h"
#include "render/trees/manager/frSpeedTreeManager.h"

uint32_t SpeedTreeDebugValue::GetTabCount() const { return m_owner->TreeManager() ? 1 : 0; }

fStringA SpeedTreeDebugValue::GetTabName(uint32_t index) const
{
    // An index past the last tab gives an empty name, as does any index while there is no tree
    // manager.
    return fStringA(index < GetTabCount() ? "Trees" : "");
}

void SpeedTreeDebugValue::DrawTab(uint32_t index, DebugValuePage& page)
{
    // Fetched once, so all controls of one draw work on the same manager.
    frSpeedTreeManager* trees = m_owner->TreeManager();
    if (!trees || index != 0)
        return;
    // The renderer reads its switches on the render thread: each is taken and stored whole.
    frSpeedTreeManager::DrawSwitches& draw = trees->GetDrawSwitches();
    // The control edits a local copy, and the store happens only on a reported change, so drawing
    // the panel alone never overwrites a switch. Relaxed order is enough because each switch
    // stands alone and publishes no other data.
    bool trees3d = draw.trees3d.load(std::memory_order_relaxed);
    if (page.EditBool(fStringA("Render 3d Trees?"), &trees3d))
        draw.trees3d.store(trees3d, std::memory_order_relaxed);
    bool billboards = draw.billboards.load(std::memory_order_relaxed);
    if (page.EditBool(fStringA("Render Billboards?"), &billboards))
        draw.billboards.store(billboards, std::memory_order_relaxed);

    bool wind = trees->WindEnabled();
    if (page.EditBool(fStringA("Enabled Wind?"), &wind))
        trees->SetWindEnabled(wind);
    // Read from the forest state but written through the setter, like the other wind values.
    bool gusting = trees->GetForestState().windGusting;
    if (page.EditBool(fStringA("Enabled Wind Gusting?"), &gusting))
        trees->SetWindGustingEnabled(gusting);
    float strength = trees->WindStrength();
    if (page.EditFloat(fStringA("Wind Strength"), 0.0f, 50.0f, &strength, 0.5f))
        trees->SetWindStrength(strength);
}
