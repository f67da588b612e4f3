/* QLM.final: blocks SIGINT and SIGTERM before anything else runs, then lets the game program beside
 * it (its own path with ".bin") take its place with the same arguments. The blocked set, and a
 * request already pending in it, survive exec; the game installs its quit handlers before it
 * unblocks them. So a quit request while the game starts (its dynamic loader maps some twenty
 * libraries before any of its code runs, milliseconds on a busy machine) reaches the quit
 * sequence instead of killing the process. Linked statically: no loader of its own runs first. */
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    (void)argc;
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigprocmask(SIG_BLOCK, &quit, NULL);
    static const char kSuffix[] = ".bin";
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - sizeof kSuffix);
    if (length <= 0)
    {
        fprintf(stderr, "QLM.final: cannot find the program's own path: %s\n", strerror(errno));
        return 127;
    }
    memcpy(path + length, kSuffix, sizeof kSuffix);
    execv(path, argv);
    fprintf(stderr, "QLM.final: cannot start %s: %s\n", path, strerror(errno));
    return 127;
}
