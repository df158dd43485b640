// The real-time levels of the Linux pool's threads, and the budget they keep to.
#include "thread_levels.h"

#include <sched.h>
#include <sys/resource.h>

#include <cstdio>

#include "pool_clock.h"
#include "realtime.h"
#include "services.h"
#include "platform.h"

namespace {

// The kernel stops real-time threads that run more than sched_rt_runtime_us of
// each sched_rt_period_us (950 of 1000 ms by default): a worker stopped so
// loses tens of milliseconds. The run stays real-time only while its time so
// far plus its longest view fits in that budget; -1 means no budget.
long long realTimeBudgetNs = -2;  // -2: not read yet
long long realTimeStartNs = -1;   // when the first real-time view began
long long longestViewNs;
long long viewStartNs;
bool realTimeOver;
bool oneLevelKept;
bool viewRealTime;
// The main thread lowered below the workers to watch for a view's end.
bool mainAtSpinLevel;
pthread_t mainAtSpinLevelThread;

long long readBudgetNs() {
    char text[32] = {};
    if (FILE* file = std::fopen("/proc/sys/kernel/sched_rt_runtime_us", "r")) {
        if (std::fgets(text, sizeof text, file) == nullptr) text[0] = '\0';
        std::fclose(file);
    }
    return budgetFromText(text);
}

}  // namespace

void workersKeepOneLevel() { realTimeOver = oneLevelKept = true; }

bool keepsOneLevel() { return oneLevelKept; }

void setLevel(pthread_t thread, pid_t tid, Level level) {
    sched_param param = {};
    if (level == Level::realTime) {
        param.sched_priority = workerPriority;
        pthread_setschedparam(thread, SCHED_FIFO, &param);
    } else {
        pthread_setschedparam(thread, SCHED_OTHER, &param);
        setpriority(PRIO_PROCESS, tid, -20);  // a thread's own nice value
    }
}

void chooseLevel(pthread_t thread, pid_t tid, Level& applied) {
    if (realTimeBudgetNs == -2) {
        realTimeBudgetNs = readBudgetNs();
        // A real-time CPU-time limit would end the run: no real time at all.
        if (realTimeLimited()) realTimeOver = true;
    }
    const Level level = realTimeOver ? Level::topNormal : Level::realTime;
    if (applied == level) return;
    setLevel(thread, tid, level);
    applied = level;
}

bool viewStartsRealTime() {
    viewStartNs = static_cast<long long>(nowNs());
    viewRealTime = !realTimeOver && realTimeBudgetNs != -2;
    if (viewRealTime && realTimeStartNs < 0) realTimeStartNs = viewStartNs;
    return viewRealTime;
}

void viewEndsRealTime() {
    if (!viewRealTime) return;
    viewRealTime = false;
    const long long now = static_cast<long long>(nowNs());
    if (now - viewStartNs > longestViewNs) longestViewNs = now - viewStartNs;
    if (!realTimeFits(now - realTimeStartNs, longestViewNs, realTimeBudgetNs)) realTimeOver = true;
}

void setMainSpinLevel(bool spin) {
    const bool here = mainAtSpinLevel && pthread_equal(mainAtSpinLevelThread, pthread_self());
    if (spin == here) return;
    if (!spin && mainAtSpinLevel && !here) return;  // another thread was lowered: this one never was
    sched_param param = {};
    param.sched_priority = spin ? mainSpinPriority : mainThreadPriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) return;
    mainAtSpinLevel = spin;
    mainAtSpinLevelThread = pthread_self();
}

void forgetMainSpinLevel() { mainAtSpinLevel = false; }
