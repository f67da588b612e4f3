// Whether the park is open for guests: a world service, open from the world's creation, and its
// world-save client "ParkOpenForGuests" (version 1), which writes the flag as one bit.
// The flag is an atomic: scripts set it on the main fiber while other tasks read it.
#pragma once

#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/world/WorldService.h"

#include <atomic>
#include <cstdint>

class ParkOpenForGuestsState final : public WorldService, public Serialisation::WorldSerialisationClient
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kSaveClientName = "ParkOpenForGuests";
    static constexpr uint32_t kSaveClientVersion = 1;

    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }
    void SetOpen(bool open) { m_open.store(open, std::memory_order_release); }

    void Save(Serialisation::Writer& writer) override;
    bool AcceptsOlderVersion(uint32_t) override { return false; }
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Discard() override { m_staged = false; }

private:
    std::atomic<bool> m_open{true};
    bool m_staged = false;
    bool m_stagedOpen = false;
};
