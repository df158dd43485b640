// The child starts SDL's video, says how it went through a pipe and ends;
// the parent starts it for real only where the child came back sound, on a
// thread of its own: the server may stop answering between the two.
#include "video_probe.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "run_end.h"

namespace {

// A display that takes longer than this to answer is taken as unusable.
constexpr int answerTimeoutMs = 10000;
// A wait for the display looks this often whether a signal asked the run to
// end: the signal may have come to another thread than the waiting one.
constexpr uint64_t waitSliceMs = 20;

uint64_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

[[noreturn]] void probeChild(int answer) {
    signalsDefault();
    // The libraries' own complaints (Xlib, libwayland) would stand beside ours.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    const char* reply = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? "" : SDL_GetError();
    const ssize_t written = write(answer, reply, std::strlen(reply) + 1);
    _exit(written > 0 ? 0 : 1);
}

void (*afterStart)();
bool startFailed;
char startError[160];

void* startVideo(void*) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::snprintf(startError, sizeof startError, "%s", SDL_GetError());  // SDL keeps it per thread
        startFailed = true;
    } else if (afterStart != nullptr) {
        afterStart();
    }
    SDL_TLSCleanup();  // what SDL keeps per thread (its error text) goes with the thread
    return nullptr;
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
    const uint64_t deadline = nowMs() + answerTimeoutMs;
    bool timedOut = false;
    bool ended = false;
    while (got < static_cast<int>(sizeof reply) - 1) {
        if (runEndAsked()) {
            ended = true;
            break;
        }
        const uint64_t now = nowMs();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        const int ready = poll(&answer, 1, static_cast<int>(std::min<uint64_t>(deadline - now, waitSliceMs)));
        if (ready <= 0) continue;  // a slice gone, or a signal: both looked at above
        const ssize_t n = read(pipeEnds[0], reply + got, sizeof reply - 1 - got);
        if (n <= 0) break;
        got += static_cast<int>(n);
        if (reply[got - 1] == '\0') break;
    }
    close(pipeEnds[0]);
    if (timedOut || ended) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (ended) {
        std::snprintf(reason, reasonSize, "the run was ended");
        return false;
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

bool videoStartsInTime(void (*then)(), char* reason, int reasonSize) {
    afterStart = then;
    startFailed = false;
    // The signals stay the main thread's, as for every thread of the program.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t starter;
    const bool created = pthread_create(&starter, nullptr, startVideo, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!created) startVideo(nullptr);  // nothing to wait with: started here, unbounded
    const uint64_t deadline = nowMs() + answerTimeoutMs;
    while (created) {
        timespec slice;
        clock_gettime(CLOCK_REALTIME, &slice);
        slice.tv_nsec += static_cast<long>(waitSliceMs * 1000000u);
        if (slice.tv_nsec >= 1000000000L) {
            slice.tv_nsec -= 1000000000L;
            ++slice.tv_sec;
        }
        if (pthread_timedjoin_np(starter, nullptr, &slice) == 0) break;
        const bool ended = runEndAsked();
        if (!ended && nowMs() < deadline) continue;
        // Left inside SDL or Xlib, waiting on a connection that may never
        // answer: nothing may use SDL from now on.
        pthread_detach(starter);
        if (ended) std::snprintf(reason, reasonSize, "the run was ended");
        else std::snprintf(reason, reasonSize, "no answer within %d s", answerTimeoutMs / 1000);
        return false;
    }
    if (startFailed) {
        std::snprintf(reason, reasonSize, "%s", startError);
        return false;
    }
    return true;
}
