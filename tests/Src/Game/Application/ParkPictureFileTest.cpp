// The park's picture as the program wrote it on lavapipe (QLM_PICTURE, kept by the
// QLM.final.headless.content.picture.vulkan test and named by QLM_PICTURE_FILE; the run's log by
// QLM_GAME_LOG): a 1280 x 720 PNG of the window target that the log names with its size, showing
// the park as its camera sees it. The checks project the park's points themselves, from the
// camera's prefab (its place, its angles as prefabs give orientations, its field of view and the
// picture's aspect): the terrain's colour over ground the camera must see, the path colour along the
// path ring's centreline, each placed piece drawn at its centre, lit faces brighter than the faces
// turned from the sun. Expected colours are the content's materials (the start-up description's
// "#AARRGGBB" images) as the view's tone map shows them at the light level that fits each pixel's
// brightness, compared by chromaticity: the sun, the sky and the exposure change a colour's
// brightness, the tone curve and gamma its hue only through that. Skipped without the file.
#include "kestro/src/platform/PlatformImageDecode.h"
#include "tests/Src/Game/Application/ParkCameraProjection.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
// Chromaticity distance within which a pixel shows a material through the tone map.
constexpr float kToneTolerance = 0.03f;

struct PictureRgb
{
    float r = 0, g = 0, b = 0;
    // Where the pixel lies in the picture (0 for a material's colour).
    float x = 0, y = 0;
    float Sum() const { return r + g + b; }
    // Each channel's share of the sum.
    PictureRgb Chroma() const
    {
        const float s = std::max(Sum(), 1.0f);
        return {r / s, g / s, b / s};
    }
};

float ChromaDistance(const PictureRgb& a, const PictureRgb& b)
{
    const PictureRgb x = a.Chroma(), y = b.Chroma();
    return std::max({std::fabs(x.r - y.r), std::fabs(x.g - y.g), std::fabs(x.b - y.b)});
}

// The view's tone map at its defaults (Hable's curve with white point 11.2, the vignette at the
// pixel, gamma 2.2, no colour adjustment) applied to a material's colour (bytes) lit and exposed
// by k: the picture's bytes where the lit surface shows.
float PictureHable(float x)
{
    const float A = 0.15f, B = 0.5f, C = 0.1f, D = 0.2f, E = 0.02f, F = 0.3f;
    return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

PictureRgb PictureToned(const PictureRgb& material, float k, float px, float py, float width, float height)
{
    const float u = (px + 0.5f) / width, v = (py + 0.5f) / height;
    const float vx = (u * 0.5f - 0.25f) * 0.525f, vy = (v * 0.5f - 0.25f) * 0.525f;
    const float d = std::min(vx * vx + vy * vy, 1.0f), s = d * d * (3.0f - 2.0f * d), q = s - (1.0f - 0.75f);
    auto channel = [&](float byte) {
        float m = PictureHable(k * byte / 255.0f) / PictureHable(11.2f);
        m = m * (1.0f - (1.0f - m * m) * q);
        return 255.0f * std::clamp(std::pow(std::fabs(m), 1.0f / 2.2f), 0.0f, 1.0f);
    };
    return {channel(material.r), channel(material.g), channel(material.b), px, py};
}

// The chromaticity distance between the pixel and the material toned at the light level that
// gives the pixel's brightness (the scene's light and the frame's exposure scale every channel
// alike; the toned brightness rises with the level, so it is found by bisection).
float ToneDistance(const PictureRgb& pixel, const PictureRgb& material, float width, float height)
{
    float lo = 0.0f, hi = 64.0f;
    for (int i = 0; i < 40; ++i)
    {
        const float k = 0.5f * (lo + hi);
        (PictureToned(material, k, pixel.x, pixel.y, width, height).Sum() < pixel.Sum() ? lo : hi) = k;
    }
    return ChromaDistance(pixel, PictureToned(material, 0.5f * (lo + hi), pixel.x, pixel.y, width, height));
}

// A placed piece as the run's scenery line gives it.
struct PicturePiece
{
    unsigned id = 0;
    std::string name;
    float position[3] = {};
};

class ParkPictureFile : public ::testing::Test
{
protected:
    // The ground of the path ring (its centre, radius and height: the park script lays it at
    // (60, 120), 10 m across, on ground near -22.6 m) and the width of its path.
    static constexpr float kRingX = 60.0f, kRingZ = 120.0f, kRingRadius = 10.0f, kRingGround = -22.6f;

    void SetUp() override
    {
        const char* file = std::getenv("QLM_PICTURE_FILE");
        if (!file || !file[0])
            GTEST_SKIP() << "QLM_PICTURE_FILE names no picture of the program";
        path = file;
        const char* why = nullptr;
        ASSERT_TRUE(PlatformLoadBitmap(file, bitmap, &why)) << file << ": " << (why ? why : "");
        ASSERT_TRUE(camera.Read(ReadPictureText((std::string(KESTRO_GAME_PREFABS) + "/ParkCamera.lua").c_str())));
        camera.aspect = float(bitmap.width) / float(std::max(bitmap.height, 1u));
        description = ReadPictureText(KESTRO_GAME_STARTUP_DESCRIPTION);
        ASSERT_FALSE(description.empty());
        const char* log = std::getenv("QLM_GAME_LOG");
        ASSERT_TRUE(log && log[0]);
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line))
        {
            if (line.rfind("[Game] Picture: wrote ", 0) == 0)
                wrote = line;
            if (line.find("Park Park: scenery: ") != std::string::npos)
                scenery = line;
            if (line.find("Park Park: render: ") != std::string::npos)
                render = line;
            if (line.find("Park Park: trees: ") != std::string::npos)
                treesLine = line;
            if (line.rfind("[Kestro3d_Nodes] image capture: ", 0) == 0)
                capture = line;
        }
    }
    void TearDown() override { PlatformFreeBitmap(bitmap); }

    PictureRgb At(int32_t x, int32_t y) const
    {
        const uint32_t argb = bitmap.argb[size_t(y) * bitmap.width + uint32_t(x)];
        return {float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF)};
    }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && uint32_t(x) < bitmap.width && uint32_t(y) < bitmap.height; }
    // The pixels of the square of `radius` around the projection of a world point (none when the
    // point is behind the camera or outside the picture).
    std::vector<PictureRgb> Around(float x, float y, float z, int32_t radius) const
    {
        std::vector<PictureRgb> out;
        float p[2];
        if (!camera.Project(x, y, z, bitmap.width, bitmap.height, p) || !Inside(int32_t(p[0]), int32_t(p[1])))
            return out;
        for (int32_t dy = -radius; dy <= radius; ++dy)
            for (int32_t dx = -radius; dx <= radius; ++dx)
                if (Inside(int32_t(p[0]) + dx, int32_t(p[1]) + dy) && !UnderTheInterface(p[0] + float(dx), p[1] + float(dy)))
                {
                    PictureRgb c = At(int32_t(p[0]) + dx, int32_t(p[1]) + dy);
                    c.x = float(int32_t(p[0]) + dx);
                    c.y = float(int32_t(p[1]) + dy);
                    out.push_back(c);
                }
        return out;
    }
    // A fragment material's colour in the start-up description: its image's solid colour
    // ("NAME=...t_image=#AARRGGBB"), or the base colour of the resident texture it names
    // ("t_image=@TEXTURE", "TEXTURE=AARRGGBB:size:pattern").
    bool MaterialColour(const std::string& name, PictureRgb& out) const
    {
        const size_t at = description.find("\"" + name + "=");
        const size_t image = at == std::string::npos ? std::string::npos : description.find("t_image=", at);
        if (image == std::string::npos || description.find('"', at + 1) < image)
            return false;
        unsigned argb = 0;
        const char kind = description[image + 8];
        if (kind == '@')
        {
            const size_t end = description.find_first_of(";\"", image + 9);
            const std::string texture = description.substr(image + 9, end - image - 9);
            const size_t row = description.find("\"" + texture + "=");
            if (row == std::string::npos || std::sscanf(description.c_str() + row + texture.size() + 2, "%8x", &argb) != 1)
                return false;
        }
        else if (kind != '#' || std::sscanf(description.c_str() + image + 9, "%8x", &argb) != 1)
            return false;
        out = {float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF)};
        return true;
    }
    // The placed pieces of the run's last scenery line ("N Name kind K at (x, y, z)") that the
    // last render line lists among the pieces its camera sees ("pieces seen 1,2,3"): those with a
    // model in the view (a ride's entrance booth is a path prop without one).
    std::vector<PicturePiece> Pieces() const
    {
        std::vector<unsigned> seen;
        const size_t list = render.find("pieces seen ");
        for (const char* at = list == std::string::npos ? "" : render.c_str() + list + 12; *at >= '0' && *at <= '9';)
        {
            char* end = nullptr;
            seen.push_back(unsigned(std::strtoul(at, &end, 10)));
            at = *end == ',' ? end + 1 : end;
        }
        std::vector<PicturePiece> out;
        for (size_t at = scenery.find("; ", scenery.find("placed parts: ")); at != std::string::npos; at = scenery.find("; ", at + 2))
        {
            PicturePiece p;
            char name[64] = {};
            unsigned kind = 0;
            if (std::sscanf(scenery.c_str() + at + 2, "%u %63s kind %u at (%f, %f, %f)", &p.id, name, &kind, &p.position[0],
                            &p.position[1], &p.position[2]) == 6)
            {
                p.name = name;
                if (std::find(seen.begin(), seen.end(), p.id) != seen.end())
                    out.push_back(p);
            }
        }
        return out;
    }
    // The pieces whose centres (a metre above their bases) fall inside the picture, outside the
    // park's interface unless asked to count those under it too.
    std::vector<PicturePiece> InPicture(std::vector<PicturePiece> pieces, bool underTheInterfaceToo = false) const
    {
        pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                    [&](const PicturePiece& p) {
                                        float at[2];
                                        if (underTheInterfaceToo)
                                            return !camera.Project(p.position[0], p.position[1] + 1.0f, p.position[2], bitmap.width,
                                                                   bitmap.height, at) ||
                                                   !Inside(int32_t(at[0]), int32_t(at[1]));
                                        return Around(p.position[0], p.position[1] + 1.0f, p.position[2], 0).empty();
                                    }),
                     pieces.end());
        return pieces;
    }
    // Pixels showing the material's colour through the tone map, at the light level that fits each.
    size_t CountToned(const std::vector<PictureRgb>& pixels, const PictureRgb& colour, float tolerance) const
    {
        return size_t(std::count_if(pixels.begin(), pixels.end(), [&](const PictureRgb& p) {
            return p.Sum() >= 24.0f && ToneDistance(p, colour, float(bitmap.width), float(bitmap.height)) <= tolerance;
        }));
    }

    // A tree the trees line places: its species and where its trunk stands.
    struct PictureTree
    {
        std::string species;
        float position[3] = {};
        float distance = 0;  // from the park camera
    };
    std::vector<PictureTree> Trees() const
    {
        std::vector<PictureTree> out;
        const size_t list = treesLine.find("; placed ");
        if (list == std::string::npos)
            return out;
        const char* at = treesLine.c_str() + list + 9;
        for (;;)
        {
            char forest[64] = {}, species[64] = {};
            PictureTree t;
            int used = 0;
            if (std::sscanf(at, "%63s %63s (%f, %f, %f)%n", forest, species, &t.position[0], &t.position[1], &t.position[2],
                            &used) != 5)
                break;
            t.species = species;
            float d2 = 0;
            for (int a = 0; a < 3; ++a)
                d2 += (t.position[a] - camera.position[a]) * (t.position[a] - camera.position[a]);
            t.distance = std::sqrt(d2);
            out.push_back(t);
            at += used;
            if (std::strncmp(at, ", ", 2) != 0)
                break;
            at += 2;
        }
        return out;
    }
    // A species text's height and crown base (feet and fraction) and its bark and leaf colours.
    struct PictureSpecies
    {
        float height = 0, crownBase = 0;
        PictureRgb bark, leaves;
    };
    static bool ReadSpecies(const std::string& name, PictureSpecies& out)
    {
        const std::string text = ReadPictureText((std::string(KESTRO_GAME_TREES) + "/" + name + ".tree").c_str());
        auto number = [&](const char* key, float* v) {
            const size_t at = text.find(std::string("\n") + key + " ");
            return at != std::string::npos && std::sscanf(text.c_str() + at + std::strlen(key) + 2, "%f", v) == 1;
        };
        auto colour = [&](const char* key, PictureRgb& c) {
            const size_t at = text.find(std::string("\n") + key + " ");
            unsigned argb = 0;
            if (at == std::string::npos || std::sscanf(text.c_str() + at + std::strlen(key) + 2, "%8x", &argb) != 1)
                return false;
            c = {float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF)};
            return true;
        };
        return number("height", &out.height) && number("crownBase", &out.crownBase) && colour("bark", out.bark) &&
               colour("leaves", out.leaves);
    }
    // Whether the pixel lies under the park's interface: the top bar (the HUD's stage, drawn 1:1
    // at the window's top left) or the information window's panel (its sprite's place and its
    // back's size in the movie).
    bool UnderTheInterface(float x, float y) const
    {
        if (y < hud.stage[3])
            return true;
        return x >= info[0] && x < info[0] + info[2] && y >= info[1] && y < info[1] + info[3];
    }
    static std::array<float, 4> ReadInfoWindow()
    {
        std::array<float, 4> out = {0, 0, 0, 0};
        const std::string text = ReadPictureText(KESTRO_GAME_INFO_MOVIE);
        const size_t sprite = text.find("\nsprite panel "), back = text.find("\nshape panelBack ");
        float ignored = 0;
        if (sprite == std::string::npos || back == std::string::npos ||
            std::sscanf(text.c_str() + sprite + 14, "%f %f", &out[0], &out[1]) != 2 ||
            std::sscanf(text.c_str() + back + 17, "%f %f %f %f", &ignored, &ignored, &out[2], &out[3]) != 4)
            return {0, 0, 0, 0};
        return out;
    }
    // The pixels around a world point, none when any of them lies in the park's top bar (the
    // HUD's stage, drawn 1:1 at the window's top left).
    std::vector<PictureRgb> AroundOutsideTheHud(float x, float y, float z, int32_t radius) const
    {
        float p[2];
        if (!camera.Project(x, y, z, bitmap.width, bitmap.height, p) || p[1] < hud.stage[3] + float(radius))
            return {};
        return Around(x, y, z, radius);
    }
    // The HUD movie's display list as its text gives it: the stage's size, then each shape, image,
    // text and button with its rectangle and colour (0 for images).
    struct HudObject
    {
        std::string kind, name;
        float rect[4] = {};  // x, y, width, height
        unsigned colour = 0;
    };
    struct HudList
    {
        float stage[4] = {};
        std::vector<HudObject> objects;
        const HudObject* Find(const std::string& name) const
        {
            for (const HudObject& o : objects)
                if (o.name == name)
                    return &o;
            return nullptr;
        }
    };
    static HudList ReadHud()
    {
        HudList out;
        const std::string text = ReadPictureText(KESTRO_GAME_HUD_MOVIE);
        size_t at = 0;
        for (size_t end; at < text.size() && text.compare(at, 6, "script") != 0; at = end + 1)
        {
            end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            char kind[16] = {}, name[64] = {}, font[64] = {};
            HudObject o;
            float size = 0;
            if (std::sscanf(line.c_str(), "stage %f %f", &out.stage[2], &out.stage[3]) == 2)
                continue;
            const int n = std::sscanf(line.c_str(), "%15s %63s %f %f %f %f", kind, name, &o.rect[0], &o.rect[1], &o.rect[2],
                                      &o.rect[3]);
            if (n != 6)
                continue;
            o.kind = kind;
            o.name = name;
            const char* rest = line.c_str();
            for (int field = 0; field < 6 && rest; ++field)
                rest = std::strchr(rest + 1, ' ');
            if (!rest)
                continue;
            if (o.kind == "shape" || o.kind == "button")
                std::sscanf(rest, " %x", &o.colour);
            else if (o.kind == "text")
                std::sscanf(rest, " %63s %f %x", font, &size, &o.colour);
            else if (o.kind != "image")
                continue;
            out.objects.push_back(o);
        }
        return out;
    }
    // The pixels of a rectangle of the picture, inset by `inset` on every side.
    std::vector<PictureRgb> Rect(const float rect[4], int32_t inset) const
    {
        std::vector<PictureRgb> out;
        for (int32_t y = int32_t(rect[1]) + inset; y < int32_t(rect[1] + rect[3]) - inset; ++y)
            for (int32_t x = int32_t(rect[0]) + inset; x < int32_t(rect[0] + rect[2]) - inset; ++x)
                if (Inside(x, y))
                    out.push_back(At(x, y));
        return out;
    }
    static bool Near(const PictureRgb& p, unsigned rgb, float tolerance)
    {
        return std::fabs(p.r - float((rgb >> 16) & 0xFF)) <= tolerance && std::fabs(p.g - float((rgb >> 8) & 0xFF)) <= tolerance &&
               std::fabs(p.b - float(rgb & 0xFF)) <= tolerance;
    }
    // The pixel of the far point 5 km out at azimuth a about the camera's heading and elevation e
    // (degrees), outside the park's top bar; false outside the picture or under the bar.
    bool FarPixel(float a, float e, PictureRgb& out) const
    {
        const float forward[3] = {0, 0, 1};
        float heading[3];
        camera.ToWorld(forward, heading);
        const float yaw = std::atan2(heading[0], heading[2]), degree = 3.14159265f / 180.0f;
        const float az = yaw + a * degree, el = e * degree, d = 5000.0f;
        const std::vector<PictureRgb> pixels =
            AroundOutsideTheHud(camera.position[0] + d * std::cos(el) * std::sin(az), camera.position[1] + d * std::sin(el),
                                camera.position[2] + d * std::cos(el) * std::cos(az), 0);
        if (pixels.empty())
            return false;
        out = pixels[0];
        return true;
    }
    HudList hud = ReadHud();
    std::array<float, 4> info = ReadInfoWindow();
    static constexpr float kFeet = 0.3048f;

    std::string path, description, wrote, scenery, render, treesLine, capture;
    PlatformBitmap bitmap;
    PictureCamera camera;
};
} // namespace

TEST_F(ParkPictureFile, IsTheWindowTargetAt1280x720AndTheLogNamesIt)
{
    EXPECT_EQ(bitmap.width, 1280u);
    EXPECT_EQ(bitmap.height, 720u);
    EXPECT_EQ(wrote.rfind("[Game] Picture: wrote " + path + ", 1280 x 720, ", 0), 0u) << wrote;
}

// The picture asks the render system for one image capture and reads the window target back in
// the frame the capture copied: the capture's bitmap, written into the program's working folder
// and named in the log, holds the picture's pixels.
TEST_F(ParkPictureFile, TheImageCaptureHoldsThePicturesPixels)
{
    const std::string prefix = "[Kestro3d_Nodes] image capture: ImageCapture\\IMG_";
    ASSERT_EQ(capture.rfind(prefix, 0), 0u) << capture;
    const size_t end = capture.find(".bmp, ");
    ASSERT_NE(end, std::string::npos) << capture;
    EXPECT_EQ(capture.substr(end + 6), "1280 x 720");
    const std::string name = capture.substr(prefix.size() - 4, end + 4 - (prefix.size() - 4));
    const std::string file = std::string(KESTRO_GAME_CONTENT) + "/ImageCapture/" + name;
    PlatformBitmap bmp;
    const char* why = nullptr;
    ASSERT_TRUE(PlatformLoadBitmap(file.c_str(), bmp, &why)) << file << ": " << (why ? why : "");
    EXPECT_EQ(bmp.width, bitmap.width);
    EXPECT_EQ(bmp.height, bitmap.height);
    uint64_t differing = 0;
    if (bmp.width == bitmap.width && bmp.height == bitmap.height)
        for (uint64_t i = 0; i < uint64_t(bmp.width) * bmp.height; ++i)
            differing += (bmp.argb[i] & 0xFFFFFF) != (bitmap.argb[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0u) << "pixels of the capture unlike the picture's";
    PlatformFreeBitmap(bmp);
    std::remove(file.c_str());
}

// Not one cleared colour: the park's many surfaces and their shading give many colours, and no
// colour covers most of the picture.
TEST_F(ParkPictureFile, HoldsManyColours)
{
    std::map<uint32_t, uint32_t> counts;
    const uint32_t pixels = bitmap.width * bitmap.height;
    for (uint32_t i = 0; i < pixels; ++i)
        ++counts[bitmap.argb[i] & 0xF8F8F8];
    uint32_t most = 0;
    for (const auto& [colour, n] : counts)
        most = std::max(most, n);
    EXPECT_GE(counts.size(), 32u) << "colours (5 bits a channel) in the picture";
    EXPECT_LT(most, pixels / 2) << "one colour covers half the picture or more";
}

// Outside the ring, north-west and west of it where nothing else is laid, the camera looks at the
// park's grass.
TEST_F(ParkPictureFile, TheTerrainsColourCoversTheGroundOutsideThePathRing)
{
    PictureRgb grass;
    ASSERT_TRUE(MaterialColour("Grass", grass));
    // The tolerance tells toned from untoned colours: the grass's own chromaticity lies outside it
    // at every light level of the picture's range.
    float untoned = 1.0f;
    for (float k = 0.5f; k < 8.0f; k *= 1.05f)
        untoned = std::min(untoned, ChromaDistance(grass, PictureToned(grass, k, 640.0f, 360.0f, 1280.0f, 720.0f)));
    EXPECT_GT(untoned, kToneTolerance) << "the grass's toned and untoned chromaticities";
    for (float degrees : {120.0f, 165.0f, 180.0f})
    {
        const float a = degrees * 3.14159265f / 180.0f, r = kRingRadius + 6.0f;
        const std::vector<PictureRgb> pixels = Around(kRingX + r * std::cos(a), kRingGround, kRingZ + r * std::sin(a), 4);
        ASSERT_FALSE(pixels.empty()) << "the ground at " << degrees << " degrees is out of the picture";
        EXPECT_GE(CountToned(pixels, grass, kToneTolerance) * 2, pixels.size()) << "the ground at " << degrees << " degrees";
    }
}

// Along the ring's centreline the picture shows the standard path's surface. The points are
// projected at one ground height; the camera looks low across the ring from the south-east, and
// the ring's western half, laid on ground a metre or two lower, falls below its projected points
// by more than their window: the half east of the centre, from south round to north, is checked.
TEST_F(ParkPictureFile, ThePathColourRunsAlongThePathRingsCentreline)
{
    PictureRgb surface;
    ASSERT_TRUE(MaterialColour("PathStandard_Surface", surface));
    constexpr int kPoints = 13;
    int inPicture = 0, onPath = 0;
    for (int i = 0; i < kPoints; ++i)
    {
        const float a = (float(i) / float(kPoints - 1) - 0.5f) * 3.14159265f;
        const std::vector<PictureRgb> pixels =
            Around(kRingX + kRingRadius * std::cos(a), kRingGround + 0.4f, kRingZ + kRingRadius * std::sin(a), 1);
        if (pixels.empty())
            continue;
        ++inPicture;
        onPath += CountToned(pixels, surface, kToneTolerance) != 0 ? 1 : 0;
    }
    EXPECT_EQ(inPicture, kPoints) << "the ring's east half is in the picture";
    EXPECT_GE(onPath * 4, inPicture * 3) << onPath << " of " << inPicture << " centreline points show the path";
}

// Each placed piece in the camera's view is drawn where its centre falls (a metre above its
// base): the ground's grass is not what the picture shows there, and neither is the cleared black.
TEST_F(ParkPictureFile, ThePlacedPiecesAreDrawnAtTheirCentres)
{
    PictureRgb grass;
    ASSERT_TRUE(MaterialColour("Grass", grass));
    // The camera looks across the rides, not at the pieces south-west of the ring: the kiosk east
    // of it and the far wall north of it are the pieces in its picture, and the park's top bar
    // covers the wall. Pieces under the interface are not what the picture shows of them, so they
    // are left out; with none left there is nothing to check.
    const std::vector<PicturePiece> pieces = InPicture(Pieces());
    if (pieces.empty() && !InPicture(Pieces(), true).empty())
        GTEST_SKIP() << "every placed piece in the camera's view lies under the park's interface";
    ASSERT_GE(pieces.size(), 1u) << scenery;
    int seen = 0;
    for (const PicturePiece& p : pieces)
    {
        const std::vector<PictureRgb> pixels = Around(p.position[0], p.position[1] + 1.0f, p.position[2], 1);
        if (pixels.empty())
            continue;
        ++seen;
        const size_t drawn = size_t(std::count_if(pixels.begin(), pixels.end(), [&](const PictureRgb& c) {
            return c.Sum() >= 24.0f && ToneDistance(c, grass, float(bitmap.width), float(bitmap.height)) > kToneTolerance;
        }));
        EXPECT_GE(drawn, pixels.size() / 2) << p.id << " " << p.name;
        PictureRgb own;
        if (MaterialColour(p.name, own))
        {
            EXPECT_GT(CountToned(pixels, own, kToneTolerance), 0u) << p.id << " " << p.name << " in its material's colour";
        }
    }
    EXPECT_EQ(seen, int(pieces.size())) << "pieces in the picture";
}

// The sky shows where the scene leaves nothing drawn. The camera looks 23 degrees down: the
// picture's top row is 7 degrees up, and the park's top bar covers the rows down to about 3.4
// degrees, so only what lies below the bar counts. Far points across the view (every 5 degrees of
// azimuth about its heading) 1, 2 and 3 degrees up show the sky or the hills before it, never the
// cleared black. The sky is blue, not grey: where a point 3 degrees up shows it (in a third of
// the columns at least: the hills rise to the bar in the others), its blue leads its red. Down a
// column the sky grows brighter and whiter towards the horizon, as light scattered along longer
// paths through the air.
TEST_F(ParkPictureFile, TheSkyShowsAboveTheHillsBrighterAndWhiterTowardsTheHorizon)
{
    const auto far = [this](float a, float e, PictureRgb& out) { return FarPixel(a, e, out); };
    // The sky is blue-led; the grass, the paths and the pieces are not.
    auto sky = [](const PictureRgb& p) { return p.b > p.g && p.b > p.r; };
    int projected = 0, skyHigh = 0, columns = 0, compared = 0, brighterWhiter = 0;
    for (float a = -30.0f; a <= 30.0f; a += 5.0f)
    {
        ++columns;
        for (float e : {1.0f, 2.0f, 3.0f})
        {
            PictureRgb p;
            if (!far(a, e, p))
                continue;
            ++projected;
            EXPECT_GT(p.Sum(), 0.0f) << "azimuth " << a << ", " << e << " degrees up shows the cleared colour";
            if (e == 3.0f && sky(p))
                ++skyHigh;
        }
        // The column's sky from high up down to where the hills begin.
        std::vector<PictureRgb> run;
        for (float e = 7.0f; e >= 0.0f; e -= 0.125f)
        {
            PictureRgb p;
            if (!far(a, e, p))
                continue;
            if (!sky(p))
                break;
            run.push_back(p);
        }
        if (run.size() < 3)
            continue;
        ++compared;
        const PictureRgb &top = run.front(), &low = run.back();
        const float topSpread = (top.b - top.r) / std::max(top.Sum(), 1.0f), lowSpread = (low.b - low.r) / std::max(low.Sum(), 1.0f);
        brighterWhiter += low.Sum() > top.Sum() && lowSpread < topSpread ? 1 : 0;
    }
    EXPECT_EQ(projected, 3 * columns) << "far points in the picture";
    EXPECT_GE(skyHigh * 3, columns) << "columns whose point 3 degrees up shows the blue sky";
    ASSERT_GE(compared * 3, columns) << "columns with sky above the hills";
    EXPECT_GE(brighterWhiter * 4, compared * 3) << brighterWhiter << " of " << compared << " columns";
}

// The park's clouds (the clouds node at the shipped cloud quality 1, in the layer the park's script
// lays about the camera's height, west of the camera) cover part of the sky the camera sees. Far
// points across the view (every quarter degree of azimuth, every sixteenth of a degree up to 7
// degrees) whose pixels show the sky outside the interface (blue at least level with green and red:
// the hills and trees lean to green or red) are clouds where pale (over twice as bright as the
// darkest sky pixel) and whitish (blue's lead over red under a fifth of the pixel's sum), else the
// clear sky. Clouds are 5% to 95% of them, and whiter and paler on average than the clear sky.
TEST_F(ParkPictureFile, TheCloudsCoverPartOfTheSkyWhiterAndPalerThanTheClearSky)
{
    std::vector<std::pair<int32_t, int32_t>> seen;
    std::vector<PictureRgb> sky;
    for (float a = -45.0f; a <= 45.0f; a += 0.25f)
        for (float e = 0.0f; e <= 7.0f; e += 0.0625f)
        {
            PictureRgb p;
            if (!FarPixel(a, e, p) || UnderTheInterface(p.x, p.y))
                continue;
            const std::pair<int32_t, int32_t> at{int32_t(p.x), int32_t(p.y)};
            if (std::find(seen.begin(), seen.end(), at) != seen.end())
                continue;
            seen.push_back(at);
            if (p.b + 8.0f >= p.g && p.b + 8.0f >= p.r && p.Sum() > 0.0f)
                sky.push_back(p);
        }
    ASSERT_GE(sky.size(), 100u) << "sky pixels in the picture";
    const auto spread = [](const PictureRgb& p) { return (p.b - p.r) / std::max(p.Sum(), 1.0f); };
    float darkest = 765.0f;
    for (const PictureRgb& p : sky)
        darkest = std::min(darkest, p.Sum());
    size_t clouds = 0;
    float cloudSpread = 0, cloudSum = 0, clearSpread = 0, clearSum = 0;
    for (const PictureRgb& p : sky)
        if (p.Sum() > 2.0f * darkest && spread(p) < 0.2f)
            ++clouds, cloudSpread += spread(p), cloudSum += p.Sum();
        else
            clearSpread += spread(p), clearSum += p.Sum();
    const size_t clear = sky.size() - clouds;
    EXPECT_GE(clouds * 20, sky.size()) << clouds << " cloud pixels of " << sky.size();
    EXPECT_LE(clouds * 20, sky.size() * 19) << clouds << " cloud pixels of " << sky.size();
    ASSERT_GT(clouds, 0u);
    ASSERT_GT(clear, 0u);
    EXPECT_LT(cloudSpread / float(clouds), clearSpread / float(clear)) << "whiter";
    EXPECT_GT(cloudSum / float(clouds), clearSum / float(clear)) << "paler";
}

// The sun comes from the west-north-west, 45 degrees up: a piece in the picture shows its sunlit
// roof and west or north faces and its shaded east or south ones. The piece's colour is the one its
// centre shows; around the centre that colour (a small hue tolerance, as the sky's share of the
// light is bluer than the sun) is found both bright and dark, the bright at least half as bright
// again. A thin wall or arch shows one face alone, so the comparison needs three pieces in view.
TEST_F(ParkPictureFile, SunlitFacesAreBrighterThanShadedOnes)
{
    const std::vector<PicturePiece> pieces = InPicture(Pieces());
    if (pieces.size() < 3)
        GTEST_SKIP() << pieces.size() << " placed pieces in the park camera's picture: " << render;
    int compared = 0, brighter = 0;
    for (const PicturePiece& p : pieces)
    {
        const std::vector<PictureRgb> centre = Around(p.position[0], p.position[1] + 1.0f, p.position[2], 0);
        if (centre.empty() || centre[0].Sum() < 24.0f)
            continue;
        std::vector<float> own;
        for (const PictureRgb& c : Around(p.position[0], p.position[1] + 1.0f, p.position[2], 8))
            if (c.Sum() >= 24.0f && ChromaDistance(c, centre[0]) <= 0.05f)
                own.push_back(c.Sum());
        if (own.size() < 8)
            continue;
        ++compared;
        const auto [dark, bright] = std::minmax_element(own.begin(), own.end());
        brighter += *bright >= *dark * 1.5f ? 1 : 0;
    }
    ASSERT_GE(compared, 3) << "pieces with enough of their colour in the picture";
    EXPECT_GE(brighter * 2, compared) << brighter << " of " << compared << " pieces show lit and shaded faces";
}

// A piece model's height and bounding radius in the pieces' model set (its first level's highest
// vertex); false for a model the set does not hold.
static bool PieceModelSize(const std::string& models, const std::string& name, float& height, float& radius)
{
    const size_t at = models.find("{\"name\":\"" + name + "\"");
    const size_t radiusAt = at == std::string::npos ? at : models.find("\"radius\":", at);
    if (radiusAt == std::string::npos || std::sscanf(models.c_str() + radiusAt + 9, "%f", &radius) != 1)
        return false;
    const size_t first = models.find("{\"distance\":", at), second = models.find("{\"distance\":", first + 1);
    height = 0.0f;
    for (size_t list = models.find("\"positions\":[", first); list < second; list = models.find("\"positions\":[", list + 1))
    {
        const char* v = models.c_str() + list + 13;
        for (int i = 0; *v != ']'; ++i)
        {
            char* end = nullptr;
            const float value = std::strtof(v, &end);
            if (end == v)
                break;
            if (i % 3 == 1)
                height = std::max(height, value);
            v = *end == ',' ? end + 1 : end;
        }
    }
    return height > 0.0f;
}

// The sun's shadows of the pieces the camera sees: the point a fifth below a piece's top, cast
// along the sun's travel (the sun prefab's angles turned as prefabs turn them, shining along its
// forward axis) onto the ground at the piece's foot, lies in its shadow, darker than the ground
// 2 m beyond the farthest its shadow can reach (its top's shadow plus its radius), for most of the
// pieces whose two places the picture shows outside the interface. A shadow cast towards the sun,
// or none, fails it. The sky's light stays in the shadow: the park's shadowed grass is about two
// thirds as bright as its sunlit grass (281 against 418 to 430 by the sum of the channels), so
// the bound is 30% darker, where a third would be decided by a pixel's rounding.
TEST_F(ParkPictureFile, ThePiecesShadowsFallOnTheGroundOnTheSunsFarSide)
{
    const std::string sunText = ReadPictureText((std::string(KESTRO_GAME_PREFABS) + "/ParkSun.lua").c_str());
    float angles[3];
    ASSERT_TRUE(ReadThree(sunText, sunText.find("Sun = {"), "Rotation = vec3_const(", angles));
    PictureCamera sun;
    PictureCamera::FromAngles(angles, sun.q);
    const float forward[3] = {0.0f, 0.0f, 1.0f};
    float L[3];
    sun.ToWorld(forward, L);
    ASSERT_LT(L[1], -0.3f) << "the sun shines down";
    const float across = std::sqrt(L[0] * L[0] + L[2] * L[2]);
    ASSERT_GT(across, 0.1f);
    // The ground's run along the sun's travel under a fall of one metre.
    const float H[2] = {L[0] / across, L[2] / across}, run = across / -L[1];
    const std::string models = ReadPictureText(KESTRO_GAME_PIECE_MODELS);
    ASSERT_FALSE(models.empty());
    const auto mean = [](const std::vector<PictureRgb>& pixels) {
        float sum = 0.0f;
        for (const PictureRgb& c : pixels)
            sum += c.Sum() / float(pixels.size());
        return sum;
    };
    int compared = 0, darker = 0;
    std::string seen;
    for (const PicturePiece& p : Pieces())
    {
        float height = 0.0f, radius = 0.0f;
        if (!PieceModelSize(models, p.name, height, radius))
            continue;
        const float inner = 0.8f * height * run, reach = height * run + radius + 2.0f;
        const float ground = p.position[1];
        const std::vector<PictureRgb> shade = AroundOutsideTheHud(p.position[0] + H[0] * inner, ground, p.position[2] + H[1] * inner, 1);
        const std::vector<PictureRgb> lit = AroundOutsideTheHud(p.position[0] + H[0] * reach, ground, p.position[2] + H[1] * reach, 1);
        if (shade.empty() || lit.empty())
            continue;
        ++compared;
        const float s = mean(shade), l = mean(lit);
        darker += s <= 0.7f * l ? 1 : 0;
        seen += " " + p.name + " shade " + std::to_string(int(s)) + " lit " + std::to_string(int(l));
    }
    ASSERT_GE(compared, 1) << "pieces whose shadow and the ground beyond it are in the picture: " << render;
    EXPECT_GT(darker * 2, compared) << darker << " of " << compared << " shadows darker:" << seen;
}

// Near trees are drawn in 3D: for each species, a tree within 80 m of the camera shows its leaves'
// colour around the middle of its crown and its bark's colour on its trunk below the crown
// (projected from the trees line's positions with the species' height and crown base).
TEST_F(ParkPictureFile, NearTreesOfEverySpeciesShowTheirBarkAndLeaves)
{
    const std::vector<PictureTree> trees = Trees();
    ASSERT_FALSE(trees.empty()) << treesLine;
    for (const char* name : {"Broadleaf", "Conifer", "Birch"})
    {
        PictureSpecies sp;
        ASSERT_TRUE(ReadSpecies(name, sp)) << name;
        size_t near = 0, crowns = 0, trunks = 0;
        for (const PictureTree& t : trees)
        {
            if (t.species != name || t.distance > 80.0f)
                continue;
            const float crown = t.position[1] + (sp.crownBase + 0.5f * (1.0f - sp.crownBase)) * sp.height * kFeet;
            const float trunk = t.position[1] + 0.5f * sp.crownBase * sp.height * kFeet;
            const std::vector<PictureRgb> leafPixels = AroundOutsideTheHud(t.position[0], crown, t.position[2], 6);
            const std::vector<PictureRgb> barkPixels = AroundOutsideTheHud(t.position[0], trunk, t.position[2], 3);
            if (leafPixels.empty() || barkPixels.empty())
                continue;
            ++near;
            crowns += CountToned(leafPixels, sp.leaves, 0.05f) >= 4;
            trunks += CountToned(barkPixels, sp.bark, 0.05f) >= 1;
        }
        EXPECT_GE(near, 1u) << name << ": a tree near the camera in the picture";
        EXPECT_GE(crowns, 1u) << name << ": leaves at a crown";
        EXPECT_GE(trunks, 1u) << name << ": bark on a trunk";
    }
}

// Far trees are billboards, drawn with their leaves' image: a tree beyond every profile's
// billboard start shows its species' leaf colour near its top (the far grove stands in a hollow
// behind the plaza's raised path, which hides the billboards' lower parts).
TEST_F(ParkPictureFile, AFarGroveIsDrawnAsBillboards)
{
    size_t far = 0, shown = 0;
    for (const PictureTree& t : Trees())
    {
        PictureSpecies sp;
        if (t.distance < 110.0f || !ReadSpecies(t.species, sp))
            continue;
        const std::vector<PictureRgb> pixels =
            AroundOutsideTheHud(t.position[0], t.position[1] + 0.9f * sp.height * kFeet, t.position[2], 3);
        if (pixels.empty())
            continue;
        ++far;
        shown += CountToned(pixels, sp.leaves, 0.05f) >= 4;
    }
    EXPECT_GE(far, 3u) << "the far grove's trees in the picture";
    EXPECT_GE(shown, 3u) << "their billboards";
}

// The park's top bar is the HUD movie drawn by the interface's HAL over the finished frame, so its
// pixels are the movie's own colours: the bar's panel colour fills its rectangle wherever nothing
// else of the movie stands, and each button shows its colour across its face.
TEST_F(ParkPictureFile, TheHudsBarShowsItsPanelAndButtonsInTheirColours)
{
    EXPECT_GT(info[2] * info[3], 0.0f) << "the information window's panel, which the park's checks leave out";
    const HudObject* bar = hud.Find("bar");
    ASSERT_NE(bar, nullptr) << "the HUD's panel shape";
    size_t panel = 0, shown = 0;
    for (int32_t y = int32_t(bar->rect[1]); y < int32_t(bar->rect[1] + bar->rect[3]); ++y)
        for (int32_t x = int32_t(bar->rect[0]); x < int32_t(bar->rect[0] + bar->rect[2]); ++x)
        {
            bool covered = false;
            for (const HudObject& o : hud.objects)
                covered |= &o != bar && float(x) >= o.rect[0] - 1 && float(x) < o.rect[0] + o.rect[2] + 1 &&
                           float(y) >= o.rect[1] - 1 && float(y) < o.rect[1] + o.rect[3] + 1;
            if (covered || !Inside(x, y))
                continue;
            ++panel;
            shown += Near(At(x, y), bar->colour, 2.0f);
        }
    ASSERT_GT(panel, 20000u) << "panel pixels outside the bar's objects";
    EXPECT_EQ(shown, panel) << "panel pixels of colour " << std::hex << bar->colour;
    size_t buttons = 0;
    for (const HudObject& o : hud.objects)
    {
        if (o.kind != "button")
            continue;
        ++buttons;
        const std::vector<PictureRgb> face = Rect(o.rect, 1);
        EXPECT_EQ(size_t(std::count_if(face.begin(), face.end(), [&](const PictureRgb& p) { return Near(p, o.colour, 2.0f); })),
                  face.size())
            << o.name;
    }
    EXPECT_EQ(buttons, 3u);
}

// Each icon shows its image: the resident texture the start-up description names for the game's
// icon ("cashIcon" shows "CashIcon", its texture "HUD_CashIcon=AARRGGBB:..."), solid across it.
TEST_F(ParkPictureFile, TheHudsIconsShowTheirTexturesColoursAtTheirPlaces)
{
    size_t icons = 0;
    for (const HudObject& o : hud.objects)
    {
        if (o.kind != "image")
            continue;
        std::string icon = o.name.substr(0, o.name.size() - 4);  // "cashIcon" -> "cash"
        icon[0] = char(std::toupper(static_cast<unsigned char>(icon[0])));
        const size_t entry = description.find("{\"name\": \"" + icon + "Icon\"");
        ASSERT_NE(entry, std::string::npos) << o.name;
        const size_t key = description.find("\"texture\": \"", entry);
        ASSERT_NE(key, std::string::npos) << o.name;
        const std::string texture = description.substr(key + 12, description.find('"', key + 12) - key - 12);
        const size_t row = description.find("\"" + texture + "=");
        unsigned argb = 0;
        ASSERT_TRUE(row != std::string::npos && std::sscanf(description.c_str() + row + texture.size() + 2, "%8x", &argb) == 1)
            << texture;
        const std::vector<PictureRgb> face = Rect(o.rect, 1);
        ASSERT_FALSE(face.empty()) << o.name;
        EXPECT_EQ(size_t(std::count_if(face.begin(), face.end(), [&](const PictureRgb& p) { return Near(p, argb & 0xFFFFFF, 3.0f); })),
                  face.size())
            << o.name << " shows " << texture;
        ++icons;
    }
    EXPECT_EQ(icons, 3u);
}

// The text fields show their texts (the status the park sends, in the body font): glyph pixels of
// the field's colour over the panel, inside the field and nowhere past its end in the bar.
TEST_F(ParkPictureFile, TheHudsTextFieldsShowTheirTextsOverThePanel)
{
    const HudObject* bar = hud.Find("bar");
    ASSERT_NE(bar, nullptr);
    size_t fields = 0;
    for (const HudObject& o : hud.objects)
    {
        if (o.kind != "text")
            continue;
        ++fields;
        const std::vector<PictureRgb> box = Rect(o.rect, 0);
        const size_t glyph = size_t(std::count_if(box.begin(), box.end(), [&](const PictureRgb& p) { return Near(p, o.colour, 40.0f); }));
        const size_t panel = size_t(std::count_if(box.begin(), box.end(), [&](const PictureRgb& p) { return Near(p, bar->colour, 2.0f); }));
        EXPECT_GE(glyph, 40u) << o.name << ": pixels of the text's colour";
        EXPECT_GE(panel * 2, box.size()) << o.name << ": the panel between and after the glyphs";
    }
    EXPECT_EQ(fields, 4u);
    // The cash field's text is the park's cash: its glyphs start at the field's left.
    const HudObject* cash = hud.Find("cash");
    ASSERT_NE(cash, nullptr);
    const float left[4] = {cash->rect[0], cash->rect[1], 16.0f, cash->rect[3]};
    const std::vector<PictureRgb> start = Rect(left, 0);
    EXPECT_GT(std::count_if(start.begin(), start.end(), [&](const PictureRgb& p) { return Near(p, cash->colour, 40.0f); }), 5)
        << "the first glyph of the cash";
}

// The information window's texts (text templates of the game's "Text" resources, inside the
// window's sprite) show over its panel: glyph pixels of each field's colour inside its box, where
// the field stands in the sprite, with the panel's colour between and after the glyphs.
TEST_F(ParkPictureFile, TheInformationWindowsTextsShowOverItsPanel)
{
    const std::string text = ReadPictureText(KESTRO_GAME_INFO_MOVIE);
    const size_t back = text.find("\nshape panelBack ");
    unsigned panelColour = 0;
    float ignored = 0;
    ASSERT_NE(back, std::string::npos);
    ASSERT_EQ(std::sscanf(text.c_str() + back + 17, "%f %f %f %f %x", &ignored, &ignored, &ignored, &ignored, &panelColour), 5);
    ASSERT_GT(info[2] * info[3], 0.0f);
    size_t fields = 0;
    for (size_t at = text.find("\ntext "); at != std::string::npos && at < text.find("\nendsprite"); at = text.find("\ntext ", at + 1))
    {
        char name[64] = {}, font[64] = {};
        float rect[4] = {}, size = 0;
        unsigned colour = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + at + 6, "%63s %f %f %f %f %63s %f %x", name, &rect[0], &rect[1], &rect[2], &rect[3], font,
                              &size, &colour),
                  8);
        rect[0] += info[0];
        rect[1] += info[1];
        const std::vector<PictureRgb> box = Rect(rect, 0);
        ASSERT_FALSE(box.empty()) << name;
        const size_t glyph = size_t(std::count_if(box.begin(), box.end(), [&](const PictureRgb& p) { return Near(p, colour, 40.0f); }));
        const size_t panel = size_t(std::count_if(box.begin(), box.end(), [&](const PictureRgb& p) { return Near(p, panelColour, 2.0f); }));
        EXPECT_GE(glyph, 20u) << name << ": pixels of the text's colour";
        EXPECT_GE(panel * 2, box.size()) << name << ": the panel between and after the glyphs";
        ++fields;
    }
    EXPECT_EQ(fields, 2u);
}

// The plaza's fountain (the park's start-up places it at the path ring's centre) throws its drops
// and splashes over its basin, a plane 0.4 m over its base: the square within the basin's edge
// holds pixels of the spray's colour (the drops' (190, 220, 255), bluer than red by more than a
// hundredth of the pixel's sum, where the path's grey and the grass lean to red by three), and
// squares 8 m to each side of it, beyond the wind's reach, hold next to none. Chromaticity only:
// the tone map and the frame's exposure keep it.
TEST_F(ParkPictureFile, TheFountainsSprayShowsOverItsBasinAndNotBesideIt)
{
    const float basin = kRingGround + 0.4f;
    auto spray = [](const std::vector<PictureRgb>& pixels) {
        return size_t(std::count_if(pixels.begin(), pixels.end(), [](const PictureRgb& p) {
            const PictureRgb c = p.Chroma();
            return p.Sum() >= 24.0f && c.b - c.r > -0.012f;
        }));
    };
    const std::vector<PictureRgb> over = AroundOutsideTheHud(kRingX, basin, kRingZ, 32);
    ASSERT_FALSE(over.empty()) << "the fountain is in the park camera's picture";
    EXPECT_GE(spray(over), over.size() / 50) << "of " << over.size() << " pixels over the basin";
    const float aside[4][2] = {{8, 0}, {-8, 0}, {0, 8}, {0, -8}};
    for (const auto& d : aside)
    {
        const std::vector<PictureRgb> beside = AroundOutsideTheHud(kRingX + d[0], basin, kRingZ + d[1], 16);
        ASSERT_FALSE(beside.empty()) << d[0] << ", " << d[1];
        EXPECT_LE(spray(beside), beside.size() / 200) << "8 m aside (" << d[0] << ", " << d[1] << ")";
    }
}

// The fountain's jet rises from the plaza's centre and the kiosk's chimney smokes, both in the park
// camera's view: in the squares along the jet 1 to 2.5 m over the ground and along the smoke 1 to
// 2 m over the chimney's top, a quarter of the pixels or more show their colour, and squares 2 m
// to either side (across the view) show the scene's. After the tone map the drops' (190, 220, 255)
// and the smoke's blue greys come out nearly grey, leaning to blue by a hundredth or more, where
// the path, the grass and the kiosk's wood lean to red by three.
TEST_F(ParkPictureFile, TheFountainsJetAndTheChimneysSmokeShowTheirColoursWithTheSceneBeside)
{
    auto tinted = [](const PictureRgb& p) {
        const PictureRgb c = p.Chroma();
        return p.Sum() >= 24.0f && c.b - c.r > 0.004f;
    };
    const float across[3] = {1, 0, 0};
    float right[3];
    camera.ToWorld(across, right);
    // The squares every half metre from 1 m to `top` over `base`, moved `aside` metres across the
    // view: the pixels of the effect's colour and all of them.
    auto count = [&](const float base[3], float top, float aside, size_t& hits) {
        size_t all = 0;
        hits = 0;
        for (float h = 1.0f; h <= top + 0.01f; h += 0.5f)
        {
            const std::vector<PictureRgb> pixels =
                AroundOutsideTheHud(base[0] + aside * right[0], base[1] + h, base[2] + aside * right[2], 5);
            EXPECT_FALSE(pixels.empty()) << h << " m up, " << aside << " m aside";
            all += pixels.size();
            hits += size_t(std::count_if(pixels.begin(), pixels.end(), tinted));
        }
        return all;
    };
    // The kiosk as the scenery line places it (unturned), its chimney where its prefab puts it.
    const size_t at = scenery.find(" SceneryKiosk kind ");
    ASSERT_NE(at, std::string::npos) << scenery;
    float kiosk[3], chimney[3];
    unsigned kind = 0;
    ASSERT_EQ(std::sscanf(scenery.c_str() + at, " SceneryKiosk kind %u at (%f, %f, %f)", &kind, &kiosk[0], &kiosk[1], &kiosk[2]), 4);
    const std::string prefab = ReadPictureText((std::string(KESTRO_GAME_PREFABS) + "/SceneryKiosk.lua").c_str());
    ASSERT_TRUE(ReadThree(prefab, prefab.find("Chimney = {"), "Position = vec3_const(", chimney));
    const float jet[3] = {kRingX, kRingGround, kRingZ};
    const float smoke[3] = {kiosk[0] + chimney[0], kiosk[1] + chimney[1], kiosk[2] + chimney[2]};
    struct Effect
    {
        const char* name;
        const float* base;
        float top;
    } const effects[] = {{"the jet", jet, 2.5f}, {"the smoke", smoke, 2.0f}};
    for (const Effect& e : effects)
    {
        size_t hits = 0;
        const size_t all = count(e.base, e.top, 0.0f, hits);
        EXPECT_GE(hits * 4, all) << e.name << ": " << hits << " of " << all << " pixels";
        for (float aside : {-2.0f, 2.0f})
        {
            const size_t beside = count(e.base, e.top, aside, hits);
            EXPECT_LE(hits * 20, beside) << e.name << ", " << aside << " m aside: " << hits << " of " << beside << " pixels";
        }
    }
}

// The park's sign beside the entrance shows its movie on its block: the movie's dark green board
// (with the frame and the park's name in light lines over it) is drawn into the movie's own
// texture, which the block's model shows in place of its stone. Squares down the block's upright
// (from 1.25 m under the ring's ground to 0.75 m over it: the ground falls towards the entrance)
// lean to green as the board does, a third of their pixels or more; squares 2 m to either side
// across the view, over the path, show none of it. Without the movie the block shows its stone,
// which leans to red.
TEST_F(ParkPictureFile, TheParkSignShowsItsMoviesBoardOnItsBlockAndNotBesideIt)
{
    const std::string script = ReadPictureText((std::string(KESTRO_GAME_SCRIPTS) + "/ParkStartUp.lua").c_str());
    const size_t at = script.find("{ 'ParkSign', ");
    ASSERT_NE(at, std::string::npos);
    float sign[2];
    ASSERT_EQ(std::sscanf(script.c_str() + at, "{ 'ParkSign', %f, %f", &sign[0], &sign[1]), 2);
    std::string movie = KESTRO_GAME_HUD_MOVIE;
    movie.replace(movie.rfind("HUD.uimovie"), 11, "Sign.uimovie");
    const std::string text = ReadPictureText(movie.c_str());
    const size_t board = text.find("\nshape board ");
    unsigned colour = 0;
    float ignored = 0;
    ASSERT_NE(board, std::string::npos) << movie;
    ASSERT_EQ(std::sscanf(text.c_str() + board, "\nshape board %f %f %f %f %x", &ignored, &ignored, &ignored, &ignored, &colour), 5);
    const PictureRgb boardColour{float((colour >> 16) & 0xFF), float((colour >> 8) & 0xFF), float(colour & 0xFF)};
    auto green = [](const PictureRgb& p) {
        const PictureRgb c = p.Chroma();
        return p.Sum() >= 24.0f && c.g - c.r > 0.03f && c.g - c.b > 0.02f;
    };
    ASSERT_TRUE(green(boardColour)) << std::hex << colour;
    const float across[3] = {1, 0, 0};
    float right[3];
    camera.ToWorld(across, right);
    auto count = [&](float aside, size_t& hits) {
        size_t all = 0;
        hits = 0;
        for (float h = -1.25f; h <= 0.76f; h += 0.25f)
        {
            const std::vector<PictureRgb> pixels =
                AroundOutsideTheHud(sign[0] + aside * right[0], kRingGround + h, sign[1] + aside * right[2], 2);
            EXPECT_FALSE(pixels.empty()) << h << " m, " << aside << " m aside";
            all += pixels.size();
            hits += size_t(std::count_if(pixels.begin(), pixels.end(), green));
        }
        return all;
    };
    size_t hits = 0;
    const size_t all = count(0.0f, hits);
    EXPECT_GE(hits * 3, all) << hits << " of " << all << " pixels down the sign's block";
    for (float aside : {-2.0f, 2.0f})
    {
        const size_t beside = count(aside, hits);
        EXPECT_LE(hits * 20, beside) << aside << " m aside: " << hits << " of " << beside << " pixels";
    }
}
