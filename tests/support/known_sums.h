// The benchmark's known results, the facts every test of a sum checks
// against: what the escape indices of each view add up to, one pass of the
// eight views, and the run's total of ten passes of one eighth each.
#pragma once

#include <cstdint>

constexpr uint32_t knownViewSum[8] = {144531206, 131066316, 46590837, 84948708,
                                      471153019, 47006478,  8002243,  65625133};
constexpr uint32_t knownPassSum = 998923940;
constexpr uint32_t knownRunTotal = 1248654920;  // 10 x (knownPassSum >> 3)

static_assert(knownViewSum[0] + knownViewSum[1] + knownViewSum[2] + knownViewSum[3] + knownViewSum[4] +
                  knownViewSum[5] + knownViewSum[6] + knownViewSum[7] ==
              knownPassSum);
static_assert(10 * (knownPassSum >> 3) == knownRunTotal);
