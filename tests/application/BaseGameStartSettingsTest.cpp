// Start settings as start-up reads them: the quit-after time, the minimum frame time in
// microseconds, and locale and language ids from the settings or the system.
#include "application/BaseGameSettings.h"
#include "application/BaseGameStartSettings.h"
#include "kestro/src/core/utilities/fLanguageRegion.h"

#include <gtest/gtest.h>

namespace
{
TEST(BaseGameStartSettings, OnlyAQuitAfterAboveZeroIsStored)
{
    const struct
    {
        float setting;
        bool on;
        float stored;
    } cases[] = {{-1.0f, false, -1.0f}, {0.0f, false, -1.0f}, {-0.5f, false, -1.0f}, {0.25f, true, 0.25f}};
    // A stored -1 means no timed quit. Zero and -0.5 both end up as -1, so a negative setting is
    // not passed through as it stands.
    for (const auto& c : cases)
    {
        BaseGameSettings settings;
        settings.quitAfter = c.setting;
        const StartSettingValues v = ReadStartSettings(settings);
        EXPECT_EQ(v.quitAfterOn, c.on) << c.setting;
        EXPECT_EQ(v.quitAfter, c.stored) << c.setting;
    }
}

TEST(BaseGameStartSettings, MinimumFrameTimeIsWholeMicroseconds)
{
    const struct
    {
        int64_t ns;
        uint32_t us;
    } cases[] = {
        {16666666, 16666}, {0, 0}, {999, 0}, {1000, 1}, {-1000, 0}, {INT64_MIN, 0}, {int64_t{1} << 50, UINT32_MAX},
    };
    // Nanoseconds are divided by 1000 and cut, not rounded: 16666666 gives 16666 and 999 gives 0.
    // Negative times give 0, and 2^50 ns, about 1.1e12 microseconds, is held at UINT32_MAX instead
    // of wrapping.
    for (const auto& c : cases)
    {
        BaseGameSettings settings;
        settings.minimumFrameTimeNs = c.ns;
        EXPECT_EQ(ReadStartSettings(settings).minimumFrameTimeUs, c.us) << c.ns;
    }
}

TEST(BaseGameStartSettings, LocaleAndLanguageComeFromTheSettingsElseTheSystem)
{
    BaseGameSettings settings;
    StartSettingValues v = ReadStartSettings(settings);
    EXPECT_EQ(v.localeId, fGetSystemRegion());
    EXPECT_EQ(v.languageId, fGetSystemLanguage());
    // The names are made from ids 5 and 3, so reading them back must return the same ids whatever
    // the system's own region and language are.
    settings.locale = fRegionName(5);
    settings.language = fLanguageName(3);
    v = ReadStartSettings(settings);
    EXPECT_EQ(v.localeId, 5u);
    EXPECT_EQ(v.languageId, 3u);
}
} // namespace
