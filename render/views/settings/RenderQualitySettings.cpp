// The quality settings' keys, the post-process and directional shadow children, and the cascade
// level to count table.
#include "render/views/settings/RenderQualitySettings.h"

#include "data/xml/fXMLNode.h"
#include "render/views/settings/SettingsElement.h"

#include <cstring>

namespace
{
// An unsigned quality key: a number is capped at `high`; other text reads as 0, uncapped.
void ReadCappedQuality(fXMLNode* element, const char* key, uint32_t& value, uint32_t high)
{
    const char* text = SettingsElement::FindText(element, key);
    // The number is already stored when the cap is tested, so a MultisampleQuality of 32 is read
    // and then lowered to 16. The order of the conditions skips the cap when the key is absent or
    // its text fails to parse.
    if (text && SettingsElement::ParseUInt(text, value) && value > high)
        value = high;
}

void ReadShadowFloat(fXMLNode* element, const char* key, float& value)
{
    // ParseFloat zeroes its output on failure, so it gets a local: an absent or unreadable key
    // then keeps the default set by SetDefaults, where unreadable text in a quality key gives 0.
    float read;
    if (SettingsElement::ParseFloat(SettingsElement::FindText(element, key), read))
        value = read;
}

void LoadCascade(fXMLNode* cascade, DirectionalShadowSettings& shadows)
{
    uint32_t index = 0;
    // Index is the array position, so a value of 8 or more drops the whole cascade before anything
    // is written. An index past the stored cascade count but below 8 is still accepted.
    if (!SettingsElement::ParseUInt(SettingsElement::FindText(cascade, "Index"), index) || index >= shadows.kCascades)
        return;
    ReadShadowFloat(cascade, "Distance", shadows.distances[index]);
    ReadShadowFloat(cascade, "DepthBias", shadows.depthBias[index]);
    ReadShadowFloat(cascade, "SlopeBias", shadows.slopeBias[index]);
}

void LoadDirectionalShadows(fXMLNode* element, uint32_t& quality, DirectionalShadowSettings& shadows)
{
    // Starts from the defaults so that cascades and keys the element lacks do not keep values from
    // an earlier load. This also resets the members that have no key, such as the margins and
    // blendTexels. The quality reference lies outside the block and keeps its value when its key
    // is absent.
    shadows.SetDefaults();
    // This goes to the caller's shadowQuality; the block's own quality member is the cascade level
    // and comes from CascadeCount below.
    if (const char* text = SettingsElement::FindText(element, "Quality"))
        SettingsElement::ParseUInt(text, quality);
    uint32_t count = 0;
    if (SettingsElement::ParseUInt(SettingsElement::FindText(element, "CascadeCount"), count))
        shadows.quality = ShadowQuality::LevelForCount(count);
    // A resolution that is no number keeps the default: a zero-sized shadow map draws nothing.
    uint32_t resolution = 0;
    if (SettingsElement::ParseUInt(SettingsElement::FindText(element, "CascadeResolution"), resolution))
    {
        // Clamping comes before rounding up to a multiple of 256, and both limits are such
        // multiples, so the result stays in range: 1000 gives 1255 / 256 = 4 and so 1024, while
        // 2048 stays 2048.
        resolution = resolution < 512 ? 512 : resolution > 2048 ? 2048 : resolution;
        shadows.resolution = (resolution + 255) / 256 * 256;
    }
    // Each Cascade child names its own slot, so their order matters only when two share an Index;
    // then the later one's readable values win.
    for (fXMLNode* child : element->GetChildren())
        if (child->GetName().CStr() && std::strcmp(child->GetName().CStr(), "Cascade") == 0)
            LoadCascade(child, shadows);
}
}  // namespace

namespace ShadowQuality
{
uint32_t GetCascadeCount(uint32_t level)
{
    // Save loops up to this count over arrays of kCascades entries, so no entry may exceed 8.
    static constexpr uint32_t kCounts[] = {1, 2, 3, 4, 6, 8};
    return level < 6 ? kCounts[level] : 0;
}

uint32_t LevelForCount(uint32_t count)
{
    // 0 has to be raised first, because count - 1 below would wrap around to 4294967295.
    count = count == 0 ? 1 : count > 8 ? 8 : count;
    // Levels 0 to 3 stand for exactly 1 to 4 cascades, so the level is the count less one.
    if (count <= 4)
        return count - 1;
    if (count == 5)
        return 3;
    return count < 8 ? 4 : 5;
}
}  // namespace ShadowQuality

void DirectionalShadowSettings::SetDefaults()
{
    fadeFraction = 0.2f;
    cullingPullBack = 1000.0f;
    guardTexels = 8.0f;
    blendTexels = 40.0f;
    minimumFieldOfView = 1.0471976f;
    minimumFieldOfViewEnabled = false;
    secondFlag = true;
    float distance = 5.0f;
    // Each cascade ends four times further out than the one before: 5, 20, 80, 320 and so on up to
    // 81920 for the eighth. All eight slots are filled although the default level uses four, so a
    // higher level finds its values already set.
    for (uint32_t i = 0; i < kCascades; ++i, distance *= 4.0f)
    {
        distances[i] = distance;
        lightMargins[i] = 128.0f;
        farMargins[i] = 64.0f;
        fitFlags[i] = 0;
        depthBias[i] = 0.001f;
        // The far cascades' casters need a much steeper slope bias than their texel size
        // alone asks for, or the park's hills shadow themselves there; the near ones keep 2.5
        // so that thin casters (fences, rails) keep their shadows.
        slopeBias[i] = i < 2 ? 2.5f : 150.0f;
    }
    snapTexels = 1;
    quality = 3;
    resolution = 1024;
}

bool DirectionalShadowSettings::operator==(const DirectionalShadowSettings& o) const
{
    // The arrays are compared by bytes and the single floats by value, so 0 and -0 differ inside
    // an array but match in a scalar. A new member must be added here too, or settings that differ
    // only in it compare equal.
    return fadeFraction == o.fadeFraction && cullingPullBack == o.cullingPullBack && guardTexels == o.guardTexels &&
           blendTexels == o.blendTexels && minimumFieldOfView == o.minimumFieldOfView &&
           minimumFieldOfViewEnabled == o.minimumFieldOfViewEnabled && secondFlag == o.secondFlag &&
           std::memcmp(distances, o.distances, sizeof(distances)) == 0 &&
           std::memcmp(lightMargins, o.lightMargins, sizeof(lightMargins)) == 0 &&
           std::memcmp(farMargins, o.farMargins, sizeof(farMargins)) == 0 &&
           std::memcmp(fitFlags, o.fitFlags, sizeof(fitFlags)) == 0 &&
           std::memcmp(depthBias, o.depthBias, sizeof(depthBias)) == 0 &&
           std::memcmp(slopeBias, o.slopeBias, sizeof(slopeBias)) == 0 && snapTexels == o.snapTexels &&
           quality == o.quality && resolution == o.resolution;
}

bool RenderQualitySettings::Load(fXMLNode* element)
{
    using namespace SettingsElement;
    ReadCappedQuality(element, "EffectQuality", effectQuality, 2);
    ReadCappedQuality(element, "AOQualitySetting", aoQuality, 3);
    ReadCappedQuality(element, "MultisampleQuality", multisampleQuality, 16);
    if (const char* text = FindText(element, "LightPropagationVolumes"))
        lightPropagationVolumes = ParseBool(text);
    // Saved with the others, so read back too.
    if (const char* text = FindText(element, "EnvironmentCapturePoints"))
        environmentCapturePoints = ParseBool(text);
    // Saved with the others, so read back too; the clouds have two levels.
    ReadCappedQuality(element, "CloudQuality", cloudQuality, 2);
    ReadCappedQuality(element, "BackgroundAtmosphericsQuality", backgroundAtmospherics, 8);
    if (fXMLNode* post = FindChild(element, "PostProcessQuality"))
    {
        // Saved with the others, so read back too: a saved level would otherwise be lost.
        if (const char* text = FindText(post, "ScreenSpaceReflection"))
            ParseUInt(text, screenSpaceReflection);
        ReadCappedQuality(post, "LensFlare", lensFlare, 3);
        ReadCappedQuality(post, "Bloom", bloom, 1);
        ReadCappedQuality(post, "VolumeAtmospherics", volumeAtmospherics, 2);
    }
    // Without this child the whole shadow block stays as it is; with it, even when empty, the
    // block is first reset to its defaults.
    if (fXMLNode* shadowElement = FindChild(element, "DirectionalShadows"))
        LoadDirectionalShadows(shadowElement, shadowQuality, shadows);
    return true;
}

bool RenderQualitySettings::Save(fXMLNode* element)
{
    using namespace SettingsElement;
    AppendUInt(element, "EffectQuality", effectQuality);
    AppendUInt(element, "AOQualitySetting", aoQuality);
    AppendUInt(element, "MultisampleQuality", multisampleQuality);
    AppendBool(element, "LightPropagationVolumes", lightPropagationVolumes);
    AppendBool(element, "EnvironmentCapturePoints", environmentCapturePoints);
    AppendUInt(element, "CloudQuality", cloudQuality);
    AppendUInt(element, "BackgroundAtmosphericsQuality", backgroundAtmospherics);
    // The group is a child with empty text whose own children hold the values, which is where Load
    // looks for them.
    if (fXMLNode* post = AppendText(element, "PostProcessQuality", ""))
    {
        AppendUInt(post, "ScreenSpaceReflection", screenSpaceReflection);
        AppendUInt(post, "LensFlare", lensFlare);
        AppendUInt(post, "Bloom", bloom);
        AppendUInt(post, "VolumeAtmospherics", volumeAtmospherics);
    }
    fXMLNode* shadowElement = AppendText(element, "DirectionalShadows", "");
    if (!shadowElement)
        return true;
    // The level is stored as its count and mapped back by LevelForCount: level 4 writes 6, which
    // loads as level 4 again.
    const uint32_t count = ShadowQuality::GetCascadeCount(shadows.quality);
    AppendUInt(shadowElement, "Quality", shadowQuality);
    AppendUInt(shadowElement, "CascadeCount", count);
    // Written so that a stored "Custom" preset keeps the resolution it was saved with.
    AppendUInt(shadowElement, "CascadeResolution", shadows.resolution);
    // Cascades beyond the count are not written, so changes to them are lost: the next load gives
    // them their defaults.
    for (uint32_t i = 0; i < count; ++i)
        if (fXMLNode* cascade = AppendText(shadowElement, "Cascade", ""))
        {
            AppendUInt(cascade, "Index", i);
            AppendFloat(cascade, "Distance", shadows.distances[i]);
            AppendFloat(cascade, "DepthBias", shadows.depthBias[i]);
            AppendFloat(cascade, "SlopeBias", shadows.slopeBias[i]);
        }
    return true;
}

bool RenderQualitySettings::operator==(const RenderQualitySettings& o) const
{
    return effectQuality == o.effectQuality && aoQuality == o.aoQuality &&
           multisampleQuality == o.multisampleQuality && shadowQuality == o.shadowQuality &&
           lightPropagationVolumes == o.lightPropagationVolumes &&
           environmentCapturePoints == o.environmentCapturePoints &&
           screenSpaceReflection == o.screenSpaceReflection && lensFlare == o.lensFlare && bloom == o.bloom &&
           backgroundAtmospherics == o.backgroundAtmospherics && volumeAtmospherics == o.volumeAtmospherics &&
           cloudQuality == o.cloudQuality && shadows == o.shadows;
}
