// kestro_triangulate: reads an outline file (outer outline, holes with seeds, free points),
// triangulates it with the engine's planar triangulation and draws the mesh as an SVG picture.
#include "render/trees/triangulation/Triangulator.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char* const kUsage =
    "usage: kestro_triangulate OUTLINE-FILE [--keep-outside] [--orient] [-o FILE]\n"
    "  --keep-outside   keep the triangles outside the outline (fill the convex hull)\n"
    "  --orient         wind every triangle to face up (+y)\n"
    "  -o FILE          write the picture to FILE instead of standard output\n"
    "The outline file holds x z pairs in sections: 'outline' (the closed outer outline),\n"
    "'hole [X Z]' (a closed hole, X Z a point inside it) and 'points' (free points);\n"
    "'#' starts a comment.\n";

// A closed ring: the last point joins back to the first, which is not repeated in the list. The
// outer outline leaves the seed fields unused.
struct Loop
{
    std::vector<std::pair<float, float>> points;
    bool hasSeed = false;
    // The zeros matter: for a hole without a given seed, ReadOutline adds up the centre in these
    // fields.
    float seedX = 0.0f, seedZ = 0.0f;
};

struct OutlineFile
{
    Loop outer;
    std::vector<Loop> holes;
    std::vector<std::pair<float, float>> points;
};

// Even-odd test: counts the edges crossed by a ray from the point towards +x, and an odd count
// means inside. For the square (0,0) (4,0) (4,4) (0,4) and the point (1,1), only the edge at x = 4
// is crossed, so the result is true.
bool InsideLoop(const std::vector<std::pair<float, float>>& loop, float x, float z)
{
    bool in = false;
    // j trails i by one and starts at the last point, so the closing edge is tested too. With an
    // empty loop the subtraction wraps, but the body never runs.
    for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++)
    {
        const auto [ax, az] = loop[i];
        const auto [bx, bz] = loop[j];
        // The first condition holds only when the ends lie on different sides of z, so bz - az is
        // never zero in the division. Using > for both ends counts a vertex shared by two edges
        // just once when the ray passes through it.
        if ((az > z) != (bz > z) && x < (bx - ax) * (z - az) / (bz - az) + ax)
            in = !in;
    }
    return in;
}

// Parses line by line and checks the loops at the end. On false, error holds the message and file
// may be partly filled.
bool ReadOutline(const char* path, OutlineFile& file, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = std::string("cannot read ") + path;
        return false;
    }
    // The list that receives the next pairs. It stays null until the first section name, which is
    // how a stray leading point is noticed.
    std::vector<std::pair<float, float>>* target = nullptr;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
    {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first))
            continue;
        const std::string where = std::string(path) + ":" + std::to_string(number) + ": ";
        if (first == "outline")
        {
            if (!file.outer.points.empty())
            {
                error = where + "a second outline";
                return false;
            }
            target = &file.outer.points;
            continue;
        }
        if (first == "hole")
        {
            // Growing the array may move the earlier holes and leave target dangling, so target
            // must be set again before another pair is stored.
            file.holes.emplace_back();
            Loop& hole = file.holes.back();
            // The seed is optional: a bare 'hole' leaves hasSeed false and gets its centre
            // computed after the whole file is read.
            if (words >> hole.seedX)
            {
                if (!(words >> hole.seedZ))
                {
                    error = where + "a hole seed needs x and z";
                    return false;
                }
                hole.hasSeed = true;
            }
            target = &hole.points;
            continue;
        }
        if (first == "points")
        {
            target = &file.points;
            continue;
        }
        float x = 0.0f, z = 0.0f;
        // The first word was already taken as a possible section name, so the line is parsed again
        // from its start. A third word lands in rest and is refused: '1 2 3' is an error.
        std::istringstream pair(line);
        std::string rest;
        if (!(pair >> x >> z) || (pair >> rest) || !std::isfinite(x) || !std::isfinite(z))
        {
            error = where + "expected a section name or an x z pair";
            return false;
        }
        if (!target)
        {
            error = where + "a point before any section";
            return false;
        }
        target->emplace_back(x, z);
    }
    // Sizes are checked only here because sections may come in any order and points may still
    // arrive until the file ends.
    if (file.outer.points.size() < 3)
    {
        error = std::string(path) + ": the outline needs at least three points";
        return false;
    }
    for (Loop& hole : file.holes)
    {
        if (hole.points.size() < 3)
        {
            error = std::string(path) + ": a hole needs at least three points";
            return false;
        }
        if (!hole.hasSeed)
        {
            // The mean of the corners serves as seed: (0,0) (3,0) (0,3) gives (1,1). A concave
            // hole can have its mean outside itself, hence the test that follows. A seed from the
            // file is used as given.
            for (const auto& [x, z] : hole.points)
            {
                hole.seedX += x / float(hole.points.size());
                hole.seedZ += z / float(hole.points.size());
            }
            if (!InsideLoop(hole.points, hole.seedX, hole.seedZ))
            {
                error = std::string(path) + ": the centre of a hole lies outside it; give the hole a seed";
                return false;
            }
        }
    }
    return true;
}

// Appends the ring's points on the plane y = 0 and one constraint edge per point.
void AddLoop(TriangulationInput& input, const std::vector<std::pair<float, float>>& loop)
{
    // Must be read before the points are pushed, since edges index the shared array. With 4 points
    // present, a ring of 3 adds the edges (4,5), (5,6) and (6,4); the modulo closes it.
    const uint64_t base = input.points.Count();
    for (const auto& [x, z] : loop)
        input.points.PushBack(fVector4(x, 0.0f, z, 0.0f));
    for (uint64_t i = 0; i < loop.size(); ++i)
        input.constraints.PushBack({base + i, base + (i + 1) % loop.size()});
}

// Status is written into the markup unescaped, so it must not contain characters such as < or &.
std::string Svg(const OutlineFile& file, const TriangulationInput& input, const TriangulationResult& result,
                const std::string& status)
{
    float minX = 1e30f, minZ = 1e30f, maxX = -1e30f, maxZ = -1e30f;
    for (const fVector4& p : input.points)
    {
        minX = std::fmin(minX, p.X());
        maxX = std::fmax(maxX, p.X());
        minZ = std::fmin(minZ, p.Z());
        maxZ = std::fmax(maxZ, p.Z());
    }
    // The lower bound keeps the scale finite when all points coincide.
    const float extent = std::fmax(std::fmax(maxX - minX, maxZ - minZ), 1e-3f);
    // One scale serves both axes, so shapes keep their proportions. An outline 10 wide and 5 high
    // gets scale 80 and a picture of 840 by 464, including 24 for the status line.
    const float scale = 800.0f / extent, margin = 20.0f;
    const float width = (maxX - minX) * scale + 2 * margin, height = (maxZ - minZ) * scale + 2 * margin + 24.0f;
    // z grows upwards in the picture.
    auto px = [&](float x) { return margin + (x - minX) * scale; };
    // SVG's y axis points down, so the largest z maps to the top margin.
    auto pz = [&](float z) { return margin + (maxZ - z) * scale; };
    std::ostringstream svg;
    svg.setf(std::ios::fixed);
    svg.precision(2);
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n<g stroke=\"#888\" stroke-width=\"1\" "
           "fill=\"#dbe9d4\" stroke-linejoin=\"round\">\n";
    // Written as t + 2 < count because count - 2 would wrap for an empty unsigned count.
    for (uint64_t t = 0; t + 2 < result.indices.Count(); t += 3)
    {
        svg << "<polygon points=\"";
        for (int k = 0; k < 3; ++k)
        {
            const fVector4& v = result.vertices[result.indices[t + k]];
            svg << px(v.X()) << "," << pz(v.Z()) << (k < 2 ? " " : "");
        }
        svg << "\"/>\n";
    }
    // SVG paints in document order, so constraints, points and seeds come after the filled
    // triangles to stay visible.
    svg << "</g>\n<g stroke=\"#1f3b73\" stroke-width=\"2.5\" fill=\"none\">\n";
    for (const TriangulationEdgeInput& c : input.constraints)
    {
        const fVector4& a = input.points[c.first];
        const fVector4& b = input.points[c.second];
        svg << "<line x1=\"" << px(a.X()) << "\" y1=\"" << pz(a.Z()) << "\" x2=\"" << px(b.X()) << "\" y2=\""
            << pz(b.Z()) << "\"/>\n";
    }
    svg << "</g>\n<g fill=\"#c0392b\">\n";
    for (const fVector4& p : input.points)
        svg << "<circle cx=\"" << px(p.X()) << "\" cy=\"" << pz(p.Z()) << "\" r=\"3\"/>\n";
    svg << "</g>\n<g fill=\"none\" stroke=\"#c0392b\" stroke-width=\"1.5\">\n";
    // Each seed becomes a cross 10 units wide, centred on the seed.
    for (const Loop& hole : file.holes)
        svg << "<path d=\"M " << px(hole.seedX) - 5 << " " << pz(hole.seedZ) - 5 << " l 10 10 m -10 0 l 10 -10\"/>\n";
    svg << "</g>\n<text x=\"" << margin << "\" y=\"" << height - 8.0f
        << "\" font-family=\"sans-serif\" font-size=\"14\">" << status << "</text>\n</svg>\n";
    return svg.str();
}
} // namespace

// Exit codes: 0 for success or help, 1 when the picture cannot be written, 2 for bad arguments or
// input, 3 when triangulation fails.
int main(int argc, char** argv)
{
    const char* outlinePath = nullptr;
    const char* outPath = nullptr;
    TriangulationOptions options;
    options.removeOutside = true;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--keep-outside"))
            options.removeOutside = false;
        else if (!std::strcmp(argv[i], "--orient"))
            options.orient = true;
        else if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            outPath = argv[++i];
        else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help"))
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        else if (argv[i][0] != '-' && !outlinePath)
            outlinePath = argv[i];
        else
        {
            // A trailing -o without a file name and a second outline path also end up here.
            std::fprintf(stderr, "unknown option '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (!outlinePath)
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    OutlineFile file;
    std::string error;
    if (!ReadOutline(outlinePath, file, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    TriangulationInput input;
    AddLoop(input, file.outer.points);
    for (const Loop& hole : file.holes)
    {
        AddLoop(input, hole.points);
        // Every hole contributes exactly one seed, given or computed, in the order of the holes.
        options.holeSeeds.PushBack(fVector4(hole.seedX, 0.0f, hole.seedZ, 0.0f));
    }
    // Free points get no constraint edges.
    for (const auto& [x, z] : file.points)
        input.points.PushBack(fVector4(x, 0.0f, z, 0.0f));

    std::unique_ptr<TriangulationResult> result(Triangulate(input, options));
    double area = 0.0;
    for (uint64_t t = 0; t + 2 < result->indices.Count(); t += 3)
    {
        const fVector4& a = result->vertices[result->indices[t]];
        const fVector4& b = result->vertices[result->indices[t + 1]];
        const fVector4& c = result->vertices[result->indices[t + 2]];
        // Half the cross product of two sides: (0,0) (4,0) (0,3) gives 6. Widening to double
        // before subtracting limits rounding, and fabs stops triangles of opposite winding from
        // cancelling out.
        area += 0.5 * std::fabs((double(b.X()) - a.X()) * (double(c.Z()) - a.Z()) -
                                (double(c.X()) - a.X()) * (double(b.Z()) - a.Z()));
    }
    char status[128];
    if (result->success)
        std::snprintf(status, sizeof(status), "%llu triangles, area %.3f",
                      static_cast<unsigned long long>(result->indices.Count() / 3), area);
    else
        std::snprintf(status, sizeof(status), "triangulation failed");
    // Goes to stderr so that standard output carries nothing but the picture.
    std::fprintf(stderr, "%s\n", status);

    // Drawn after a failed triangulation too, so the outline and seeds can still be inspected.
    const std::string svg = Svg(file, input, *result, status);
    if (outPath)
    {
        std::ofstream out(outPath);
        // The flush pushes buffered bytes out now; otherwise a write error could surface only in
        // the destructor, where nobody sees it.
        if (!(out << svg) || !out.flush())
        {
            std::fprintf(stderr, "cannot write %s\n", outPath);
            return 1;
        }
    }
    else
        std::fputs(svg.c_str(), stdout);
    return result->success ? 0 : 3;
}
