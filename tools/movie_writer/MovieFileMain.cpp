// kestro_movie_file: writes one movie of the project's own for the game's content, a slow cycle of
// flat colours, through the movie writer (the codec follows the file's extension).
#include "tools/movie_writer/MovieWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: kestro_movie_file <out file> <frames> <frames per second> <width> <height>\n");
        return 2;
    }
    const long frames = std::strtol(argv[2], nullptr, 10);
    MovieWriterOptions options;
    options.framesPerSecond = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    options.width = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    options.height = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
    if (frames <= 0 || frames > 100000 || options.framesPerSecond == 0 || options.width < 16 || options.height < 16 ||
        options.width > 4096 || options.height > 4096)
    {
        std::fprintf(stderr, "kestro_movie_file: frames 1..100000, a frame rate and sizes 16..4096 are needed\n");
        return 2;
    }
    // Eight colours, each held a quarter of a second, so a still frame is easy to tell from a moving one.
    static const MovieFrameColour kColours[] = {{81, 90, 240},  {145, 54, 34},  {41, 240, 110}, {210, 16, 146},
                                                {170, 166, 16}, {106, 202, 222}, {235, 128, 128}, {16, 128, 128}};
    const uint32_t hold = options.framesPerSecond / 4 ? options.framesPerSecond / 4 : 1;
    std::vector<MovieFrameColour> colours;
    for (long i = 0; i < frames; ++i)
        colours.push_back(kColours[(static_cast<uint32_t>(i) / hold) % 8]);
    std::string error;
    if (!WriteTestMovie(argv[1], colours, options, &error))
    {
        std::fprintf(stderr, "kestro_movie_file: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
