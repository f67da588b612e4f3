// The pass object's texture operations: channel-mix drawing, mip chains on the graphics
// pipeline, the three lookup textures of fixed data, and BMP files of 32-bit surfaces.
#include "render/core/utilities/fRenderUtilities.h"

#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileDevice.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "render/core/utilities/fBufferByteWriter.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
constexpr uint8_t kTextureFormatRgba8Snorm = 60;  // R8G8B8A8sn_In8
constexpr uint8_t kTextureFormatR8 = 68;          // R8un_In8
constexpr uint8_t kTextureFormatL8 = 95;          // L8un_In8
// A 14-byte file header plus a 40-byte info header. Texel rows start right after it.
constexpr uint32_t kBmpHeaderBytes = 54;
// Level sizes run 512, 256, 128, 64, 32, 16, 8.
constexpr uint32_t kSymmetricLevels = 7;

// The fixed tables are drawn from one xorshift stream each, so every build ships the same bytes.
uint32_t LookupNext(uint32_t& state)
{
    // Xorshift step on the caller's state, so each call moves the stream on. State 1 becomes 8193
    // after the first line, is unchanged by the second and ends as 270369. Zero would stay zero,
    // so a seed must be non-zero.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// 256 angles in [0, 2 pi).
float RotationAngle(uint32_t index)
{
    // Each index seeds its own stream, so an entry depends on its index alone and not on the order
    // in which entries are computed.
    uint32_t state = 0x9E3779B9u ^ (index * 0x85EBCA6Bu);
    for (int i = 0; i < 3; ++i)
        LookupNext(state);
    // The upper 24 bits fit a float exactly. They scale from 0 to just under a full turn: 8388608,
    // half the range, gives pi.
    return float(LookupNext(state) >> 8) * (6.2831853f / 16777216.0f);
}

// Packs [-1, 1] into a signed normalised byte. Clamping first keeps the product within -127 to
// 127, so the conversion cannot overflow and -128 is never produced for a number. 1 gives 127, and
// 0.5 gives 63.5, which rounds to the even 64.
int8_t SignedByte(float x)
{
    const float clamped = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    return int8_t(fRoundHalfEvenF(127.0f * clamped));
}

const uint8_t kByteNoiseFirstRow[16] = {241, 36, 107, 192, 68, 178, 126, 186, 58, 162, 14, 137, 251, 19, 211, 44};

// Entries 0 to 15, the texture's first row, come from the table above; later ones take the top
// byte of the third value of a stream seeded by the index.
uint8_t ByteNoise(uint32_t index)
{
    if (index < 16)
        return kByteNoiseFirstRow[index];
    uint32_t state = 0x2545F491u + index * 0x27D4EB2Du;
    for (int i = 0; i < 2; ++i)
        LookupNext(state);
    return uint8_t(LookupNext(state) >> 24);
}

// Byte m(n - 1) - m(m - 1) / 2 + M of level i's upper triangle (n = 512 >> i).
uint8_t SymmetricEntry(uint32_t level, uint32_t index)
{
    // The level goes into the top byte of the seed, so the same triangle index starts a different
    // stream on each level. Changing this or the index formula changes the table's contents.
    uint32_t state = 0x6A09E667u ^ (level << 24) ^ (index * 0x9E3779B1u);
    LookupNext(state);
    return uint8_t(LookupNext(state) >> 24);
}

// Takes the pointer by reference and clears it, so a second call on the same variable does
// nothing.
void ReleaseView(f3dView*& view)
{
    if (view)
        view->Release();
    view = nullptr;
}

// Maps one level for writing and hands its rows to fill; a level that cannot be mapped stays
// unwritten.
template <typename Fill>
void FillLevel(f3dTexture* texture, uint32_t level, Fill fill)
{
    // The view carries a reference that this function owns, hence the release below on both the
    // mapped and the unmapped path.
    f3dView* view = texture->GetRenderTargetView(0, uint8_t(level));
    const f3dLockedRect mapped = view ? view->Lock(1) : f3dLockedRect{};
    if (mapped.data)
    {
        // Rows are rowPitch bytes apart, which may be more than the texels of a row need, so fill
        // must step by the pitch and not by the width.
        fill(static_cast<uint8_t*>(mapped.data), mapped.rowPitch);
        view->Unlock();
    }
    ReleaseView(view);
}
} // namespace

// The three setters skip a parameter whose entry is null, so an effect without that parameter
// still draws with the others. Values must be set before ApplyTechnique, which applies the effect.
void fRenderUtilities::SetVector(Parameter p, const fRenderVec4& v)
{
    if (m_effect && m_parameters[p])
    {
        const float row[4] = {v.x, v.y, v.z, v.w};
        m_effect->SetRawValue(m_parameters[p], row);
    }
}

void fRenderUtilities::SetInt(Parameter p, int32_t v)
{
    if (m_effect && m_parameters[p])
        m_effect->SetRawValue(m_parameters[p], &v);
}

void fRenderUtilities::SetTexture(Parameter p, f3dTexture* texture)
{
    if (m_effect && m_parameters[p])
    {
        void* objects[1] = {texture};
        // A null texture passes a count of zero, which is how GenerateMips lets go of its source
        // at the end.
        m_effect->SetResources(m_parameters[p], objects, texture ? 1 : 0);
    }
}

// The technique is chosen on the pool and then applied through the effect, so the enum's values
// must match the pool's technique numbers. On false the callers skip their draw.
bool fRenderUtilities::ApplyTechnique(Technique t)
{
    if (!m_effect || !m_pool)
        return false;
    m_pool->SetTechnique(int32_t(t));
    return m_effect->Apply();
}

void fRenderUtilities::DrawTextureRect(const fRenderVec4& p0, const fRenderVec4& p1, const fRenderVec4& t0,
                                       const fRenderVec4& t1, f3dTexture* texture, const fRenderVec4& dotR,
                                       const fRenderVec4& dotG, const fRenderVec4& dotB, const fRenderVec4& dotA)
{
    if (!m_effect)
        return;
    SetTexture(kSrcTexture, texture);
    SetVector(kDotR, dotR);
    SetVector(kDotG, dotG);
    SetVector(kDotB, dotB);
    SetVector(kDotA, dotA);
    // GenerateMips leaves this parameter at the last source level it read (8 for a ten-level
    // texture), so it is set back to the top level here.
    SetInt(kSrcMipLevel, 0);
    if (ApplyTechnique(kTechTexture))
        DrawRect(p0, p1, t0, t1);
}

// Fills levels 1 and up, each from the level above it. A level is drawn into a scratch texture and
// then copied back, because the source texture is bound for reading while the draw runs. The depth
// target, viewport and render target 0 are not restored, so a caller sets its own again
// afterwards.
void fRenderUtilities::GenerateMips(f3dTexture* texture)
{
    f3dContext* context = f3dContext::GetCurrent();
    if (!m_effect || !texture || !context || !m_device)
        return;
    const uint32_t levels = texture->MipCount();
    // Same format, size and level count as the source, so level i of the scratch matches level i
    // of the texture in the copy.
    f3dTexture* scratch = m_device->CreateTexture2D(texture->Format(), texture->Width(), texture->Height(),
                                                    uint8_t(levels), 18, 0, 1, nullptr);
    if (!scratch)
        return;
    SetTexture(kSrcBlendTexture, texture);
    context->SetDepthStencil(nullptr);
    for (uint32_t i = 1; i < levels; ++i)
    {
        f3dView* target = scratch->GetRenderTargetView(0, uint8_t(i));
        f3dView* destination = texture->GetRenderTargetView(0, uint8_t(i));
        if (target && destination)
        {
            // The viewport follows the level: for a 256 x 256 texture, level 1 draws into 128 x
            // 128.
            const f3dViewportDesc viewport = {0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
            context->SetViewport(&viewport);
            // Level i reads level i - 1, which the previous pass has already copied into the
            // texture. The levels must therefore run in ascending order.
            SetInt(kSrcMipLevel, int32_t(i - 1));
            if (ApplyTechnique(kTechGenerateMipLevel))
            {
                context->SetRenderTarget(0, target);
                DrawFullScreen();
                context->CopyTexture(target, destination);
            }
            // Unbound before the view is released below.
            context->SetRenderTarget(0, nullptr);
        }
        ReleaseView(target);
        ReleaseView(destination);
    }
    context->SetRenderTarget(0, nullptr);
    SetTexture(kSrcBlendTexture, nullptr);
    scratch->Release();
}

// ---- Lookup textures ------------------------------------------------------------------------

f3dTexture* fRenderUtilities::CreateRotationNoiseTexture(f3dDevice* device)
{
    f3dTexture* texture = device ? device->CreateTexture2D(kTextureFormatRgba8Snorm, 16, 16, 1, 0, 0, 1, nullptr) : nullptr;
    if (!texture)
        return nullptr;
    // Texel index 16r + c covers the 256 angles once each. The four channels hold the 2 x 2
    // rotation cos, sin, -sin, cos: angle 0 stores 127, 0, 0, 127 and a quarter turn stores 0,
    // 127, -127, 0.
    FillLevel(texture, 0, [](uint8_t* rows, uint32_t pitch) {
        for (uint32_t r = 0; r < 16; ++r)
            for (uint32_t c = 0; c < 16; ++c)
            {
                const float a = RotationAngle(16 * r + c);
                const float s = fSin(fVector1(a)).X(), co = fCos(fVector1(a)).X();
                auto* texel = reinterpret_cast<int8_t*>(rows + r * pitch + 4 * c);
                texel[0] = SignedByte(co);
                texel[1] = SignedByte(s);
                texel[2] = SignedByte(-s);
                texel[3] = SignedByte(co);
            }
    });
    // The caller owns the returned reference. The texture is returned even when its level could
    // not be mapped.
    return texture;
}

f3dTexture* fRenderUtilities::CreateByteNoiseTexture(f3dDevice* device)
{
    f3dTexture* texture = device ? device->CreateTexture2D(kTextureFormatL8, 16, 16, 1, 0, 0, 1, nullptr) : nullptr;
    if (!texture)
        return nullptr;
    FillLevel(texture, 0, [](uint8_t* rows, uint32_t pitch) {
        for (uint32_t r = 0; r < 16; ++r)
            for (uint32_t c = 0; c < 16; ++c)
                rows[r * pitch + c] = ByteNoise(16 * r + c);
    });
    return texture;
}

f3dTexture* fRenderUtilities::CreateSymmetricTableTexture(f3dDevice* device)
{
    f3dTexture* texture =
        device ? device->CreateTexture2D(kTextureFormatR8, 512, 512, kSymmetricLevels, 0, 0, 1, nullptr) : nullptr;
    if (!texture)
        return nullptr;
    // Each level is a table of its own, not a reduction of the one above.
    for (uint32_t level = 0; level < texture->MipCount(); ++level)
    {
        const uint32_t n = 512u >> level;
        FillLevel(texture, level, [level, n](uint8_t* rows, uint32_t pitch) {
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x)
                {
                    // Ordering the pair makes (x, y) and (y, x) read the same entry, which is what
                    // makes the table symmetric.
                    const uint32_t m = x < y ? x : y, M = x < y ? y : x;
                    // Packed index into the upper triangle, row by row. For n = 8, m = 2, M = 5 it
                    // is 14 - 1 + 5 = 18: rows 0 and 1 hold 8 + 7 = 15 entries, and column 5 is
                    // the fourth of row 2. For m = 0 the unsigned m - 1 wraps, but is multiplied
                    // by zero.
                    rows[y * pitch + x] = SymmetricEntry(level, m * (n - 1) - m * (m - 1) / 2 + M);
                }
        });
    }
    return texture;
}

// ---- BMP files ------------------------------------------------------------------------------

uint64_t fRenderUtilities::BuildBMP(uint8_t* image, uint64_t imageBytes, uint32_t width, uint32_t height,
                                    const uint8_t* texels, uint32_t rowPitch, bool swapRedBlue)
{
    const uint32_t row = BMPRowBytes(width);
    const uint64_t size = kBmpHeaderBytes + uint64_t(height) * row;
    // A null or short buffer is left untouched and the needed size returned. SaveSurfaceBMP uses
    // this to size its allocation, then calls again with the buffer.
    if (!image || imageBytes < size)
        return size;
    // Clears the 16 header bytes that the writes below do not reach, and any row bytes beyond
    // three per texel.
    std::memset(image, 0, size);
    fBufferByteWriter out(image, image + kBmpHeaderBytes);
    uint8_t* at = out.Put(image, 'B');
    at = out.Put(at, 'M');
    at = out.PutWord(at, size, 4);
    at = out.PutWord(at, 0, 2);
    at = out.PutWord(at, 0, 2);
    at = out.PutWord(at, kBmpHeaderBytes, 4);
    at = out.PutWord(at, 40, 4);
    at = out.PutWord(at, width & 0xFFFFu, 4);
    // A positive height marks the rows as stored bottom-up, which the copy loop relies on.
    at = out.PutWord(at, height, 4);
    at = out.PutWord(at, 1, 2);
    at = out.PutWord(at, 24, 2);
    at = out.PutWord(at, 0, 4);
    at = out.PutWord(at, uint64_t(height) * row, 4);
    // Without texels the result is a valid header over an all-black picture.
    if (!texels)
        return size;
    // Rows bottom-up: file row k is surface row H - 1 - k; blue, green, red.
    for (uint32_t k = 0; k < height; ++k)
    {
        // For a height of 4, file row 0 reads surface row 3. The product is taken in 64 bits.
        const uint8_t* source = texels + uint64_t(height - 1 - k) * rowPitch;
        uint8_t* dest = image + kBmpHeaderBytes + uint64_t(k) * row;
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* s = source + 4 * x;
            dest[3 * x + 0] = swapRedBlue ? s[2] : s[0];
            dest[3 * x + 1] = s[1];
            dest[3 * x + 2] = swapRedBlue ? s[0] : s[2];
        }
    }
    return size;
}

bool fRenderUtilities::SaveSurfaceBMP(f3dView* surface, const char* path)
{
    if (!surface || !path)
        return false;
    const uint32_t width = surface->Width(), height = surface->Height();
    const uint64_t size = BuildBMP(nullptr, 0, width, height, nullptr, 0, false);
    auto* image = static_cast<uint8_t*>(MemAllocAligned(16, size));
    if (image)
    {
        // If the lock gives no data, BuildBMP receives null texels and the saved picture is black.
        const f3dLockedRect mapped = surface->Lock(0);
        // Texels stored red first (R8G8B8A8 of any packing: the window target of a Vulkan device
        // among them) are turned into the file's blue, green, red; blue-first ones are written
        // as they are.
        const uint32_t platform = f3dGetViewFormat(surface->Format());
        const bool redFirst = platform == kGpuFormat_R8G8B8A8_UNORM || platform == kGpuFormat_R8G8B8A8_UNORM_SRGB;
        BuildBMP(image, size, width, height, static_cast<const uint8_t*>(mapped.data), mapped.rowPitch, redFirst);
        if (mapped.data)
            surface->Unlock();
    }

    // The folder: the path up to its last separator, further separators right before it removed.
    const std::string text(path);
    const size_t last = text.find_last_of("\\/");
    if (last != std::string::npos)
    {
        size_t end = last;
        while (end > 0 && (text[end - 1] == '\\' || text[end - 1] == '/'))
            --end;
        // "a//b" gives the folder "a". A path such as "/b" leaves nothing before the separator, so
        // no folder is created.
        const fStringA folder = fStringA::FromChars(text.data(), end);
        if (!folder.IsEmpty() && !fFileIO::FileExists(folder))
            fFileIO::CreateDirectory(folder);
    }
    // The extension is added here, so callers pass the path without it: "shots/a" is written as
    // "shots/a.bmp".
    fFile file(fStringA((text + ".bmp").c_str()), FileOpenWrite | FileOpenCreate, 0x10000);
    const bool written = file.IsOpen() && image && file.Write(image, size) == int64_t(size);
    // The file is closed whether or not the write succeeded, and a failed close also makes the
    // save fail.
    const bool closed = file.Close();
    MemFree(image);
    return written && closed;
}
