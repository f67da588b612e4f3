// Reads arbitrary bytes as one track resource block: the first byte picks the record (track mesh,
// element, spline set or spline), the rest is the block, whose aligned 64-bit words that lie
// inside it are taken as offsets and made addresses (as an archive's fix-ups would). A record
// its layout check accepts is then read wholly: the mesh is built into a definition, the spline
// set into join point curves, the spline sampled. Built with KESTRO_FUZZ_SEED_WRITER it writes
// records made by the project's writer as seeds.
#include "FuzzEngineMemory.h"
#include "FuzzPlacedBlock.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/TrackMesh.h"
#include "Src/Game/Track/TrackModelSource.h"
#include "Src/Game/Track/TrackResourceChecks.h"
#include "Src/Game/Track/TrackResourceRecords.h"
#include "kestro/src/core/kestromath/fSpline.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceDataCheck.h"
#include "kestro/src/core/resource/SplineResourceType.h"
#include "render/models/ExtrusionRegistry.h"
#include "tests/core/resource/BlockDataCheck.h"

#include <cstdint>
#include <cstring>

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"
#include "tools/kestro_archive/TrackContentWriter.h"

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&](uint8_t kind, const TrackContentWriter::Image& image) {
        std::vector<uint8_t> seed{kind};
        seed.insert(seed.end(), image.bytes.begin(), image.bytes.end());
        seeds.push_back(seed);
    };
    TrackContentWriter::Mesh mesh;
    std::string error;
    TrackContentWriter::ParseMesh("name Coaster\nbone Centre 0 0\nbone RailL -0.5 0 flags=4\n"
                                  "part Rails RailStrip 2 0 RailL Centre\npart Support Profile 13 0 Centre\n"
                                  "element Default common=Rails v0=Support\n",
                                  mesh, error);
    add(0, TrackContentWriter::WriteMesh(mesh));
    add(0, TrackContentWriter::WriteMesh(TrackContentWriter::Mesh{"Empty", {}, {}, {}}));
    add(1, TrackContentWriter::WriteElement("LoopSet", 2));
    add(2, TrackContentWriter::WriteSplineSet({0, 0, 0, 0, 0, 0, 0, 0, 5, 20, 0.5f, -0.3f, 0.2f, 0.01f}));
    add(3, TrackContentWriter::WriteSpline({{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}, {{0, 0, 3}, {0, 0, -1}, {0, 0, 0}}}));
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
namespace
{
// Every model has the same few vertices, so parts get lengths and profiles their points.
class FuzzTrackModels final : public Game::TrackLib::TrackModelSource
{
public:
    bool GetModelVertices(EntityID, const char* model, std::vector<fVector4>& out) const override
    {
        if (!*model)
            return false;
        out.push_back(fVector4(0.0f, 0.0f, -1.0f, 1.0f));
        out.push_back(fVector4(1.0f, 0.5f, 2.0f, 1.0f));
        return true;
    }
};

volatile uint64_t g_trackFuzzSink = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartEngineMemory();
    if (size < 2)
        return 0;
    const uint8_t kind = data[0] & 3u;
    const uint64_t bytes = size - 1;
    uint8_t* block = FuzzPlaceBlock(data + 1, bytes);
    if (!block)
        return 0;
    const BlockDataCheck check(block, bytes);
    using namespace Game::TrackLib;
    switch (kind)
    {
    case 0:
        if (CheckTrackMeshData(check, block))
        {
            const FuzzTrackModels models;
            TrackMesh mesh;
            mesh.Build(*reinterpret_cast<const TrackMeshRecord*>(block), models, nullptr, 1, DefaultTrackExtrusionParameters());
            const auto& record = *reinterpret_cast<const TrackMeshRecord*>(block);
            for (uint32_t e = 0; e < record.elementCount; ++e)
                g_trackFuzzSink = g_trackFuzzSink + mesh.PartMask(fStringA(record.elements[e].name), e & 1u, (e >> 1) & 1u);
            for (const TrackMeshPart& part : mesh.Parts())
                g_trackFuzzSink = g_trackFuzzSink + uint64_t(TrackMesh::RepeatLayout(part, 9).count) + part.supportPoints.size();
        }
        // The mesh's released extrusion manager is only marked dead; the render clean-up of a frame
        // destroys it. Collected here, every input ends with what it made freed, which keeps the
        // fuzzer's leak check (a full scan whenever an input frees less than it allocates) quiet.
        ExtrusionOwnerList::Global(ExtrusionOwnerList::kExtrusionManagers).CollectDead();
        break;
    case 1:
        if (CheckTrackElementData(check, block))
            g_trackFuzzSink = g_trackFuzzSink + std::strlen(reinterpret_cast<const TrackElementRecord*>(block)->splineSetName);
        break;
    case 2:
        if (CheckTrackSplineSetData(check, block))
        {
            const auto& set = *reinterpret_cast<const TrackSplineSetRecord*>(block);
            for (uint32_t i = 1; i < set.count && i < 64; ++i)
            {
                JoinPointCurve curve(set.points[i - 1], set.points[i]);
                curve.Build();
                const fTransform t = curve.GetTransform(0.5f);
                g_trackFuzzSink = g_trackFuzzSink + uint64_t(t.P.X() == t.P.X());
            }
        }
        break;
    default:
        SplineResourceType::Register();
        if (SplineResourceType::Get() && SplineResourceType::Get()->CheckData(check, block))
        {
            fSpline spline(reinterpret_cast<const SplineRes*>(block));
            spline.BuildLengthTable(fMatrix44::Identity(), 12);
            const fVector4 p = spline.GetPosition(fVector1(0.5f));
            g_trackFuzzSink = g_trackFuzzSink + uint64_t(p.X() == p.X());
        }
        break;
    }
    MemFree(block);
    return 0;
}
#endif
