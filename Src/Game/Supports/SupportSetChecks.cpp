// Support set layout check: part names may be null, tables hold their counts.
#include "Src/Game/Supports/SupportSetChecks.h"

#include "Src/Game/Supports/SupportSetRecords.h"

namespace Game::Supports
{
namespace
{
// Validates a loaded set from the outside in: the set record first, then its tables and optional
// swivel, and only then the entries, because the loops index the pointers which the table checks
// hand back. Names are checked as runs of neighbouring pointer members, so each count given to
// SupportCheckNames has to match the member order of its record struct. The first failure ends the
// walk with false.
bool SupportCheckNames(const ResourceDataCheck& check, const char* const* first, uint32_t count)
{
    const char* text = nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (!check.Text(first + i, text))
            return false;
    return true;
}
} // namespace

bool CheckSupportSetData(const ResourceDataCheck& check, const void* data)
{
    if (!check.Holds(data, sizeof(SupportSetRecord), alignof(SupportSetRecord)))
        return false;
    const auto& set = *static_cast<const SupportSetRecord*>(data);
    const SupportBendPieceRecord* bends = nullptr;
    const SupportPieceTypeRecord* pieces = nullptr;
    const SupportColumnTypeRecord* columns = nullptr;
    const SupportFooterTypeRecord* footers = nullptr;
    const SupportBraceTypeRecord* braces = nullptr;
    const SupportSwivelRecord* swivel = nullptr;
    if (!check.Array(&set.bendPieces, set.bendPieceCount, bends) || !check.Array(&set.pieceTypes, set.pieceTypeCount, pieces) ||
        !check.Array(&set.columnTypes, set.columnTypeCount, columns) ||
        !check.Array(&set.footerTypes, set.footerTypeCount, footers) ||
        !check.Array(&set.braceTypes, set.braceTypeCount, braces) || !check.Optional(&set.swivel, swivel))
        return false;
    // The run of 2 starting at model covers model and bone; putting a member between them would
    // make the check read the wrong pointers.
    for (uint32_t i = 0; i < set.bendPieceCount; ++i)
        if (!check.Visit() || !SupportCheckNames(check, &bends[i].model, 2))
            return false;
    for (uint32_t i = 0; i < set.pieceTypeCount; ++i)
    {
        const SupportPieceTypeRecord& piece = pieces[i];
        const SupportLegRecord* legs = nullptr;
        // The leg count is bounded before the leg table is looked at.
        if (!check.Visit() || piece.legCount > kSupportMaxLegs || !SupportCheckNames(check, &piece.model, 1) ||
            !check.Array(&piece.legs, piece.legCount, legs))
            return false;
        // With 3 column types, -1 to 2 pass while -2 and 3 are refused. The sign is tested before
        // the cast, since -1 as unsigned would exceed every count.
        for (uint32_t k = 0; k < piece.legCount; ++k)
            if (!SupportCheckNames(check, &legs[k].startBone, 4) || legs[k].columnType < -1 ||
                (legs[k].columnType >= 0 && uint32_t(legs[k].columnType) >= set.columnTypeCount))
                return false;
    }
    for (uint32_t i = 0; i < set.columnTypeCount; ++i)
        if (!check.Visit() || !SupportCheckNames(check, &columns[i].tube, 3))
            return false;
    for (uint32_t i = 0; i < set.footerTypeCount; ++i)
        if (!check.Visit() || !SupportCheckNames(check, &footers[i].model, 3))
            return false;
    for (uint32_t i = 0; i < set.braceTypeCount; ++i)
        if (!check.Visit() || !SupportCheckNames(check, &braces[i].levelTube, 4))
            return false;
    return !swivel || SupportCheckNames(check, &swivel->tube, 2);
}
} // namespace Game::Supports
