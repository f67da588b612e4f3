// The game program's telemetry reaching the platform: a headless run on the build's content,
// pointed at the loopback test server, whose telemetry endpoint receives the run's events. Run by
// the QLM.final.headless.telemetry test, which names the program and its run folder; skipped
// without them.
#include "PlatformTestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

using namespace ovptest;

namespace {

size_t Occurrences(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Runs the program in `folder` with the environment given added to this process's; its exit code,
// or -1 when it could not run or ended by a signal.
int RunProgram(const std::string& program, const std::string& folder, const std::vector<std::string>& extra)
{
    std::vector<std::string> env(extra);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program, arg1 = "-noninteractive", arg2 = "-language", arg3 = "English";
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, (folder + "/../telemetry-run.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(GameRunTelemetry, ARunsShutdownEventReachesThePlatformsTelemetryEndpoint)
{
    const char* program = std::getenv("QLM_PROGRAM");
    const char* content = std::getenv("QLM_RUN_DIR");
    if (!program || !content)
        GTEST_SKIP() << "QLM_PROGRAM and QLM_RUN_DIR name no program to run";
    TestServer server;
    ASSERT_TRUE(server.Start(false));
    const std::string home = MakeTempDir();
    ASSERT_FALSE(home.empty());
    WriteFile(home + "/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    std::vector<std::string> env = {"KESTRO_HEADLESS=1", "OVP_API_BASE_URL=" + server.BaseUrl(),
                                    "OVP_MACHINE_ID_FILE=" + home + "/machine-id"};
    for (const char* folder : {"LOCALAPPDATA", "ROAMINGAPPDATA", "SAVEDGAMES", "DOCUMENTS", "PROGRAMDATA"})
    {
        const std::string path = home + "/" + folder;
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        env.push_back(std::string("KESTRO_") + folder + "_DIR=" + path);
    }
    // A private copy of the run folder: the run writes beside its content.
    const std::string run = home + "/run";
    ASSERT_EQ(std::system(("cp -r '" + std::string(content) + "' '" + run + "'").c_str()), 0);
    EXPECT_EQ(RunProgram(program, run, env), 0);
    std::string log;
    ReadFile(home + "/telemetry-run.log", &log);
    // The shell's events of a short run (its configuration's and its shutdown's) go in one batch,
    // flushed by the client's exit; the shipped content sends nothing of its own.
    const std::vector<LoggedRequest> batches = server.Requests("/2.0/telemetry");
    ASSERT_EQ(batches.size(), 1u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_EQ(Occurrences(batches[0].body, "game_stopped"), 1u) << batches[0].body;
    EXPECT_EQ(batches[0].body.rfind("{\"app\":0,\"av\":\"", 0), 0u) << batches[0].body;
    EXPECT_NE(batches[0].body.find("\"ev\":{\"type\":\"game_stopped\",\"run_time\":"), std::string::npos)
        << batches[0].body;
    EXPECT_NE(batches[0].query.find("machineId="), std::string::npos) << batches[0].query;
    RemoveTree(home);
}

} // namespace
