// Loading and storing the audio options record.
#include "application/AudioOptionsSettings.h"

#include "application/XMLLoadSave.h"
#include "data/xml/fXMLValue.h"

namespace
{
// Reads and writes the volume and four mute flags as named child values. These names pair by index
// with the flag arrays in Load and Save, so all three must keep one order.
const char* const kAudioMuteNames[] = {"MuteSFX", "MuteMenuMusic", "MuteRideMusic", "MuteGUI"};
} // namespace

bool AudioOptionsSettings::Load(fXMLNode* element)
{
    // A missing value leaves the field as it was, so Load still returns true.
    if (fXMLValue* v = XMLLoadSave::FindChildValue("Volume", element, &volume))
        volume = fXMLValue::ParseFloat(v->GetValue().CStr());
    bool* flags[] = {&muteSfx, &muteMenuMusic, &muteRideMusic, &muteGui};
    for (int i = 0; i < 4; ++i)
        if (fXMLValue* v = XMLLoadSave::FindChildValue(kAudioMuteNames[i], element, flags[i]))
            *flags[i] = v->GetBool();
    return true;
}

bool AudioOptionsSettings::Save(fXMLNode* element)
{
    fXMLValue* v = XMLLoadSave::AddChildValue("Volume", element, &volume);
    // The first failure ends the save, leaving values already added in the element.
    if (!v || !v->SetFloat(volume))
        return false;
    const bool flags[] = {muteSfx, muteMenuMusic, muteRideMusic, muteGui};
    for (int i = 0; i < 4; ++i)
    {
        fXMLValue* f = XMLLoadSave::AddChildValue(kAudioMuteNames[i], element, &flags[i]);
        if (!f || !f->SetBool(flags[i]))
            return false;
    }
    return true;
}
