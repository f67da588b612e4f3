// PNG writing. The encoder builds the whole file in memory; only then is the path checked, opened,
// checked again through the open file (what is checked is what is written) and emptied, so a
// refused path or a failed encode leaves what sits at the path as it was.
#include "kestro/src/platform/PlatformImageEncode.h"

#include <stb/stb_image_write.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
void SetEncodeWhy(const char** why, const char* reason)
{
    if (why)
        *why = reason;
}

constexpr uint32_t kMaxPictureSide = 16384;

// stb_image_write hands the encoded file over in pieces (one, in practice).
void AppendEncoded(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    if (size > 0)
        out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

bool WriteWhole(int fd, const uint8_t* data, size_t size)
{
    while (size != 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}
} // namespace

bool PlatformPicturePathIsWritable(const char* path, const char** why)
{
    if (!path || !*path)
    {
        SetEncodeWhy(why, "no file name");
        return false;
    }
    struct stat st;
    if (::stat(path, &st) != 0)
    {
        if (errno == ENOENT)
            return true;
        SetEncodeWhy(why, "the path cannot be examined");
        return false;
    }
    if (!S_ISREG(st.st_mode))
    {
        SetEncodeWhy(why, S_ISDIR(st.st_mode) ? "the path is a directory" : "the path is not a regular file");
        return false;
    }
    return true;
}

bool PlatformWritePng(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t rowPitch,
                      const char** why, uint64_t* bytes)
{
    if (!path || !*path)
    {
        SetEncodeWhy(why, "no file name");
        return false;
    }
    if (!rgba || width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        rowPitch < uint64_t(width) * 4)
    {
        SetEncodeWhy(why, "no pixels to write");
        return false;
    }
    // Alpha is dropped: the picture shows what was on the screen, not the target's alpha channel.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* src = rgba + size_t(y) * rowPitch;
        uint8_t* dst = rgb.data() + size_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3)
        {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
    std::vector<uint8_t> encoded;
    if (!stbi_write_png_to_func(&AppendEncoded, &encoded, int(width), int(height), 3, rgb.data(), int(width * 3)) ||
        encoded.empty())
    {
        SetEncodeWhy(why, "the PNG encoder failed");
        return false;
    }
    if (!PlatformPicturePathIsWritable(path, why))
        return false;
    // Not O_TRUNC: a path that turns out not to be a regular file is left as it was. O_NONBLOCK
    // keeps a pipe from holding the open.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        SetEncodeWhy(why, errno == EISDIR ? "the path is a directory" : "the file cannot be opened for writing");
        return false;
    }
    struct stat st;
    const char* failure = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        failure = "the path is not a regular file";
    else if (::ftruncate(fd, 0) != 0 || !WriteWhole(fd, encoded.data(), encoded.size()))
        failure = "the file could not be written";
    if (::close(fd) != 0 && !failure)
        failure = "the file could not be written";
    if (failure)
    {
        SetEncodeWhy(why, failure);
        return false;
    }
    if (bytes)
        *bytes = uint64_t(encoded.size());
    return true;
}
