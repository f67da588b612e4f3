// The shop settings resource's check and reader.
#include "Src/Game/Facilities/ShopInteractionSettings.h"

#include "kestro/src/core/resource/ResourceDataCheck.h"

namespace Game::Attractions
{
// Goes from the outside in: the fixed-size record first, then its four names, then the entry list,
// then each entry's names. Each step reads only what an earlier one has accepted, so the order
// matters, and the first failure rejects the whole datum.
bool CheckShopInteractionSettingsData(const ResourceDataCheck& check, const void* data)
{
    if (!check.Holds(data, sizeof(ShopInteractionSettingsRecord), alignof(ShopInteractionSettingsRecord)))
        return false;
    const auto& record = *static_cast<const ShopInteractionSettingsRecord*>(data);
    const char* text = nullptr;
    // The slots' addresses are passed, not the pointers in them; the text handed back is not used
    // here.
    for (const char* const* slot : {&record.vendorActionClass, &record.finishLoopActionName, &record.serveLoopActionName,
                                    &record.waitVariableName})
        if (!check.Text(slot, text))
            return false;
    const ShopInteractionAnimEntryRecord* entries = nullptr;
    if (!check.Array(&record.entries, record.entryCount, entries))
        return false;
    for (uint32_t i = 0; i < record.entryCount; ++i)
    {
        if (!check.Visit())
            return false;
        // Bound by reference so that &name is the slot inside the datum, not a local copy: for
        // entry 1, names[0] lies 88 + 8 = 96 bytes into the list.
        for (const char* const& name : entries[i].names)
            if (!check.Text(&name, text))
                return false;
    }
    return true;
}

// Does no checking of its own, so the record must already have passed
// CheckShopInteractionSettingsData.
ShopInteractionSettings ReadShopInteractionSettings(const ShopInteractionSettingsRecord& record)
{
    auto text = [](const char* t) { return fStringA(t ? t : ""); };
    ShopInteractionSettings out;
    out.vendorActionClass = text(record.vendorActionClass);
    out.finishLoopActionName = text(record.finishLoopActionName);
    out.serveLoopActionName = text(record.serveLoopActionName);
    out.waitVariableName = text(record.waitVariableName);
    out.finishLeadTime = record.finishLeadTime;
    // A null list gives no entries, whatever entryCount says.
    for (uint32_t i = 0; record.entries && i < record.entryCount; ++i)
    {
        const ShopInteractionAnimEntryRecord& r = record.entries[i];
        ShopInteractionAnimEntry e;
        e.ageGroup = r.ageGroup;
        e.gender = r.gender;
        // A null or empty name leaves the default handle at its index, so later names keep their
        // enum positions.
        for (uint32_t n = 0; n < ShopInteractionAnimEntry::kNameCount; ++n)
            if (r.names[n] && *r.names[n])
                e.names[n] = SymbolHandle(r.names[n]);
        for (uint32_t k = 0; k < 2; ++k)
        {
            e.leaveOffsetLeft[k] = r.leaveOffsetLeft[k];
            e.leaveOffsetRight[k] = r.leaveOffsetRight[k];
        }
        e.turnTimeLeft = r.turnTimeLeft;
        e.turnTimeRight = r.turnTimeRight;
        out.entries.push_back(e);
    }
    return out;
}
} // namespace Game::Attractions
