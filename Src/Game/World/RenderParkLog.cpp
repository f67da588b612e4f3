// The render park line.
#include "Src/Game/World/RenderParkLog.h"

#include "Src/Game/World/GameWorld.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/core/fRenderParameter.h"
#include "render/core/fRenderParameterValues.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"

#include <cstring>

namespace Game
{
void RenderParkLog::WriteParkLine(const GameWorld& world, fStringA& line) const
{
    WorldSceneGraph* sceneGraph = world.GetSceneGraph();
    RenderComponentTable* table = sceneGraph ? sceneGraph->Table() : nullptr;
    if (!table)
        return;
    uint32_t volumes = 0, visible = 0;
    if (m_volumes)
    {
        volumes = m_volumes->RowCount();
        for (uint32_t r = 0; r < volumes; ++r)
            visible += m_volumes->RowItem(r) && (m_volumes->RowCulled(r) & 0x04) == 0;
    }
    const SceneGraphBackend* backend = sceneGraph->Backend();
    line.Append(String::Format("render: objects %u (handles %u), render side %u, bounding volumes %u, visible for subset 2 %u",
                               table->RowCount(), unsigned(table->HandlesIssued()), backend ? backend->ObjectCount() : 0u,
                               volumes, visible));
    uint32_t hidden = 0;
    for (uint32_t r = 0; backend && r < backend->ObjectCount(); ++r)
        hidden += (backend->RowFlags(r) & kRenderFlag_Hidden) != 0;
    line.Append(String::Format(", ui colours %08X %08X %08X %08X, hidden %u", m_uiColours[0].load(), m_uiColours[1].load(),
                               m_uiColours[2].load(), m_uiColours[3].load(), hidden));
}

void RenderParkLog::ApplyParameter(const fRenderParameter& parameter)
{
    if (parameter.GetKind() == kRenderParameterGroup)
    {
        for (auto& child : static_cast<const fRenderParameterGroup&>(parameter).GetChildren())
            ApplyParameter(*child.Value());
        return;
    }
    const auto* colour = dynamic_cast<const fRenderParameterColour*>(&parameter);
    const char* name = parameter.GetName().GetText();
    static const char kPrefix[] = "View.Bindings.UIColour";
    if (!colour || !name || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return;
    const char slot = name[sizeof kPrefix - 1];
    if (slot >= '0' && slot <= '3' && name[sizeof kPrefix] == 0)
        m_uiColours[slot - '0'].store(colour->GetValue(), std::memory_order_relaxed);
}
} // namespace Game
