// Player handles.
#include "application/players/Player.h"

// A new player has no references and an empty device map; its keeper must call AddRef, and
// SetUserIndex fills the map.
Player::Player(PlayerManager* manager, bool valid, int32_t id, uint32_t userIndex)
    : m_valid(valid ? 1 : 0), m_id(id), m_userIndex(userIndex), m_manager(manager)
{
}

void Player::SetUserIndex(uint32_t index)
{
    m_userIndex = index;
    // The old keys go first, so a player moved from user 0 to user 2 keeps only key 0, and index
    // 254 leaves none.
    for (int32_t key = 0; key <= 2; ++key)
        m_devices.EraseKey(key);
    if (index <= 3)
        m_devices[0] = index;
    if (index == 0)
    {
        m_devices[1] = 0;
        m_devices[2] = 0;
    }
}
