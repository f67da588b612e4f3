// qlm_heightmap_writer: writes the park's grey-scale height map as a binary PGM picture: rolling
// hills whose grey (twice the height in voxels above the grid's bottom) stays between 150 and 250.
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: qlm_heightmap_writer OUT.pgm WIDTH HEIGHT\n");
        return 2;
    }
    const long w = std::strtol(argv[2], nullptr, 10), h = std::strtol(argv[3], nullptr, 10);
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
    {
        std::fprintf(stderr, "qlm_heightmap_writer: sizes from 1 to 8192\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f)
    {
        std::fprintf(stderr, "qlm_heightmap_writer: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(f, "P5\n%ld %ld\n255\n", w, h);
    for (long v = 0; v < h; ++v)
        for (long u = 0; u < w; ++u)
        {
            const double x = double(u), z = double(v);
            const double grey = 200.0 + 30.0 * std::sin(x / 41.0) * std::cos(z / 53.0) + 15.0 * std::sin((x + 2.0 * z) / 29.0);
            std::fputc(int(std::lround(grey)), f);
        }
    const bool ok = std::fclose(f) == 0;
    return ok ? 0 : 1;
}
