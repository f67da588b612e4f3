// The world's scenery name manager: default names for new building groups ("<prefix> <n>", the
// number counting per world from 1 and never reset), and the names of building groups served to
// the user interface, which asks for them by the group's part id as decimal text through the UI
// event router. The record map has no lock: the handler calls and NextDefaultName run on the
// thread that drives the interface and the editors, never at once.
#pragma once

#include "application/players/PlayerUIStringProvider.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>
#include <functional>
#include <map>

namespace Game::PlacementLib
{
class PlacementPartManager;
}

namespace Game::Editors
{
class SceneryNameManager final : public WorldService, public UIStringBinding
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kPrefixKey = "BuildingGroupInitialPrefix";
    // The localised text of a key (empty when the text is missing).
    using TextLookup = std::function<fStringW(const char* key)>;

    SceneryNameManager() = default;
    // Unregisters the binding and frees every record.
    ~SceneryNameManager() override;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // Keeps the manager and the text lookup, and registers with the router (when one is given)
    // under "SceneryNameManager-<world name>".
    void Initialise(PlacementLib::PlacementPartManager* parts, UIEventRouter* router, const char* worldName,
                    TextLookup texts);
    fStringW NextDefaultName();
    uint64_t NextNumber() const { return m_nextNumber; }

    fStringW GetString(const void* requester, const char* idText) override;
    Record* GetRecord(const void* requester, const char* idText) override;
    void Release(const void* requester, const char* idText) override;
    void ReleaseAll(const void* requester) override;

    uint64_t RecordCount() const { return m_records.size(); }
    const fStringA& EventName() const { return m_eventName; }
    // The group id of an id text: blanks and tabs skipped, decimal digits up to the first
    // non-digit (0 when none); a value past 32 bits reads as 4294967295.
    static uint32_t ParseID(const char* idText);

private:
    Record& FindOrCreate(uint32_t id);
    static void RemoveRequester(Record& record, const void* requester);

    PlacementLib::PlacementPartManager* m_parts = nullptr;
    UIEventRouter* m_router = nullptr;
    TextLookup m_texts;
    std::map<uint32_t, Record> m_records;
    uint64_t m_nextNumber = 1;
    fStringA m_eventName;
    SymbolHandle m_eventSymbol;
    bool m_registered = false;
};
} // namespace Game::Editors
