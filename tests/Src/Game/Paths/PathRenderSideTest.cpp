// The path render side: elevated parts get surface objects under their path material (the third
// material for a refused preview), grounded parts none; surfaces fill batches of 64 before a new
// one opens; a hidden part keeps its surfaces with empty buffers and is drawn again when shown.
#include "Src/Game/Paths/PathRenderSide.h"

#include "PathRenderFake.h"
#include "PathTestPart.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathPartGeometry.h"
#include "render/models/RenderObjectFrame.h"

using namespace PathsTest;

namespace
{
PathPartRef Part(float x, bool grounded)
{
    TestPartDesc d = RectanglePart(x, 0.0f, 1.0f, 1.0f, 2.0f);
    d.grounded = grounded;
    return TestPathPart::Make(d);
}

PathGeometryUpdatePayloadRef Payload(const std::vector<std::pair<PathPartRef, int32_t>>& parts, bool shown = true)
{
    PathGeometryUpdatePayloadRef p(new PathGeometryUpdatePayload);
    for (const auto& [part, state] : parts)
    {
        p->SetState(part, state);
        p->SetVisible(part, shown);
    }
    return p;
}
} // namespace

class PathRenderSideFixture : public PathsFixture
{
protected:
    // The removed path systems' materials are dead by now: the render clean-up destroys them.
    void TearDown() override
    {
        RenderObjectFrame::Cleanup();
        PathsFixture::TearDown();
    }
};

TEST_F(PathRenderSideFixture, ElevatedPartsGetSurfacesUnderTheirStatesMaterial)
{
    PathRenderFake materials;
    PathRenderSide side(&materials);
    side.AddPathSystem(3);
    PathPartRef ground = Part(0, true), committed = Part(10, false), preview = Part(20, false),
                refused = Part(30, false);
    side.Apply(3, *Payload({{ground, 0}, {committed, 0}, {preview, 1}, {refused, 2}}));
    const PathRenderSide::RenderObject& o = *side.Object(3);
    EXPECT_EQ(o.parts.size(), 3u);
    EXPECT_EQ(o.parts.count(ground.Get()), 0u);
    EXPECT_EQ(o.parts.at(committed.Get())->surfaces[0].material, "Standard_01_S0");
    EXPECT_EQ(o.parts.at(preview.Get())->surfaces[0].material, "Standard_01_S1");
    EXPECT_EQ(o.parts.at(refused.Get())->surfaces[0].material, "Standard_01_S2");
    EXPECT_EQ(o.parts.at(committed.Get())->surfaces[1].material, "Standard_01_Under");
    EXPECT_EQ(o.parts.at(committed.Get())->surfaces[2].material, "Standard_01_Fascia");
    // Every surface is a mesh of the object's material in the object's group; the material
    // batches them by their draw material (the fragment material of the surface's name): the
    // three top materials, underside and fascia.
    ASSERT_TRUE(o.material);
    for (const auto& [key, object] : o.parts)
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE(object->surfaces[i].mesh);
            EXPECT_EQ(object->surfaces[i].mesh->Group(), o.batches[object->batch].group.Get());
            EXPECT_NE(object->surfaces[i].mesh->Batch(), nullptr);
            EXPECT_EQ(std::string(object->surfaces[i].mesh->DrawMaterial().Name().CStr()),
                      object->surfaces[i].material + ":fgm");
            EXPECT_EQ(object->surfaces[i].mesh->Stride(), sizeof(PathSurfaceVertex));
        }
    EXPECT_EQ(o.material->Batches().CountHeld(), 5u);
    EXPECT_EQ(o.material->Meshes().CountHeld(), 9u);
    // A payload for another handle changes nothing here; a dropped part loses its object.
    side.Apply(4, *Payload({{Part(40, false), 0}}));
    EXPECT_EQ(side.SurfaceObjectCount(), 3u);
    PathGeometryUpdatePayloadRef drop(new PathGeometryUpdatePayload);
    drop->Drop(preview);
    side.Apply(3, *drop);
    EXPECT_EQ(side.SurfaceObjectCount(), 2u);
    EXPECT_EQ(o.material->Meshes().CountHeld(), 6u) << "the dropped part's meshes are gone";
    // A removed path system takes its surfaces out and lets its material go.
    const SurfaceMaterial* material = o.material.Get();
    side.RemovePathSystem(3);
    EXPECT_TRUE(material->IsDead());
}

TEST_F(PathRenderSideFixture, SurfacesFillBatchesOf64)
{
    PathRenderFake materials;
    PathRenderSide side(&materials);
    side.AddPathSystem(1);
    std::vector<PathPartRef> parts;
    // Three surfaces an object: 22 objects fill the first batch (64 reached after the 22nd).
    for (int i = 0; i < 23; ++i)
    {
        parts.push_back(Part(float(i) * 3.0f, false));
        side.Apply(1, *Payload({{parts.back(), 0}}));
    }
    const PathRenderSide::RenderObject& o = *side.Object(1);
    ASSERT_EQ(o.batches.size(), 2u);
    EXPECT_EQ(o.batches[0].surfaces, 66u);
    EXPECT_EQ(o.batches[1].surfaces, 3u);
    EXPECT_EQ(o.batches[0].group->Surfaces().Count(), 66u);
    EXPECT_EQ(o.batches[1].group->Surfaces().Count(), 3u);
    EXPECT_EQ(o.parts.at(parts.back().Get())->batch, 1u);
    // Both groups are keyed by the object: the material draws their top surfaces in one batch.
    EXPECT_EQ(o.parts.at(parts.back().Get())->surfaces[0].mesh->Batch(), o.parts.at(parts[0].Get())->surfaces[0].mesh->Batch());
}

TEST_F(PathRenderSideFixture, AHiddenPartKeepsItsSurfacesEmpty)
{
    PathRenderFake materials;
    PathRenderSide side(&materials);
    side.AddPathSystem(1);
    PathPartRef part = Part(0, false);
    side.Apply(1, *Payload({{part, 0}}));
    PathGeometryUpdatePayloadRef hide(new PathGeometryUpdatePayload);
    hide->SetVisible(part, false);
    side.Apply(1, *hide);
    const PathRenderSide::SurfaceObject& s = *side.Object(1)->parts.at(part.Get());
    EXPECT_EQ(s.surfaces[0].mesh->VertexCount(), 0u);
    EXPECT_EQ(s.surfaces[0].mesh->IndexCount(), 0u);
    EXPECT_EQ(s.surfaces[0].changes, 2u);
    EXPECT_FLOAT_EQ(s.surfaces[0].mesh->boundsMax.X(), 1.0f);
    EXPECT_NE(s.surfaces[0].mesh->Batch(), nullptr) << "a hidden part's surfaces stay in the material";
}
