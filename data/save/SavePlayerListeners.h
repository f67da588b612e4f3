// The save system's player listeners on the player manager: each save listener hears a sign-in as
// a user added, a sign-out as a user removed and the loss of a player's user as a changed user.
// The application's save registration forwards here. Game thread only, as the player manager.
#pragma once

#include "kestro/src/core/containers/fArray.h"

class PlayerManager;
class SavePlayerListener;

class SavePlayerListeners
{
public:
    explicit SavePlayerListeners(PlayerManager& players) : m_players(players) {}
    // Unregisters every listener still registered.
    ~SavePlayerListeners();
    SavePlayerListeners(const SavePlayerListeners&) = delete;
    SavePlayerListeners& operator=(const SavePlayerListeners&) = delete;

    // Players already signed in are reported on the manager's next update; a listener added twice
    // is registered once.
    void Add(SavePlayerListener* listener);
    void Remove(SavePlayerListener* listener);
    uint64_t Count() const { return m_forwarders.Count(); }

private:
    struct Forwarder;

    PlayerManager& m_players;
    fArray<Forwarder*> m_forwarders;
};
