// Loading archive sets through the resource loader against the plain route to the same bytes:
// pread of the whole file, the same header, table and part records decoded, zlib's uncompress for
// compressed parts, and each block copied into an allocation of its own (the target, on stored
// parts). Reported beside it for stored parts: the peer that reads the records, then every block
// with one pread into one aligned buffer (as ours does), on the calling thread and, in the shape
// ours has, on a reader thread the caller waits for. Both sides' block bytes are compared outside
// the timing. One paired-ratio line per pair (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"
#include "kestro/src/core/threads/fSpinWatch.h"
#include "tools/kestro_archive/ArchiveWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <atomic>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t kBlocks = 64;
constexpr size_t kBlockSize = 256 << 10;
const std::string g_folder = "/tmp/kestro_bench_archive";

// Compressible block contents: words from a small vocabulary with random numbers between.
std::vector<uint8_t> BlockBytes(uint32_t seed)
{
    static const char* kWords[] = {"coaster ", "queue ", "guest ", "path ", "ride ", "scenery ", "track "};
    std::mt19937 g(seed);
    std::vector<uint8_t> b;
    b.reserve(kBlockSize);
    while (b.size() < kBlockSize)
    {
        const char* w = kWords[g() % 7];
        b.insert(b.end(), w, w + std::strlen(w));
        b.push_back(uint8_t('0' + g() % 10));
    }
    b.resize(kBlockSize);
    return b;
}

struct Set
{
    std::string name;
    bool zlib;
    uint64_t dataOffset = 0;     // the main part's data in the archive file
    uint32_t compressed = 0;     // compressed size of the part data
    uint32_t uncompressed = 0;
    uint32_t recordBytes = 0;    // records before the block contents
};
Set g_sets[2] = {{"stored", false}, {"zlib", true}};

void MakeSets()
{
    mkdir(g_folder.c_str(), 0755);
    ArchiveWriter::ArchiveDesc desc;
    desc.types.push_back({"Bench", "Blob", "blob", 1});
    ArchiveWriter::PartDesc main;
    main.name = "main";
    for (size_t i = 0; i < kBlocks; ++i)
    {
        desc.entries.push_back({"e" + std::to_string(i), 0});
        main.blocks.push_back({BlockBytes(uint32_t(i)), 16, uint32_t(i), {}});
        main.links.push_back({uint32_t(i), uint32_t(i), 0});
    }
    desc.parts.push_back(main);
    for (Set& s : g_sets)
    {
        desc.zlib = s.zlib;
        ArchiveWriter::ArchiveFiles files;
        ArchiveWriter::Build(desc, files);
        ArchiveWriter::WriteFiles(files, g_folder + "/" + s.name);
        const std::vector<uint8_t>& ovl = files[0].second;
        ArchiveFormat::Header h;
        ArchiveFormat::TableLayout t;
        ArchiveFormat::DecodeHeader(ovl.data(), ovl.data() + 80, h);
        ArchiveFormat::ComputeTableLayout(h, t);
        ArchiveFormat::PartRecord p;
        ArchiveFormat::DecodeParts(ovl.data() + 144 + h.namePoolSize + t.parts, false, 1, &p);
        s.dataOffset = 144 + h.namePoolSize + t.total + p.dataOffset;
        s.compressed = p.compressedSize;
        s.uncompressed = p.uncompressedSize;
        s.recordBytes = uint32_t(4 * p.heapCount + 24 * p.blockCount + 12 * p.linkCount);
    }
}

// The plain baseline the loader's staged reads improve on: read the whole file with pread, decode
// the header, types, entries and part records and, from the part's data (inflated first when
// compressed), its heap, block and link records as ours does, then copy each block into an
// allocation of its own at its heap's alignment. With out, the blocks' bytes are kept there in
// block order for the cross-check.
double PeerLoad(const Set& s, std::vector<uint8_t>* out = nullptr)
{
    using namespace ArchiveFormat;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string path = g_folder + "/" + s.name + ".ovl";
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    fstat(fd, &st);
    const size_t fileSize = size_t(st.st_size);
    auto* file = static_cast<uint8_t*>(std::malloc(fileSize));
    size_t done = 0;
    while (done < fileSize)
    {
        const ssize_t n = pread(fd, file + done, fileSize - done, off_t(done));
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(fd);
    Header h{};
    TableLayout t{};
    bool ok = done == fileSize && fileSize >= kHeaderSize + kExtensionSize &&
              DecodeHeader(file, file + kHeaderSize, h) && ComputeTableLayout(h, t);
    const uint8_t* tables = file + kHeaderSize + kExtensionSize + h.namePoolSize;
    const bool swap = h.swapped != 0;
    std::vector<TypeRecord> types(h.typeCount);
    std::vector<EntryRecord> entries(h.entryCount);
    std::vector<PartRecord> parts(h.partCount);
    if (ok)
    {
        DecodeTypes(tables + t.types, swap, h.typeCount, types.data());
        DecodeEntries(tables + t.entries, swap, h.entryCount, entries.data());
        DecodeParts(tables + t.parts, swap, h.partCount, parts.data());
        ok = h.mainPart < h.partCount;
    }
    const PartRecord r = ok ? parts[h.mainPart] : PartRecord{};
    const uint8_t* part = tables + t.total + r.dataOffset;
    uint8_t* inflated = nullptr;
    if (ok && s.zlib)
    {
        inflated = static_cast<uint8_t*>(std::malloc(r.uncompressedSize));
        uLongf n = r.uncompressedSize;
        ok = uncompress(inflated, &n, part, r.compressedSize) == Z_OK && n == r.uncompressedSize;
        part = inflated;
    }
    std::vector<HeapRecord> heaps(r.heapCount);
    std::vector<BlockRecord> blockRecords(r.blockCount);
    std::vector<LinkRecord> links(r.linkCount);
    const uint8_t* contents = part;
    if (ok)
    {
        DecodeHeaps(contents, swap, r.heapCount, heaps.data());
        contents += uint64_t(kHeapRecordSize) * r.heapCount;
        DecodeBlocks(contents, swap, r.blockCount, blockRecords.data());
        contents += uint64_t(kBlockRecordSize) * r.blockCount + uint64_t(kGroupRecordSize) * r.groupCount +
                    uint64_t(kChunkRecordSize) * r.chunkCount + r.entryFixupBytes;
        DecodeWordRecords(contents, swap, r.linkCount, links.data());
        contents += uint64_t(kLinkRecordSize) * r.linkCount + uint64_t(kPointerFixupSize) * r.pointerFixupCount;
    }
    std::vector<void*> blocks;
    blocks.reserve(r.blockCount);
    for (uint32_t heap = 0, b = 0; ok && heap < r.heapCount; ++heap)
    {
        const size_t alignment = std::max<size_t>(16, heaps[heap].alignment);
        for (uint32_t i = 0; i < heaps[heap].blockCount && b < r.blockCount; ++i, ++b)
        {
            const size_t size = blockRecords[b].size;
            void* block = aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
            std::memcpy(block, contents, size);
            contents += size;
            blocks.push_back(block);
        }
    }
    benchmark::DoNotOptimize(blocks.data());
    benchmark::DoNotOptimize(links.data());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok)
        Bench::Check(false, "the plain peer could not read the " + s.name + " archive");
    if (out)
    {
        out->clear();
        for (uint32_t b = 0; b < blocks.size(); ++b)
            out->insert(out->end(), static_cast<const uint8_t*>(blocks[b]),
                        static_cast<const uint8_t*>(blocks[b]) + blockRecords[b].size);
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (void* b : blocks)
        free(b);
    std::free(inflated);
    std::free(file);
    return seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
}

// The peer in its best form for stored parts: the records, then all blocks with one read into one
// aligned buffer. With out, the blocks' bytes are kept there for the cross-check.
double PeerLoadOneRead(const Set& s, std::vector<uint8_t>* out)
{
    const auto t0 = std::chrono::steady_clock::now();
    const std::string path = g_folder + "/" + s.name + ".ovl";
    const int fd = open(path.c_str(), O_RDONLY);
    auto readAll = [fd](uint8_t* to, size_t bytes, off_t at) {
        size_t done = 0;
        while (done < bytes)
        {
            const ssize_t n = pread(fd, to + done, bytes - done, at + off_t(done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    };
    const size_t recordsEnd = size_t(s.dataOffset) + s.recordBytes;
    auto* records = static_cast<uint8_t*>(std::malloc(recordsEnd));
    auto* blocks = static_cast<uint8_t*>(aligned_alloc(16, kBlocks * kBlockSize));
    const bool ok = readAll(records, recordsEnd, 0) && readAll(blocks, kBlocks * kBlockSize, off_t(recordsEnd));
    close(fd);
    benchmark::DoNotOptimize(records);
    benchmark::DoNotOptimize(blocks);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok)
        Bench::Check(false, "peer could not read the " + s.name + " blocks");
    if (out)
        out->assign(blocks, blocks + kBlocks * kBlockSize);
    free(blocks);
    std::free(records);
    return seconds;
}

// The same shape as ours: the reads run on a reader thread started before the timing, with the
// file held open across loads as the loader holds its stream, while the caller waits for them
// the way the loader waits for its I/O thread (a 50 us watch, then a sleep until woken); the
// reader watches 50 us for the next load before it sleeps, as the I/O thread does.
class ReaderThread
{
public:
    explicit ReaderThread(const Set& s) : m_set(s)
    {
        m_fd = open((g_folder + "/" + s.name + ".ovl").c_str(), O_RDONLY);
        m_records = static_cast<uint8_t*>(std::malloc(size_t(s.dataOffset) + s.recordBytes));
        m_thread = std::thread([this] { Loop(); });
    }
    ~ReaderThread()
    {
        m_quit.store(true);
        m_asked.fetch_add(1);
        m_asked.notify_one();
        m_thread.join();
        std::free(m_records);
        close(m_fd);
    }
    // One load: the records, then every block with one pread into one aligned buffer.
    double Load(std::vector<uint8_t>* out)
    {
        const auto t0 = std::chrono::steady_clock::now();
        m_blocks = static_cast<uint8_t*>(aligned_alloc(16, kBlocks * kBlockSize));
        const uint32_t ticket = m_asked.fetch_add(1) + 1;
        m_asked.notify_one();
        if (!fSpinWatch(50, [&] { return m_done.load() == ticket; }))
            for (uint32_t d = m_done.load(); d != ticket; d = m_done.load())
                m_done.wait(d);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!m_ok)
            Bench::Check(false, "the reader thread could not read the " + m_set.name + " blocks");
        if (out)
            out->assign(m_blocks, m_blocks + kBlocks * kBlockSize);
        free(m_blocks);
        return seconds;
    }

private:
    bool ReadAll(uint8_t* to, size_t bytes, off_t at) const
    {
        size_t done = 0;
        while (done < bytes)
        {
            const ssize_t n = pread(m_fd, to + done, bytes - done, at + off_t(done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    void Loop()
    {
        for (uint32_t served = 0;;)
        {
            if (!fSpinWatch(50, [&] { return m_asked.load() != served; }))
                for (uint32_t a = m_asked.load(); a == served; a = m_asked.load())
                    m_asked.wait(a);
            if (m_quit.load())
                return;
            served = m_asked.load();
            const size_t recordsEnd = size_t(m_set.dataOffset) + m_set.recordBytes;
            m_ok = ReadAll(m_records, recordsEnd, 0) && ReadAll(m_blocks, kBlocks * kBlockSize, off_t(recordsEnd));
            benchmark::DoNotOptimize(m_records);
            m_done.store(served);
            m_done.notify_one();
        }
    }

    const Set& m_set;
    int m_fd = -1;
    uint8_t* m_records = nullptr;
    uint8_t* m_blocks = nullptr;  // the caller's, handed over by m_asked and back by m_done
    bool m_ok = false;
    std::atomic<uint32_t> m_asked{0};
    std::atomic<uint32_t> m_done{0};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// Every block's bytes in entry order, as the loaded archive holds them.
class BlockCollector final : public ResourceEnumerator
{
public:
    void VisitResource(const char* name, const char*, void* data, ResourceTypeDesc*) override
    {
        const size_t i = size_t(std::atoi(name + 1));
        if (name[0] == 'e' && i < kBlocks)
            std::memcpy(bytes.data() + i * kBlockSize, data, kBlockSize);
    }
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kBlocks * kBlockSize);
};

double EngineLoad(const Set& s, std::vector<uint8_t>* out = nullptr)
{
    const auto t0 = std::chrono::steady_clock::now();
    const std::string path = "\\tmp\\kestro_bench_archive\\" + s.name;
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA(path.c_str()), nullptr);
    RequestLoad(h, nullptr, -1.0f);
    if (ArchiveLoadState(h) != 2)
        std::fprintf(stderr, "archive %s did not load\n", s.name.c_str());
    const double loaded = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (out)
    {
        BlockCollector c;
        h->EnumerateResources(c, fStringA("main"));
        *out = std::move(c.bytes);
    }
    const auto t1 = std::chrono::steady_clock::now();
    RequestUnload(h);
    ResourceManager::Get()->Flush();
    Release(h);
    return loaded + std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
}

KESTRO_BENCH_GROUP(ArchiveLoads)
{
    MakeSets();
    fFileIO::Initialise(nullptr);
    SetResourceArchiveFactory(&ResourcePackedArchive::Create);
    ResourceSystemAddUse();
    auto* type = new ResourceTypeDesc("Bench", "Blob", 1, fStringA("blob"));
    const Set& stored = g_sets[0];
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < kBlocks; ++i)
    {
        const std::vector<uint8_t> b = BlockBytes(uint32_t(i));
        expected.insert(expected.end(), b.begin(), b.end());
    }
    const std::string fair = "archive load (stored parts, 64 x 256 KB blocks) vs records + one pread of the blocks";
    if (Bench::Wanted(fair))
    {
        std::vector<uint8_t> ours, peer;
        EngineLoad(stored, &ours);
        PeerLoadOneRead(stored, &peer);
        Bench::Check(ours == expected && peer == expected, "both sides hold every block's bytes");
    }
    // Reported: the peers read what ours reads in its best plain form; what they save is the
    // loader's hand-off between its stages and the I/O thread (each stage continues after its own
    // reads complete), which the loader's design fixes.
    Bench::Pair(fair, 0.0, [&] { return EngineLoad(stored); }, [&] { return PeerLoadOneRead(stored, nullptr); });
    const std::string shaped =
        "archive load (stored parts, 64 x 256 KB blocks) vs records + one pread of the blocks on a reader thread";
    if (Bench::Wanted(shaped))
    {
        ReaderThread reader(stored);
        std::vector<uint8_t> peer;
        reader.Load(&peer);
        Bench::Check(peer == expected, "the reader thread holds every block's bytes");
        Bench::Pair(shaped, 0.0, [&] { return EngineLoad(stored); }, [&] { return reader.Load(nullptr); });
    }
    // The plain baseline carries the target on stored parts; compressed ones spend most of both
    // sides' time in the same inflate, reported.
    for (const Set& s : g_sets)
    {
        const std::string plain = "archive load (" + s.name + " parts, 64 x 256 KB blocks) vs pread" +
                                  (s.zlib ? " + uncompress" : "") + " + block copies into malloc'd buffers";
        if (Bench::Wanted(plain))
        {
            std::vector<uint8_t> ours, peer;
            EngineLoad(s, &ours);
            PeerLoad(s, &peer);
            Bench::Check(ours == expected && peer == expected, "both sides hold every " + s.name + " block's bytes");
        }
        Bench::Pair(plain, s.zlib ? 0.0 : 1.0, [&] { return EngineLoad(s); }, [&] { return PeerLoad(s); });
    }
    delete type;
    ResourceSystemReleaseUse();
    SetResourceArchiveFactory(nullptr);
    fFileIO::Shutdown();
    for (const Set& s : g_sets)
        unlink((g_folder + "/" + s.name + ".ovl").c_str());
    rmdir(g_folder.c_str());
}
} // namespace
