// The tube supports' park log part.
#include "Src/Game/Supports/TubeSupportParkLog.h"

#include "Src/Game/Supports/TubeSupportComponentManager.h"
#include "kestro/src/core/strings/fStringA.h"

namespace Game::Supports
{
void TubeSupportParkLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    // Without a manager the line is emptied, so text the caller left in it does not stay.
    if (!m_supports)
    {
        line = fStringA();
        return;
    }
    // One snapshot feeds the whole line, so its figures belong together.
    const TubeSupportCounts c = m_supports->Counts();
    // The arguments must keep the order of the format's eleven fields, grounded feet before all
    // feet. The casts make each one match %llu, whatever type uint64_t is on the platform.
    line = String::Format("supports built %llu, failed %llu, segments %llu, models %llu, brace nodes %llu, braces %llu, "
                          "feet on the ground %llu of %llu; support extrusion entries %llu, blocks %llu, pieces %llu",
                          (unsigned long long)c.built, (unsigned long long)c.failed, (unsigned long long)c.segments,
                          (unsigned long long)c.models, (unsigned long long)c.braceNodes, (unsigned long long)c.braces,
                          (unsigned long long)c.feetGrounded, (unsigned long long)c.feet, (unsigned long long)c.meshEntries,
                          (unsigned long long)c.meshBlocks, (unsigned long long)c.meshPieces);
}
} // namespace Game::Supports
