// QLM.final run as a user runs it, on copies of the build's run folder: a signal quits the running
// park (and a park still loading) through the quit sequence with 0, the park logs its state every
// simulated hour, and missing or damaged content ends every run with 1 and one line naming the
// file, within a bounded time. Runs start in parallel so the damaged cases stay short in total.
#include <gtest/gtest.h>
#include "kestro/src/platform/PlatformThread.h"
#include "tests/support/TestPaths.h"
#include "tests/Src/Game/Application/ContentDamage.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(KESTRO_GAME_CONTENT) && defined(KESTRO_GAME_PROGRAM)

namespace fs = std::filesystem;

namespace
{
// A hang is a fault of its own; the bound only keeps a hung run from holding the suite, so it is
// far above a run's usual second or two: eight runs at once on a loaded machine must never reach
// it. Sanitizer builds run the program many times slower (a run takes seconds).
#if defined(KESTRO_ASAN) || defined(KESTRO_TSAN)
constexpr auto kRunBound = std::chrono::seconds(90);
#else
constexpr auto kRunBound = std::chrono::seconds(60);
#endif

// The damaged-content runs under ThreadSanitizer: every third case (the first among them). A
// refusal's threads and teardown are the same whatever damage of the file caused it, and each
// run of the program costs tens of CPU-seconds there; the release and AddressSanitizer builds
// run every case.
template <typename Case>
std::vector<Case> ThreadSanitizerSample(std::vector<Case> cases)
{
#if defined(KESTRO_TSAN)
    std::vector<Case> kept;
    for (size_t i = 0; i < cases.size(); i += 3)
        kept.push_back(std::move(cases[i]));
    return kept;
#else
    return cases;
#endif
}

// One run of the program in its own copy of the run folder, its standard error kept line by line.
class ProgramRun
{
public:
    // pendingSignal: raised, blocked, in the child before exec, so it waits for the program's
    // first moment (a blocked signal and the mask survive exec).
    // variables: "NAME=value" entries set for this run over the test's own environment.
    ProgramRun(const fs::path& folder, std::vector<std::string> arguments, int pendingSignal = 0,
               const std::vector<std::string>& variables = {})
    {
        // Everything the child needs is made before the fork: between fork and exec the child of
        // a threaded process may only make async-signal-safe calls.
        std::vector<std::string> environment = {"KESTRO_HEADLESS=1"};
        environment.insert(environment.end(), variables.begin(), variables.end());
        const fs::path home = folder / "home";
        for (const char* v : {"KESTRO_LOCALAPPDATA_DIR", "KESTRO_ROAMINGAPPDATA_DIR", "KESTRO_SAVEDGAMES_DIR",
                              "KESTRO_DOCUMENTS_DIR", "KESTRO_PROGRAMDATA_DIR"})
        {
            fs::create_directories(home / v);
            environment.push_back(std::string(v) + "=" + (home / v).string());
        }
        for (char** e = environ; *e; ++e)
        {
            // The engine's own settings of whoever runs the tests stay out of the run, and so do
            // the test's own values of the run's variables.
            const std::string entry = *e;
            const bool shadowed = std::any_of(variables.begin(), variables.end(), [&](const std::string& v) {
                return entry.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
            });
            if (entry.rfind("KESTRO_", 0) != 0 && !shadowed)
                environment.push_back(*e);
        }
        std::string program = KESTRO_GAME_PROGRAM;
        std::vector<char*> argv = {program.data()};
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string where = folder.string();
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(fds[1], STDERR_FILENO);
            if (chdir(where.c_str()) != 0)
                _exit(126);
            if (pendingSignal)
            {
                sigset_t block;
                sigemptyset(&block);
                sigaddset(&block, pendingSignal);
                sigprocmask(SIG_BLOCK, &block, nullptr);
                raise(pendingSignal);
            }
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0)
        {
            close(fds[0]);
            return;
        }
        m_fd = fds[0];
        m_start = std::chrono::steady_clock::now();
    }
    ~ProgramRun()
    {
        if (m_pid > 0 && !m_ended)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            close(m_fd);
    }

    // Reads the log until a line holds `text` (true) or the run ends or outlives its bound.
    bool WaitForLine(const std::string& text)
    {
        for (;;)
        {
            for (size_t i = m_scanned; i < m_lines.size(); ++i)
                if (m_lines[i].find(text) != std::string::npos)
                {
                    m_scanned = i + 1;
                    return true;
                }
            m_scanned = m_lines.size();
            if (!ReadSome())
                return false;
        }
    }
    // The exit code once the run ended (-1 for a run killed at its bound, 128 + n for signal n).
    int Finish()
    {
        while (ReadSome())
        {
        }
        if (m_ended)
            return m_code;
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_ended = true;
        m_code = -1;
        return m_code;
    }
    void Signal(int signal) { kill(m_pid, signal); }
    const std::vector<std::string>& Lines() const { return m_lines; }
    std::string Log() const
    {
        std::string all;
        for (const std::string& l : m_lines)
            if (l.find("[debug]") == std::string::npos)
                all += l + "\n";
        return all;
    }
    bool Started() const { return m_pid > 0; }
    // The last line of the log that is not a debug line.
    std::string LastLine() const
    {
        for (auto l = m_lines.rbegin(); l != m_lines.rend(); ++l)
            if (l->find("[debug]") == std::string::npos && !l->empty())
                return *l;
        return {};
    }

private:
    // One read of the log, or the run's end; false once the log is closed and the run reaped, or
    // at the bound.
    bool ReadSome()
    {
        if (m_fd < 0)
            return Reap(true);
        const auto left = kRunBound - (std::chrono::steady_clock::now() - m_start);
        const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        if (ms <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
        {
            close(m_fd);
            m_fd = -1;
            if (!m_partial.empty())
                m_lines.push_back(m_partial);
            return Reap(true);
        }
        for (ssize_t i = 0; i < n; ++i)
        {
            if (buffer[i] == '\n')
            {
                m_lines.push_back(m_partial);
                m_partial.clear();
            }
            else
                m_partial += buffer[i];
        }
        return true;
    }
    bool Reap(bool block)
    {
        if (m_ended)
            return false;
        int status = 0;
        while (block)
        {
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid)
                break;
            if (std::chrono::steady_clock::now() - m_start > kRunBound)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_ended = true;
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_ended = false;
    int m_code = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
    size_t m_scanned = 0;
    std::chrono::steady_clock::time_point m_start;
};

// A private copy of the build's run folder per case.
class GameProgramRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("qlm-runs-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(root);
    }
    fs::path CopyRunFolder(const std::string& name)
    {
        const fs::path folder = root / name;
        fs::copy(KESTRO_GAME_CONTENT, folder, fs::copy_options::recursive);
        return folder;
    }
    fs::path root;
};

std::vector<char> ReadFile(const fs::path& path)
{
    return ContentDamage::ReadFile(path);
}

void WriteFile(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The file with its bytes changed by `damage`, or removed when there is none.
void DamageFile(const fs::path& file, const std::function<void(std::vector<char>&)>& damage)
{
    if (!damage)
    {
        fs::remove(file);
        return;
    }
    std::vector<char> bytes = ReadFile(file);
    damage(bytes);
    WriteFile(file, bytes);
}
}  // namespace

// Ctrl-C and a termination request quit the running park through the quit sequence with 0, after
// the park has logged its state for the hour.
TEST_F(GameProgramRun, ASignalQuitsTheRunningParkThroughItsQuitSequence)
{
    for (int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(signal));
        ProgramRun run(CopyRunFolder(std::to_string(signal)), {});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForLine("[Game] Park Park 09:00, day 1 month 1 year 1: cash 20000, rating 25, open, lamps lit 0 of 2"))
            << run.Log();
        run.Signal(signal);
        EXPECT_EQ(run.Finish(), 0) << run.Log();
        const std::string log = run.Log();
        EXPECT_NE(log.find("Quit requested by a signal"), std::string::npos) << log;
        unsigned frames = 0, worldFrames = 0, states = 0;
        bool summary = false;
        for (const std::string& line : run.Lines())
            summary = summary || std::sscanf(line.c_str(), "[Game] Run: frames %u, world frames %u, quit states 0x%x",
                                             &frames, &worldFrames, &states) == 3;
        EXPECT_TRUE(summary) << log;
        constexpr unsigned kQuitStates = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6);
        EXPECT_EQ(states & kQuitStates, kQuitStates) << log;
    }
}

// A termination request while the park world loads cancels the load and quits with 0; so does one
// that comes before the application runs its first frame.
TEST_F(GameProgramRun, ASignalDuringStartOrWorldLoadQuitsThroughTheQuitSequence)
{
    for (const char* when : {"Loading world Park", "Save type player"})
    {
        SCOPED_TRACE(when);
        ProgramRun run(CopyRunFolder(std::to_string(std::hash<std::string>()(when))), {});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForLine(when)) << run.Log();
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Finish(), 0) << run.Log();
        EXPECT_NE(run.Log().find("Quit requested by a signal"), std::string::npos) << run.Log();
        EXPECT_NE(run.Log().find("Run: frames"), std::string::npos) << run.Log();
    }
}

// The program's first image holds SIGINT and SIGTERM blocked before the game takes its place: a
// quit request while the game's libraries load waits for its handlers (the case above shows a
// waiting request quits through the quit sequence). The first image is linked statically, so no
// loader runs before it blocks them; here the game beside it is cat, reading its own status.
TEST(ProgramStart, TheFirstImageBlocksTheQuitSignalsBeforeTheGameTakesItsPlace)
{
    const fs::path folder = fs::temp_directory_path() / ("kestro_program_start_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path first = folder / "game";
    fs::copy_file(KESTRO_GAME_PROGRAM, first);
    fs::create_symlink("/bin/cat", folder / "game.bin");
    std::ifstream image(first, std::ios::binary);
    std::string bytes(4096, '\0');
    image.read(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_EQ(bytes.find("ld-linux"), std::string::npos) << "the first image names a dynamic loader";
    const std::string command = first.string() + " /proc/self/status";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    unsigned long long blocked = 0;
    bool seen = false;
    char line[512];
    while (fgets(line, sizeof line, out))
        if (std::strncmp(line, "SigBlk:", 7) == 0)
        {
            blocked = std::stoull(line + 7, nullptr, 16);
            seen = true;
        }
    EXPECT_EQ(pclose(out), 0);
    fs::remove_all(folder);
    ASSERT_TRUE(seen) << "the game beside the first image ran with the arguments given";
    EXPECT_TRUE(blocked & (1ull << (SIGINT - 1)));
    EXPECT_TRUE(blocked & (1ull << (SIGTERM - 1)));
}

// A termination request already waiting when the program starts (as from a starter that blocked
// it) is taken by the quit handlers main installs first: the run quits through its quit sequence.
TEST_F(GameProgramRun, ASignalAtTheProgramsFirstMomentQuitsThroughTheQuitSequence)
{
    ProgramRun run(CopyRunFolder("first"), {}, SIGTERM);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Finish(), 0) << run.Log();
    EXPECT_NE(run.Log().find("Quit requested by a signal"), std::string::npos) << run.Log();
    EXPECT_NE(run.Log().find("Run: frames"), std::string::npos) << run.Log();
}

// A run count set to something other than a count in range (letters, a sign, past the limit)
// ends the program with 1 before the park starts, its last line naming the variable and the
// range it takes: read as "not set", a park-hours run would never end.
TEST_F(GameProgramRun, ABadRunCountEndsTheRunWithOneLineNamingItsRange)
{
    const char* const counts[] = {"QLM_PARK_HOURS=abc", "QLM_PARK_HOURS=-3", "QLM_PARK_HOURS=99999999",
                                  "QLM_MOVIE_FRAMES=12x", "QLM_PARK_HOURS_RATE=241"};
    const char* const ranges[] = {"to 8760", "to 8760", "to 8760", "to 10000000", "to 240"};
    std::vector<std::unique_ptr<ProgramRun>> runs;
    for (size_t i = 0; i < std::size(counts); ++i)
        runs.push_back(std::make_unique<ProgramRun>(CopyRunFolder("count" + std::to_string(i)),
                                                    std::vector<std::string>{"-noninteractive"}, 0,
                                                    std::vector<std::string>{counts[i]}));
    for (size_t i = 0; i < std::size(counts); ++i)
    {
        SCOPED_TRACE(counts[i]);
        ProgramRun& run = *runs[i];
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Finish(), 1) << run.Log();
        const std::string last = run.LastLine();
        EXPECT_NE(last.find(std::string(counts[i]) + " refused: expected a whole number from 0"), std::string::npos)
            << run.Log();
        EXPECT_NE(last.find(ranges[i]), std::string::npos) << run.Log();
        EXPECT_EQ(run.Log().find("Loading world"), std::string::npos) << run.Log();
    }
}

// A script whose source does not compile (a damaged byte of its text) ends the run with 1 and one
// line saying so: the main script is found but has no loader (instead of the script host's panic);
// a park world without its script has no bounds, opening or primary path system, and the line
// names the start-up archive the module came from; every other module (the database's, the script
// managers') is named with its archive and the compiler's message.
TEST_F(GameProgramRun, AScriptThatDoesNotCompileEndsTheRunWithAnError)
{
    struct Case
    {
        const char* folder;
        const char* text;  // its ninth character becomes '(': "function(...": a syntax error
        std::vector<std::string> logged;
    } cases[] = {
        {"script", "function GameScript:", {"main script module Game.GameScript"}},
        {"worldscript", "function ParkWorld:Activate", {"world Park has no world script", "gamemain\\main"}},
        // Every module of the content: its own line names the module, its archive and the
        // compiler's message.
        {"database", "function GameDatabase.GetPlayerKey", {"Script module GameDatabase in archive", "gamemain\\main did not load: "}},
        // The first of the script managers' modules (each has its own copy of the chunk).
        {"managers", "function Manager.new(module)",
         {"Script module Components.", "gamemain\\main did not load: ", "'('", "a script module of the content did not load"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const fs::path folder = CopyRunFolder(c.folder);
        const fs::path file = folder / "win64/ovldata/gamemain/main.ovl";
        std::vector<char> bytes = ReadFile(file);
        const std::string text = c.text;
        const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
        ASSERT_NE(at, bytes.end()) << "the script's source is stored as text";
        *(at + 8) = '(';
        WriteFile(file, bytes);
        ProgramRun run(folder, {"-noninteractive"});
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Finish(), 1) << run.Log();
        for (const std::string& line : c.logged)
            EXPECT_NE(run.Log().find(line), std::string::npos) << line << "\n" << run.Log();
    }
}

// The interface's shipped movies held to the content rule as the program meets them: the HUD movie
// damaged (its header) and the font library missing (no entry of its name: its name's hash in
// the entry table changed) each end the run with 1 at start-up, before the park is built, with a
// line naming the movie. The movie's own checks of every damage are held in process
// (MovieFilesTest.ADamagedMovieOrFontIsReportedAsItLoads).
TEST_F(GameProgramRun, ADamagedHudMovieOrAMissingFontLibraryEndsTheRunNamingIt)
{
    const auto replaceOnce = [](std::vector<char>& bytes, const std::string& from, const std::string& to) {
        const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        ASSERT_NE(at, bytes.end()) << from;
        ASSERT_EQ(std::search(at + 1, bytes.end(), from.begin(), from.end()), bytes.end()) << "twice: " << from;
        std::copy(to.begin(), to.end(), at);
    };
    const auto hashBytes = [](uint32_t hash) { return std::string(reinterpret_cast<const char*>(&hash), 4); };
    const uint32_t fonts = ResourceHash("Fonts_en", 8);
    const struct
    {
        const char* name;
        std::string from, to;
        std::string named;
    } cases[] = {
        {"HUD", "uimovie 1\nstage 1280 48\n", "uimovix 1\nstage 1280 48\n",
         "movie resource HUD (HUD.uimovie) is damaged: no movie header"},
        {"fonts", hashBytes(fonts), hashBytes(fonts + 1), "interface font library Fonts_en:uimovie is missing"},
    };
    std::vector<std::unique_ptr<ProgramRun>> runs;
    for (const auto& c : cases)
    {
        const fs::path folder = CopyRunFolder(c.name);
        const fs::path file = folder / "win64/ovldata/gamemain/main.ovl";
        std::vector<char> bytes = ReadFile(file);
        replaceOnce(bytes, c.from, c.to);
        WriteFile(file, bytes);
        runs.push_back(std::make_unique<ProgramRun>(folder, std::vector<std::string>{"-noninteractive"}));
    }
    for (size_t i = 0; i < runs.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        ProgramRun& run = *runs[i];
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Finish(), 1) << run.Log();
        EXPECT_NE(run.Log().find(cases[i].named), std::string::npos) << run.Log();
        EXPECT_EQ(run.Log().find("is the active world"), std::string::npos) << "the park was built\n" << run.Log();
    }
}

// A damaged archive of the content ends the run the way its loader's refusal says: each archive
// missing, empty, truncated, with a byte of its tables flipped (refused), with a byte of its part
// data flipped (which the archive may not tell: the park then runs on it or a script of it fails),
// or with a header count at its maximum. The run never exits 0 when the archive's data was refused,
// ends in bounded time, and the log names the archive. The whole damage table is held to the
// loader in process (ParkFromContent.EveryDamagedArchiveOfTheContentIsRefusedNamingItOrLoadsWhole);
// these runs are a case of each kind per archive, as the program meets it.
TEST_F(GameProgramRun, DamagedContentEndsTheRunWithAnErrorNamingTheArchive)
{
    using ContentDamage::Case;
    using ContentDamage::Kind;
    std::vector<Case> cases;
    std::map<std::pair<std::string, Kind>, size_t> ordinals;
    for (Case& c : ContentDamage::AllCases(KESTRO_GAME_CONTENT))
    {
        const size_t ordinal = ordinals[{c.archive, c.kind}]++;
        // The middle truncation; the first flipped bytes past the header (the table the loader
        // checks, then two of the part data); the entry count.
        const bool kept = c.kind == Kind::Missing || c.kind == Kind::Empty ||
                          (c.kind == Kind::Truncated && ordinal == 5) ||
                          (c.kind == Kind::Flipped && ordinal >= 6 && ordinal <= 8) ||
                          (c.kind == Kind::Count && ordinal == 5);
        if (kept)
            cases.push_back(std::move(c));
    }
    ASSERT_EQ(cases.size(), 21u);
    cases = ThreadSanitizerSample(std::move(cases));

    struct Running
    {
        const Case* c;
        std::unique_ptr<ProgramRun> run;
    };
    // As many runs at once as this process may use processors (hardware_concurrency counts the
    // machine's, and a run pinned to two of them would start eight programs on two).
    const unsigned parallel = std::max(2u, std::min(8u, fPlatformProcessorCount()));
    size_t next = 0;
    while (next < cases.size())
    {
        std::vector<Running> batch;
        for (; next < cases.size() && batch.size() < parallel; ++next)
        {
            const Case& c = cases[next];
            const fs::path folder = CopyRunFolder("case" + std::to_string(next));
            DamageFile(ContentDamage::ArchivePath(folder, c.archive), c.damage);
            batch.push_back({&c, std::make_unique<ProgramRun>(folder, std::vector<std::string>{"-noninteractive"})});
        }
        for (Running& r : batch)
        {
            SCOPED_TRACE(r.c->name);
            ASSERT_TRUE(r.run->Started());
            const int code = r.run->Finish();
            const std::string log = r.run->Log();
            EXPECT_NE(code, -1) << "the run outlived its bound\n" << log;
            // A flipped byte the archive cannot tell may land in a script's text: the script then
            // fails, and a fatal script error ends the program through the crash report by design.
            const bool scriptFault = !r.c->detectable && log.find("Fatal script error") != std::string::npos;
            if (!scriptFault)
            {
                EXPECT_LT(code, 128) << "the run crashed\n" << log;
            }
            // Anything refused must fail the run and name the archive.
            const bool refused = log.find("[Resource]") != std::string::npos || log.find("[World]") != std::string::npos ||
                                 log.find("start-up archive") != std::string::npos;
            if (refused || r.c->detectable)
            {
                EXPECT_EQ(code, 1) << log;
                const std::string name = ContentDamage::EngineName(r.c->archive);
                EXPECT_NE(log.find(name), std::string::npos) << "no line names " << name << "\n" << log;
            }
            else if (scriptFault)
                EXPECT_EQ(code, 128 + SIGABRT) << log;
            else
                EXPECT_TRUE(code == 0 || code == 1) << log;
        }
    }
}

// The first line after the last one naming `name` as refused that the park's set-up or another
// failure logged, or "" when the refusal is the run's last word: only the script stack trace the
// refusal itself logged and the quit sequence's own lines (its devices, its "Run:" summary) may
// follow it.
std::string LineAfterTheRefusal(const std::vector<std::string>& lines, const std::string& name)
{
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(name) != std::string::npos && lines[i].find(" refused: ") != std::string::npos)
            at = i;
    if (at == lines.size())
        return "no line names " + name + " as refused";
    size_t i = at + 1;
    if (i < lines.size() && lines[i] == "Lua stack trace:")
        while (i < lines.size() && lines[i++] != "(end of Lua stack trace)")
        {
        }
    for (; i < lines.size(); ++i)
    {
        const std::string& l = lines[i];
        if (l.empty() || l.find("[debug]") != std::string::npos || l.rfind("[BaseGame] ", 0) == 0 ||
            l.rfind("[Kestro3d] ", 0) == 0 || l.rfind("[Game] Run: ", 0) == 0)
            continue;
        return l;
    }
    return {};
}

using ContentDamage::DataCase;

class GameProgramDamagedData : public GameProgramRun
{
protected:
    // scenario: a Content folder added to each copy of the run folder (empty: none). Where the
    // file is read at start-up (refusedBeforeThePark), a refusal ends the run before the park is
    // built and activated.
    void RunCases(const std::vector<DataCase>& all, const fs::path& scenario = {}, bool refusedBeforeThePark = false)
    {
        const std::vector<DataCase> cases = ThreadSanitizerSample(all);
        // Four programs at once at most: ctest gives these cases four runs' memory
        // (KESTRO_PROGRAM_BATCH_TESTS), and eight sanitizer runs hold up to 10 GiB.
        const unsigned parallel = std::max(2u, std::min(4u, fPlatformProcessorCount()));
        for (size_t next = 0; next < cases.size();)
        {
            struct Running
            {
                const DataCase* c;
                std::unique_ptr<ProgramRun> run;
            };
            std::vector<Running> batch;
            for (; next < cases.size() && batch.size() < parallel; ++next)
            {
                const DataCase& c = cases[next];
                const fs::path folder = CopyRunFolder("data" + std::to_string(next));
                if (!scenario.empty())
                    fs::copy(scenario, folder / "win64/ovldata" / scenario.filename(), fs::copy_options::recursive);
                DamageFile(folder / c.file, c.damage);
                batch.push_back({&c, std::make_unique<ProgramRun>(folder, std::vector<std::string>{"-noninteractive"})});
            }
            for (Running& r : batch)
            {
                SCOPED_TRACE(r.c->name);
                ASSERT_TRUE(r.run->Started());
                const int code = r.run->Finish();
                const std::string log = r.run->Log();
                EXPECT_LT(code, 128) << "the run crashed or outlived its bound\n" << log;
                if (r.c->expected >= 0)
                {
                    EXPECT_EQ(code, r.c->expected) << log;
                }
                else
                {
                    EXPECT_TRUE(code == 0 || code == 1) << log;
                }
                const std::string name = fs::path(r.c->file).filename().string();
                bool named = false;
                for (const std::string& line : r.run->Lines())
                    named = named || (line.find(name) != std::string::npos && line.find(" refused: ") != std::string::npos);
                if (code == 1)
                {
                    EXPECT_TRUE(named) << "no line names " << name << " and why\n" << log;
                    if (refusedBeforeThePark)
                    {
                        EXPECT_EQ(log.find("is the active world"), std::string::npos) << "the park was built after the refusal\n" << log;
                    }
                    // The run stops at the refusal: nothing that would build on the file follows
                    // the line that names it.
                    EXPECT_EQ(LineAfterTheRefusal(r.run->Lines(), name), "") << log;
                }
            }
        }
    }
};

// The park's own data held to the content rule: its height map and its world files missing,
// cut short or with a damaged header, and a flipped byte of a world file, end the run with 1 and
// one last line naming the file and why; a flipped height sample ends it with 0 or 1, never a
// crash, and a 16-bit height map (the form that crashed the decoder) is a height map like any
// other; a configuration preset that is not a whole document (its group would go without it) ends
// it with 1. The height map's and the world files' whole damage tables are held to their loaders
// in process (ContentHeightMap, ParkFromContent.EveryDamagedWorldFileOfTheContentIsRefusedNamingIt);
// these runs are a case of each kind per file, as the program meets it.
TEST_F(GameProgramDamagedData, DamagedParkDataEndsTheRunWithAnErrorNamingTheFile)
{
    // Of each file's AddDamagedFileCases: missing, cut at a third, its first byte flipped and
    // its middle byte flipped (for a world file, the one flip is its kind).
    std::vector<DataCase> map, world, cases;
    ContentDamage::AddDamagedHeightMapCases(map, KESTRO_GAME_CONTENT);
    ContentDamage::AddDamagedWorldFileCases(world, KESTRO_GAME_CONTENT);
    for (int i : {0, 4, 6, 7, 9})
        cases.push_back(map[size_t(i)]);
    for (int i : {0, 4, 7, 10, 11})
        cases.push_back(world[size_t(i)]);
    const std::string preset = "Config/Classic.config.xml";
    cases.push_back({preset + " empty", preset, [](std::vector<char>& b) { b.clear(); }, 1});
    cases.push_back({preset + " cut", preset, [](std::vector<char>& b) { b.resize(b.size() / 2); }, 1});
    RunCases(cases);
}

#if defined(KESTRO_SELFCHECK_CONTENT)
// A content folder's texture archive (the self-check scenario's) held to the content rule: its
// description or its level parts missing, empty or cut short end the run with 1 and a line naming
// the file and why, instead of a warning or levels reported in at 0 x 0, and before the park is
// built: the archive is read at start-up.
TEST_F(GameProgramDamagedData, ADamagedTextureArchiveEndsTheRunWithAnErrorNamingTheFile)
{
    const fs::path scenario = KESTRO_SELFCHECK_CONTENT;
    std::vector<DataCase> cases;
    for (const char* file : {"textures.ovl", "textures.ovs"})
    {
        const std::string below = "win64/ovldata/" + scenario.filename().string() + "/" + file;
        ContentDamage::AddDamagedFileCases(cases, below, ReadFile(scenario / file).size(), false);
    }
    RunCases(cases, scenario, true);
}
#endif

#endif
