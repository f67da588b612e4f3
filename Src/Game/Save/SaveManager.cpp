// The game's save manager.
#include "Src/Game/Save/SaveManager.h"

#include "data/save/LuaValueSerialiser.h"
#include "data/save/UIStringToken.h"
#include "data/save/SaveSystem.h"
#include "script/host/LuaStateHolder.h"

#include <new>

namespace
{
// Connects the save system to the game: it registers one handler per save type, keeps the state of
// the saving indicator and passes player settings between Lua tables and binary streams. Init
// builds the save system and the park handler and joins the player manager's callbacks; Shutdown
// takes these apart, and the destructor runs it too. Each frame Advance steps the save system,
// whose host callbacks set the flags that the indicator then reads. Save type indices count from
// 1, so this table is read at index - 1 and its order must match the handler numbers in Init.
const char* const kTypeNames[SaveManager::kTypeCount] = {"player", "park", "prk_auto"};
} // namespace

// m_playerData takes the address of m_database, so m_database has to stay declared before it in
// the class.
SaveManager::SaveManager(GamePlayers* players, LuaStateHolder* scriptState)
    : m_players(players), m_database(scriptState, players), m_playerData(&m_database, players)
{
}

SaveManager::~SaveManager()
{
    Shutdown();
}

void SaveManager::Init(SaveSystemApplication* application, PlayerManager* players)
{
    // An existing save system makes a repeated call do nothing, so the listener and handlers are
    // not registered twice.
    if (m_saves)
        return;
    m_playerManager = players;
    if (players)
    {
        players->AddProfileListener(this);
        players->RegisterSettingsProvider(this);
        if (players->GetActivePlayer())
            m_flags |= kFlagActivePlayer;
    }
    // Script blobs of saves keep string tokens through the process's token manager; without an
    // interface layer of its own the game installs the process's table, which stays installed
    // (tokens that scripts hold may outlive the saves).
    if (!UIStringTokenManager::Get())
        UIStringTokenManager::Set(&UIStringTokenTable::Process());
    m_saves = new (std::nothrow) SaveSystem(this, nullptr, application);
    m_park = new (std::nothrow) ParkDataSaveHandler();
    // The source is handed over only here, so SetCurrentWorldSource has to be called before Init
    // to reach the handler.
    if (m_park)
        m_park->SetCurrentWorldSource(m_worldSource, m_worldSourceContext);
    if (!m_saves)
        return;
    m_saves->RegisterHandler(1, &m_playerData);
    if (m_park)
    {
        // Types 2 and 3 share one handler object, which Shutdown therefore deletes once.
        m_saves->RegisterHandler(2, m_park);
        m_saves->RegisterHandler(3, m_park);
    }
}

void SaveManager::Shutdown()
{
    // Leaves the player manager first, so no callback can arrive while the rest is torn down.
    // Clearing the pointers lets the destructor call this again after an explicit Shutdown.
    if (m_playerManager)
    {
        m_playerManager->RemoveProfileListener(this);
        m_playerManager->UnregisterSettingsProvider(this);
        m_playerManager = nullptr;
    }
    // The save system was given raw pointers to the handlers, so it goes before the park handler.
    delete m_saves;
    m_saves = nullptr;
    delete m_park;
    m_park = nullptr;
}

const char* SaveManager::GetSaveTypeName(uint32_t index)
{
    // Index 3 reads entry 2, "prk_auto"; 0 and 4 give null.
    return index >= 1 && index <= kTypeCount ? kTypeNames[index - 1] : nullptr;
}

const char* SaveManager::GetSaveTypeTitleKey(uint32_t index)
{
    return index == 2 ? "GUI_360_SAVE_ZOO" : "GUI_360_SAVE_GAME";
}

fStringW SaveManager::GetSaveTypeTitle(uint32_t index) const
{
    return m_lookup ? m_lookup(m_lookupContext, GetSaveTypeTitleKey(index)) : fStringW();
}

void SaveManager::OnActivePlayerGone(Player* player)
{
    // The player manager must still name the leaving player as active during the callback; another
    // player's departure leaves the flag set.
    if (m_playerManager && m_playerManager->IsActivePlayer(player))
        m_flags &= uint8_t(~kFlagActivePlayer);
}

void SaveManager::OnSaveStarted(int32_t)
{
    m_saving = true;
    m_showIndicator = true;
    m_time = 0.0f;
}

void SaveManager::Advance(float step)
{
    if (m_saves)
        m_saves->Update(step);
    if (!m_showIndicator)
        return;
    // Time counts from the start of the save. One that ends after 1 second stays shown until the
    // total passes 3; one that takes 5 seconds is hidden by the first step that finds it finished.
    m_time += step;
    if (!m_saving && m_time > kIndicatorSeconds)
        m_showIndicator = false;
}

bool SaveManager::SavePlayerSettings(uint32_t userIndex, fBinaryStream& stream, LuaRef& table)
{
    SaveUser* player = m_players ? m_players->FindUserPlayer(userIndex) : nullptr;
    if (!player || !m_database.State())
        return false;
    const uint32_t key = m_database.GetPlayerKey(player);
    // The caller gets the table as well as the stream bytes; on failure both are left untouched.
    table = m_database.SavePlayerSettingsToTable(key);
    LuaValueSerialiser::Write(table, stream, nullptr);
    return true;
}

bool SaveManager::LoadPlayerSettings(uint32_t userIndex, fBinaryStream& stream, LuaRef& table)
{
    // Cleared first, and assigned again only after a full read, so a failed load cannot hand back
    // old or half-read settings.
    table = LuaRef();
    SaveUser* player = m_players ? m_players->FindUserPlayer(userIndex) : nullptr;
    if (!player || !m_database.State())
        return false;
    Kestro::Lua::lua_State* L = m_database.State()->State();
    LuaRef read;
    LuaRef::NewTable(read, L);
    LuaValueSerialiser::Context context;
    context.tokenManager = UIStringTokenManager::Get();
    if (!LuaValueSerialiser::Read(context, L, read, stream, nullptr))
        return false;
    table = read;
    return true;
}
