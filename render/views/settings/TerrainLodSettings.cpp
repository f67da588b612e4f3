// Reading the terrain level-of-detail keys from attributes or child values, and writing them.
#include "render/views/settings/TerrainLodSettings.h"

#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLValue.h"
#include "render/views/settings/SettingsElement.h"

#include <cstdio>

namespace
{
// The key's text: the attribute when the element has it, else the child value; null when neither.
const char* TerrainKeyText(fXMLNode* element, const char* key)
{
    if (!element)
        return nullptr;
    fXMLAttribute* attribute = nullptr;
    if (element->GetAttributes().Find(key, &attribute) && attribute)
        return attribute->GetValue().CStr() ? attribute->GetValue().CStr() : "";
    return SettingsElement::FindText(element, key);
}

// A number is clamped; other text reads as 0, unclamped.
void ReadTerrainMultiplier(fXMLNode* element, const char* key, float& value, float low, float high)
{
    const char* text = TerrainKeyText(element, key);
    if (!text)
        return;
    float read;
    if (SettingsElement::ParseFloat(text, read))
        value = read < low ? low : read > high ? high : read;
    else
        value = 0.0f;
}
}  // namespace

bool TerrainLodSettings::Load(fXMLNode* element)
{
    ReadTerrainMultiplier(element, "FirstDistanceMultiplier", firstDistanceMultiplier, 1.0f, 5.0f);
    ReadTerrainMultiplier(element, "IntervalMultiplier", intervalMultiplier, 2.0f, 5.0f);
    if (const char* text = TerrainKeyText(element, "LODTransitionRate"))
    {
        bool ok = false;
        const uint32_t rate = fXMLValue::ParseUInt(text, &ok);
        lodTransitionRate = ok ? (rate < 4 ? 4 : rate > 64 ? 64 : rate) : rate;
    }
    return true;
}

bool TerrainLodSettings::Save(fXMLNode* element)
{
    SettingsElement::AppendFloat(element, "FirstDistanceMultiplier", firstDistanceMultiplier);
    SettingsElement::AppendFloat(element, "IntervalMultiplier", intervalMultiplier);
    SettingsElement::AppendUInt(element, "LODTransitionRate", lodTransitionRate);
    return true;
}
