// The frontier count over the ranks of an MPI job: rank 0 sends the table in
// the order it chose and the limits, and every rank counts the states whose
// records hash to it, handing the others theirs at the end of each decision.
#pragma once

#include "search/cycle_count.h"
#include "search/frontier_run.h"
#include "search/pair_table.h"

// Whether the MPI library lets the worker that ends a decision make the
// calls between decisions (MPI_THREAD_SERIALIZED or more); set once.
void SetFrontierOverRanksPossible(bool possible);
bool FrontierOverRanksPossible();

// Called on every rank at once: rank 0 gives its table and limits (the
// others null), every rank takes them and counts on its own workers with
// rank 0's budget. True on every rank when counted, with the count (the same
// on every rank); false on every rank when a limit passed.
bool CountFrontierOverRanks(const PairTable* table, const FrontierLimits* limits,
                            CycleCount* count);
