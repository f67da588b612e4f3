// The display settings' keys: read in a fixed order with their clamps, written back in order.
#include "render/views/settings/DisplaySettings.h"

#include "render/views/settings/SettingsElement.h"

#include <strings.h>

namespace
{
// Moves the display values between the object and the children of one settings element. Load
// overwrites only what the element holds, so the values already in the object act as defaults;
// Save writes the same keys back, leaving out a screen mode that has no name. Both directions
// share this table, which is indexed by ScreenMode, so a new mode needs its name at the position
// of its enum value.
const char* const kScreenModeNames[] = {"Windowed", "Fullscreen", "Borderless"};

// An unsigned key: a text that is no number reads as 0 and skips the clamp.
void ReadClampedUInt(fXMLNode* element, const char* key, uint32_t& value, uint32_t low, uint32_t high)
{
    const char* text = SettingsElement::FindText(element, key);
    if (!text)
        return;
    if (!SettingsElement::ParseUInt(text, value))
        return;
    // With the width's limits, 100 becomes 320 and 99999 becomes 16384.
    value = value < low ? low : value > high ? high : value;
}

void ReadUIntKey(fXMLNode* element, const char* key, uint32_t& value)
{
    // ParseUInt writes its output even when it fails, so a present key with unreadable text sets
    // the value to 0; only an absent key keeps it.
    if (const char* text = SettingsElement::FindText(element, key))
        SettingsElement::ParseUInt(text, value);
}
}  // namespace

const char* DisplaySettings::ScreenModeName(int32_t mode)
{
    // Both ends are checked because the mode indexes the table: -1 and 3 give null, which tells
    // Save to write no key.
    return mode >= 0 && mode <= kBorderless ? kScreenModeNames[mode] : nullptr;
}

bool DisplaySettings::Load(fXMLNode* element)
{
    using namespace SettingsElement;
    ReadClampedUInt(element, "ScreenWidth", width, 320, 16384);
    ReadClampedUInt(element, "ScreenHeight", height, 240, 16384);
    if (const char* text = FindText(element, "VSync"))
        vsync = ParseBool(text);
    if (const char* text = FindText(element, "PresentInterval"))
    {
        // Only a number is clamped; other text reads as 0.
        uint32_t interval = 0;
        // The limit is applied while the number is still unsigned, so 4000000000 becomes 4 instead
        // of turning negative in the cast.
        if (ParseUInt(text, interval))
            presentInterval = interval == 0 ? 1 : interval > 4 ? 4 : int32_t(interval);
        else
            presentInterval = 0;
    }
    ReadUIntKey(element, "Adapter", adapter);
    ReadUIntKey(element, "Monitor", output);
    ReadUIntKey(element, "DX11_RefreshRateNumerator", refreshNumerator);
    ReadUIntKey(element, "DX11_RefreshRateDenominator", refreshDenominator);
    // Mode names match in any letter case, unlike the keys; an unknown name leaves windowMode as
    // it was.
    if (const char* text = FindText(element, "ScreenMode"))
        for (int32_t mode = kWindowed; mode <= kBorderless; ++mode)
            if (strcasecmp(text, kScreenModeNames[mode]) == 0)
                windowMode = mode;
    if (const char* text = FindText(element, "Gamma"))
        ParseFloat(text, gamma);
    return true;
}

bool DisplaySettings::Save(fXMLNode* element)
{
    using namespace SettingsElement;
    AppendUInt(element, "ScreenWidth", width);
    AppendUInt(element, "ScreenHeight", height);
    AppendBool(element, "VSync", vsync);
    AppendInt(element, "PresentInterval", presentInterval);
    AppendUInt(element, "Adapter", adapter);
    AppendUInt(element, "Monitor", output);
    AppendUInt(element, "DX11_RefreshRateNumerator", refreshNumerator);
    AppendUInt(element, "DX11_RefreshRateDenominator", refreshDenominator);
    if (const char* name = ScreenModeName(windowMode))
        AppendText(element, "ScreenMode", name);
    AppendFloat(element, "Gamma", gamma);
    return true;
}

bool DisplaySettings::operator==(const DisplaySettings& o) const
{
    // Gamma is compared exactly but saved with six decimals, so a value with finer digits may not
    // equal its reloaded self.
    return width == o.width && height == o.height && windowMode == o.windowMode && vsync == o.vsync &&
           presentInterval == o.presentInterval && adapter == o.adapter && output == o.output &&
           refreshNumerator == o.refreshNumerator && refreshDenominator == o.refreshDenominator && gamma == o.gamma;
}
