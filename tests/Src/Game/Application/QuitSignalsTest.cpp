// Ctrl-C and termination requests become a quit request the game thread reads, once; a second
// signal is left to the default action so a quit that hangs can still be interrupted.
#include "Src/Game/Application/QuitSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

TEST(QuitSignals, SigintAndSigtermRequestTheQuitAndASecondSignalEndsTheProcess)
{
    for (int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        // In a child: the second signal ends the process, which must not be the test's.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            QuitSignals::Install();
            if (QuitSignals::Requested())
                _exit(2);
            raise(signal);
            if (!QuitSignals::Requested())
                _exit(3);
            raise(signal);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}
