// The terrain-preview scenario's run (QLM.final.headless.terrainpreview, its log named by
// QLM_GAME_LOG): once the park is up, one brush stroke on the park's terrain, previewed and held in
// preview to the run's end. The render line gives the preview the render side draws (on the
// program's device, with the editor's material) and its triangles, which are the terrain editor
// line's; before the stroke there is none. Skipped without a log.
#include "tests/Src/Game/Application/ScenarioLogFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
class GameTerrainPreviewScenarioLog : public ScenarioLogFixture
{
};

struct PreviewRenderFields
{
    unsigned long long drawable = ~0ull, triangles = ~0ull, lastFrameDraws = ~0ull;
};

bool ReadPreviewRenderFields(const std::string& render, PreviewRenderFields& out)
{
    const size_t at = render.find("terrain edit previews drawable ");
    return at != std::string::npos &&
           std::sscanf(render.c_str() + at,
                       "terrain edit previews drawable %llu, preview triangles %llu, preview draws last frame %llu",
                       &out.drawable, &out.triangles, &out.lastFrameDraws) == 3;
}

bool PreviewLogLineStarts(const std::string& line, const char* start)
{
    return line.rfind(start, 0) == 0;
}
} // namespace

TEST_F(GameTerrainPreviewScenarioLog, TheHeldStrokeIsDrawnWithItsTrianglesInTheRenderLine)
{
    size_t strokeAt = lines.size(), strokes = 0;
    std::vector<size_t> renders, editors;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (PreviewLogLineStarts(lines[i], "[Game] Park Park: the preview scenario: stroke previewed at frame "))
        {
            strokeAt = i;
            ++strokes;
            EXPECT_NE(lines[i].find("committable true; held in preview"), std::string::npos) << lines[i];
        }
        if (PreviewLogLineStarts(lines[i], "[Game] Park Park: render: "))
            renders.push_back(i);
        if (PreviewLogLineStarts(lines[i], "[Game] Park Park: terrain editor: "))
            editors.push_back(i);
    }
    ASSERT_EQ(strokes, 1u);
    ASSERT_FALSE(renders.empty());
    ASSERT_FALSE(editors.empty());
    ASSERT_GT(renders.back(), strokeAt) << "a park line follows the stroke";

    // Before the stroke nothing is previewed.
    for (size_t i : renders)
    {
        PreviewRenderFields f;
        ASSERT_TRUE(ReadPreviewRenderFields(lines[i], f)) << lines[i];
        if (i < strokeAt)
        {
            EXPECT_EQ(f.drawable + f.triangles, 0u) << lines[i];
        }
    }
    PreviewRenderFields last;
    ASSERT_TRUE(ReadPreviewRenderFields(lines[renders.back()], last));
    EXPECT_EQ(last.drawable, 1u) << lines[renders.back()];
    EXPECT_GT(last.triangles, 100u) << "the hill's preview is drawn: " << lines[renders.back()];
    EXPECT_EQ(last.lastFrameDraws, 1u) << "drawn in the park camera's view: " << lines[renders.back()];

    unsigned long long editorCount = 0, drawn = 0, triangles = 0;
    ASSERT_EQ(std::sscanf(lines[editors.back()].c_str(),
                          "[Game] Park Park: terrain editor: editors %llu, previews drawn %llu, preview triangles %llu",
                          &editorCount, &drawn, &triangles),
              3)
        << lines[editors.back()];
    EXPECT_EQ(editorCount, 1u);
    EXPECT_EQ(drawn, last.drawable);
    EXPECT_EQ(triangles, last.triangles);
}
