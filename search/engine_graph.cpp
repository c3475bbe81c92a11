// Builds the pair table of a search.
#include "search/engine_graph.h"

#include <bit>

namespace {

// Sets the bit in both rows, so the table stays symmetric; a repeated link changes nothing.
void Link(PairGraph* graph, uint32_t a, uint32_t b) {
  graph->bits[a * graph->words + b / 64] |= uint64_t{1} << (b % 64);
  graph->bits[b * graph->words + a / 64] |= uint64_t{1} << (a % 64);
}

// Link leaves these per-row figures alone, so this must run after the last link is set. The word
// range is half open, and an empty row gets 0 to 0, so that a loop over it does nothing.
void Summarise(PairGraph* graph) {
  const uint32_t L = graph->size;
  for (uint32_t v = 0; v < L; ++v) {
    const uint64_t* row = graph->Row(v);
    uint32_t degree = 0, low = static_cast<uint32_t>(graph->words), high = 0;
    for (uint32_t w = 0; w < graph->words; ++w) {
      if (row[w] == 0) continue;
      degree += static_cast<uint32_t>(std::popcount(row[w]));
      if (low > w) low = w;
      high = w + 1;
    }
    graph->degree[v] = degree;
    graph->low_word[v] = high == 0 ? 0 : low;
    graph->high_word[v] = high;
    // With high = 2 and bit 5 the top one set in word 1, 58 zeros lead: 64 + 63 - 58 = 69.
    graph->largest[v] = high == 0 ? 0 : (high - 1) * 64 + 63 - std::countl_zero(row[high - 1]);
  }
}

void Clear(uint32_t L, PairGraph* graph) {
  graph->size = L;
  graph->words = (L + 63) / 64;
  graph->bits.assign(graph->words * L, 0);
  graph->degree.assign(L, 0);
  graph->low_word.assign(L, 0);
  graph->high_word.assign(L, 0);
  graph->largest.assign(L, 0);
}

}  // namespace

// Compares function addresses; a predicate not listed is simply asked about every pair.
bool ReadsDifferenceOnly(PairPredicate predicate) {
  // The properties whose result depends on the difference of the pair alone.
  static const PairPredicate kDifferenceOnly[] = {
      PairAny,    PairDifBasePower, PairDifPerfectPower, PairDifMin,
      PairDifMax, PairDifPrime,     PairDifMinMax};
  for (PairPredicate p : kDifferenceOnly) {
    if (p == predicate) return true;
  }
  return false;
}

void BuildPairGraph(uint32_t L, int32_t offset, PairPredicate predicate, PairGraph* graph) {
  Clear(L, graph);
  if (ReadsDifferenceOnly(predicate)) {
    for (uint32_t d = 1; d < L; ++d) {
      if (!predicate(0, static_cast<int32_t>(d), offset)) continue;
      // One call settles a whole diagonal: for L = 5, d = 3 links 0-3 and 1-4.
      for (uint32_t a = 0; a + d < L; ++a) Link(graph, a, a + d);
    }
  } else {
    for (uint32_t a = 0; a < L; ++a) {
      for (uint32_t b = a + 1; b < L; ++b) {
        if (predicate(static_cast<int32_t>(a), static_cast<int32_t>(b), offset)) Link(graph, a, b);
      }
    }
  }
  Summarise(graph);
}

// order must hold each value once, and to must be another table than from, since it is cleared
// before from is read.
void ReorderPairGraph(const PairGraph& from, const std::vector<uint32_t>& order, PairGraph* to) {
  const uint32_t L = from.size;
  std::vector<uint32_t> position(L, 0);
  for (uint32_t i = 0; i < L; ++i) position[order[i]] = i;
  Clear(L, to);
  for (uint32_t v = 0; v < L; ++v) {
    ForEachPartner(from, v, [&](uint32_t w) {
      // Each pair turns up from both its ends; Link needs it once.
      if (v < w) Link(to, position[v], position[w]);
    });
  }
  Summarise(to);
}

// True proves that no cycle exists; false proves nothing.
bool RulesOutCycles(const PairGraph& graph) {
  const uint32_t L = graph.size;
  for (uint32_t v = 0; v < L; ++v) {
    if (graph.degree[v] < 2) return true;
  }
  // Breadth first from 0, giving each value the side opposite its finder.
  std::vector<int8_t> side(L, -1);
  std::vector<uint32_t> queue{0};
  side[0] = 0;
  bool two_sided = true;
  uint32_t first_side = 0;
  for (size_t i = 0; i < queue.size(); ++i) {
    const uint32_t v = queue[i];
    if (side[v] == 0) ++first_side;
    ForEachPartner(graph, v, [&](uint32_t w) {
      if (side[w] < 0) {
        side[w] = static_cast<int8_t>(1 - side[v]);
        queue.push_back(w);
      } else if (side[w] == side[v]) {
        // The walk still goes on, as the queue must show whether every value is reached.
        two_sided = false;
      }
    });
  }
  if (queue.size() < L) return true;
  // A cycle alternates between the sides, so they must be equal: 3 and 2 values at L = 5 give 6 !=
  // 5.
  return two_sided && 2 * first_side != L;
}
