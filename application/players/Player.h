// A counted player handle bound to one of four local users (0 to 3, 254 = none). The count is
// plain: players live on the game thread with their manager. The saves know a player as their user.
#pragma once

#include "data/serialisation/SaveSuspension.h"
#include "kestro/src/core/containers/fTreeMap.h"

#include <cstdint>

class PlayerManager;

class Player : public SaveUser
{
public:
    static constexpr uint32_t kNoUser = 254;
    static constexpr int32_t kInvalidId = 2147483647;
    static constexpr int32_t kFailsafeId = -2424;
    static constexpr int32_t kGameOwnerId = -1212;

    Player(PlayerManager* manager, bool valid, int32_t id, uint32_t userIndex);
    virtual ~Player() = default;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    virtual uint32_t GetUserIndex() const { return m_userIndex; }
    // Stores the index and rebuilds the device map: key 0 holds a usable index, and user 0 also
    // gets keys 1 and 2 at 0.
    virtual void SetUserIndex(uint32_t index);

    void AddRef() override { ++m_refCount; }
    void Release() override
    {
        if (--m_refCount == 0)
            delete this;
    }
    int32_t RefCount() const { return m_refCount; }

    bool IsValid() const { return m_valid != 0; }
    void SetValid(bool valid) { m_valid = valid ? 1 : 0; }
    int32_t GetId() const { return m_id; }
    PlayerManager* Manager() const { return m_manager; }
    const fTreeMap<int32_t, uint32_t>& DeviceMap() const { return m_devices; }
    // Where the player was last known to be (0, 0, 0 until someone says otherwise).
    const float* GetLastKnownPosition() const { return m_lastKnownPosition; }
    void SetLastKnownPosition(float x, float y, float z)
    {
        m_lastKnownPosition[0] = x;
        m_lastKnownPosition[1] = y;
        m_lastKnownPosition[2] = z;
    }

private:
    int32_t m_refCount = 0;
    uint8_t m_valid;
    fTreeMap<int32_t, uint32_t> m_devices;
    int32_t m_id;
    uint32_t m_userIndex;
    float m_lastKnownPosition[3] = {0.0f, 0.0f, 0.0f};
    PlayerManager* m_manager;
};
