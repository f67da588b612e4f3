// The recording back end's objects. Resources keep one byte array per subresource (mips inside
// array slices, samples inside a subresource); maps hand out that storage directly.
#include "kestro/src/platform/gpu/GpuRecording.h"

#include <csignal>

#include "kestro/src/platform/gpu/GpuDeferredContext.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace
{
// The rate goes in as a fraction over 1, so 60 hertz is stored as 60/1. Default builds its mode
// lists from these.
GpuModeDesc RecordingMode(uint32_t w, uint32_t h, uint32_t hz)
{
    return GpuModeDesc{w, h, {hz, 1}, kGpuFormat_R8G8B8A8_UNORM, 0, 0};
}

// Both ranges are inclusive, and 85 to 93 between them are not block formats.
// GpuRecordingFormatBytes gives these formats a block width of 4, and DefaultFormatRow gives them
// a support row of their own.
bool IsBlockCompressed(uint32_t f) { return (f >= 70 && f <= 84) || (f >= 94 && f <= 99); }
// Used only when a default support row is chosen: these formats can be depth targets there but not
// colour targets. The recorded storage treats them like other formats.
bool IsDepthFormat(uint32_t f) { return f == 19 || f == 20 || f == 40 || f == 44 || f == 45 || f == 55; }

// This and the next three state classes hold a copy of the description they were made from and
// hand it back unchanged. MakeState in the device creates them, so each needs a constructor taking
// just the description.
class RecordingBlendState final : public GpuBlendState
{
public:
    explicit RecordingBlendState(const GpuBlendDesc& d) : m_desc(d) {}
    void GetDesc(GpuBlendDesc* d) const override { *d = m_desc; }
    GpuBlendDesc m_desc;
};
class RecordingDepthStencilState final : public GpuDepthStencilState
{
public:
    explicit RecordingDepthStencilState(const GpuDepthStencilDesc& d) : m_desc(d) {}
    void GetDesc(GpuDepthStencilDesc* d) const override { *d = m_desc; }
    GpuDepthStencilDesc m_desc;
};
class RecordingRasterizerState final : public GpuRasterizerState
{
public:
    explicit RecordingRasterizerState(const GpuRasterizerDesc& d) : m_desc(d) {}
    void GetDesc(GpuRasterizerDesc* d) const override { *d = m_desc; }
    GpuRasterizerDesc m_desc;
};
class RecordingSamplerState final : public GpuSamplerState
{
public:
    explicit RecordingSamplerState(const GpuSamplerDesc& d) : m_desc(d) {}
    void GetDesc(GpuSamplerDesc* d) const override { *d = m_desc; }
    GpuSamplerDesc m_desc;
};
class RecordingInputLayout final : public GpuInputLayout
{
public:
    // Copies the semantic names as well as the elements, so the caller's strings may go away after
    // creation. With n of 0 nothing is read through e, which may then be null.
    RecordingInputLayout(const GpuInputElementDesc* e, uint32_t n) : m_elements(e, e + n), m_names(n)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            // A null name becomes an empty string, so readers of Element can rely on a valid
            // pointer.
            m_names[i] = e[i].semanticName ? e[i].semanticName : "";
            // The element now points into this object's own string. That holds because m_names got
            // its full length in the constructor and is never resized; growing it later could move
            // the strings and leave these pointers dangling.
            m_elements[i].semanticName = m_names[i].c_str();
        }
    }
    uint32_t ElementCount() const override { return uint32_t(m_elements.size()); }
    const GpuInputElementDesc& Element(uint32_t i) const override { return m_elements[i]; }

private:
    std::vector<GpuInputElementDesc> m_elements;
    std::vector<std::string> m_names;
};
class RecordingQuery final : public GpuQuery
{
public:
    explicit RecordingQuery(const GpuQueryDesc& d) : m_desc(d) {}
    void GetDesc(GpuQueryDesc* d) const override { *d = m_desc; }
    GpuQueryDesc m_desc;
    // Set by End and reset by Begin. Until it is set, GetData answers kGpuFalse, as for a result
    // that is not ready yet.
    bool ended = false;
};
// Only the length of the byte code is kept. Nothing here runs shaders, so the code itself is not
// needed after creation.
class RecordingShader final : public GpuShader
{
public:
    explicit RecordingShader(size_t n) : m_size(n) {}
    size_t ByteCodeSize() const override { return m_size; }
    size_t m_size;
};

// Rows of a (block-compressed) subresource, slice after slice for a volume's mip.
// A clear only notes its texel (`fill`); the bytes take it when anything next reaches them through
// SubresourceOf/SubresourcesOf, so a target cleared every frame and never read costs no writes.
// A stamp names a subresource's content: every access that may write its bytes takes a new one,
// and a whole copy between subresources of one layout hands the source's stamp on, so two
// subresources with one stamp hold the same bytes and a copy between them has nothing to do.
std::atomic<uint64_t> g_recordingSubresourceStamp{0};
uint64_t NextSubresourceStamp()
{
    // fetch_add returns the old value, so the first stamp handed out is 1. Relaxed order is enough
    // because stamps need only be distinct; they do not publish other data between threads.
    return g_recordingSubresourceStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Bytes every never-written subresource reads in place: read-only anonymous pages, which the
// kernel backs with its one zero page, so a texture that is made and never written costs neither a
// zero-fill nor resident memory. The block only grows and none is ever unmapped, since readers may
// still hold pointers into an earlier one. It lives outside the engine heaps on purpose: it stands
// in for device memory, belongs to no allocation of the program and is never freed, so the heap's
// leak accounting neither counts it nor could miss a subresource's own bytes by it. Null when the
// address space is exhausted; the caller then zero-fills bytes of its own.
const uint8_t* SharedZeroBytes(size_t n)
{
    static std::mutex lock;
    static const uint8_t* block = nullptr;
    static size_t blockSize = 0;
    // The lock covers both the growth and the read of the block, so a caller gets a block that was
    // at least n bytes long while it held the lock.
    std::lock_guard<std::mutex> hold(lock);
    if (n > blockSize)
    {
        // The block starts at 1 MiB and at least doubles when it grows. A first request of 3 MiB
        // steps through 1 and 2 to 4 MiB; a later one of 5 MiB then maps 8 MiB.
        size_t size = std::max(blockSize * 2, size_t(1) << 20);
        while (size < n && size <= SIZE_MAX / 2)
            size *= 2;
        // The loop also stops when another doubling would overflow size_t, and then size may still
        // be too small for n.
        if (size < n)
            return nullptr;
        // The pages are mapped for reading only, so a write that reaches them without going
        // through Write() faults at once instead of changing every subresource that reads zeros.
        void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        block = static_cast<const uint8_t*>(p);
        blockSize = size;
    }
    return block;
}

// A subresource's bytes, shared between subresources that a whole copy made equal until one of
// them is written: a view's frame copies whole targets back and forth that the processor never
// draws into. Until its first write a subresource the processor does not write (below) has no
// bytes of its own and reads the shared zero block. Readers read in place; every writer asks for
// Write(), which gives the subresource bytes of its own first. The storage pointers change under
// one lock, so a writer that finds its bytes its own sees the last reader of the shared bytes done
// with them; the zero block is never written, so leaving it needs no such care.
std::mutex g_recordingSharedBytesLock;
// It is in one of three states: empty, with both pointers null and size 0; zeros, with only
// m_zeros set; or holding heap bytes in m_bytes, which other subresources may share. The reference
// count of m_bytes tells whether they are shared.
class SubresourceBytes
{
public:
    size_t size() const { return m_size; }
    // Null when the size is 0. The pointer is good only until the next Write, Assign, resize or
    // ShareFrom on this object, any of which may switch the storage.
    const uint8_t* data() const { return m_bytes ? m_bytes.get() : m_zeros; }
    const uint8_t& operator[](size_t i) const { return data()[i]; }
    // n zero bytes; `own` makes them this subresource's at once, else they stay the shared zero
    // block's until the first write.
    void resize(size_t n, bool own)
    {
        m_size = n;
        m_bytes.reset();
        m_zeros = n && !own ? SharedZeroBytes(n) : nullptr;
        // Reached both when the caller wants bytes of its own and when the shared zero block could
        // not be had. In either case the subresource ends up with readable zeros.
        if (n && !m_zeros)
            m_bytes = OwnBytes(nullptr, n);
    }
    // The given n bytes as this subresource's own, written once (no zeros first).
    void Assign(const void* from, size_t n)
    {
        m_bytes = n ? OwnBytes(from, n) : nullptr;
        m_zeros = nullptr;
        m_size = n;
    }
    // Takes over the storage pointers without copying any bytes, and a source that still reads the
    // zero block passes that on too. A pending clear is not part of this object, so the source
    // must be settled before the call.
    void ShareFrom(const SubresourceBytes& other)
    {
        std::lock_guard<std::mutex> hold(g_recordingSharedBytesLock);
        m_bytes = other.m_bytes;
        m_zeros = other.m_zeros;
        m_size = other.m_size;
    }
    // The bytes to write, this subresource's own; `keep` false when every byte is to be written
    // (they are then left unset).
    uint8_t* Write(bool keep = true)
    {
        std::lock_guard<std::mutex> hold(g_recordingSharedBytesLock);
        if (!m_size)
            return nullptr;
        // Bytes held by nobody else are written in place. After A shares from B the count is 2:
        // A's first write makes a copy and brings B's count back to 1, so B's next write needs
        // none.
        if (!m_bytes || m_bytes.use_count() > 1)
        {
            // A null m_bytes means the content is the zero block, and OwnBytes then fills with
            // zeros, which is the same content. The copy is complete before the assignment drops
            // the old reference, so the source bytes cannot vanish midway.
            m_bytes = keep ? OwnBytes(m_bytes.get(), m_size) : std::make_shared_for_overwrite<uint8_t[]>(m_size);
            m_zeros = nullptr;
        }
        return m_bytes.get();
    }

private:
    // n heap bytes copied from `from`, or zeros when it is null.
    static std::shared_ptr<uint8_t[]> OwnBytes(const void* from, size_t n)
    {
        std::shared_ptr<uint8_t[]> bytes = std::make_shared_for_overwrite<uint8_t[]>(n);
        if (from)
            std::memcpy(bytes.get(), from, n);
        else
            std::memset(bytes.get(), 0, n);
        return bytes;
    }
    std::shared_ptr<uint8_t[]> m_bytes;  // null while the bytes are zeros never written
    const uint8_t* m_zeros = nullptr;    // the shared zero block while m_bytes is null
    size_t m_size = 0;
};

struct Subresource
{
    // A new subresource has a stamp of its own, so two fresh ones do not count as equal although
    // both read as zeros. They match only after a copy has passed a stamp on.
    uint64_t stamp = NextSubresourceStamp();
    SubresourceBytes bytes;
    // Bytes from one row to the next, without padding. For block-compressed formats a row is a row
    // of blocks.
    uint32_t rowPitch = 0;
    // Rows in one slice, counted in blocks for block-compressed formats: a height of 10 with
    // 4-high blocks gives 3.
    uint32_t rows = 0;
    // Above 1 only for a mip of a volume. Array slices are separate subresources, and samples show
    // up only in the size of bytes.
    uint32_t slices = 1;
    // Only the first fillBytes bytes count. The array is 16 long because that is the largest texel
    // a clear writes.
    uint8_t fill[16] = {};
    uint8_t fillBytes = 0;  // 0: no clear pending

    // Writes a pending clear into every whole texel; a trailing partial texel keeps its bytes. The
    // first texel is written and then copied over doubling spans.
    void Settle()
    {
        if (!fillBytes)
            return;
        const size_t texel = fillBytes;
        // Dropping the mark first makes a second call return at once. The stamp is left alone,
        // since a clear took its stamp when it was noted and writing it out does not change the
        // content.
        fillBytes = 0;
        // Rounds down to whole texels: 70 bytes with a texel of 16 give 64, and the last 6 bytes
        // are not touched.
        const size_t whole = bytes.size() / texel * texel;
        if (!whole)
            return;
        // Old bytes are kept only when a partial texel remains at the end. Otherwise the loop
        // below overwrites everything, and copying or zeroing the storage first would be wasted.
        uint8_t* out = bytes.Write(whole != bytes.size());
        std::memcpy(out, fill, texel);
        for (size_t done = texel; done < whole;)
        {
            // The span copied is never longer than what is already written, so source and target
            // do not overlap. With a texel of 4 and 20 bytes, done goes 4, 8, 16, 20, the last
            // step being cut to 4.
            const size_t n = std::min(done, whole - done);
            std::memcpy(out + done, out, n);
            done += n;
        }
    }
};

// Whether the processor writes a resource's bytes through Map: dynamic and staging resources and
// those made for processor writes. They own zeroed bytes from the start, as a driver maps their
// memory at creation, so their memory is taken when they are made and not at their first map,
// which for a ring of transient buffers may come thousands of frames later.
bool ProcessorWrites(uint32_t usage, uint32_t cpuAccess)
{
    return usage == kGpuUsage_DYNAMIC || usage == kGpuUsage_STAGING || (cpuAccess & kGpuCpuAccess_Write) != 0;
}

class RecordingBuffer final : public GpuBuffer
{
public:
    // Zeros, or the initial bytes when given (byteWidth of them).
    RecordingBuffer(const GpuBufferDesc& d, const void* init) : m_desc(d)
    {
        // Assign copies byteWidth bytes, so the initial data must be at least that long.
        if (init)
            data.bytes.Assign(init, d.byteWidth);
        else
            data.bytes.resize(d.byteWidth, ProcessorWrites(d.usage, d.cpuAccessFlags));
        // A buffer is described as one row as long as the whole buffer. Map and CopyRows can then
        // treat it like a texture with a single row.
        data.rowPitch = d.byteWidth;
        data.rows = 1;
    }
    void GetDesc(GpuBufferDesc* d) const override { *d = m_desc; }
    GpuBufferDesc m_desc;
    // Always subresource 0. PendingSubresourcesOf returns null for buffers, so no clear is ever
    // noted here.
    Subresource data;
};

class RecordingTexture final : public GpuTexture2D
{
public:
    explicit RecordingTexture(const GpuTexture2DDesc& d) : m_desc(d)
    {
        uint32_t blockWidth = 1;
        uint32_t bytes = GpuRecordingFormatBytes(d.format, &blockWidth);
        uint32_t samples = std::max(1u, d.sampleCount);
        // The nesting fixes the index order: all mips of slice 0, then all of slice 1, so the
        // index is slice * mips + mip. With 3 mips, slice 1 mip 2 is 5. The views and the region
        // update compute indices by this rule. Counts of 0 are taken as 1.
        for (uint32_t a = 0; a < std::max(1u, d.arraySize); ++a)
            for (uint32_t m = 0; m < std::max(1u, d.mipLevels); ++m)
            {
                // Each mip halves the size and stops at 1: a 5 by 3 texture goes to 2 by 1 and
                // then 1 by 1.
                uint32_t w = std::max(1u, d.width >> m), h = std::max(1u, d.height >> m);
                Subresource s;
                // Rounds the width up to whole blocks. A width of 10 with 4-wide blocks of 8 bytes
                // takes 3 blocks, so 24 bytes a row. For other formats blockWidth is 1 and this is
                // width times texel size.
                s.rowPitch = ((w + blockWidth - 1) / blockWidth) * bytes;
                // Blocks are as high as they are wide, so the block width serves for the height as
                // well.
                s.rows = (h + blockWidth - 1) / blockWidth;
                // A multisampled subresource holds one full image per sample, one after another,
                // which is how ResolveSamples reads it. The cast makes the product 64-bit on a
                // 64-bit platform before it can overflow.
                s.bytes.resize(size_t(s.rowPitch) * s.rows * samples, ProcessorWrites(d.usage, d.cpuAccessFlags));
                subresources.push_back(std::move(s));
            }
    }
    void GetDesc(GpuTexture2DDesc* d) const override { *d = m_desc; }
    GpuTexture2DDesc m_desc;
    std::vector<Subresource> subresources;
};

class RecordingVolume final : public GpuTexture3D
{
public:
    explicit RecordingVolume(const GpuTexture3DDesc& d) : m_desc(d)
    {
        uint32_t blockWidth = 1;
        const uint32_t bytes = GpuRecordingFormatBytes(d.format, &blockWidth);
        for (uint32_t m = 0; m < std::max(1u, d.mipLevels); ++m)
        {
            const uint32_t w = std::max(1u, d.width >> m), h = std::max(1u, d.height >> m);
            Subresource s;
            s.rowPitch = ((w + blockWidth - 1) / blockWidth) * bytes;
            s.rows = (h + blockWidth - 1) / blockWidth;
            // The depth halves with the mip level too. All slices of a mip sit in one subresource,
            // so the index of a volume's subresource is simply its mip.
            s.slices = std::max(1u, d.depth >> m);
            s.bytes.resize(size_t(s.rowPitch) * s.rows * s.slices, ProcessorWrites(d.usage, d.cpuAccessFlags));
            subresources.push_back(std::move(s));
        }
    }
    void GetDesc(GpuTexture3DDesc* d) const override { *d = m_desc; }
    GpuTexture3DDesc m_desc;
    std::vector<Subresource> subresources;
};

// The subresources as they stand, clears still pending: for a clear only.
std::vector<Subresource>* PendingSubresourcesOf(GpuResource* r)
{
    // Dimension 1 is a 2D texture, 2 a volume and 0 a buffer. The casts depend on that number
    // alone, so only resources made by this back end may be passed in. Buffers give null here and
    // are handled by the callers.
    if (r && r->Dimension() == 1)
        return &static_cast<RecordingTexture*>(r)->subresources;
    if (r && r->Dimension() == 2)
        return &static_cast<RecordingVolume*>(r)->subresources;
    return nullptr;
}

// Every access to a resource's bytes goes through these two, which settle pending clears first.
std::vector<Subresource>* SubresourcesOf(GpuResource* r)
{
    std::vector<Subresource>* all = PendingSubresourcesOf(r);
    if (all)
        for (Subresource& s : *all)
        {
            s.Settle();
            // The stamp is renewed for every subresource, whether or not the caller goes on to
            // write it. The effect is only that a later copy is carried out instead of skipped.
            s.stamp = NextSubresourceStamp();
        }
    return all;
}

Subresource* SubresourceOf(GpuResource* r, uint32_t index)
{
    if (!r)
        return nullptr;
    Subresource* s = nullptr;
    // A buffer has index 0 only. Any index outside the resource gives null, which callers must
    // check for.
    if (r->Dimension() == 0)
        s = index == 0 ? &static_cast<RecordingBuffer*>(r)->data : nullptr;
    else if (std::vector<Subresource>* all = PendingSubresourcesOf(r); all && index < all->size())
        s = &(*all)[index];
    if (!s)
        return nullptr;
    // Settling comes before the caller gets the bytes, since a clear left pending would later
    // overwrite whatever the caller writes. The new stamp then parts this content from copies made
    // earlier.
    s->Settle();
    s->stamp = NextSubresourceStamp();
    return s;
}

// A subresource read as a copy's source: its pending clear is written, but its content stays what
// it was, so its stamp does too (a copy from it earlier stays current).
Subresource* SourceSubresourceOf(GpuResource* r, uint32_t index)
{
    Subresource* s = nullptr;
    // The same lookup as in SubresourceOf, repeated because that function would renew the stamp.
    if (r && r->Dimension() == 0)
        s = index == 0 ? &static_cast<RecordingBuffer*>(r)->data : nullptr;
    else if (std::vector<Subresource>* all = PendingSubresourcesOf(r); all && index < all->size())
        s = &(*all)[index];
    if (s)
        s->Settle();
    return s;
}

bool SameLayout(const Subresource& d, const Subresource& s)
{
    // Compares storage only, not formats. The total size is needed besides pitch and rows because
    // the sample count shows only there: four samples give the same pitch and rows but four times
    // the bytes.
    return d.rowPitch == s.rowPitch && d.rows == s.rows && d.slices == s.slices && d.bytes.size() == s.bytes.size();
}

// A whole-subresource copy from one whose clear is still pending hands the clear on instead of
// writing every byte: a view's frame copies and resolves its cleared targets each frame.
bool PassPendingClear(GpuResource* dst, uint32_t di, GpuResource* src, uint32_t si)
{
    std::vector<Subresource>* from = PendingSubresourcesOf(src);
    std::vector<Subresource>* to = PendingSubresourcesOf(dst);
    // Two different subresources of one texture may pass a clear between them, but a subresource
    // is not copied onto itself.
    if (!from || !to || si >= from->size() || di >= to->size() || (from == to && si == di))
        return false;
    const Subresource& s = (*from)[si];
    Subresource& d = (*to)[di];
    // The size must be a whole number of texels. Otherwise the clear does not cover the last bytes
    // of the source, and those have to be copied for real.
    if (!s.fillBytes || !SameLayout(d, s) || s.bytes.size() % s.fillBytes != 0)
        return false;
    // The destination's old bytes stay in place for now and are overwritten when its new clear
    // settles. A clear it already had pending is replaced.
    std::memcpy(d.fill, s.fill, sizeof(d.fill));
    d.fillBytes = s.fillBytes;
    // With the stamp passed on, the same copy next time is found current, even if one side has
    // settled its clear by then.
    d.stamp = s.stamp;
    return true;
}

// The subresource pair of a whole copy, unsettled: null for either when it has none.
std::pair<Subresource*, Subresource*> CopyPair(GpuResource* dst, uint32_t di, GpuResource* src, uint32_t si)
{
    std::vector<Subresource>* from = PendingSubresourcesOf(src);
    std::vector<Subresource>* to = PendingSubresourcesOf(dst);
    // Buffers end here too, as they have no subresource list, so the shortcuts built on this
    // function apply to textures and volumes only.
    if (!from || !to || si >= from->size() || di >= to->size())
        return {nullptr, nullptr};
    return {&(*to)[di], &(*from)[si]};
}

// A whole copy between subresources that already hold the same bytes has nothing to do: a view's
// frame copies its unchanged targets every frame, into pairs of targets that swap after each effect.
bool CopyIsCurrent(GpuResource* dst, uint32_t di, GpuResource* src, uint32_t si)
{
    const auto [d, s] = CopyPair(dst, di, src, si);
    // Equal stamps mean equal content even if one side still has its clear pending. A subresource
    // paired with itself is not reported as current, though its stamps trivially match.
    return d && s && d != s && d->stamp == s->stamp;
}

// A whole copy between textures of one layout: the destination takes the source's bytes, shared
// until either is written, and its stamp; a clear still pending on it is overwritten.
bool ShareWholeCopy(GpuResource* dst, uint32_t di, GpuResource* src, uint32_t si)
{
    const auto [d, pending] = CopyPair(dst, di, src, si);
    // Nothing has been changed yet when this returns, so the caller can fall back to copying rows.
    if (!d || !pending || d == pending || !SameLayout(*d, *pending))
        return false;
    // This writes the source's pending clear into its bytes before they are shared. ShareFrom
    // passes on only bytes, so a clear left pending would be missing from the destination.
    const Subresource* s = SourceSubresourceOf(src, si);
    // Without this, the destination's older clear would settle later and wipe out the bytes it has
    // just taken.
    d->fillBytes = 0;
    d->bytes.ShareFrom(s->bytes);
    d->stamp = s->stamp;
    return true;
}


// Row by row and slice by slice: staging copies may pad their rows differently.
void CopyRows(Subresource& d, const Subresource& s)
{
    // Only the part that both sides have is copied. With a destination pitch of 256 and a source
    // pitch of 200, each row takes 200 bytes and the other 56 keep their content.
    const uint32_t rows = std::min(d.rows, s.rows);
    const uint32_t bytes = std::min(d.rowPitch, s.rowPitch);
    // The old content is kept because the rows copied may not cover all of it. If the two sides
    // share storage, this call also parts them before anything is written.
    uint8_t* out = d.bytes.Write();
    for (uint32_t slice = 0; slice < std::min(d.slices, s.slices); ++slice)
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(out + (size_t(slice) * d.rows + row) * d.rowPitch,
                        s.bytes.data() + (size_t(slice) * s.rows + row) * s.rowPitch, bytes);
}

// Averages the samples of each channel for the formats whose channels are unsigned bytes or
// 32-bit floats; other formats take sample 0.
void ResolveSamples(const Subresource& src, Subresource& dst, uint32_t samples, uint32_t format)
{
    // The bytes of one sample's whole image. Sample s of byte i is at s * plane + i in the source;
    // a pitch of 16 with 4 rows makes a plane of 64 bytes, and four samples take 256.
    size_t plane = size_t(dst.rowPitch) * dst.rows;
    // The destination is left as it was when either side is too small, so the loops below need no
    // bounds checks.
    if (src.bytes.size() < plane * samples || dst.bytes.size() < plane)
        return;
    bool bytes8 = (format >= 27 && format <= 29) || (format >= 87 && format <= 93) || (format >= 60 && format <= 61) ||
                  (format >= 48 && format <= 49);
    bool float32 = format == 2 || format == 6 || format == 16 || format == 41;
    uint8_t* out = dst.bytes.Write();
    if (bytes8)
    {
        for (size_t i = 0; i < plane; ++i)
        {
            uint32_t sum = 0;
            for (uint32_t s = 0; s < samples; ++s)
                sum += src.bytes[s * plane + i];
            // Adding half the divisor rounds to the nearest value: four samples summing to 10 give
            // (10 + 2) / 4 = 3. With a single sample the byte passes through unchanged.
            out[i] = uint8_t((sum + samples / 2) / samples);
        }
    }
    else if (float32)
    {
        for (size_t i = 0; i + 4 <= plane; i += 4)
        {
            float sum = 0.0f;
            for (uint32_t s = 0; s < samples; ++s)
            {
                float v;
                // The value is copied out of the byte array rather than read through a float
                // pointer, which would break the aliasing rules.
                std::memcpy(&v, &src.bytes[s * plane + i], 4);
                sum += v;
            }
            sum /= float(samples);
            std::memcpy(out + i, &sum, 4);
        }
    }
    else
        std::memcpy(out, src.bytes.data(), plane);
}

class RecordingUav final : public GpuUnorderedAccessView
{
public:
    // The view holds a reference on its resource, released in the destructor, so Resource() stays
    // valid even after the creator lets go of the resource.
    RecordingUav(GpuResource* r, const GpuBufferUavDesc& d) : m_resource(r), m_desc(d) { r->AddRef(); }
    ~RecordingUav() override { m_resource->Release(); }
    void GetDesc(GpuBufferUavDesc* d) const override { *d = m_desc; }
    GpuResource* Resource() const override { return m_resource; }

private:
    GpuResource* m_resource;
    GpuBufferUavDesc m_desc;
};

// One class serves shader-resource, render-target and depth-stencil views, with Base choosing the
// interface. Like the unordered-access view, it keeps its resource alive through a reference.
template <typename Base>
class RecordingTextureView final : public Base
{
public:
    RecordingTextureView(GpuResource* r, const GpuTextureViewDesc& d) : m_resource(r), desc(d) { r->AddRef(); }
    ~RecordingTextureView() override { m_resource->Release(); }
    GpuResource* Resource() const override { return m_resource; }
    uint32_t Format() const override { return desc.format; }
    // The subresource a target view writes.
    uint32_t Subresource() const
    {
        // A volume's subresource is its whole mip.
        if (m_resource->Dimension() == 2)
            return desc.mip;
        GpuTexture2DDesc t;
        // Everything that is not a volume is taken for a 2D texture, so this must not be called on
        // a buffer's view. The index follows the storage order: first slice 2, 5 mips and mip 1
        // give 2 * 5 + 1 = 11.
        static_cast<GpuTexture2D*>(m_resource)->GetDesc(&t);
        return desc.firstSlice * std::max(1u, t.mipLevels) + desc.mip;
    }

private:
    GpuResource* m_resource;

public:
    // Public because ShaderResourceWords reads the slice range from it.
    GpuTextureViewDesc desc;
};

std::string Words(std::initializer_list<double> values)
{
    std::string text;
    char one[32];
    for (double v : values)
    {
        // %g prints up to six significant digits: 1920 and 0.5 appear as written, but 1234567
        // becomes 1.23457e+06. Tests that compare large counts or offsets see the shortened form.
        // The space is put only between values.
        std::snprintf(one, sizeof one, text.empty() ? "%g" : " %g", v);
        text += one;
    }
    return text;
}

// The views of a draw's shader-resource binding as the log shows them after its start and count: the
// shape a shader samples each as ("2d", "array<layers>", "cube", "3d", "buffer"; "none" for an
// empty slot), so tests see that an array or a volume reached its slot.
std::string ShaderResourceWords(uint32_t start, uint32_t count, GpuShaderResourceView* const* views)
{
    std::string text = Words({double(start), double(count)});
    for (uint32_t i = 0; i < count; ++i)
    {
        // A null array counts as a row of empty slots, so the text still has one word for each of
        // the count slots.
        GpuShaderResourceView* view = views ? views[i] : nullptr;
        GpuResource* r = view ? view->Resource() : nullptr;
        if (!r)
            text += " none";
        else if (r->Dimension() == 0)
            text += " buffer";
        else if (r->Dimension() == 2)
            text += " 3d";
        else
        {
            GpuTexture2DDesc t;
            static_cast<GpuTexture2D*>(r)->GetDesc(&t);
            const auto& d = static_cast<RecordingTextureView<GpuShaderResourceView>*>(view)->desc;
            const uint32_t layers = std::max(1u, t.arraySize);
            // The first slice is held inside the array, which keeps the subtraction on the next
            // line from wrapping below zero.
            const uint32_t first = std::min(d.firstSlice, layers - 1);
            // A slice count of 0 means all slices from the first one on. With 6 layers and first
            // slice 2, that is 4, logged as array4.
            const uint32_t seen = d.sliceCount ? std::min(d.sliceCount, layers - first) : layers - first;
            // A cube needs both the flag on the texture and exactly six slices in the view. A view
            // of one face is logged as 2d, and one of twelve slices as array12.
            if ((t.miscFlags & kGpuMisc_TextureCube) && seen == 6)
                text += " cube";
            else if (seen > 1)
                text += " array" + std::to_string(seen);
            else
                text += " 2d";
        }
    }
    return text;
}

// Calls are passed to the platform's log, and the ones that move data are also carried out on the
// recorded bytes: maps, copies, resolves, updates and colour clears. The void methods ignore the
// result of Record, so a failure set for one of them does not stop its work.
class RecordingContext final : public GpuContext
{
public:
    explicit RecordingContext(GpuRecordingPlatform* p) : m_platform(p) {}
    void Begin(GpuQuery* q) override
    {
        m_platform->Record("Begin");
        static_cast<RecordingQuery*>(q)->ended = false;
    }
    void End(GpuQuery* q) override
    {
        m_platform->Record("End");
        static_cast<RecordingQuery*>(q)->ended = true;
    }
    GpuResult GetData(GpuQuery* q, void* data, uint32_t size, uint32_t) override
    {
        // Recorded first, so a failure set for this call wins over the query's own state.
        GpuResult r = m_platform->Record("GetData");
        if (!GpuSucceeded(r))
            return r;
        auto* query = static_cast<RecordingQuery*>(q);
        // The caller's buffer is not touched while the query is still open.
        if (!query->ended)
            return kGpuFalse;
        // Results read as zeros, since nothing is drawn that could be counted. An event query is
        // the exception below: it reports 1, meaning the work has been reached.
        if (data && size)
            std::memset(data, 0, size);
        if (data && query->m_desc.query == kGpuQuery_EVENT && size >= 4)
            *static_cast<uint32_t*>(data) = 1;
        return kGpuOk;
    }
    GpuResult Map(GpuResource* r, uint32_t index, uint32_t, uint32_t, GpuMappedSubresource* mapped) override
    {
        GpuResult result = m_platform->Record("Map");
        // The lookup runs before the checks, so even a map that is made to fail settles the clear
        // and renews the stamp.
        Subresource* s = SubresourceOf(r, index);
        // An injected failure is returned as it is. If the call itself passed but the index or the
        // output pointer is bad, the result is kGpuInvalidArg.
        if (!GpuSucceeded(result) || !s || !mapped)
            return GpuSucceeded(result) ? kGpuInvalidArg : result;
        // The map type is not looked at, so each map is treated as one that may write: the
        // subresource gets bytes of its own, and writes through the pointer do not show in another
        // that shared them.
        mapped->data = s->bytes.Write();
        mapped->rowPitch = s->rowPitch;
        // The distance between slices of a volume. For a 2D texture it is the size of one sample's
        // image.
        mapped->depthPitch = s->rowPitch * s->rows;
        return kGpuOk;
    }
    void Unmap(GpuResource*, uint32_t) override { m_platform->Record("Unmap"); }
    void CopyResource(GpuResource* dst, GpuResource* src) override
    {
        m_platform->Record("CopyResource");
        if (!dst || !src || dst->Dimension() != src->Dimension())
            return;
        if (dst->Dimension() == 0)
        {
            // Buffers have no clears to settle, so this goes straight to the bytes and renews the
            // destination's stamp by hand.
            Subresource& d = static_cast<RecordingBuffer*>(dst)->data;
            const Subresource& s = static_cast<RecordingBuffer*>(src)->data;
            std::memcpy(d.bytes.Write(), s.bytes.data(), std::min(d.bytes.size(), s.bytes.size()));
            d.stamp = NextSubresourceStamp();
            return;
        }
        auto& d = *SubresourcesOf(dst);
        auto& s = *SubresourcesOf(src);
        // Subresources are paired by index and copied as plain runs of bytes up to the shorter
        // size. This is meant for resources of equal layout; different pitches would not be lined
        // up here as CopyRows does.
        for (size_t i = 0; i < std::min(d.size(), s.size()); ++i)
            std::memcpy(d[i].bytes.Write(), s[i].bytes.data(), std::min(d[i].bytes.size(), s[i].bytes.size()));
    }
    void ResolveSubresource(GpuResource* dst, uint32_t di, GpuResource* src, uint32_t si, uint32_t format) override
    {
        m_platform->Record("ResolveSubresource");
        if (!dst || !src || dst->Dimension() != 1 || src->Dimension() != 1)
            return;
        Subresource* d = SubresourceOf(dst, di);
        // The source is only read, so it keeps its stamp, while the destination has just taken a
        // new one.
        Subresource* s = SourceSubresourceOf(src, si);
        // The sample count is known only from the texture's description; a subresource does not
        // store it.
        GpuTexture2DDesc sd;
        static_cast<RecordingTexture*>(src)->GetDesc(&sd);
        // Pitch and rows must match, but SameLayout cannot be used here because the source is
        // larger by its sample count.
        if (d && s && d->rowPitch == s->rowPitch && d->rows == s->rows)
            ResolveSamples(*s, *d, std::max(1u, sd.sampleCount), format);
    }
    void UpdateSubresource(GpuResource* dst, uint32_t index, const void* data, uint32_t rowPitch, uint32_t depthPitch) override
    {
        m_platform->Record("UpdateSubresource");
        Subresource* d = SubresourceOf(dst, index);
        if (!d || !data)
            return;
        // Both pitches are ignored for a buffer: the whole buffer is replaced, so data must hold
        // byteWidth bytes.
        if (dst->Dimension() == 0)
        {
            std::memcpy(d->bytes.Write(), data, d->bytes.size());
            return;
        }
        // A depth pitch of 0 means the slices follow each other without a gap. A row pitch of 256
        // with 64 rows then gives 16384 bytes from slice to slice.
        const size_t fromSlice = depthPitch ? depthPitch : size_t(rowPitch) * d->rows;
        uint8_t* out = d->bytes.Write();
        for (uint32_t z = 0; z < d->slices; ++z)
            for (uint32_t row = 0; row < d->rows; ++row)
                std::memcpy(out + (size_t(z) * d->rows + row) * d->rowPitch,
                            static_cast<const uint8_t*>(data) + z * fromSlice + size_t(row) * rowPitch,
                            std::min(d->rowPitch, rowPitch));
    }

    void UpdateSubresourceRegion(GpuResource* dst, uint32_t index, const GpuRect& region, const void* data,
                                 uint32_t rowPitch) override
    {
        m_platform->Record("UpdateSubresourceRegion");
        if (!dst || dst->Dimension() != 1 || !data)
            return;
        GpuTexture2DDesc desc;
        static_cast<RecordingTexture*>(dst)->GetDesc(&desc);
        uint32_t blockWidth = 1;
        const uint32_t texel = GpuRecordingFormatBytes(desc.format, &blockWidth);
        // Mips lie inside array slices, so the remainder gives the mip: index 7 with 5 mips is
        // slice 1, mip 2.
        const uint32_t mip = index % std::max(1u, desc.mipLevels);
        const uint32_t width = std::max(1u, desc.width >> mip), height = std::max(1u, desc.height >> mip);
        // A region that is not wholly inside the mip is refused, not clipped. The negative and
        // empty cases are tested before the casts to unsigned, where a negative edge would turn
        // into a huge number.
        if (blockWidth != 1 || texel == 0 || desc.sampleCount > 1 || region.left < 0 || region.top < 0 ||
            region.right <= region.left || region.bottom <= region.top || uint32_t(region.right) > width ||
            uint32_t(region.bottom) > height)
            return;
        // Taken only after the checks, so a refused update leaves the pending clear and the stamp
        // alone.
        Subresource* d = SubresourceOf(dst, index);
        if (!d)
            return;
        uint8_t* out = d->bytes.Write();
        const size_t rowBytes = size_t(region.right - region.left) * texel;
        // The source starts at the region's top left corner, not the texture's, so its row index
        // is y minus the top. Bytes outside the region are kept.
        for (int32_t y = region.top; y < region.bottom; ++y)
            std::memcpy(out + size_t(y) * d->rowPitch + size_t(region.left) * texel,
                        static_cast<const uint8_t*>(data) + size_t(y - region.top) * rowPitch, rowBytes);
    }

    void ClearRenderTarget(GpuResource* texture, const float colour[4]) override
    {
        m_platform->Record("ClearRenderTarget");
        // Clears the first mip of the first slice only. Other subresources are reached through
        // ClearRenderTargetView.
        ClearSubresource(texture, 0, colour);
    }
    static void ClearSubresource(GpuResource* texture, uint32_t index, const float colour[4])
    {
        // The list is taken unsettled on purpose: settling here would write out an earlier clear
        // that this one is about to replace.
        std::vector<Subresource>* all = PendingSubresourcesOf(texture);
        if (!all)
            return;
        uint8_t texel[16] = {};
        uint32_t bytes = 0;
        uint32_t f = 0;
        if (texture->Dimension() == 1)
            f = static_cast<RecordingTexture*>(texture)->m_desc.format;
        else
            f = static_cast<RecordingVolume*>(texture)->m_desc.format;
        if ((f >= 27 && f <= 29) || (f >= 87 && f <= 93))
        {
            bool bgra = f >= 87;
            for (int c = 0; c < 4; ++c)
            {
                // From format 87 up the first and third bytes trade places, so byte 0 takes
                // colour[2] and byte 2 takes colour[0]. Alpha stays last in both orders.
                float v = colour[bgra && c < 3 ? 2 - c : c];
                v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
                // Adding a half rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128. The
                // clamp above keeps the result within 0 to 255.
                texel[c] = uint8_t(v * 255.0f + 0.5f);
            }
            bytes = 4;
        }
        else if (f == 2 || f == 41)
        {
            // Float formats take the colour's bits unclamped: format 2 all four channels, format
            // 41 only the first.
            bytes = f == 2 ? 16 : 4;
            std::memcpy(texel, colour, bytes);
        }
        // For a format with no rule above, bytes is still 0: the target keeps its content and its
        // stamp.
        if (!bytes || index >= all->size())
            return;
        // A later clear replaces one still pending.
        Subresource& s = (*all)[index];
        std::memcpy(s.fill, texel, bytes);
        s.fillBytes = uint8_t(bytes);
        // The content has changed although no byte was written yet, so copies made before the
        // clear must stop counting as current.
        s.stamp = NextSubresourceStamp();
    }

    // The processor cannot run the shaders: compute is logged, not carried out.
    void CSSetShader(GpuShader*) override { m_platform->Record("CSSetShader"); }
    void CSSetUnorderedAccessViews(uint32_t, uint32_t, GpuUnorderedAccessView* const*) override
    {
        m_platform->Record("CSSetUnorderedAccessViews");
    }
    GpuResult Dispatch(uint32_t, uint32_t, uint32_t) override { return m_platform->Record("Dispatch"); }
    // Drawing is logged; the processor does not rasterise.
    void IASetInputLayout(GpuInputLayout*) override { m_platform->Record("IASetInputLayout"); }
    void IASetVertexBuffers(uint32_t, uint32_t, GpuBuffer* const*, const uint32_t*, const uint32_t*) override
    {
        m_platform->Record("IASetVertexBuffers");
    }
    void IASetPrimitiveTopology(uint32_t) override { m_platform->Record("IASetPrimitiveTopology"); }
    void VSSetShader(GpuShader*) override { m_platform->Record("VSSetShader"); }
    void VSSetConstantBuffers(uint32_t, uint32_t, GpuBuffer* const*) override { m_platform->Record("VSSetConstantBuffers"); }
    void PSSetConstantBuffers(uint32_t, uint32_t, GpuBuffer* const*) override { m_platform->Record("PSSetConstantBuffers"); }
    void PSSetShader(GpuShader*) override { m_platform->Record("PSSetShader"); }
    void PSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) override
    {
        // The words are passed as a callable, not as finished text, so they are built only if
        // RecordWith calls it. The lambda refers to this call's parameters and must not be kept
        // beyond it.
        m_platform->RecordWith("PSSetShaderResources", [&] { return ShaderResourceWords(start, count, views); });
    }
    void PSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const*) override
    {
        m_platform->RecordWith("PSSetSamplers", [&] { return Words({double(start), double(count)}); });
    }
    void OMSetRenderTargets(uint32_t count, GpuRenderTargetView* const*, GpuDepthStencilView* depth) override
    {
        // Logged as the number of colour targets, then 1 or 0 for whether a depth view is bound.
        // The colour views themselves do not appear.
        m_platform->RecordWith("OMSetRenderTargets", [&] { return Words({double(count), depth ? 1.0 : 0.0}); });
    }
    void RSSetViewports(uint32_t count, const GpuViewport* v) override
    {
        // Only the first viewport is logged, and the count is not. Without one, the entry is the
        // call name with empty arguments.
        if (count && v)
            m_platform->RecordWith("RSSetViewports", [&] {
                return Words({v->topLeftX, v->topLeftY, v->width, v->height, v->minDepth, v->maxDepth});
            });
        else
            m_platform->Record("RSSetViewports", std::string());
    }
    void RSSetState(GpuRasterizerState*) override { m_platform->Record("RSSetState"); }
    void OMSetBlendState(GpuBlendState*, const float*, uint32_t) override { m_platform->Record("OMSetBlendState"); }
    void OMSetDepthStencilState(GpuDepthStencilState*, uint32_t stencilRef) override
    {
        m_platform->RecordWith("OMSetDepthStencilState", [&] { return Words({double(stencilRef)}); });
    }
    void Draw(uint32_t count, uint32_t start) override
    {
        m_platform->RecordWith("Draw", [&] { return Words({double(count), double(start)}); });
    }
    void IASetIndexBuffer(GpuBuffer* buffer, uint32_t format, uint32_t offset) override
    {
        m_platform->RecordWith("IASetIndexBuffer",
                               [&] { return Words({buffer ? 1.0 : 0.0, double(format), double(offset)}); });
    }
    void DrawIndexed(uint32_t count, uint32_t start, int32_t base) override
    {
        m_platform->RecordWith("DrawIndexed", [&] { return Words({double(count), double(start), double(base)}); });
    }
    void DrawInstanced(uint32_t count, uint32_t instances, uint32_t start, uint32_t firstInstance) override
    {
        m_platform->RecordWith("DrawInstanced", [&] {
            return Words({double(count), double(instances), double(start), double(firstInstance)});
        });
    }
    void DrawIndexedInstanced(uint32_t count, uint32_t instances, uint32_t start, int32_t base, uint32_t firstInstance) override
    {
        m_platform->RecordWith("DrawIndexedInstanced", [&] {
            return Words({double(count), double(instances), double(start), double(base), double(firstInstance)});
        });
    }
    void RSSetScissorRects(uint32_t count, const GpuRect* r) override
    {
        m_platform->RecordWith("RSSetScissorRects", [&] {
            // The count is followed by the first rectangle only. With no rectangles the count
            // stands alone, so a reader of the log must allow for both lengths.
            return count && r ? Words({double(count), double(r->left), double(r->top), double(r->right),
                                       double(r->bottom)})
                              : Words({double(count)});
        });
    }
    void VSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) override
    {
        m_platform->RecordWith("VSSetShaderResources", [&] { return ShaderResourceWords(start, count, views); });
    }
    void VSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const*) override
    {
        m_platform->RecordWith("VSSetSamplers", [&] { return Words({double(start), double(count)}); });
    }
    void CSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const*) override
    {
        m_platform->RecordWith("CSSetConstantBuffers", [&] { return Words({double(start), double(count)}); });
    }
    void CSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const*) override
    {
        // Unlike the vertex and pixel stages, the compute stage logs only the slot range and not
        // the shape of each view.
        m_platform->RecordWith("CSSetShaderResources", [&] { return Words({double(start), double(count)}); });
    }
    void CSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const*) override
    {
        m_platform->RecordWith("CSSetSamplers", [&] { return Words({double(start), double(count)}); });
    }
    void ClearRenderTargetView(GpuRenderTargetView* view, const float c[4]) override
    {
        // All four colour values are logged before the view is looked at, so c must be valid even
        // when the view is null.
        m_platform->RecordWith("ClearRenderTargetView", [&] { return Words({c[0], c[1], c[2], c[3]}); });
        if (view)
        {
            auto* v = static_cast<RecordingTextureView<GpuRenderTargetView>*>(view);
            ClearSubresource(v->Resource(), v->Subresource(), c);
        }
    }
    void ClearDepthStencilView(GpuDepthStencilView*, uint32_t flags, float depth, uint8_t stencil) override
    {
        // Depth and stencil are logged but not stored, so a depth texture's bytes do not change
        // here.
        m_platform->RecordWith("ClearDepthStencilView", [&] { return Words({double(flags), depth, double(stencil)}); });
    }
    void CopySubresourceRegion(GpuResource* dst, uint32_t di, uint32_t x, uint32_t y, uint32_t z, GpuResource* src,
                               uint32_t si) override
    {
        m_platform->RecordWith("CopySubresourceRegion",
                               [&] { return Words({double(di), double(x), double(y), double(z), double(si)}); });
        // The order of these three matters. The stamp check costs least and comes first. The
        // pending clear must be passed on before ShareWholeCopy is tried, because that one settles
        // the source and so writes the bytes the other avoids.
        if (!x && !y && !z)
        {
            if (CopyIsCurrent(dst, di, src, si))
                return;
            if (PassPendingClear(dst, di, src, si))
                return;
            if (ShareWholeCopy(dst, di, src, si))
                return;
        }
        // Reached by buffers, by textures whose layouts differ, and by copies to an offset.
        Subresource* d = SubresourceOf(dst, di);
        Subresource* s = SourceSubresourceOf(src, si);
        // A copy to a nonzero offset is only logged; the destination's bytes stay as they are.
        if (!d || !s || x || y || z)
            return;
        CopyRows(*d, *s);
    }
    // Recorded only: depth texels are not simulated, and the recorded textures' other formats
    // take their region copies through UpdateSubresourceRegion.
    void CopyTextureRegion(GpuResource*, uint32_t di, uint32_t x, uint32_t y, GpuResource*, uint32_t si,
                           const GpuRect& r) override
    {
        m_platform->RecordWith("CopyTextureRegion", [&] {
            return Words({double(di), double(x), double(y), double(si), double(r.left), double(r.top), double(r.right),
                          double(r.bottom)});
        });
    }
    void ClearState() override { m_platform->Record("ClearState"); }
    void Flush() override { m_platform->Record("Flush"); }
    // This is the immediate context, which has no command list to finish. The call fails and is
    // not logged.
    GpuResult FinishCommandList(GpuCommandList**) override { return kGpuFail; }
    void ExecuteCommandList(GpuCommandList* list) override
    {
        m_platform->Record("ExecuteCommandList");
        // The list is run against this context, so its commands act on the same recorded resources
        // as direct calls.
        GpuExecuteRecordedList(list, *this);
    }

private:
    GpuRecordingPlatform* m_platform;
};

// It has a single back buffer, made by Make. Make is separate from the constructor because it can
// fail, so whoever creates a chain must call it and check the result before using the chain.
class RecordingSwapChain final : public GpuSwapChain
{
public:
    RecordingSwapChain(GpuRecordingPlatform* p, GpuDevice* device, const GpuSwapChainDesc& d)
        : m_platform(p), m_device(device), m_desc(d), m_fullscreen(d.windowed ? 0 : 1)
    {
    }
    ~RecordingSwapChain() override { GpuSafeRelease(m_buffer); }
    GpuResult Make()
    {
        return GpuMakeSwapChainBuffer(m_device, m_desc, &m_buffer);
    }
    GpuResult GetBuffer(uint32_t index, GpuTexture2D** out) override
    {
        return GpuGetSwapChainBuffer(m_buffer, index, out);
    }
    GpuResult Present(uint32_t interval, uint32_t flags) override
    {
        // Recorded before the frame is taken, so a present that is made to fail keeps no frame and
        // the previous one stays.
        const GpuResult r = m_platform->RecordWith("Present", [&] { return Words({double(interval), double(flags)}); });
        // The platform is asked before the back buffer is touched. A chain whose frames nobody
        // keeps therefore never has to write out its pending clear.
        if (GpuSucceeded(r) && m_platform->KeepsPresentedFrames())
            if (const Subresource* s = SourceSubresourceOf(m_buffer, 0))
                m_platform->KeepPresented(s->bytes.data(), s->bytes.size(), s->rowPitch);
        return r;
    }
    GpuResult GetFullscreenState(uint32_t* fullscreen, GpuOutput** output) override
    {
        // The output is reported as none even in fullscreen. It and the fullscreen flag are
        // written even when the recorded call fails.
        if (output)
            *output = nullptr;
        GpuResult r = m_platform->Record("GetFullscreenState");
        if (fullscreen)
            *fullscreen = m_fullscreen;
        return r;
    }
    GpuResult SetFullscreenState(uint32_t fullscreen, GpuOutput* output) override
    {
        GpuResult r = m_platform->RecordWith("SetFullscreenState",
                                             [&] { return Words({double(fullscreen), output ? 1.0 : 0.0}); });
        // The state changes only on success, and any nonzero request is stored as 1. No display
        // mode is really switched.
        if (GpuSucceeded(r))
            m_fullscreen = fullscreen ? 1 : 0;
        return r;
    }
    GpuResult ResizeTarget(const GpuModeDesc* mode) override
    {
        return m_platform->RecordWith("ResizeTarget", [&] {
            return mode ? Words({double(mode->width), double(mode->height)}) : std::string();
        });
    }
    GpuResult ResizeBuffers(uint32_t width, uint32_t height) override
    {
        GpuResult r = m_platform->RecordWith("ResizeBuffers", [&] { return Words({double(width), double(height)}); });
        if (!GpuSucceeded(r))
            return r;
        // The new size must be stored first because Make reads it from m_desc. A failure set for
        // this call returns earlier and leaves the old size and buffer in place.
        m_desc.width = width;
        m_desc.height = height;
        return Make();
    }

private:
    GpuRecordingPlatform* m_platform;
    GpuDevice* m_device;  // the device outlives its swap chains
    GpuSwapChainDesc m_desc;
    GpuTexture2D* m_buffer = nullptr;
    uint32_t m_fullscreen = 0;
};

class RecordingDevice final : public GpuDevice
{
public:
    // The device keeps one reference on its context from construction to destruction. The platform
    // is held as a plain pointer and must outlive the device, whose destructor still reads from
    // it.
    RecordingDevice(GpuRecordingPlatform* p, const GpuRecordingAdapterConfig& a, uint32_t level)
        : m_platform(p), m_adapter(a), m_level(level), m_context(new RecordingContext(p))
    {
    }
    ~RecordingDevice() override
    {
        m_context->Release();
        // With this flag set on the platform, destroying the device raises a segmentation fault
        // signal, which lets a caller exercise its handling of a crash during device release.
        if (m_platform->faultOnDeviceRelease)
            raise(SIGSEGV);
    }

    uint32_t GetFeatureLevel() const override { return m_level; }
    GpuResult GetDeviceRemovedReason() override { return m_platform->Record("GetDeviceRemovedReason"); }
    void GetImmediateContext(GpuContext** c) override
    {
        // The caller gets a reference of its own and has to release it.
        m_context->AddRef();
        *c = m_context;
    }

    // The common path of the simple create calls. Object must be named by the caller; Desc and Out
    // follow from the arguments. On any failure *out is null, so callers need not preset it.
    template <typename Object, typename Desc, typename Out>
    GpuResult MakeState(const char* call, const Desc* d, Out** out)
    {
        if (out)
            *out = nullptr;
        GpuResult r = m_platform->Record(call);
        if (!GpuSucceeded(r))
            return r;
        // Checked after recording, so a call with bad arguments is still logged and a failure set
        // for it is returned in preference to kGpuInvalidArg.
        if (!d || !out)
            return kGpuInvalidArg;
        *out = new Object(*d);
        return kGpuOk;
    }
    GpuResult CreateBlendState(const GpuBlendDesc* d, GpuBlendState** s) override
    {
        return MakeState<RecordingBlendState>("CreateBlendState", d, s);
    }
    GpuResult CreateDepthStencilState(const GpuDepthStencilDesc* d, GpuDepthStencilState** s) override
    {
        return MakeState<RecordingDepthStencilState>("CreateDepthStencilState", d, s);
    }
    GpuResult CreateRasterizerState(const GpuRasterizerDesc* d, GpuRasterizerState** s) override
    {
        return MakeState<RecordingRasterizerState>("CreateRasterizerState", d, s);
    }
    GpuResult CreateSamplerState(const GpuSamplerDesc* d, GpuSamplerState** s) override
    {
        return MakeState<RecordingSamplerState>("CreateSamplerState", d, s);
    }
    GpuResult CreateQuery(const GpuQueryDesc* d, GpuQuery** q) override
    {
        return MakeState<RecordingQuery>("CreateQuery", d, q);
    }
    GpuResult CreateInputLayout(const GpuInputElementDesc* e, uint32_t n, const void* code, size_t size,
                                GpuInputLayout** out) override
    {
        if (out)
            *out = nullptr;
        GpuResult r = m_platform->Record("CreateInputLayout");
        if (!GpuSucceeded(r))
            return r;
        // A layout without elements may pass a null array, but shader code has to be given,
        // although it is not read here.
        if (!out || (n && !e) || !code || !size)
            return kGpuInvalidArg;
        *out = new RecordingInputLayout(e, n);
        return kGpuOk;
    }
    GpuResult MakeShader(const char* call, const void* code, size_t size, GpuShader** out)
    {
        if (out)
            *out = nullptr;
        GpuResult r = m_platform->Record(call);
        if (!GpuSucceeded(r))
            return r;
        // The code pointer is checked for null but never read, so any nonempty block will do as a
        // shader.
        if (!out || !code || !size)
            return kGpuInvalidArg;
        *out = new RecordingShader(size);
        return kGpuOk;
    }
    GpuResult CreateVertexShader(const void* c, size_t n, GpuShader** s) override { return MakeShader("CreateVertexShader", c, n, s); }
    GpuResult CreatePixelShader(const void* c, size_t n, GpuShader** s) override { return MakeShader("CreatePixelShader", c, n, s); }
    GpuResult CreateComputeShader(const void* c, size_t n, GpuShader** s) override { return MakeShader("CreateComputeShader", c, n, s); }
    GpuResult CreateBuffer(const GpuBufferDesc* d, const GpuSubresourceData* init, GpuBuffer** out) override
    {
        if (out)
            *out = nullptr;
        GpuResult r = m_platform->Record("CreateBuffer");
        if (!GpuSucceeded(r))
            return r;
        // An immutable buffer can never be filled later, so it has to come with initial data.
        if (!d || !out || d->byteWidth == 0 || (d->usage == kGpuUsage_IMMUTABLE && !init))
            return kGpuInvalidArg;
        *out = new RecordingBuffer(*d, init ? init->sysMem : nullptr);
        return kGpuOk;
    }
    GpuResult CreateTexture2D(const GpuTexture2DDesc* d, const GpuSubresourceData* init, GpuTexture2D** out) override
    {
        if (out)
            *out = nullptr;
        GpuResult r = m_platform->Record("CreateTexture2D");
        if (!GpuSucceeded(r))
            return r;
        // A format of unknown size gives 0 bytes and is refused, since its storage could not be
        // laid out.
        if (!d || !out || !d->width || !d->height || GpuRecordingFormatBytes(d->format, nullptr) == 0)
            return kGpuInvalidArg;
        auto* t = new RecordingTexture(*d);
        if (init)
        {
            // When given, init must have one entry per subresource, in the storage order of all
            // mips of slice 0, then slice 1. An entry with null memory leaves its subresource as
            // zeros.
            for (size_t i = 0; i < t->subresources.size(); ++i)
            {
                Subresource& s = t->subresources[i];
                if (!init[i].sysMem)
                    continue;
                // Goes to the bytes directly, without SubresourceOf: the texture is new, so no
                // clear can be pending and no copy can hold its stamp.
                uint8_t* to = s.bytes.Write();
                for (uint32_t row = 0; row < s.rows; ++row)
                    std::memcpy(to + size_t(row) * s.rowPitch,
                                static_cast<const uint8_t*>(init[i].sysMem) + size_t(row) * init[i].sysMemPitch,
                                std::min(s.rowPitch, init[i].sysMemPitch));
            }
        }
        *out = t;
        return kGpuOk;
    }
    GpuResult CreateTexture3D(const GpuTexture3DDesc* d, const GpuSubresourceData* init, GpuTexture3D** out) override
    {
        if (out)
            *out = nullptr;
        GpuResult r = m_platform->Record("CreateTexture3D");
        if (!GpuSucceeded(r))
            return r;
        if (!d || !out || !d->width || !d->height || !d->depth || GpuRecordingFormatBytes(d->format, nullptr) == 0 ||
            (d->usage == kGpuUsage_IMMUTABLE && !init))
            return kGpuInvalidArg;
        auto* t = new RecordingVolume(*d);
        // A volume takes one entry per mip, each covering all slices of that mip. The source steps
        // by its own slice and row pitch, so it may be padded where the stored rows are not.
        for (size_t i = 0; init && i < t->subresources.size(); ++i)
        {
            Subresource& s = t->subresources[i];
            if (!init[i].sysMem)
                continue;
            const auto* from = static_cast<const uint8_t*>(init[i].sysMem);
            uint8_t* to = s.bytes.Write();
            for (uint32_t slice = 0; slice < s.slices; ++slice)
                for (uint32_t row = 0; row < s.rows; ++row)
                    std::memcpy(to + (size_t(slice) * s.rows + row) * s.rowPitch,
                                from + size_t(slice) * init[i].sysMemSlicePitch + size_t(row) * init[i].sysMemPitch,
                                std::min(s.rowPitch, init[i].sysMemPitch));
        }
        *out = t;
        return kGpuOk;
    }

    GpuResult CreateUnorderedAccessView(GpuResource* r, const GpuBufferUavDesc* d, GpuUnorderedAccessView** out) override
    {
        if (out)
            *out = nullptr;
        GpuResult result = m_platform->Record("CreateUnorderedAccessView");
        if (!GpuSucceeded(result))
            return result;
        // The kind of resource is not checked, and the description is kept as given.
        if (!r || !d || !out)
            return kGpuInvalidArg;
        *out = new RecordingUav(r, *d);
        return kGpuOk;
    }

    // Serves the three texture view calls. The call name is both the log entry and the test for
    // whether a buffer is allowed, so it must be spelled exactly as in the comparison below.
    template <typename View>
    GpuResult MakeTextureView(const char* call, GpuResource* r, const GpuTextureViewDesc* d, View** out)
    {
        if (out)
            *out = nullptr;
        GpuResult result = m_platform->Record(call);
        if (!GpuSucceeded(result))
            return result;
        // Buffers have shader-resource views too (typed and structured buffers).
        if (!r || !d || !out || (r->Dimension() == 0 && std::strcmp(call, "CreateShaderResourceView") != 0))
            return kGpuInvalidArg;
        *out = new RecordingTextureView<View>(r, *d);
        return kGpuOk;
    }
    GpuResult CreateShaderResourceView(GpuResource* r, const GpuTextureViewDesc* d, GpuShaderResourceView** out) override
    {
        return MakeTextureView("CreateShaderResourceView", r, d, out);
    }
    GpuResult CreateSwapChain(const GpuSwapChainDesc* d, GpuSwapChain** out) override
    {
        *out = nullptr;
        GpuResult r = m_platform->Record("CreateSwapChain");
        if (!GpuSucceeded(r))
            return r;
        if (!d || !d->width || !d->height)
            return kGpuInvalidArg;
        auto* chain = new RecordingSwapChain(m_platform, this, *d);
        // The chain is released if its back buffer cannot be made, so the caller gets either a
        // complete chain or null with the error.
        if (GpuResult made = chain->Make(); !GpuSucceeded(made))
        {
            chain->Release();
            return made;
        }
        *out = chain;
        return kGpuOk;
    }
    GpuResult CreateDeferredContext(GpuContext** out) override
    {
        *out = nullptr;
        GpuResult r = m_platform->Record("CreateDeferredContext");
        if (!GpuSucceeded(r))
            return r;
        *out = new GpuDeferredContext;
        return kGpuOk;
    }
    GpuResult CreateRenderTargetView(GpuResource* r, const GpuTextureViewDesc* d, GpuRenderTargetView** out) override
    {
        return MakeTextureView("CreateRenderTargetView", r, d, out);
    }
    GpuResult CreateDepthStencilView(GpuResource* r, const GpuTextureViewDesc* d, GpuDepthStencilView** out) override
    {
        return MakeTextureView("CreateDepthStencilView", r, d, out);
    }

    const GpuRecordingFormatRow Row(uint32_t format) const
    {
        // A row set for the adapter replaces the default row as a whole; the two are not merged. A
        // test that overrides a format has to give its support bits and its sample counts
        // together.
        auto it = m_adapter.formats.find(format);
        return it != m_adapter.formats.end() ? it->second : GpuRecordingConfig::DefaultFormatRow(format);
    }
    GpuResult CheckFormatSupport(uint32_t format, uint32_t* support) override
    {
        GpuResult r = m_platform->Record("CheckFormatSupport");
        *support = 0;
        if (!GpuSucceeded(r))
            return r;
        GpuRecordingFormatRow row = Row(format);
        // An unknown format fails with the support bits already set to 0.
        if (!row.known)
            return kGpuFail;
        *support = row.support;
        return kGpuOk;
    }
    GpuResult CheckMultisampleQualityLevels(uint32_t format, uint32_t samples, uint32_t* levels) override
    {
        GpuResult r = m_platform->Record("CheckMultisampleQualityLevels");
        *levels = 0;
        if (!GpuSucceeded(r))
            return r;
        // Bit n of sampleCounts says that n samples are supported. The default row sets bits 1, 2,
        // 4 and 8, so asking for 4 yields one quality level and asking for 3 yields none.
        GpuRecordingFormatRow row = Row(format);
        if (!row.known || samples > 32)
            return kGpuInvalidArg;
        *levels = (row.sampleCounts >> samples) & 1u;
        return kGpuOk;
    }
    GpuResult CheckComputeOn10xHardware(uint32_t* supported) override
    {
        // Logged as CheckFeatureSupport and not under the method's own name, so that is the name
        // to use with FailCall and CallCount.
        GpuResult r = m_platform->Record("CheckFeatureSupport");
        *supported = GpuSucceeded(r) && m_adapter.computeOn10x ? 1 : 0;
        return r;
    }

private:
    GpuRecordingPlatform* m_platform;
    // A copy, so the device does not depend on the adapter object it was made from.
    GpuRecordingAdapterConfig m_adapter;
    uint32_t m_level;
    RecordingContext* m_context;
};

class RecordingOutput final : public GpuOutput
{
public:
    RecordingOutput(GpuRecordingPlatform* p, const GpuRecordingOutputConfig& c) : m_platform(p), m_config(c) {}
    GpuResult GetDesc(GpuOutputDesc* d) override
    {
        // Logged as GetOutputDesc, which keeps it apart from the adapter's GetDesc in the log and
        // for injected failures.
        GpuResult r = m_platform->Record("GetOutputDesc");
        std::memset(d, 0, sizeof *d);
        if (!GpuSucceeded(r))
            return r;
        // At most size minus one characters are copied into cleared memory, so a name that is too
        // long is cut but still ends in a zero.
        std::strncpy(d->deviceName, m_config.deviceName.c_str(), sizeof d->deviceName - 1);
        std::strncpy(d->friendlyName, m_config.friendlyName.c_str(), sizeof d->friendlyName - 1);
        d->monitor = m_config.monitor;
        d->attachedToDesktop = 1;
        return kGpuOk;
    }
    GpuResult GetDisplayModeList(uint32_t, uint32_t, uint32_t* count, GpuModeDesc* modes) override
    {
        GpuResult r = m_platform->Record("GetDisplayModeList");
        if (!GpuSucceeded(r))
            return r;
        // A failure fixed in the output's configuration. It applies to each call on this output,
        // unlike one set through FailCall, which can be limited to some calls.
        if (m_config.failModeList)
            return kGpuFail;
        uint32_t n = uint32_t(m_config.modes.size());
        // The usual way is two calls: one without an array to learn the count, then one with room
        // for that many.
        if (!modes)
        {
            *count = n;
            return kGpuOk;
        }
        // On entry *count is the room in the array, on return the number written. With 6 modes and
        // room for 4, four are written and the result is kGpuMoreData.
        uint32_t written = std::min(*count, n);
        std::copy_n(m_config.modes.begin(), written, modes);
        *count = written;
        return written < n ? kGpuMoreData : kGpuOk;
    }

private:
    GpuRecordingPlatform* m_platform;
    GpuRecordingOutputConfig m_config;
};

class RecordingAdapter final : public GpuAdapter
{
public:
    RecordingAdapter(GpuRecordingPlatform* p, const GpuRecordingAdapterConfig& c) : m_platform(p), config(c) {}
    GpuResult GetDesc(GpuAdapterDesc* d) override
    {
        GpuResult r = m_platform->Record("GetAdapterDesc");
        std::memset(d, 0, sizeof *d);
        if (!GpuSucceeded(r))
            return r;
        std::strncpy(d->description, config.description.c_str(), sizeof d->description - 1);
        d->vendorId = config.vendorId;
        d->deviceId = config.deviceId;
        d->subSysId = config.subSysId;
        d->revision = config.revision;
        d->dedicatedVideoMemory = config.videoMemory;
        // Taken from the object's address, so it belongs to this adapter object and not to the
        // configuration entry. Enumerating the same index again makes another object, which may
        // report another value.
        d->luidLow = uint32_t(reinterpret_cast<uintptr_t>(this));
        return kGpuOk;
    }
    GpuResult EnumOutputs(uint32_t i, GpuOutput** out) override
    {
        *out = nullptr;
        GpuResult r = m_platform->Record("EnumOutputs");
        if (!GpuSucceeded(r))
            return r;
        // Callers walk the outputs by raising the index until they get kGpuNotFound. Each call
        // makes a new object that the caller must release.
        if (i >= config.outputs.size())
            return kGpuNotFound;
        *out = new RecordingOutput(m_platform, config.outputs[i]);
        return kGpuOk;
    }
    GpuRecordingPlatform* m_platform;
    // Public because CreateDevice reads the feature level and the failure flag from it.
    GpuRecordingAdapterConfig config;
};

class RecordingFactory final : public GpuFactory
{
public:
    // The factory owns its list of adapters, so changing the platform's configuration afterwards
    // affects only factories made later.
    RecordingFactory(GpuRecordingPlatform* p, std::vector<GpuRecordingAdapterConfig> adapters)
        : m_platform(p), m_adapters(std::move(adapters))
    {
    }
    GpuResult EnumAdapters(uint32_t i, GpuAdapter** out) override
    {
        *out = nullptr;
        GpuResult r = m_platform->Record("EnumAdapters");
        if (!GpuSucceeded(r))
            return r;
        if (i >= m_adapters.size())
            return kGpuNotFound;
        *out = new RecordingAdapter(m_platform, m_adapters[i]);
        return kGpuOk;
    }

private:
    GpuRecordingPlatform* m_platform;
    std::vector<GpuRecordingAdapterConfig> m_adapters;
};
} // namespace

// Gives the bytes of one texel, or of one 4 by 4 block for block-compressed formats, and 0 for a
// format it does not know. The width of a block is written only if asked for. Storage sizes are
// computed from this result, so a wrong entry would shift every row of such a texture.
uint32_t GpuRecordingFormatBytes(uint32_t f, uint32_t* blockWidth)
{
    if (blockWidth)
        *blockWidth = 1;
    if (IsBlockCompressed(f))
    {
        if (blockWidth)
            *blockWidth = 4;
        // These formats take 8 bytes per block; the remaining block formats take 16.
        bool eightBytes = (f >= 70 && f <= 72) || (f >= 79 && f <= 81);
        return eightBytes ? 8 : 16;
    }
    if (f >= 1 && f <= 4)
        return 16;
    if (f >= 5 && f <= 8)
        return 12;
    if (f >= 9 && f <= 22)
        return 8;
    if ((f >= 23 && f <= 47) || (f >= 67 && f <= 69) || (f >= 87 && f <= 93))
        return 4;
    if ((f >= 48 && f <= 59) || (f >= 85 && f <= 86))
        return 2;
    if (f >= 60 && f <= 65)
        return 1;
    // Callers use 0 as the sign of an unknown format: texture creation refuses it, and region
    // updates do nothing.
    return 0;
}

// One adapter with two monitors. Each has six modes, three sizes at two rates, listed with the
// smaller size first and 30 before 60 hertz within a size.
GpuRecordingConfig GpuRecordingConfig::Default()
{
    GpuRecordingConfig c;
    GpuRecordingAdapterConfig a;
    a.description = "Kestro Virtual Adapter";
    for (int64_t monitor = 0; monitor < 2; ++monitor)
    {
        GpuRecordingOutputConfig o;
        o.deviceName = monitor == 0 ? "\\\\.\\DISPLAY1" : "\\\\.\\DISPLAY2";
        o.friendlyName = "Kestro Virtual Monitor";
        o.monitor = monitor;
        // Only the first pair is spelled out; the list takes its element type from it, and the
        // others convert to that.
        for (auto [w, h] : {std::pair{1280u, 720u}, {1600u, 900u}, {1920u, 1080u}})
            for (uint32_t hz : {30u, 60u})
                o.modes.push_back(RecordingMode(w, h, hz));
        a.outputs.push_back(o);
    }
    c.adapters.push_back(a);
    return c;
}

GpuRecordingFormatRow GpuRecordingConfig::DefaultFormatRow(uint32_t f)
{
    GpuRecordingFormatRow row;
    uint32_t bytes = GpuRecordingFormatBytes(f, nullptr);
    // Only known is set for such a format, and the device's query methods test it before they use
    // the rest of the row.
    if (bytes == 0 && f != kGpuFormat_R32_FLOAT_X8X24_TYPELESS)
    {
        row.known = false;
        return row;
    }
    row.support = kGpuFormatSupport_Texture2D | kGpuFormatSupport_TextureCube | kGpuFormatSupport_ShaderLoad |
                  kGpuFormatSupport_Mip;
    // Block-compressed formats can be sampled but not drawn to, so a single sample per texel is
    // the only count allowed.
    if (IsBlockCompressed(f))
    {
        row.support |= kGpuFormatSupport_ShaderSample;
        row.sampleCounts = 1u << 1;
        return row;
    }
    // Depth formats get no colour-target, blend or resolve support, and sampling in a shader is
    // not offered either; only the plain load from the common bits is.
    if (IsDepthFormat(f))
    {
        row.support |= kGpuFormatSupport_DepthStencil | kGpuFormatSupport_MultisampleRenderTarget;
        row.sampleCounts = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 8);
        return row;
    }
    row.support |= kGpuFormatSupport_Buffer | kGpuFormatSupport_VertexBuffer | kGpuFormatSupport_ShaderSample |
                   kGpuFormatSupport_RenderTarget | kGpuFormatSupport_Blendable |
                   kGpuFormatSupport_MultisampleRenderTarget | kGpuFormatSupport_MultisampleResolve;
    // One bit per allowed count: bits 1, 2, 4 and 8 together are 278.
    row.sampleCounts = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 8);
    return row;
}

GpuRecordingPlatform::GpuRecordingPlatform(GpuRecordingConfig c) : config(std::move(c)) {}

GpuResult GpuRecordingPlatform::CreateFactory(GpuFactory** factory)
{
    *factory = nullptr;
    GpuResult r = Record("CreateFactory");
    if (!GpuSucceeded(r))
        return r;
    *factory = new RecordingFactory(this, defaultInventory ? GpuRecordingConfig::Default().adapters : config.adapters);
    return kGpuOk;
}

GpuResult GpuRecordingPlatform::CreateDevice(GpuAdapter* adapter, const uint32_t* levels, uint32_t levelCount,
                                             GpuDevice** device, uint32_t* level, GpuContext** context)
{
    if (device)
        *device = nullptr;
    if (context)
        *context = nullptr;
    GpuResult r = Record("CreateDevice");
    if (!GpuSucceeded(r))
        return r;
    if (!adapter)
        return kGpuInvalidArg;
    // The cast assumes an adapter that came from this back end's factory. The reference is used
    // only during this call, since the device copies what it needs.
    const GpuRecordingAdapterConfig& a = static_cast<RecordingAdapter*>(adapter)->config;
    if (a.failProbe)
        return kGpuUnsupported;
    uint32_t chosen = a.featureLevel;
    // The caller lists levels in order of preference, and the first one not above the adapter's
    // own wins. If the adapter has level 10, the list 12, 10, 9 gives 10. Without a list the
    // adapter's level is taken.
    if (levels && levelCount)
    {
        chosen = 0;
        for (uint32_t i = 0; i < levelCount && !chosen; ++i)
            if (levels[i] <= a.featureLevel)
                chosen = levels[i];
        // 0 stands for nothing found, so a list with only higher levels is refused.
        if (!chosen)
            return kGpuInvalidArg;
    }
    if (level)
        *level = chosen;
    // A caller may pass no device pointer just to learn whether creation would work and at which
    // level. No context is handed out then either.
    if (device)
    {
        auto* d = new RecordingDevice(this, a, chosen);
        // The context comes with a reference of its own, so device and context are released
        // separately.
        if (context)
            d->GetImmediateContext(context);
        *device = d;
    }
    return kGpuOk;
}

void GpuRecordingPlatform::FailCall(const char* call, GpuResult result, uint32_t skip, uint32_t times)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A new setting for the same call replaces the old one. With skip 2 and times 1, the first two
    // calls pass, the third fails and later ones pass again. A times of 0 steps past zero at the
    // first failure and so goes on failing until ClearFailures.
    m_failures[call] = Injection{result, skip, times};
    m_injecting.store(true, std::memory_order_relaxed);
}

void GpuRecordingPlatform::ClearFailures()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_failures.clear();
    m_injecting.store(false, std::memory_order_relaxed);
}

GpuResult GpuRecordingPlatform::Record(const char* call)
{
    // With logging and failures both off, a call costs two atomic reads and no lock. A change made
    // on another thread may therefore be noticed slightly late.
    if (!m_logging.load(std::memory_order_relaxed) && !m_injecting.load(std::memory_order_relaxed))
        return kGpuOk;
    std::lock_guard<std::mutex> hold(m_lock);
    // Read again under the lock, since logging may have been switched off after the first test, or
    // only failure injection may be on.
    if (m_logging.load(std::memory_order_relaxed))
    {
        m_log.emplace_back(call);
        ++m_counts[call];
    }
    // Failures are matched by name whether or not calls are being logged.
    auto it = m_failures.find(call);
    if (it == m_failures.end())
        return kGpuOk;
    Injection& f = it->second;
    if (f.skip > 0)
    {
        --f.skip;
        return kGpuOk;
    }
    // Copied out before the entry is erased below, which would leave f referring to freed memory.
    GpuResult r = f.result;
    if (--f.times == 0)
    {
        m_failures.erase(it);
        // When the last injected failure is used up, the flag goes off and later calls can take
        // the short way out again.
        m_injecting.store(!m_failures.empty(), std::memory_order_relaxed);
    }
    return r;
}

GpuResult GpuRecordingPlatform::Record(const char* call, const std::string& arguments)
{
    // The first test avoids the lock when logging is off; the second, under the lock, is the one
    // that counts.
    if (m_logging.load(std::memory_order_relaxed))
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_logging.load(std::memory_order_relaxed))
            m_details.push_back(std::string(call) + " " + arguments);
    }
    // Runs after the lock's scope has ended, because it takes the same mutex, which cannot be
    // locked twice by one thread. Another thread's call may come in between, so details and log
    // need not be in the same order.
    return Record(call);
}

std::vector<std::string> GpuRecordingPlatform::Details() const
{
    // Returns a copy made under the lock, so the caller can look through it while other threads go
    // on recording. Log does the same.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_details;
}

std::vector<std::string> GpuRecordingPlatform::Log() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_log;
}

uint32_t GpuRecordingPlatform::CallCount(const char* call) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Calls are counted only while logging is on, and a name that was not seen gives 0.
    auto it = m_counts.find(call);
    return it == m_counts.end() ? 0 : it->second;
}

void GpuRecordingPlatform::ClearLog()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The three records are cleared together so that they stay consistent. Injected failures are
    // not touched; ClearFailures removes those.
    m_log.clear();
    m_details.clear();
    m_counts.clear();
}

void GpuRecordingPlatform::SetLogging(bool on)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Switching logging off keeps what was recorded so far.
    m_logging.store(on, std::memory_order_relaxed);
}

void GpuRecordingPlatform::KeepPresentedFrames(bool on)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_keepPresents = on;
    // Swapping with an empty vector gives the frame's memory back, which clear() alone would not
    // promise.
    if (!on)
        std::vector<uint8_t>().swap(m_presented);
}

bool GpuRecordingPlatform::KeepsPresentedFrames() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_keepPresents;
}

void GpuRecordingPlatform::KeepPresented(const uint8_t* rows, size_t bytes, uint32_t rowBytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Tested again because keeping may have been switched off between the swap chain's question
    // and this call; the frame would then stay in memory unwanted.
    if (!m_keepPresents)
        return;
    // The bytes are copied because they belong to the back buffer, which the next frame draws
    // over.
    m_presented.assign(rows, rows + bytes);
    m_presentedRowBytes = rowBytes;
}

std::vector<uint8_t> GpuRecordingPlatform::LastPresentedFrame(uint32_t* rowBytes) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Row length and bytes are read under one lock, so they belong to the same frame even if
    // another thread is presenting. The result is empty when no frame has been kept.
    if (rowBytes)
        *rowBytes = m_presentedRowBytes;
    return m_presented;
}
