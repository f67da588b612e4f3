// Sound-kit ids: the 32-bit FNV-1 hash of the lower-cased name, 0 for no name.
#include "kestro/src/core/utilities/fSoundId.h"

#include <gtest/gtest.h>

TEST(fSoundId, IdsAreTheFnv1HashOfTheLowerCasedNameAndNoNameIsZero)
{
    // FNV-1 (multiply, then xor), not FNV-1a, with the published 32-bit basis and prime.
    EXPECT_EQ(fSoundIdFromName("a"), 0x050c5d7eu);
    EXPECT_EQ(fSoundIdFromName("foobar"), 0x31f0b262u);
    EXPECT_EQ(fSoundIdFromName("FooBar"), 0x31f0b262u) << "names differing in case are one sound";
    EXPECT_EQ(fSoundIdFromName("Terrain_Sculpt_Push_stop"), fSoundIdFromName("terrain_sculpt_push_STOP"));
    EXPECT_EQ(fSoundIdFromName(""), 2166136261u) << "an empty name is a name: the basis";
    EXPECT_EQ(fSoundIdFromName(nullptr), 0u);
}
