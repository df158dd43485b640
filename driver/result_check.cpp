// The run's check of its own work and conditions: every view's and every
// pass's sum against the sums every correct machine counts, the workers that
// started, the process's CPU quota and the workers' share of their running
// time on a processor, the main thread's time starting and closing them, and
// the row and processor of a miscomputed view.
#include "result_check.h"

#include <algorithm>

#include "platform.h"
#include "row_sums.h"
#include "work_units.h"

// Views 0 to 7, in escape indices; the pass is their sum.
const uint32_t expectedViewSum[viewCount] = {144531206, 131066316, 46590837, 84948708,
                                             471153019, 47006478,  8002243,  65625133};
const uint32_t expectedPassSum = 998923940;

RunCheck runCheck;

namespace {

void fail(int32_t view, uint32_t counted, uint32_t expected, uint32_t pass) {
    if (!runCheck.valid) return;  // the first difference is the one reported
    runCheck.valid = false;
    runCheck.failedView = view;
    runCheck.failedPass = pass;
    runCheck.countedSum = counted;
    runCheck.expectedSum = expected;
}

// The first rendered row of the view that differs, with the processor that
// rendered it where one worker did and the platform names it. Where every row
// is checked (the screening modes) a row that differs fails the view even
// where no processor can be named and the view's sum does not show it (one
// row more, another less); elsewhere such a row leaves the view's own line,
// as the program's report has it. Unrendered rows show in the view's sum.
void checkRows(int32_t view, const ViewWorkers& workers) {
    if (!runCheck.valid) return;
    for (int row = 0; row < viewSize; ++row) {
        const RowRecord& record = rowRecords[row];
        if (record.worker == -1 || record.sum == knownRowSum[view][row]) continue;
        const int ordinal = record.worker >= 0 && record.worker < maxWorkers ? workers.ranOnOrdinal[record.worker] : -1;
        const int processor = ordinal >= 0 ? processorNumber(ordinal) : -1;
        if (processor < 0 && !workers.everyRow) {
            if (record.worker >= 0) return;
            continue;  // a row in parts: a later one may name its processor
        }
        fail(view, record.sum, knownRowSum[view][row], workers.pass);
        runCheck.failedRow = row;
        runCheck.failedProcessor = processor;
        return;
    }
}

// Each worker's part of the view: its rows' sums, and its first row that
// differs (every row is looked at: one worker's fault hides no other's).
void shareRows(int32_t view, const ViewWorkers& workers) {
    for (int row = 0; row < viewSize; ++row) {
        const RowRecord& record = rowRecords[row];
        if (record.worker < 0 || record.worker >= workers.workers) continue;
        WorkerShare& share = workers.shares[record.worker];
        share.iterations += record.sum;
        if (record.sum == knownRowSum[view][row] || share.failedAt != 0) continue;
        share.failedAt = runCheck.viewsChecked + 1;
        share.failedView = view;
        share.failedPass = workers.pass;
        share.failedRow = row;
        share.countedSum = record.sum;
        share.expectedSum = knownRowSum[view][row];
    }
}

}  // namespace

void clearRowRecords() {
    for (RowRecord& record : rowRecords) record = {0, -1};
}

void checkView(int32_t view, uint32_t viewSum, uint32_t workersStarted, uint32_t workersWanted,
               const ViewWorkers& workers) {
    // With no worker at all the main thread rendered the view, on no processor
    // of its own, and the unit records are an earlier view's: no row is named.
    if (workersStarted > 0 && view >= 0 && view < viewCount &&
        (workers.everyRow || workers.shares != nullptr || viewSum != expectedViewSum[view])) {
        if (workers.inUnits) gatherUnitRecords(view);
        checkRows(view, workers);
        if (workers.shares != nullptr) shareRows(view, workers);
    }
    if (view >= 0 && view < viewCount && viewSum != expectedViewSum[view])
        fail(view, viewSum, expectedViewSum[view], workers.pass);
    runCheck.workersWanted = workersWanted;
    if (runCheck.viewsChecked == 0 || workersStarted < runCheck.workersRan) runCheck.workersRan = workersStarted;
    ++runCheck.viewsChecked;
}

void checkUnfinished(int32_t view, int processor, uint32_t pass) {
    if (runCheck.valid) {
        runCheck.valid = false;
        runCheck.failedUnfinished = true;
        runCheck.failedView = view;
        runCheck.failedPass = pass;
    }
    if (runCheck.unfinishedCount == 0) runCheck.unfinishedView = view;
    if (runCheck.unfinishedCount < static_cast<uint32_t>(unfinishedNamed))
        runCheck.unfinishedProcessors[runCheck.unfinishedCount] = processor;
    ++runCheck.unfinishedCount;
}

void checkWorkerTimes(uint64_t cpuMicros, uint64_t runMicros) {
    if (runMicros == 0) return;
    runCheck.workerCpuMicros += cpuMicros;
    runCheck.workerRunMicros += runMicros;
}

namespace {
// The gaps between the views of the run going, for their median.
uint64_t viewGaps[passCount * viewCount];
}  // namespace

void checkViewSpan(uint64_t firstStartNanos, uint64_t lastEndNanos) {
    // Only within a run and where both views were measured.
    const uint64_t endBefore = runCheck.lastViewEndNanos;
    runCheck.lastViewEndNanos = lastEndNanos;
    if (endBefore == 0 || firstStartNanos == 0 || lastEndNanos == 0) return;
    if (runCheck.viewGapsMeasured >= passCount * viewCount) return;
    viewGaps[runCheck.viewGapsMeasured++] = firstStartNanos > endBefore ? firstStartNanos - endBefore : 0;
}

void checkStartupTime(uint64_t nanos) { runCheck.startupNanos += nanos; }

void checkPass(uint32_t passTotal, uint32_t pass) {
    runCheck.iterations += passTotal;
    // Also catches a sum that landed in no view's change.
    if (passTotal != expectedPassSum) fail(-1, passTotal, expectedPassSum, pass);
}

void finishCheck(uint64_t runNanos) {
    // A quota at or above the processors the workers run on takes nothing from them.
    const uint32_t quota = processCpuQuota();
    const uint32_t workers = runCheck.workersRan > 0 ? runCheck.workersRan : 1;
    runCheck.cpuQuotaMilli = quota != 0 && quota < workers * 1000u ? quota : 0;

    const uint64_t cpu = runCheck.workerCpuMicros, run = runCheck.workerRunMicros;
    runCheck.cpuSharePermille = run == 0 || cpu >= run ? 1000 : static_cast<uint32_t>(cpu * 1000 / run);
    const uint64_t processEnd = processCpuNanos();
    const uint64_t processStart = runCheck.processCpuStartNanos;
    runCheck.processCpuNanos = processStart != 0 && processEnd > processStart ? processEnd - processStart : 0;
    const uint64_t processRun = runNanos * workers;
    if (runCheck.processCpuNanos != 0 && runCheck.processCpuNanos < processRun)
        runCheck.processSharePermille = static_cast<uint32_t>(runCheck.processCpuNanos * 1000 / processRun);
    if (runCheck.processSharePermille < runCheck.cpuSharePermille)
        runCheck.cpuSharePermille = runCheck.processSharePermille;
    runCheck.disturbed = runCheck.cpuSharePermille < disturbedBelowPermille;
    const uint32_t gaps = runCheck.viewGapsMeasured;
    if (gaps != 0) {
        std::sort(viewGaps, viewGaps + gaps);
        runCheck.viewGapNanos = gaps % 2 == 1 ? viewGaps[gaps / 2] : (viewGaps[gaps / 2 - 1] + viewGaps[gaps / 2]) / 2;
    }
    // Rounded down, so that the line shows from exactly 5 % and never more than the share.
    const uint64_t startup = runCheck.startupNanos;
    runCheck.startupPercent = runNanos == 0          ? 0
                              : startup >= runNanos ? 100
                                                    : static_cast<uint32_t>(startup * 100 / runNanos);
}

