// The game's mouse cursors, drawn by the project as 16 x 16 character maps and shown at twice
// that size: '.' clear, '#' black, 'o' white, 's' grey and colours for the badges (r red, g green,
// b brown, c blue, y yellow). Tool cursors are the arrow with an 8 x 8 badge in its lower right.
// Built once, on first use, and kept for the program's life.
#include "Src/Game/Interface/GameCursorImages.h"

#include <cstring>

namespace
{
// Turns character maps into 32-bit cursor images and finds them by resource id. Each recipe names
// a base drawing, an optional transpose and badge, a fill choice and a hot spot. On the first Load
// the Images constructor composes every recipe on a 16 x 16 character grid, then colours and
// doubles it into its own pixel store. Later calls just search the recipes, whose index is also
// the image's index.
constexpr uint32_t kArt = 16;
constexpr uint32_t kScale = 2;
constexpr uint32_t kSize = kArt * kScale;

// Base of all the badged cursors, with its tip at 0, 0. Every base drawing needs 16 rows of 16
// characters, because the composing loops index them without checking lengths.
const char* const kArrow[] = {
    "#...............",
    "##..............",
    "#o#.............",
    "#oo#............",
    "#ooo#...........",
    "#oooo#..........",
    "#ooooo#.........",
    "#oooooo#........",
    "#ooooooo#.......",
    "#oooo#####......",
    "#oo#oo#.........",
    "#o#.#oo#........",
    "##..#oo#........",
    "#....#oo#.......",
    ".....#oo#.......",
    "......##........",
};
// The hot spot 7, 8 falls on the white stem: row 8 has 'o' in column 7.
const char* const kIBeam[] = {
    "....###.###.....",
    "....#ooooo#.....",
    "....###o###.....",
    "......#o#.......",
    "......#o#.......",
    "......#o#.......",
    "......#o#.......",
    "......#o#.......",
    "......#o#.......",
    "......#o#.......",
    "......#o#.......",
    "......#o#.......",
    "......#o#.......",
    "....###o###.....",
    "....#ooooo#.....",
    "....###.###.....",
};
// Drawn symmetrically about row 7, so the transposed copy is centred on column 7 and both can
// share the hot spot 7, 7.
const char* const kResizeHorizontal[] = {
    "................",
    "................",
    "................",
    "................",
    "...#........#...",
    "..##........##..",
    ".#oo########oo#.",
    "#oooooooooooooo#",
    ".#oo########oo#.",
    "..##........##..",
    "...#........#...",
    "................",
    "................",
    "................",
    "................",
    "................",
};
const char* const kResizeDiagonal[] = {
    "#######.........",
    "#ooooo#.........",
    "#oooo#..........",
    "#ooooo#.........",
    "#oo#ooo#........",
    "#o#.#ooo#.......",
    "##...#ooo#......",
    "......#ooo#.....",
    ".......#ooo#...#",
    "........#ooo#.##",
    ".........#ooo#o#",
    "..........#ooooo",
    "...........#oooo",
    "..........#ooooo",
    ".........#ooooo#",
    ".........#######",
};
// The hot spot 6, 0 is on the outline of the raised fingertip.
const char* const kHandPointer[] = {
    "......##........",
    ".....#oo#.......",
    ".....#oo#.......",
    ".....#oo#.......",
    ".....#oo###.....",
    ".....#oo#oo##...",
    "..##.#oo#oo#o#..",
    ".#oo##oo#oo#o##.",
    ".#ooo#ooooooo#o#",
    "..#oooooooooooo#",
    "...#ooooooooooo#",
    "...#oooooooooo#.",
    "....#ooooooooo#.",
    ".....#ooooooo#..",
    "......#oooooo#..",
    "......########..",
};
const char* const kHandGrab[] = {
    "................",
    "................",
    "................",
    "................",
    ".....##.##.##...",
    "....#oo#oo#oo##.",
    "...##oo#oo#oo#o#",
    "..#o#ooooooooooo",
    "..#oooooooooooo#",
    "...#ooooooooooo#",
    "...#oooooooooo#.",
    "....#ooooooooo#.",
    ".....#ooooooo#..",
    "......#oooooo#..",
    "......########..",
    "................",
};
// Badges need 8 rows of 8 characters. Their dots let the arrow below show through, while any other
// character replaces it.
const char* const kBadgeDelete[] = {
    "rr....rr",
    ".rr..rr.",
    "..rrrr..",
    "...rr...",
    "..rrrr..",
    ".rr..rr.",
    "rr....rr",
    "........",
};
const char* const kBadgeInvalid[] = {
    "..rrrr..",
    ".r....r.",
    "r....rrr",
    "r...r..r",
    "r..r...r",
    "rrr....r",
    ".r....r.",
    "..rrrr..",
};
const char* const kBadgePath[] = {
    "........",
    ".bbbbbb.",
    ".b#bb#b.",
    ".bbbbbb.",
    ".b#bb#b.",
    ".bbbbbb.",
    ".b#bb#b.",
    ".bbbbbb.",
};
const char* const kBadgeCoasterBuild[] = {
    "...gg...",
    "...gg...",
    "...gg...",
    "gggggggg",
    "gggggggg",
    "...gg...",
    "...gg...",
    "...gg...",
};
const char* const kBadgeCoasterCurve[] = {
    "cc......",
    "..cc....",
    "....c...",
    ".....c..",
    "......c.",
    "......c.",
    ".......c",
    ".......c",
};
const char* const kBadgeCoasterSlope[] = {
    ".......c",
    "......cc",
    ".....c.c",
    "....c..c",
    "...c...c",
    "..c....c",
    ".c.....c",
    "cccccccc",
};
const char* const kBadgeCoasterBank[] = {
    "cc......",
    "..cc....",
    "....cc..",
    "......cc",
    "cc......",
    "..cc....",
    "....cc..",
    "......cc",
};
const char* const kBadgeTerrainDefault[] = {
    "........",
    "........",
    "...gg...",
    "..gggg..",
    ".gggggg.",
    "gggggggg",
    "bbbbbbbb",
    "bbbbbbbb",
};
const char* const kBadgeTerrainUp[] = {
    "...gg...",
    "..gggg..",
    ".gggggg.",
    "gggggggg",
    "...gg...",
    "...gg...",
    "...gg...",
    "bbbbbbbb",
};
const char* const kBadgeTerrainDown[] = {
    "...rr...",
    "...rr...",
    "...rr...",
    "rrrrrrrr",
    ".rrrrrr.",
    "..rrrr..",
    "...rr...",
    "bbbbbbbb",
};
const char* const kBadgeTerrainFlatten[] = {
    "........",
    "........",
    "yyyyyyyy",
    "yyyyyyyy",
    "........",
    "bbbbbbbb",
    "bbbbbbbb",
    "........",
};
// Transposing mirrors a drawing over its main diagonal. The hot spot isn't swapped along with it,
// so a transposed recipe needs its hot spot given for the result; 7, 7 is the same either way.
enum Transform : uint8_t
{
    kAsDrawn,
    kTransposed,  // rows become columns: the horizontal double arrow stands up
};

// The id is the key Load searches for and has to match the one in the cursor table. The art and
// badge pointers refer to the static maps above.
struct Recipe
{
    uint32_t resourceId;
    const char* const* art;
    Transform transform;
    const char* const* badge;  // null: none
    bool greyFill;
    int32_t hotX, hotY;  // in art pixels
};

// The order is free, as lookup goes by id; if an id appeared twice, the first entry would win.
// "normal" and "pointer" share one drawing and differ in the fill alone.
const Recipe kRecipes[] = {
    {105, kArrow, kAsDrawn, nullptr, true, 0, 0},                     // normal
    {107, kIBeam, kAsDrawn, nullptr, false, 7, 8},                    // textfield
    {108, kResizeDiagonal, kAsDrawn, nullptr, false, 7, 7},          // resize-diagonal
    {109, kResizeHorizontal, kAsDrawn, nullptr, false, 7, 7},        // resize-horizontal
    {110, kResizeHorizontal, kTransposed, nullptr, false, 7, 7},     // resize-vertical
    {111, kArrow, kAsDrawn, kBadgeDelete, false, 0, 0},              // delete
    {112, kHandGrab, kAsDrawn, nullptr, false, 8, 8},                // hand_grab
    {113, kHandPointer, kAsDrawn, nullptr, false, 6, 0},             // hand_pointer
    {114, kArrow, kAsDrawn, kBadgePath, false, 0, 0},                // path
    {115, kArrow, kAsDrawn, nullptr, false, 0, 0},                   // pointer
    {116, kArrow, kAsDrawn, kBadgeCoasterBank, false, 0, 0},         // coaster_bank
    {117, kArrow, kAsDrawn, kBadgeCoasterBuild, false, 0, 0},        // coaster_build
    {118, kArrow, kAsDrawn, kBadgeCoasterCurve, false, 0, 0},        // coaster_curve
    {119, kArrow, kAsDrawn, kBadgeCoasterSlope, false, 0, 0},        // coaster_slope
    {120, kArrow, kAsDrawn, kBadgeInvalid, false, 0, 0},             // invalid
    {121, kArrow, kAsDrawn, kBadgeTerrainDefault, false, 0, 0},      // terrain_default
    {122, kArrow, kAsDrawn, kBadgeTerrainDown, false, 0, 0},         // terrain_down
    {123, kArrow, kAsDrawn, kBadgeTerrainFlatten, false, 0, 0},      // terrain_flatten
    {124, kArrow, kAsDrawn, kBadgeTerrainUp, false, 0, 0},           // terrain_up
};
// Sizes both arrays in Images, so a new recipe gets its storage without further edits.
constexpr uint32_t kCount = sizeof(kRecipes) / sizeof(kRecipes[0]);

// Colours are laid out as alpha, red, green, blue from the high byte down. The grey fill affects
// 'o' alone. A character without a case, the dot included, becomes 0, which is fully transparent,
// so a mistyped letter shows up as a hole.
uint32_t Colour(char c, bool greyFill)
{
    switch (c)
    {
    case '#': return 0xFF000000u;
    case 'o': return greyFill ? 0xFFB4B4B4u : 0xFFFFFFFFu;
    case 's': return 0xFFB4B4B4u;
    case 'r': return 0xFFD02020u;
    case 'g': return 0xFF3C9A3Cu;
    case 'b': return 0xFF8B5A2Bu;
    case 'c': return 0xFF3070D0u;
    case 'y': return 0xFFF0D040u;
    default: return 0u;
    }
}

// Each image points into the pixels array of the same object, so a copy would still refer to the
// original's pixels. The single static instance in Load keeps those pointers valid.
struct Images
{
    uint32_t pixels[kCount][kSize * kSize];
    PlatformCursorImage images[kCount];

    Images()
    {
        for (uint32_t i = 0; i < kCount; ++i)
        {
            const Recipe& r = kRecipes[i];
            char art[kArt][kArt];
            // For the vertical arrow the left tip, row 7 column 0, lands in row 0 column 7 and
            // becomes the top tip.
            for (uint32_t y = 0; y < kArt; ++y)
                for (uint32_t x = 0; x < kArt; ++x)
                    art[y][x] = r.transform == kTransposed ? r.art[x][y] : r.art[y][x];
            // Applied after the transform, so a badge always keeps its drawn orientation. The
            // offset of 8 puts it in rows and columns 8 to 15: the first row of the delete badge
            // colours columns 8, 9, 14 and 15 of row 8, covering the arrow's outline at column 8.
            if (r.badge)
                for (uint32_t y = 0; y < 8; ++y)
                    for (uint32_t x = 0; x < 8; ++x)
                        if (r.badge[y][x] != '.')
                            art[8 + y][8 + x] = r.badge[y][x];
            // Integer division repeats each art pixel as a 2 x 2 block: output column 14, row 16
            // reads art column 7, row 8, and is stored at 16 * 32 + 14 = 526.
            for (uint32_t y = 0; y < kSize; ++y)
                for (uint32_t x = 0; x < kSize; ++x)
                    pixels[i][y * kSize + x] = Colour(art[y / kScale][x / kScale], r.greyFill);
            // The hot spot scales with the drawing, so the text cursor's 7, 8 becomes 14, 16. The
            // casts keep the product signed, since a signed times an unsigned 32-bit value would
            // be unsigned.
            images[i] = PlatformCursorImage{kSize, kSize, r.hotX * int32_t(kScale), r.hotY * int32_t(kScale), pixels[i]};
        }
    }
};
} // namespace

namespace GameCursorImages
{
const PlatformCursorImage* Load(uint32_t resourceId)
{
    // A function-local static is built once even when several threads make the first call, and the
    // returned pointers stay good until the program ends.
    static const Images s_images;
    for (uint32_t i = 0; i < kCount; ++i)
        if (kRecipes[i].resourceId == resourceId)
            return &s_images.images[i];
    return nullptr;
}
} // namespace GameCursorImages
