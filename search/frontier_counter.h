// The frontier counter: the decisions of the plan taken over tables of
// states, on one thread while the states are few and on the workers after.
#pragma once

#include <memory>

#include "search/pair_table.h"
#include "search/frontier_run.h"

namespace frontier {

// A counter of one count word, or with wide_counts of as many as the bound
// of the count needs; null when the frontier is too wide. The frontier meets
// each cycle once, in one direction: below 2^(64 N) directed cycles the
// count modulo 2^(64 N) is the count.
std::unique_ptr<cFrontierRun::Body> MakeCounter(const PairTable& graph, const FrontierLimits& limits,
                                               bool wide_counts);

}  // namespace frontier
