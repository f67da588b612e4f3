// The "Atmospherics." values of a scene's parameter table reach the world's atmospherics root node
// through the world's lighting, which the game's own node factory gives a real root.
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/atmosphere/fRenderAtmosphericsParameters.h"
#include "render/core/fRenderParameterValues.h"
#include "render/post/PostEffectNodeFactory.h"
#include "render/post/PostSceneNodeFactory.h"
#include "render/views/system/SceneLightingSystem.h"
#include "tests/render/views/system/RenderComponentWorldFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Puts the fixture's world on real node factories, so that the lighting's atmospherics node is an
// fRenderAtmosphericsNode whose parameters the test can read back.
class AtmosphericsWorldParameters : public RenderComponentWorldFixture
{
protected:
    void AdoptFactories() override
    {
        // The render system takes ownership of both factories, while the scene factory keeps only
        // a plain pointer back to it.
        renderSystem->AdoptEffectFactories(std::make_unique<PostSceneNodeFactory>(renderSystem.get()),
                                           std::make_unique<PostEffectNodeFactory>());
    }
};
}  // namespace

TEST_F(AtmosphericsWorldParameters, TheTablesValuesReachTheRootNodeAndUnknownNamesAreSkipped)
{
    using P = fRenderAtmosphericsParameters;
    auto* root = dynamic_cast<fRenderAtmosphericsNode*>(lighting->AtmosphericsNode());
    // Stops here if the cast fails, since everything below reads through root.
    ASSERT_NE(root, nullptr);
    // The starting value differs from the 1234 applied below, so the later check can only pass if
    // the table's value arrived.
    EXPECT_EQ(root->Parameters().Float(P::kCloudsDensity), 3000.0f);

    fRenderParameterGroup values("");
    auto* atmospherics = new fRenderParameterGroup("Atmospherics");
    atmospherics->AddChild(new fRenderParameterFloat("Atmospherics.Clouds.Density", 1234.0f, 0.0f, 10000.0f, true));
    atmospherics->AddChild(new fRenderParameterBool("Atmospherics.PlanetReflection.Enabled", 0, 0, 1, true));
    // The three components differ, so reading y back as 3e-6 also shows that their order is kept.
    atmospherics->AddChild(new fRenderParameterVector3("Atmospherics.Rayleigh.Beta", {2e-6f, 3e-6f, 4e-6f, 0.0f},
                                                       {0, 0, 0, 0}, {1, 1, 1, 0}, true));
    // Stands for a name the node has no parameter for; the named values must still be applied with
    // it in the group.
    atmospherics->AddChild(new fRenderParameterFloat("Atmospherics.NoSuchValue", 5.0f, 0.0f, 10.0f, true));
    values.AddChild(atmospherics);
    lighting->ApplyParameter(values);

    const P& p = root->Parameters();
    EXPECT_EQ(p.Float(P::kCloudsDensity), 1234.0f);
    EXPECT_FALSE(p.Bool(P::kPlanetReflectionEnabled));
    EXPECT_EQ(p.Vector(P::kRayleighBeta).y, 3e-6f);
    EXPECT_EQ(p.Float(P::kCloudsAltitude), 5500.0f) << "what the table does not name keeps its value";
}
