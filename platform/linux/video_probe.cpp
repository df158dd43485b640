// The child starts SDL's video, says how it went through a pipe and ends;
// the parent starts it for real only where the child came back sound.
#include "video_probe.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "run_end.h"

namespace {

// A display that takes longer than this to answer is taken as unusable.
constexpr int answerTimeoutMs = 10000;

[[noreturn]] void probeChild(int answer) {
    signalsDefault();
    // The libraries' own complaints (Xlib, libwayland) would stand beside ours.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    const char* reply = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? "" : SDL_GetError();
    const ssize_t written = write(answer, reply, std::strlen(reply) + 1);
    _exit(written > 0 ? 0 : 1);
}

}  // namespace

bool videoStartsSafely(char* reason, int reasonSize) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return true;  // nothing to probe with: SDL is started unprobed
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        probeChild(pipeEnds[1]);
    }
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        return true;
    }
    char reply[160] = {};
    int got = 0;
    pollfd answer = {pipeEnds[0], POLLIN, 0};
    bool timedOut = false;
    while (got < static_cast<int>(sizeof reply) - 1) {
        const int ready = poll(&answer, 1, answerTimeoutMs);
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0) continue;  // a signal: its note waits for the run's wait
        const ssize_t n = read(pipeEnds[0], reply + got, sizeof reply - 1 - got);
        if (n <= 0) break;
        got += static_cast<int>(n);
        if (reply[got - 1] == '\0') break;
    }
    close(pipeEnds[0]);
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        std::snprintf(reason, reasonSize, "no answer within %d s", answerTimeoutMs / 1000);
        return false;
    }
    if (WIFSIGNALED(status)) {
        std::snprintf(reason, reasonSize, "SDL's video start died of signal %d, %s", WTERMSIG(status),
                      strsignal(WTERMSIG(status)));
        return false;
    }
    if (got == 0 || reply[got - 1] != '\0') {
        std::snprintf(reason, reasonSize, "SDL's video start ended with exit code %d and no answer",
                      WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    if (reply[0] != '\0') {
        std::snprintf(reason, reasonSize, "%s", reply);
        return false;
    }
    return true;
}
