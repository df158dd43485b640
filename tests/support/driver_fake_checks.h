// Checks over the fake platform's log shared by the schedule and run tests.
#pragma once

#include <gtest/gtest.h>

#include "main_sequence.h"
#include "fake_platform.h"

// The run state and its check as the program starts, with the frame target on the fake's buffer.
void resetRunState();

// Walks `viewTotal` views of the log from call `from` (0 = the start), each as
// the schedule must run it: a clock read, `wanted` creation calls for view
// order[v], the `started` workers that exist numbered 0.. without gaps, each
// given time-critical priority and pinned to processor ordinal i before any is
// resumed, all resumed with nextRow = started - 1, a clock read, one wait for
// all, a clock read, the view's span read, each one's times and processor
// read and then closed, a clock read. With no worker at all, the view has its creation calls
// between two clock reads only. `*next` gets the call after the last view.
testing::AssertionResult scheduleFollows(int from, int wanted, int started, const int32_t* order, int viewTotal,
                                         int* next);

// Runs the whole program through the fake; true when it ended by processExit.
bool runBenchmarkToExit();

// Every pixel of the 600 x 600 square written, nothing outside it.
testing::AssertionResult onlySquareWritten();
