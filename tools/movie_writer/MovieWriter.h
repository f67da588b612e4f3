// Writes short movies whose frames are flat colours (one Y, U, V triple per frame), with the
// codec the extension suggests: ".webm" VP8, ".wmv" WMV2 in ASF, anything else MPEG-4 Part 2.
// An optional audio track of silence tests the sound path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MovieFrameColour
{
    uint8_t y, u, v;
};

struct MovieWriterOptions
{
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t framesPerSecond = 25;
    bool audio = false;
    // Frames with texture (a gradient) rather than flat colour, for decoding benchmarks.
    bool detailed = false;
    // From this frame on (0: never) frames have the second size: only for ".avi" files, whose
    // Motion JPEG frames each carry their own size.
    uint32_t resizeAt = 0;
    uint32_t resizedWidth = 0;
    uint32_t resizedHeight = 0;
};

// False when the movie cannot be written (the reason in *error).
bool WriteTestMovie(const std::string& path, const std::vector<MovieFrameColour>& frames,
                    const MovieWriterOptions& options, std::string* error = nullptr);
