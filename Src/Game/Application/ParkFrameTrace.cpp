// The park's frame trace. Every figure is one that the park lines summarise: the trace tells at
// which frame, and in which of them, two runs that logged different lines first parted.
#include "Src/Game/Application/ParkFrameTrace.h"

#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/FastRandomState.h"
#include "Src/Game/Facilities/CostumedCharacters.h"
#include "Src/Game/GameLog.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Park/ParkTimeComponentManager.h"
#include "Src/Game/World/GameTrainWorld.h"
#include "Src/Game/World/GameWorld.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace
{
// Writes one text line of park state per call, so that two runs can be compared line by line. The
// crowd is boiled down to a particle count and a hash, while the other figures are printed as they
// are. Write opens the file at its first call and then gathers from whichever managers the park
// has, with zeros or defaults for an absent one. The object owns its copy of the path and the open
// file, and the destructor releases both.
uint64_t TraceMix(uint64_t h, const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The byte goes in before the multiplication, so the result depends on the order of the bytes
    // as well as on their values.
    for (size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// A sum of the particles' own hashes: the same particles in the same places give the same figure
// whatever entity ids the run gave them.
uint64_t CrowdParticlesHash(const Game::Crowd::CrowdSimulation& crowd, uint64_t& count)
{
    // Addition gives the same total in any order, so the maps' iteration order has no effect, and
    // unsigned overflow simply wraps. Two identical particles both count, where an exclusive-or
    // would cancel them.
    uint64_t sum = 0;
    count = 0;
    for (const auto* map : {&crowd.GridParticles(), &crowd.NewParticles(), &crowd.OffGridParticles()})
        for (const auto& entry : *map)
        {
            const Game::Crowd::CrowdParticleRecord& p = entry.second;
            uint64_t h = 1469598103934665603ull;
            // Chosen fields are hashed rather than the whole record, which keeps the entity id and
            // any padding out. Raw bytes are compared, so 0.0 and -0.0 give different hashes.
            h = TraceMix(h, p.position, sizeof(p.position));
            h = TraceMix(h, p.velocity, sizeof(p.velocity));
            h = TraceMix(h, p.avoidance, sizeof(p.avoidance));
            h = TraceMix(h, &p.speed, sizeof(p.speed));
            h = TraceMix(h, &p.segment, sizeof(p.segment));
            sum += h;
            ++count;
        }
    return sum;
}
} // namespace

const char* ParkFrameTrace::RequestedPath()
{
    const char* path = std::getenv("QLM_FRAME_TRACE");
    // A variable that is set but empty counts as not set.
    return path && *path ? path : nullptr;
}

ParkFrameTrace::ParkFrameTrace(const char* path)
{
    if (path)
    {
        const size_t n = std::strlen(path);
        // A private copy is kept because the string from getenv may change with the environment
        // before the first Write. If the allocation fails the path stays null, and Write gives its
        // warning.
        m_path = static_cast<char*>(std::malloc(n + 1));
        if (m_path)
            std::memcpy(m_path, path, n + 1);
    }
}

ParkFrameTrace::~ParkFrameTrace()
{
    // The file needs the null test, as fclose does not accept null; free does.
    if (m_file)
        std::fclose(m_file);
    std::free(m_path);
}

void ParkFrameTrace::Write(GameWorld& park, uint32_t frame)
{
    if (!m_opened)
    {
        // Set before the attempt, so a file that fails to open is neither retried nor warned about
        // again. Mode "w" empties a file left from an earlier run.
        m_opened = true;
        m_file = m_path ? std::fopen(m_path, "w") : nullptr;
        if (!m_file)
            fLogWarn(g_logGame, "Game", "frame trace: %s cannot be written; the run keeps no trace",
                     m_path ? m_path : "(no path)");
    }
    if (!m_file)
        return;
    const GameWorldManagers& m = park.Managers();
    const Game::Park::ParkDayRecord day = m.parkTime ? m.parkTime->GetTimeOfDay() : Game::Park::ParkDayRecord();
    uint64_t particles = 0, crowdHash = 0;
    if (const Game::Crowd::CrowdSimulation* crowd = park.GetCrowdSimulation())
        crowdHash = CrowdParticlesHash(*crowd, particles);
    Game::Crowd::CrowdAnimationCounts a;
    if (m.crowdLocomotion)
        a = m.crowdLocomotion->AnimationCounts();
    // %a prints the exact value, for instance 0x1p-1 for 0.5, where a rounded decimal could hide a
    // difference in the last bits.
    std::fprintf(m_file,
                 "%u day %a, crowd %" PRIu64 " %016" PRIx64 ", animation %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64
                 " %" PRIu64 " %" PRIu64 ", guests %" PRIu64 ", random %08x",
                 frame, double(day.propThroughDay), particles, crowdHash, a.stand, a.slowWalk, a.walkStyle, a.look,
                 a.itemWalk, a.turns, m.guestBrain ? m.guestBrain->GuestCount() : 0,
                 unsigned(Game::FastRandomState::word.load(std::memory_order_relaxed)));
    for (const char* character : Game::Staff::kCostumedCharacters)
        std::fprintf(m_file, ", %s %a", character, park.CharacterWalked(character));
    // A park without a train world adds nothing here, so its lines are shorter, not filled with
    // zeros.
    if (const GameTrainWorld* trains = park.GetTrainWorld())
        for (const GameTrainWorld::TrainRun& r : trains->TrainRuns())
            std::fprintf(m_file, ", train %d %a %u %a", int(r.state), double(r.speed), r.laps, r.clock);
    std::fputc('\n', m_file);
    // A run that ends without its destructor still leaves all but its last frames.
    if (frame % 256 == 0)
        std::fflush(m_file);
}
