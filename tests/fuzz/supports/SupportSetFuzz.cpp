// Reads arbitrary bytes as one support set block, whose aligned 64-bit words that lie inside it
// are taken as offsets and made addresses (as an archive's fix-ups would). A record its layout
// check accepts is built into a runtime support set and solves supports of each orientation class
// over flat ground. Built with KESTRO_FUZZ_SEED_WRITER it writes sets made by the project's
// writer as seeds.
#include "FuzzEngineMemory.h"
#include "FuzzPlacedBlock.h"
#include "Src/Game/Supports/RuntimeSupportSet.h"
#include "Src/Game/Supports/SupportSetChecks.h"
#include "Src/Game/Supports/SupportSolver.h"
#include "kestro/src/core/memory/fMemory.h"
#include "tests/core/resource/BlockDataCheck.h"

#include <cstdint>
#include <cstring>

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"
#include "tools/kestro_archive/SupportSetContentWriter.h"

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&](const SupportSetContentWriter::Set& set) {
        const SupportSetContentWriter::Image image = SupportSetContentWriter::Write(set);
        seeds.push_back(image.bytes);
    };
    SupportSetContentWriter::Set park = SupportSetContentWriter::ParkSet();
    park.bendPieces[1].angleDegrees = 100.0f;
    park.pieceTypes[0].legs = {{"ArmStart", "ArmEnd", "ArmCut", "", 16 | 32, 0}, {"", "", "", "", 2, 1}};
    add(park);
    SupportSetContentWriter::Set swivel;
    swivel.hasSwivel = true;
    swivel.swivel = {"SwivelTube", "SwivelHead", 0.5f, 0.25f, 0.2f, 0.4f};
    swivel.columnTypes = {{"SupportTube", "", "", 0.15f, 0.0f}};
    add(swivel);
    add(SupportSetContentWriter::Set{});
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
namespace
{
class FuzzSupportGround final : public Game::Supports::SupportWorldQueries
{
public:
    float RayCastTerrain(const fVector3& o, const fVector3& d, float length) const override
    {
        if (!(d.Y() < 0.0f) || !(o.Y() >= 0.0f))
            return o.Y() < 0.0f ? 0.0f : -1.0f;
        const float t = o.Y() / -d.Y();
        return t <= length ? t : -1.0f;
    }
    bool CapsuleHitsShapes(const fVector3&, const fVector3& to, float, uint32_t) const override { return to.X() > 50.0f; }
};

volatile uint64_t g_supportFuzzSink = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartEngineMemory();
    if (size < 1)
        return 0;
    const uint64_t bytes = size;
    uint8_t* block = FuzzPlaceBlock(data, bytes);
    if (!block)
        return 0;
    const BlockDataCheck check(block, bytes);
    using namespace Game::Supports;
    if (CheckSupportSetData(check, block))
    {
        RuntimeSupportSet set;
        if (set.Build(*reinterpret_cast<const SupportSetRecord*>(block), EntityID(), nullptr))
        {
            const FuzzSupportGround ground;
            const float h = 0.70710677f;
            const fQuaternion turns[] = {fQuaternion::Identity(), fQuaternion(0, 0, 1, 0), fQuaternion(0, 0, h, h)};
            for (const fQuaternion& q : turns)
            {
                SupportBuild build;
                SupportSolver solver(ground, set, build);
                const bool ok = solver.Solve(fTransformQ{q, fVector3(1, 12, 0, 1)}, fVector3(0.5f, 0, 0, 0));
                g_supportFuzzSink = g_supportFuzzSink + uint64_t(ok) + build.segments.size() + build.braceNodes.size();
            }
        }
    }
    MemFree(block);
    return 0;
}
#endif
