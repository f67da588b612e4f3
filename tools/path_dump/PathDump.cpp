// kestro_path_dump: runs one path request on the test model (a plaza with a hole, a ramp and an
// island) and draws the mesh, the path, its debug lines and an offset of it as an SVG picture.
#include "simulation/pathfinding/MeshPathGraph.h"
#include "simulation/pathfinding/MeshPathGraphBuilder.h"
#include "simulation/pathfinding/OffsetPath.h"
#include "tests/simulation/pathfinding/PlazaModel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The defaults quoted here repeat the initial values in main, so the two have to change together.
const char* const kUsage =
    "usage: kestro_path_dump [options]\n"
    "  --start X,Z[,R]    start point on the model (default 1,1; R: how far off the mesh it may lie)\n"
    "  --goal X,Z[,R]     goal point (default 15.5,5: the top of the ramp)\n"
    "  --spacing S        greatest node spacing along mesh edges (default 0.5)\n"
    "  --offset O         also draw the path offset sideways by O (default 0.4; 0 for none)\n"
    "  --no-debug         leave out the corridor, funnel and tangent lines\n"
    "  -o FILE            write the picture to FILE instead of standard output\n"
    "The model: a 10 x 10 plaza at height 0 with a hole at (4..6, 4..6), a ramp rising east from\n"
    "x = 10 to x = 16 (z 4..6), and an island at (20..22, 0..2) that no path reaches.\n";

// Writes p only on success, so a rejected option leaves the earlier point as it was. R stays 0
// when it is not given: "3,4" becomes {3, 0, 4, 0}. The height is filled in later by main.
bool ParsePoint(const char* text, PathPoint& p)
{
    float x, z, r = 0.0f;
    const int n = std::sscanf(text, "%f,%f,%f", &x, &z, &r);
    if (n < 2 || !std::isfinite(x) || !std::isfinite(z) || !std::isfinite(r))
        return false;
    p = {x, 0.0f, z, r};
    return true;
}

// The model's height under a point, so that points given in (x, z) start on the surface.
float HeightAt(const PlazaModel& m, float x, float z)
{
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3)
    {
        const float* a = &m.vertices[3 * m.indices[t]];
        const float* b = &m.vertices[3 * m.indices[t + 1]];
        const float* c = &m.vertices[3 * m.indices[t + 2]];
        // Twice the triangle's signed area seen from above. A vertical or degenerate triangle has
        // almost none and is skipped, as the divisions below would blow up.
        const float det = (b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2]);
        if (std::fabs(det) < 1e-9f)
            continue;
        // The weights of b and c in the point. For corners (0,0), (4,0), (0,4) in (x, z) and the
        // point (1,2), det is 16, u 0.25 and v 0.5. With corner heights 0, 2 and 4 the result is
        // 0.5 + 2 = 2.5.
        const float u = ((x - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (z - a[2])) / det;
        const float v = ((b[0] - a[0]) * (z - a[2]) - (x - a[0]) * (b[2] - a[2])) / det;
        // The small tolerance keeps a point on an edge from being missed by both neighbours
        // through rounding. The first triangle that matches decides the height.
        if (u >= -1e-4f && v >= -1e-4f && u + v <= 1.0f + 1e-4f)
            return a[1] + u * (b[1] - a[1]) + v * (c[1] - a[1]);
    }
    // A point outside every triangle gets height 0 and still goes into the request, whose status
    // then tells what became of it.
    return 0.0f;
}

const char* StatusName(int32_t status)
{
    switch (status)
    {
    case PathStatus_Found: return "found";
    case PathStatus_NoPath: return "no path";
    case PathStatus_StartOffGraph: return "start off the graph";
    case PathStatus_GoalOffGraph: return "goal off the graph";
    default: return "unknown";
    }
}

// Collects the picture as one string. Elements are painted in the order they are added, so later
// calls cover earlier ones. Heights are dropped: only x and z reach the picture.
struct Svg
{
    std::string text;
    // Model x to the right, model z downwards, 40 pixels a metre, a margin of one metre.
    static float X(float x) { return (x + 1.0f) * 40.0f; }
    // A z of 5 lands at pixel 240.
    static float Y(float z) { return (z + 1.0f) * 40.0f; }
    void Line(const PathVec3& a, const PathVec3& b, const char* colour, float width, const char* extra = "")
    {
        char buf[256];
        std::snprintf(buf, sizeof buf, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"%.2f\" %s/>\n",
                      X(a.x), Y(a.z), X(b.x), Y(b.z), colour, width, extra);
        text += buf;
    }
    void Polyline(const fArray<PathVec3>& points, const char* colour, float width, const char* extra = "")
    {
        text += "<polyline fill=\"none\" stroke=\"";
        text += colour;
        // The opening attributes must fit in these 64 bytes together with extra, or snprintf cuts
        // them off and the markup breaks. The dashed line's extra brings them to 53 characters.
        // The points are appended one at a time, so their number has no such limit.
        char buf[64];
        std::snprintf(buf, sizeof buf, "\" stroke-width=\"%.2f\" %s points=\"", width, extra);
        text += buf;
        for (const PathVec3& p : points)
        {
            std::snprintf(buf, sizeof buf, "%.2f,%.2f ", X(p.x), Y(p.z));
            text += buf;
        }
        text += "\"/>\n";
    }
    void Circle(float x, float z, const char* colour)
    {
        char buf[160];
        std::snprintf(buf, sizeof buf, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"5\" fill=\"%s\"/>\n", X(x), Y(z), colour);
        text += buf;
    }
    // Unlike the other drawing calls, this takes pixels, not metres. The string goes in unescaped,
    // so it must not hold markup characters such as < or &.
    void Text(float px, float py, const std::string& s)
    {
        char buf[128];
        std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%.1f\" font-family=\"sans-serif\" font-size=\"14\">", px, py);
        text += buf;
        text += s;
        text += "</text>\n";
    }
};
} // namespace

// Exit status: 0 when a path was found or help was asked for, 1 when the graph is too big or the
// file cannot be opened, 2 for a bad option, 3 when the picture was drawn but the status is not
// found.
int main(int argc, char** argv)
{
    PathPoint start{1.0f, 0.0f, 1.0f, 0.0f}, goal{15.5f, 0.0f, 5.0f, 0.0f};
    float spacing = 0.5f, offset = 0.4f;
    bool debug = true;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // The conditions below also parse the value, so a missing or rejected one falls through to
        // the error branch, and ++i skips the value only once it is accepted. Spacing text without
        // a number reads as 0 and fails the test for more than 0.
        if (a == "--no-debug")
            debug = false;
        else if (a == "--start" && hasValue && ParsePoint(argv[i + 1], start))
            ++i;
        else if (a == "--goal" && hasValue && ParsePoint(argv[i + 1], goal))
            ++i;
        else if (a == "--spacing" && hasValue && (spacing = std::strtof(argv[i + 1], nullptr)) > 0.0f && std::isfinite(spacing))
            ++i;
        else if (a == "--offset" && hasValue && std::isfinite(offset = std::strtof(argv[i + 1], nullptr)))
            ++i;
        else if (a == "-o" && hasValue)
            out = argv[++i];
        else
        {
            std::fprintf(stderr, "kestro_path_dump: bad or incomplete option \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
    }

    PlazaModel plaza;
    // Heights are looked up after all options are read, so default and given points are treated
    // alike.
    start.y = HeightAt(plaza, start.x, start.z);
    goal.y = HeightAt(plaza, goal.x, goal.z);
    MeshPathGraphBuilder builder(spacing, 0.1f);
    // The vertices go in first and in the model's order, because the triangles name them by index.
    for (size_t i = 0; i < plaza.vertices.size(); i += 3)
        builder.AddVertex({plaza.vertices[i], plaza.vertices[i + 1], plaza.vertices[i + 2]});
    for (size_t i = 0; i < plaza.indices.size(); i += 3)
        if (!builder.AddTriangle(plaza.indices[i], plaza.indices[i + 1], plaza.indices[i + 2]))
        {
            std::fprintf(stderr, "kestro_path_dump: node spacing %g makes the graph too big\n", spacing);
            return 1;
        }
    fSharedHandle<PathGraph> graph = builder.Build();

    auto* request = new PathRequest;
    PathQuery query;
    query.starts.PushBack(start);
    query.goals.PushBack(goal);
    request->queries.PushBack(query);
    fSharedHandle<PathRequestResult> result = graph->FindPaths(fSharedHandle<PathRequest>::Make(request));
    // One query was pushed, so entry 0 is its answer. The reference points into result, which has
    // to live until the exit status is taken from it.
    const PathResultEntry& entry = result->results.entries[0];

    Svg svg;
    // At 40 pixels a metre this shows x from -1 to 23 and z from -1 to 13: the island fits on the
    // right, and the strip below the plaza is left for the caption.
    svg.text += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"560\" viewBox=\"0 0 960 560\">\n";
    svg.text += "<rect width=\"960\" height=\"560\" fill=\"white\"/>\n";
    // The mesh is drawn first so that the path and its lines lie on top.
    for (size_t t = 0; t + 2 < plaza.indices.size(); t += 3)
    {
        const float* v[3] = {&plaza.vertices[3 * plaza.indices[t]], &plaza.vertices[3 * plaza.indices[t + 1]],
                             &plaza.vertices[3 * plaza.indices[t + 2]]};
        const float h = (v[0][1] + v[1][1] + v[2][1]) / 3.0f;
        // Higher ground is darker, by 25 levels a metre: a mean height of 2 gives 185, so
        // rgb(185,185,195).
        const int shade = 235 - int(h * 25.0f);
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "<polygon points=\"%.2f,%.2f %.2f,%.2f %.2f,%.2f\" fill=\"rgb(%d,%d,%d)\" stroke=\"#999\" stroke-width=\"0.5\"/>\n",
                      Svg::X(v[0][0]), Svg::Y(v[0][2]), Svg::X(v[1][0]), Svg::Y(v[1][2]), Svg::X(v[2][0]), Svg::Y(v[2][2]),
                      shade, shade, shade + 10);
        svg.text += buf;
    }
    std::string caption = std::string("status: ") + StatusName(entry.status);
    // Without a path the mesh, the two markers and the caption are still drawn.
    if (entry.path)
    {
        const ComputedPath& path = *entry.path;
        if (debug)
        {
            // The mask keeps the index within the four colours whatever the kind: 5 would take the
            // colour of 1. The loop reads both arrays in step, so each segment needs its own kind.
            static const char* const kColours[4] = {"#2a2", "#bbb", "#e80", "#c33"};
            const PathDebugLines& d = path.debugLines;
            for (uint64_t i = 0; i < d.segments.Count(); ++i)
                svg.Line(d.segments[i].start, d.segments[i].end, kColours[d.segmentKind[i] & 3], 1.0f);
        }
        svg.Polyline(path.points, "#14c", 2.5f);
        char buf[96];
        std::snprintf(buf, sizeof buf, ", %llu points, length %.3f", (unsigned long long)path.points.Count(), path.totalLength);
        caption += buf;
        // Exactly 0 turns the offset line off; a negative value still draws one.
        if (offset != 0.0f)
        {
            OffsetPathQuery q;
            q.path = entry.path;
            q.profile.PushBack({0.0f, offset});
            fSharedHandle<ComputedPath> shifted = OffsetPath::BuildOffsetPath(q);
            // A null result just leaves the dashed line out and does not change the exit status.
            if (shifted)
                svg.Polyline(shifted->points, "#c33", 1.5f, "stroke-dasharray=\"6 3\"");
        }
    }
    // The markers show the points asked for, not the ends of the path found.
    svg.Circle(start.x, start.z, "#0a0");
    svg.Circle(goal.x, goal.z, "#a00");
    svg.Text(10.0f, 545.0f, caption);
    svg.text += "</svg>\n";

    // The file is opened only now, so a run that stops earlier leaves an existing picture
    // untouched.
    FILE* f = out ? std::fopen(out, "w") : stdout;
    if (!f)
    {
        std::fprintf(stderr, "kestro_path_dump: cannot write %s\n", out);
        return 1;
    }
    std::fputs(svg.text.c_str(), f);
    if (out)
        std::fclose(f);
    // The caption goes to standard error, so standard output holds nothing but the SVG when no
    // file is named.
    std::fprintf(stderr, "%s\n", caption.c_str());
    return entry.status == PathStatus_Found ? 0 : 3;
}
