// Reads arbitrary bytes as a movie file through the FFmpeg movie source on the recording device:
// open, make the textures, play and draw for a bounded number of render steps. A file may fail,
// end or keep playing; it must never read out of bounds, leak, or keep the source from closing.
// Built with KESTRO_FUZZ_SEED_WRITER it writes small movies of each container the writer makes.
#include "FuzzFiles.h"
#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"
#include "kestro/src/core/movie/fMovieFFmpegSource.h"
#include "kestro/src/core/movie/fMovieVolume.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"
#include "tools/movie_writer/MovieWriter.h"

#include <fstream>
#include <iterator>

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::vector<MovieFrameColour> frames = {{40, 90, 200}, {120, 128, 128}, {200, 60, 170}};
    std::vector<std::vector<uint8_t>> seeds;
    MovieWriterOptions small;
    small.width = 16;
    small.height = 16;
    for (const char* extension : {".webm", ".wmv", ".avi"})
    {
        const std::string path = std::string(argv[1]) + "/movie" + extension;
        std::string error;
        if (!WriteTestMovie(path, frames, small, &error))
            continue;
        std::ifstream in(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = FuzzStartFiles();
    FuzzWriteNative(folder + "/input.webm", data, size);
    f3dRecordingMovieDevice device;
    {
        fMovieFFmpegSource source(fStringA("\\Fuzz\\input.webm"), &device, new fMovieVolume, false);
        if (source.Open() && source.CreateResources() && source.Run())
        {
            // Every frame is delivered in order (not real time): a few dozen steps see a short
            // movie through, and a damaged one that stalls is cut off here.
            for (int step = 0; step < 400 && source.GetState() == fMovieVideoSource::kPlaying; ++step)
            {
                const uint32_t resolves = device.Resolves();
                source.RenderToTexture();
                if (device.Resolves() == resolves)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        source.RequestStop();
        source.Close();
    }
    return 0;
}
#endif
