// The "ParkData" part of park saves (types "park" and "prk_auto"): the park's world written by the
// world serialisation the save system targets (else the current world's), through a raw-deflate
// stream; loading takes format 1 (plain) or 2 (compressed) into that world's save-system buffer,
// which the world reads later.
// The inflated size is bounded, so a small crafted save cannot grow until the engine heap is gone.
#pragma once

#include "data/save/SaveSystemInterfaces.h"
#include "data/serialisation/WorldSerialisation.h"

#include <cstdint>

class ParkDataSaveHandler final : public SaveHandler
{
public:
    static constexpr uint32_t kFormatPlain = 1;
    static constexpr uint32_t kFormatCompressed = 2;
    static constexpr uint64_t kMaxInflatedSize = Serialisation::kMaxInflatedWorldSize;
    static constexpr int32_t kCompressionLevel = 1;
    enum LoadStatus : int32_t
    {
        kLoaded = 0,
        kNotHandled = 1,
        kFailed = 2,
    };

    int64_t GetPreparedSize(const SaveSystemRequest&) override { return 0; }
    bool HasPreparedData(const SaveSystemRequest&) override { return false; }
    const char* GetName() override { return "ParkData"; }
    uint32_t GetVersion() override { return kFormatCompressed; }
    bool OnDataMissing(SaveUser*, const SaveSystemRequest&) override { return false; }
    bool WantsToSave(SaveUser*, const SaveSystemRequest&) override { return true; }
    bool WantsToLoad(SaveUser*, const SaveSystemRequest&) override { return true; }
    // False when there is no world to write, or the writer, the deflate or the stream failed.
    bool Save(SaveUser* user, const SaveSystemRequest& request, fBinaryStream& stream) override;
    // Another format: kNotHandled, and nothing is touched.
    int32_t Load(SaveUser* user, const SaveSystemRequest& request, uint32_t format, fBinaryStream& stream) override;
    void SetTargetWorldSerialisation(Serialisation::WorldSaveRequests* target) override { m_target = target; }
    // Where the park comes from while no target is set: the application's current world.
    using WorldSource = Serialisation::WorldSaveRequests* (*)(void* context);
    void SetCurrentWorldSource(WorldSource source, void* context)
    {
        m_source = source;
        m_sourceContext = context;
    }
    // The set target, else the current world's; null when there is neither.
    Serialisation::WorldSaveRequests* Target() const
    {
        return m_target ? m_target : m_source ? m_source(m_sourceContext) : nullptr;
    }

    // Tests: a smaller bound than kMaxInflatedSize.
    void SetInflateLimit(uint64_t bytes) { m_inflateLimit = bytes; }

private:
    Serialisation::WorldSaveRequests* m_target = nullptr;
    WorldSource m_source = nullptr;
    void* m_sourceContext = nullptr;
    uint64_t m_inflateLimit = kMaxInflatedSize;
};
