// Forwarding of player manager notifications to the save system's listeners.
#include "data/save/SavePlayerListeners.h"

#include "application/players/PlayerManager.h"
#include "data/save/SaveSystemInterfaces.h"

// Wraps each save listener in a heap-allocated adapter that the player manager calls and that
// passes the player on as the user. Add creates and registers at most one adapter per listener,
// and Remove and the destructor unregister an adapter before deleting it, so the manager is not
// left with a pointer to freed memory.
struct SavePlayerListeners::Forwarder final : PlayerListener
{
    explicit Forwarder(SavePlayerListener* l) : listener(l) {}
    void OnPlayerSignedIn(Player* player) override { listener->OnUserAdded(player); }
    void OnPlayerUserLost(Player* player) override { listener->OnUserChanged(player); }
    void OnPlayerSignedOut(Player* player) override { listener->OnUserRemoved(player); }
    SavePlayerListener* listener;
};

SavePlayerListeners::~SavePlayerListeners()
{
    for (Forwarder* f : m_forwarders)
    {
        m_players.RemoveProfileListener(f);
        delete f;
    }
}

void SavePlayerListeners::Add(SavePlayerListener* listener)
{
    if (!listener)
        return;
    for (Forwarder* f : m_forwarders)
        if (f->listener == listener)
            return;
    Forwarder* f = new Forwarder(listener);
    m_forwarders.PushBack(f);
    m_players.AddProfileListener(f);
}

void SavePlayerListeners::Remove(SavePlayerListener* listener)
{
    // Counts down, so an erase cannot make the walk skip an entry.
    for (uint64_t i = m_forwarders.Count(); i-- > 0;)
    {
        Forwarder* f = m_forwarders[i];
        if (f->listener != listener)
            continue;
        m_players.RemoveProfileListener(f);
        m_forwarders.Erase(i);
        delete f;
    }
}
