// Level-of-detail weights and sets: priorities per level and factor, pairs shared between sets.
#include "StreamTestSupport.h"

#include "kestro/src/core/streaming/StreamLOD.h"

using namespace Resource;

namespace
{
// Checks how a factor and a weight table become a stream's priority, first as plain arithmetic and
// then through sets that hold requests on shared streams. A set turns its factor into one priority
// per level, and a stream takes the largest priority among its requesters.
const StreamLODWeights kTextures{{0.05f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
const StreamLODWeights kModels{{0.5f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};

struct LODSetTest : SymbolFixture
{
    StreamManager manager;
    FakeProvider* provider = nullptr;
    void SetUp() override
    {
        SymbolFixture::SetUp();
        provider = new FakeProvider("pack");
    }
    void TearDown() override
    {
        // The manager lets go of its streams before the test drops its reference to the provider
        // they came from.
        manager.Clear();
        provider->Release();
        SymbolFixture::TearDown();
    }
};
} // namespace

TEST(StreamLODWeights, LevelPrioritiesAtTheFactorsOfTheTables)
{
    struct Case
    {
        const StreamLODWeights* weights;
        float factor, level0, level1;
    };
    // The values fit a weight blended from the first row to the second by the factor, then
    // multiplied by the factor. Textures, level 0, at 0.1: 0.05 + 0.95 * 0.1 = 0.145, times 0.1 is
    // 0.0145. Models: 0.55 * 0.1 = 0.055. Without a table the factor is the priority.
    const Case cases[] = {
        {&kTextures, 0.0f, 0.0f, 0.0f},  {&kTextures, 0.1f, 0.0145f, 0.1f}, {&kTextures, 1.0f, 1.0f, 1.0f},
        {&kModels, 0.0f, 0.0f, 0.0f},    {&kModels, 0.1f, 0.055f, 0.1f},    {&kModels, 1.0f, 1.0f, 1.0f},
        {nullptr, 0.3f, 0.3f, 0.3f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(LevelPriority(c.weights, 0, c.factor), c.level0, 1e-6f) << c.factor;
        EXPECT_NEAR(LevelPriority(c.weights, 1, c.factor), c.level1, 1e-6f) << c.factor;
    }
    EXPECT_FLOAT_EQ(LevelPriority(&kTextures, 3, 0.4f), 0.4f) << "beyond the table the factor itself";
}

TEST_F(LODSetTest, SetsRequestBothLevelsAndFollowTheirFactor)
{
    StreamLODPair textures, models;
    MakeLevelPair(textures, manager, SymbolHandle("Default"), provider, "Textures");
    MakeLevelPair(models, manager, SymbolHandle("Default"), provider, "Models");
    EXPECT_STREQ(textures.elements[0].request.GetStream()->Name().CStr(), "Textures_L0");
    EXPECT_STREQ(textures.elements[1].request.GetStream()->Name().CStr(), "Textures_L1");
    EXPECT_NE(textures.elements[0].stream, textures.elements[0].request.GetStream())
        << "the pair's own stream belongs to no group";

    StreamLODSet pack;
    pack.Add(textures, &kTextures);
    pack.Add(models, &kModels);
    pack.SetFactor(0.1f);
    Stream* t0 = textures.elements[0].request.GetStream();
    Stream* m0 = models.elements[0].request.GetStream();
    EXPECT_NEAR(t0->GetPriority(), 0.0145f, 1e-6f);
    EXPECT_NEAR(m0->GetPriority(), 0.055f, 1e-6f);

    // An entity's set takes copies of the pack's pairs: the stream's priority is the larger one.
    StreamLODSet entity;
    entity.AddAll(pack);
    EXPECT_EQ(entity.PairCount(), 2u);
    EXPECT_EQ(entity.Groups().Count(), 2u);
    entity.SetFactor(1.0f);
    EXPECT_FLOAT_EQ(t0->GetPriority(), 1.0f);
    // With the entity at 0 the stream falls back to the pack's 0.0145, so the last factor set does
    // not simply win.
    entity.SetFactor(0.0f);
    EXPECT_NEAR(t0->GetPriority(), 0.0145f, 1e-6f);
    EXPECT_EQ(t0->CountRequesters(), 3u) << "the pair, the pack's copy and the entity's copy";
    // Reset withdraws the entity's requests only; the pair and the pack's copy keep theirs.
    entity.Reset();
    EXPECT_EQ(t0->CountRequesters(), 2u);
}
