// The frontier count, for its callers: the values taken one at a time, the
// states of the open values (placed, with a partner still to come) kept in
// a table, merged where equal and their counts added. Its runs and limits,
// the search for orders that keep the frontier narrow, and the turns
// between several orders. The design is set out in docs/frontier.md.
#pragma once

#include "search/frontier_orders.h"
#include "search/frontier_run.h"
#include "search/frontier_turns.h"
