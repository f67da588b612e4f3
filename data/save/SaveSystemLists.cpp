// Cached lists of the saves on each device: a listing runs in the frame step through the
// device's enumeration and stays valid for five seconds, or until a save or delete changes it.
#include "data/save/SaveSystemRecords.h"

#include <cstring>

namespace
{
// Tokens of one list: the save name split at its first "-" into a registered type and the
// custom name; other names are not listed.
class ListReceiver final : public SaveEnumReceiver
{
public:
    ListReceiver(const SaveSystem& system, SaveSystem::SaveListCache& list) : m_system(system), m_list(list) {}
    void OnSaveFound(const SaveDesc& descriptor) override
    {
        const fStringA& name = descriptor.GetSaveName();
        const char* text = name.CStr();
        const char* dash = std::strchr(text, '-');
        // A name that starts with the dash has an empty type part. Otherwise only the first dash
        // splits: "profile-slot-2" gives type "profile" and custom name "slot-2", while "profile"
        // alone is all type and leaves the custom name unset.
        if (dash == text)
            return;
        const fStringA typeName = dash ? fStringA::FromChars(text, uint64_t(dash - text)) : name;
        const int32_t type = m_system.FindSaveType(typeName.CStr());
        if (type < 0)
            return;
        LuaSaveRequest token;
        // The token holds a clone, so it does not depend on the descriptor the device passes in.
        token.descriptor = SaveDescHandle::Make(descriptor.Clone());
        token.user = m_list.user;
        token.saveType = type;
        if (dash)
            token.customName = fStringA(dash + 1);
        m_list.tokens.PushBack(token);
    }

private:
    const SaveSystem& m_system;
    SaveSystem::SaveListCache& m_list;
};
} // namespace

// Answers from the caches or starts the listings they lack. While a matching list is pending it
// returns None without calling the receiver, so a caller that saw no End has to ask again later. A
// user without matching devices gets End at once, with no saves.
int32_t SaveSystem::GetExistingSaves(const SaveUser* user, int32_t location, SaveListReceiver& receiver)
{
    const double now = m_clock();
    bool pending = false;
    for (auto it = m_saveLists.begin(); it != m_saveLists.end(); ++it)
    {
        SaveListCache& list = *it->value;
        if (list.user.Get() != user || list.location != location)
            continue;
        if (list.state == ListWaiting)
        {
            pending = true;
            continue;
        }
        if (list.state == ListFailed)
        {
            // The failure is reported once; the reset makes the next call request a new listing.
            list.state = ListNotListed;
            return EnumFailed;
        }
        // The age test is strict: a list made at 10.0 with a maximum age of 5 is still served at
        // 15.0 and renewed after that.
        if (list.state == ListNotListed || now - list.listedAt > list.maxAge)
        {
            // The device can still be busy with a listing, for instance after InvalidateSaveList
            // reset a waiting list. The list then joins that wait instead of requesting a second
            // one.
            if (list.device->GetState() == SaveDeviceWaitingForListing)
            {
                list.state = ListWaiting;
            }
            else
            {
                list.tokens.Clear();
                list.state = list.device->RequestListing();
            }
            pending = true;
        }
    }
    if (pending)
        return None;
    // A second pass, so that the receiver gets the saves of all matching devices together and not
    // a partial set.
    for (auto it = m_saveLists.begin(); it != m_saveLists.end(); ++it)
    {
        const SaveListCache& list = *it->value;
        if (list.user.Get() != user || list.location != location)
            continue;
        for (const LuaSaveRequest& token : list.tokens)
            receiver.Add(token);
    }
    receiver.End();
    return None;
}

// A device already known keeps its list and its first user. A new list starts as not listed, so
// nothing is enumerated until GetExistingSaves asks.
void SaveSystem::AddSaveListDevice(SaveDevice* device, SaveUser* user)
{
    if (m_saveLists.Contains(device))
        return;
    SaveListCache* list = new SaveListCache;
    list->device = device;
    list->user = SaveUserRef(user);
    m_saveLists.Insert(device, list);
}

void SaveSystem::RemoveSaveListDevice(SaveDevice* device)
{
    auto* node = m_saveLists.Find(device);
    if (node == m_saveLists.End())
        return;
    delete node->value;
    m_saveLists.Erase(node);
}

void SaveSystem::InvalidateSaveList(SaveDevice* device)
{
    if (SaveListCache** list = m_saveLists.FindValue(device))
    {
        (*list)->state = ListNotListed;
        (*list)->tokens.Clear();
    }
}

void SaveSystem::InvalidateLocalSaveLists()
{
    for (auto it = m_saveLists.begin(); it != m_saveLists.end(); ++it)
        if (it->value->location == SaveLocationLocal)
            InvalidateSaveList(it->key);
}

void SaveSystem::UpdateSaveLists()
{
    for (auto it = m_saveLists.begin(); it != m_saveLists.end(); ++it)
    {
        SaveListCache& list = *it->value;
        if (list.state != ListWaiting)
            continue;
        // The device's state is stored directly as the list's state, so the values of the two
        // enumerations have to agree. A device that has left the waiting state ends the wait here.
        list.state = list.device->GetState();
        if (list.state != SaveDeviceWaitingForListing)
            continue;
        ListReceiver receiver(*this, list);
        // Any other result leaves the list waiting, and the next step enumerates again. The age
        // counts from the completed listing, not from the request.
        if (list.device->Enumerate(receiver) == SaveDeviceListed)
        {
            list.state = ListValid;
            list.listedAt = m_clock();
        }
    }
}
