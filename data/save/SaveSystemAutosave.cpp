// Autosaves: one entry per user and save type whose timer the frame step advances under the
// answer of the suspension sources; the per-type settings read at start-up and stored on quit.
#include "data/save/SaveAutosaveConfigurable.h"
#include "data/save/SaveSystemRecords.h"

#include "application/fConfigManager.h"

// Creates the user's entry for the save type or overwrites the one there, so a user holds at most
// one per type, and setting it again restarts the timer at 0. An interval of 0 or less is
// accepted; such an entry saves only through RequestAutosave.
int32_t SaveSystem::SetAutosave(const LuaSaveRequest& token, float interval, int32_t userData)
{
    User* user = FindUser(token.user.Get());
    if (!user)
        return NoSuchUser;
    if (!IsValidSaveType(token.saveType))
        return NoSuchSaveType;
    // Indexing the map adds an empty slot for a new type, and the reference lets the new entry
    // land in it. Both checks come first because StepAutosaves dereferences each slot without a
    // null test.
    AutosaveEntry*& entry = user->autosaves[token.saveType];
    if (!entry)
        entry = new AutosaveEntry;
    entry->target = token;
    entry->interval = interval;
    entry->elapsed = 0.0f;
    entry->userData = userData;
    return None;
}

// Shared lookup of the methods below. The entry is non-null exactly when the result is None, so
// callers may test either one.
int32_t SaveSystem::FindAutosave(const SaveUser* user, int32_t saveType, AutosaveEntry*& entry) const
{
    entry = nullptr;
    User* record = FindUser(user);
    if (!record)
        return NoSuchUser;
    AutosaveEntry** found = record->autosaves.FindValue(saveType);
    if (!found)
        return NoAutosaveSet;
    entry = *found;
    return None;
}

int32_t SaveSystem::GetAutosave(const SaveUser* user, int32_t saveType, LuaSaveRequest& out) const
{
    AutosaveEntry* entry;
    const int32_t error = FindAutosave(user, saveType, entry);
    if (entry)
        out = entry->target;
    return error;
}

int32_t SaveSystem::UnsetAutosave(const SaveUser* user, int32_t saveType)
{
    AutosaveEntry* entry;
    const int32_t error = FindAutosave(user, saveType, entry);
    if (entry)
    {
        // The local pointer stays usable after the key has gone. The key must go too, because the
        // User destructor deletes whatever the map still holds.
        FindUser(user)->autosaves.EraseKey(saveType);
        delete entry;
    }
    return error;
}

int32_t SaveSystem::ResetAutosaveTimer(const SaveUser* user, int32_t saveType)
{
    AutosaveEntry* entry;
    const int32_t error = FindAutosave(user, saveType, entry);
    if (entry)
        entry->elapsed = 0.0f;
    return error;
}

// Turns the stored entry into an Autosave request. With force only the suspension check is
// skipped; an entry must still exist.
int32_t SaveSystem::RequestAutosave(SaveUser* user, int32_t saveType, bool force, int32_t& operationId)
{
    operationId = 0;
    AutosaveEntry* found;
    if (const int32_t error = FindAutosave(user, saveType, found))
        return error;
    if (!force && GetAutosaveSuspension(user, saveType) != AutosaveSuspension::Allow)
        return AutosaveSuspended;
    AutosaveEntry& entry = *found;
    // Reset before the request is made, so a request that is refused also waits a full interval
    // instead of being repeated every frame.
    entry.elapsed = 0.0f;
    Request request;
    request.kind = RequestType::Autosave;
    request.user = SaveUserRef(user);
    request.saveType = saveType;
    request.customName = entry.target.customName;
    request.descriptor = entry.target.descriptor;
    request.userData = entry.userData;
    return RequestOperation(request, operationId);
}

float SaveSystem::GetAutosaveInterval(int32_t saveType) const
{
    const SaveTypeSettings* settings = m_autosaveSettings.FindValue(saveType);
    return settings ? settings->interval : kDefaultAutosaveInterval;
}

int32_t SaveSystem::GetAutosaveSlotCount(int32_t saveType) const
{
    const SaveTypeSettings* settings = m_autosaveSettings.FindValue(saveType);
    return settings ? settings->count : 1;
}

void SaveSystem::StepAutosaves(float frameTime)
{
    // Requests made here may finish in a later step; the entries are only read and reset here.
    for (auto u = m_users.begin(); u != m_users.end(); ++u)
    {
        User* record = u->value;
        SaveUser* user = record->user.Get();
        for (auto it = record->autosaves.begin(); it != record->autosaves.end(); ++it)
        {
            AutosaveEntry& entry = *it->value;
            const AutosaveSuspension s = GetAutosaveSuspension(user, it->key);
            // Freeze stops the clock, while Wait lets it run on. With an interval of 600 and 590
            // elapsed, a minute of Freeze leaves 590; a minute of Wait gives 650, and the save is
            // requested in the first step that allows it.
            if (entry.interval > 0.0f && s != AutosaveSuspension::Freeze)
                entry.elapsed += frameTime;
            // An interval of 0 or less switches the timer off, also for an elapsed time above it.
            if (entry.interval <= 0.0f || !(entry.elapsed > entry.interval) || s == AutosaveSuspension::Wait ||
                s == AutosaveSuspension::Freeze)
                continue;
            if (s == AutosaveSuspension::Disallow)
            {
                // A save that falls due under Disallow is dropped, not postponed: the next one is
                // a full interval away.
                entry.elapsed = 0.0f;
                continue;
            }
            int32_t id;
            RequestAutosave(user, it->key, false, id);
        }
    }
}

void SaveSystem::ReadAutosaveSettings()
{
    fConfigManager* config = m_application->GetConfigManager();
    SaveAutosaveConfigurable settings;
    fStringA preset;
    config->FindGroup("Save")->ApplyCurrentPreset(&settings, preset);
    for (auto it = settings.Entries().begin(); it != settings.Entries().end(); ++it)
    {
        // The settings are keyed by type name. A name that matches no type is passed over, and
        // types without settings get the defaults of the two getters above.
        const int32_t type = FindSaveType(it->key.CStr());
        if (type > 0)
            m_autosaveSettings[type] = SaveTypeSettings{it->value.count, it->value.interval};
    }
}

void SaveSystem::StoreAutosaveSettings()
{
    fConfigManager* config = m_application ? m_application->GetConfigManager() : nullptr;
    if (!config)
        return;
    SaveAutosaveConfigurable settings;
    // Writes only the types that have settings of their own. A type without a name is left out,
    // since the name is the key by which ReadAutosaveSettings finds the type again.
    for (auto it = m_autosaveSettings.begin(); it != m_autosaveSettings.end(); ++it)
        if (const char* name = GetSaveTypeName(it->key))
            settings.Entries()[fStringA(name)] = SaveAutosaveConfigurable::Settings{it->value.count, it->value.interval};
    config->StoreAsCustom(&settings);
}
