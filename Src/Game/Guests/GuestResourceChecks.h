// The layout checks of the guests' resources read in place through their pointers (AI settings,
// thought data, demographic settings, on-ride animation settings): before an archive links one,
// every slot its readers follow is the archive's own bytes, each list held whole.
#pragma once

class ResourceDataCheck;

namespace Game::Guests
{
bool CheckGuestAISettingsData(const ResourceDataCheck& check, const void* data);
bool CheckGuestThoughtData(const ResourceDataCheck& check, const void* data);
bool CheckGuestDemographicSettingsData(const ResourceDataCheck& check, const void* data);
bool CheckGuestOnRideAnimSettingsData(const ResourceDataCheck& check, const void* data);
} // namespace Game::Guests
