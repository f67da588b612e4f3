// The display, quality and terrain settings of the "Graphics" group: their keys read with clamps,
// what malformed text reads as, the shadow cascade table, and stored values that load back equal.
#include "render/views/settings/DisplaySettings.h"
#include "render/views/settings/RenderQualitySettings.h"
#include "render/views/settings/TerrainLodSettings.h"

#include "support/SettingsElements.h"


TEST(DisplaySettingsKeys, EachKeyReadsWithItsClamp)
{
    struct Case
    {
        // A single key is set per case, so the other columns show the defaults: 1280x720,
        // windowed, interval 1, vsync on and gamma 2.2.
        const char* key;
        const char* text;
        // Numbers are clamped, with a width of 100 raised to 320 and 20000 cut to 16384, but text
        // that is no number gives 0 and skips the lower bound. Hexadecimal is accepted, so 0x400
        // reads as 1024.
        uint32_t width, height;
        // Mode names match without regard to case, and an unknown name such as "Tiled" ends as 0,
        // windowed. The interval is held between 1 and 4.
        int32_t mode, interval;
        // Text such as "yes" turns vsync off although the default is on, so an unrecognised word
        // is read as false and does not keep the default.
        bool vsync;
        // Trailing characters spoil the whole number: "1.8x" reads as 0, not as 1.8.
        float gamma;
    } cases[] = {
        {"ScreenWidth", "100", 320, 720, 0, 1, true, 2.2f},
        {"ScreenWidth", "20000", 16384, 720, 0, 1, true, 2.2f},
        {"ScreenWidth", "abc", 0, 720, 0, 1, true, 2.2f},
        {"ScreenWidth", "0x400", 1024, 720, 0, 1, true, 2.2f},
        {"ScreenHeight", "100", 1280, 240, 0, 1, true, 2.2f},
        {"ScreenHeight", "017", 1280, 240, 0, 1, true, 2.2f},
        {"PresentInterval", "0", 1280, 720, 0, 1, true, 2.2f},
        {"PresentInterval", "9", 1280, 720, 0, 4, true, 2.2f},
        {"PresentInterval", "3", 1280, 720, 0, 3, true, 2.2f},
        {"VSync", "0", 1280, 720, 0, 1, false, 2.2f},
        {"VSync", "yes", 1280, 720, 0, 1, false, 2.2f},
        {"ScreenMode", "BORDERLESS", 1280, 720, 2, 1, true, 2.2f},
        {"ScreenMode", "fullscreen", 1280, 720, 1, 1, true, 2.2f},
        {"ScreenMode", "Tiled", 1280, 720, 0, 1, true, 2.2f},
        {"Gamma", "1.8", 1280, 720, 0, 1, true, 1.8f},
        {"Gamma", "1.8x", 1280, 720, 0, 1, true, 0.0f},
    };
    for (const Case& c : cases)
    {
        DisplaySettings s;
        // The element is a temporary that dies at the end of this statement, so the settings must
        // not hold on to the node after Load.
        ASSERT_TRUE(s.Load(SettingsElements::Element({{c.key, c.text}}).get()));
        EXPECT_EQ(s.width, c.width) << c.key << "=" << c.text;
        EXPECT_EQ(s.height, c.height) << c.key << "=" << c.text;
        EXPECT_EQ(s.windowMode, c.mode) << c.key << "=" << c.text;
        EXPECT_EQ(s.presentInterval, c.interval) << c.key << "=" << c.text;
        EXPECT_EQ(s.vsync, c.vsync) << c.key << "=" << c.text;
        EXPECT_EQ(s.gamma, c.gamma) << c.key << "=" << c.text;
    }
}

TEST(DisplaySettingsKeys, SaveWritesEveryKeyInOrderAndACustomPresetLoadsBackEqual)
{
    DisplaySettings s;
    EXPECT_STREQ(s.GetConfigGroupName(), "Graphics");
    EXPECT_STREQ(s.GetConfigName(), "Display");
    EXPECT_TRUE(s.ReportsConfigTelemetry());
    // The comparison covers order as well as content. Floats are written with six decimals, and
    // the mode is written by name where the other values are numbers or booleans.
    EXPECT_EQ(SettingsElements::Children(*SettingsElements::Saved(s)), (SettingsElements::Pairs{{"ScreenWidth", "1280"},
                                          {"ScreenHeight", "720"},
                                          {"VSync", "true"},
                                          {"PresentInterval", "1"},
                                          {"Adapter", "0"},
                                          {"Monitor", "0"},
                                          {"DX11_RefreshRateNumerator", "60"},
                                          {"DX11_RefreshRateDenominator", "1"},
                                          {"ScreenMode", "Windowed"},
                                          {"Gamma", "2.200000"}}));
    // These fields are moved away from their defaults so that a key dropped on saving or loading
    // would make the final comparison fail.
    s.width = 1920, s.height = 1080, s.windowMode = DisplaySettings::kBorderless, s.vsync = false;
    s.presentInterval = 2, s.adapter = 1, s.output = 3, s.refreshNumerator = 144000, s.refreshDenominator = 1001;
    // Negative zero is written without its sign. The loaded value is then plain zero, which
    // compares equal to -0.0f, so the round trip below still holds.
    s.gamma = -0.0f;
    SettingsElements::Node stored = SettingsElements::Saved(s);
    EXPECT_EQ(SettingsElements::Children(*stored).back(), (std::pair<std::string, std::string>{"Gamma", "0.000000"}));
    DisplaySettings loaded;
    ASSERT_TRUE(loaded.Load(stored.get()));
    EXPECT_TRUE(loaded == s);

    // A mode without a name is left out and the loaded mode stays.
    s.windowMode = 7;
    for (const auto& [key, text] : SettingsElements::Children(*SettingsElements::Saved(s)))
        EXPECT_NE(key, "ScreenMode");
}

TEST(RenderQualitySettingsKeys, QualitiesAreCappedAndSavedOnlyKeysAreNotRead)
{
    struct Case
    {
        const char* key;
        const char* text;
        // A pointer to member lets one table check different fields; the loop reads the chosen one
        // with s.*c.field.
        uint32_t RenderQualitySettings::*field;
        // Values above the cap are cut to it, such as 5 to 2 for effects and 32 to 16 for
        // multisampling. Text that is no number gives 0.
        uint32_t want;
    } cases[] = {
        {"EffectQuality", "5", &RenderQualitySettings::effectQuality, 2},
        {"EffectQuality", "nope", &RenderQualitySettings::effectQuality, 0},
        {"AOQualitySetting", "9", &RenderQualitySettings::aoQuality, 3},
        {"AOQualitySetting", "1", &RenderQualitySettings::aoQuality, 1},
        {"MultisampleQuality", "32", &RenderQualitySettings::multisampleQuality, 16},
        {"BackgroundAtmosphericsQuality", "12", &RenderQualitySettings::backgroundAtmospherics, 8},
        {"CloudQuality", "2", &RenderQualitySettings::cloudQuality, 2},  // saved and read back
        {"CloudQuality", "7", &RenderQualitySettings::cloudQuality, 2},
    };
    for (const Case& c : cases)
    {
        RenderQualitySettings s;
        // Starting from 3 makes the "1" case meaningful: the key has to lower a value that is
        // already set.
        s.aoQuality = 3;
        ASSERT_TRUE(s.Load(SettingsElements::Element({{c.key, c.text}}).get()));
        EXPECT_EQ(s.*c.field, c.want) << c.key << "=" << c.text;
    }

    RenderQualitySettings s;
    SettingsElements::Node e = SettingsElements::Element({{"LightPropagationVolumes", "1"}, {"EnvironmentCapturePoints", "true"}});
    // The post-processing values sit one level down in their own element, unlike the two flags set
    // directly on the root.
    fXMLNode* post = SettingsElements::AddChild(e.get(), "PostProcessQuality");
    // Each nested key has its own cap: 7 becomes 3 for the lens flare, 4 becomes 1 for bloom and 3
    // becomes 2 for the volume atmospherics. The reflection value of 2 comes through unchanged.
    SettingsElements::AddChild(post, "LensFlare", "7");
    SettingsElements::AddChild(post, "Bloom", "4");
    SettingsElements::AddChild(post, "VolumeAtmospherics", "3");
    SettingsElements::AddChild(post, "ScreenSpaceReflection", "2");
    ASSERT_TRUE(s.Load(e.get()));
    EXPECT_TRUE(s.lightPropagationVolumes);
    EXPECT_TRUE(s.environmentCapturePoints);  // saved and read back
    EXPECT_EQ(s.lensFlare, 3u);
    EXPECT_EQ(s.bloom, 1u);
    EXPECT_EQ(s.volumeAtmospherics, 2u);
    EXPECT_EQ(s.screenSpaceReflection, 2u);  // saved and read back
}

TEST(RenderQualitySettingsKeys, DirectionalShadowsResetToTheDefaultsAndReadCountsResolutionsAndCascades)
{
    // Pairs of the count in the file and the count in effect. Only 1, 2, 3, 4, 6 and 8 cascades
    // exist as levels, so a count in between drops to the next lower one, as 5 to 4 and 7 to 6.
    // Zero becomes 1, and 12 is cut to 8.
    const uint32_t kCounts[][2] = {{0, 1}, {1, 1}, {3, 3}, {4, 4}, {5, 4}, {6, 6}, {7, 6}, {8, 8}, {12, 8}};
    for (const auto& [count, saved] : kCounts)
    {
        RenderQualitySettings s;
        SettingsElements::Node e = SettingsElements::Element({});
        fXMLNode* shadows = SettingsElements::AddChild(e.get(), "DirectionalShadows");
        SettingsElements::AddChild(shadows, "CascadeCount", std::to_string(count).c_str());
        ASSERT_TRUE(s.Load(e.get()));
        // The loaded count is stored as a level in shadows.quality, so it has to go through
        // GetCascadeCount before it can be compared with a count.
        EXPECT_EQ(ShadowQuality::GetCascadeCount(s.shadows.quality), saved) << count;
    }
    // A resolution is rounded up to a multiple of 256 and capped at 2048: 1025 becomes 1280, 700
    // becomes 768, 300 becomes 512 and 3000 becomes 2048. An exact multiple such as 1024 stays as
    // it is.
    const uint32_t kResolutions[][2] = {{1000, 1024}, {3000, 2048}, {300, 512}, {1024, 1024}, {1025, 1280}, {700, 768}, {4000, 2048}};
    for (const auto& [text, want] : kResolutions)
    {
        RenderQualitySettings s;
        SettingsElements::Node e = SettingsElements::Element({});
        SettingsElements::AddChild(SettingsElements::AddChild(e.get(), "DirectionalShadows"), "CascadeResolution", std::to_string(text).c_str());
        ASSERT_TRUE(s.Load(e.get()));
        EXPECT_EQ(s.shadows.resolution, want) << text;
    }

    RenderQualitySettings s;
    // These two values differ from the defaults on purpose. Reading a DirectionalShadows element
    // first resets the table, so the 99 has to be back at 5 and the level back at 3, although no
    // key below names them with a usable value.
    s.shadows.distances[0] = 99.0f;
    s.shadows.quality = 5;
    SettingsElements::Node e = SettingsElements::Element({});
    fXMLNode* shadows = SettingsElements::AddChild(e.get(), "DirectionalShadows");
    // This key goes to shadowQuality on the settings object, not to shadows.quality, which holds
    // the cascade level and is driven by CascadeCount.
    SettingsElements::AddChild(shadows, "Quality", "2");
    SettingsElements::AddChild(shadows, "CascadeCount", "many");
    SettingsElements::AddChild(shadows, "CascadeResolution", "huge");
    fXMLNode* second = SettingsElements::AddChild(shadows, "Cascade");
    SettingsElements::AddChild(second, "Index", "1");
    SettingsElements::AddChild(second, "Distance", "33.5");
    // A malformed bias leaves 0.001 in place. That differs from Gamma, where malformed text reads
    // as 0.
    SettingsElements::AddChild(second, "DepthBias", "0.5x");
    SettingsElements::AddChild(second, "SlopeBias", "4");
    fXMLNode* ignored = SettingsElements::AddChild(shadows, "Cascade");
    // There are eight cascades, so index 9 is out of range and the element is dropped. If it were
    // clamped to the last cascade instead, distances[7] would read 1 and not 81920.
    SettingsElements::AddChild(ignored, "Index", "9");
    SettingsElements::AddChild(ignored, "Distance", "1");
    SettingsElements::AddChild(SettingsElements::AddChild(shadows, "CascadeS"), "Index", "2");
    ASSERT_TRUE(s.Load(e.get()));
    EXPECT_EQ(s.shadowQuality, 2u);
    EXPECT_EQ(s.shadows.quality, 3u);  // the reset level stays when the count is no number
    EXPECT_EQ(s.shadows.resolution, 1024u);
    EXPECT_EQ(s.shadows.distances[0], 5.0f);
    EXPECT_EQ(s.shadows.distances[1], 33.5f);
    EXPECT_EQ(s.shadows.depthBias[1], 0.001f);
    EXPECT_EQ(s.shadows.slopeBias[1], 4.0f);
    EXPECT_EQ(s.shadows.distances[7], 81920.0f);
}

TEST(RenderQualitySettingsKeys, ShadowCascadeLevelsGiveTheirCounts)
{
    // The index is the level and the value is its count. The two part ways from level 4 on, which
    // means 6 cascades, and levels 6 and 7 have no entry and give 0.
    const uint32_t kWant[] = {1, 2, 3, 4, 6, 8, 0, 0};
    for (uint32_t level = 0; level < 8; ++level)
        EXPECT_EQ(ShadowQuality::GetCascadeCount(level), kWant[level]) << level;
}

TEST(RenderQualitySettingsKeys, SaveWritesTheCascadesBelowTheCountAndACustomPresetLoadsBackEqual)
{
    RenderQualitySettings s;
    EXPECT_STREQ(s.GetConfigName(), "Settings");
    EXPECT_FALSE(s.ReportsConfigTelemetry());
    s.effectQuality = 2, s.aoQuality = 1, s.multisampleQuality = 4, s.shadowQuality = 3;
    s.lightPropagationVolumes = true, s.lensFlare = 2, s.bloom = 1, s.backgroundAtmospherics = 6;
    s.volumeAtmospherics = 1;
    // Level 4 means six cascades, so cascade 5, changed below, is the last one written. Cascades 6
    // and 7 are not stored and match after loading because they keep their defaults here; a change
    // to them would be lost.
    s.shadows.quality = 4;
    s.shadows.resolution = 2048;
    s.shadows.distances[5] = 12.5f;
    s.shadows.slopeBias[2] = 1.25f;
    SettingsElements::Node stored = SettingsElements::Saved(s);
    const SettingsElements::Pairs top = SettingsElements::Children(*stored);
    // The size is asserted first because the lines below index into the list at fixed positions,
    // up to 8.
    ASSERT_EQ(top.size(), 9u);
    EXPECT_EQ(top[4], (std::pair<std::string, std::string>{"EnvironmentCapturePoints", "false"}));
    EXPECT_EQ(top[7].first, "PostProcessQuality");
    EXPECT_EQ(top[8].first, "DirectionalShadows");
    // Position 8 is the DirectionalShadows element, as checked just above.
    fXMLNode* shadows = stored->GetChildren()[8];
    uint32_t cascades = 0;
    // The comparison gives a bool, so each matching child adds one and the other shadow keys add
    // nothing.
    for (fXMLNode* c : shadows->GetChildren())
        cascades += c->GetName() == fStringA("Cascade");
    EXPECT_EQ(cascades, 6u);
    EXPECT_EQ(SettingsElements::Children(*shadows->GetChildren()[1]).size(), 0u);
    // The file holds the count, 6, and not the level, 4. Loading maps the count back to its level,
    // which the equality check below relies on.
    EXPECT_EQ(SettingsElements::Children(*shadows)[1], (std::pair<std::string, std::string>{"CascadeCount", "6"}));

    RenderQualitySettings loaded;
    ASSERT_TRUE(loaded.Load(stored.get()));
    EXPECT_TRUE(loaded == s);
}

TEST(TerrainLodSettingsKeys, AttributesReadWithTheirClampsAndMalformedTextReadsAsZero)
{
    struct Case
    {
        const char* key;
        const char* text;
        // The first multiplier is held between 1 and 5, so 0.5 becomes 1 and 7 becomes 5. The
        // interval has a lower bound of 2. Malformed text gives 0, which lies below both lower
        // bounds because no clamp is applied to it.
        float first, interval;
        // The rate is held between 4 and 64, and hexadecimal is accepted, so 0x20 reads as 32.
        // Here too "x" gives 0 and not the lower bound.
        uint32_t rate;
    } cases[] = {
        {"FirstDistanceMultiplier", "0.5", 1.0f, 2.0f, 16},
        {"FirstDistanceMultiplier", "7", 5.0f, 2.0f, 16},
        {"FirstDistanceMultiplier", "2.5", 2.5f, 2.0f, 16},
        {"FirstDistanceMultiplier", "abc", 0.0f, 2.0f, 16},
        {"FirstDistanceMultiplier", "2x", 0.0f, 2.0f, 16},
        {"IntervalMultiplier", "1", 1.0f, 2.0f, 16},
        {"IntervalMultiplier", "4.5", 1.0f, 4.5f, 16},
        {"LODTransitionRate", "2", 1.0f, 2.0f, 4},
        {"LODTransitionRate", "100", 1.0f, 2.0f, 64},
        {"LODTransitionRate", "0x20", 1.0f, 2.0f, 32},
        {"LODTransitionRate", "x", 1.0f, 2.0f, 0},
    };
    for (const Case& c : cases)
    {
        TerrainLodSettings t;
        SettingsElements::Node e = SettingsElements::Element({});
        // These values are attributes on the element itself, while the display and quality tests
        // pass theirs as child elements.
        e->SetAttribute(fStringA(c.key), fStringA(c.text));
        ASSERT_TRUE(t.Load(e.get()));
        EXPECT_EQ(t.firstDistanceMultiplier, c.first) << c.key << "=" << c.text;
        EXPECT_EQ(t.intervalMultiplier, c.interval) << c.key << "=" << c.text;
        EXPECT_EQ(t.lodTransitionRate, c.rate) << c.key << "=" << c.text;
    }

    TerrainLodSettings t;
    // Neither an element without known keys nor a null element resets anything: both loads report
    // success and the values set here survive.
    t.firstDistanceMultiplier = 3.0f, t.intervalMultiplier = 4.0f, t.lodTransitionRate = 40;
    ASSERT_TRUE(t.Load(SettingsElements::Element({{"Unrelated", "1"}}).get()));
    ASSERT_TRUE(t.Load(nullptr));
    EXPECT_EQ(t.firstDistanceMultiplier, 3.0f);
    EXPECT_EQ(t.intervalMultiplier, 4.0f);
    EXPECT_EQ(t.lodTransitionRate, 40u);
}

TEST(TerrainLodSettingsKeys, AStoredCustomPresetLoadsBackEqualAndAttributesWinOverChildValues)
{
    TerrainLodSettings t;
    EXPECT_STREQ(t.GetConfigGroupName(), "Graphics");
    EXPECT_STREQ(t.GetConfigName(), "Terrain");
    EXPECT_FALSE(t.ReportsConfigTelemetry());
    t.firstDistanceMultiplier = 1.5f, t.intervalMultiplier = 3.25f, t.lodTransitionRate = 48;
    SettingsElements::Node stored = SettingsElements::Saved(t);
    // Saving writes child elements although loading also accepts attributes, so the load has to
    // understand both forms for the round trip to work.
    EXPECT_EQ(SettingsElements::Children(*stored), (SettingsElements::Pairs{{"FirstDistanceMultiplier", "1.500000"},
                                       {"IntervalMultiplier", "3.250000"},
                                       {"LODTransitionRate", "48"}}));
    TerrainLodSettings loaded;
    ASSERT_TRUE(loaded.Load(stored.get()));
    EXPECT_EQ(loaded.firstDistanceMultiplier, 1.5f);
    EXPECT_EQ(loaded.intervalMultiplier, 3.25f);
    EXPECT_EQ(loaded.lodTransitionRate, 48u);

    // The stored element now carries the rate twice, 48 as a child and 8 as an attribute. The
    // attribute wins.
    stored->SetAttribute(fStringA("LODTransitionRate"), fStringA("8"));
    ASSERT_TRUE(loaded.Load(stored.get()));
    EXPECT_EQ(loaded.lodTransitionRate, 8u);
}
