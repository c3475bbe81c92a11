// Builds the pair table of a search.
#include "search/pair_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace {

void Link(PairTable* graph, uint32_t a, uint32_t b) {
  graph->bits[a * graph->words + b / 64] |= uint64_t{1} << (b % 64);
  graph->bits[b * graph->words + a / 64] |= uint64_t{1} << (a % 64);
}

void SummariseRow(PairTable* graph, uint32_t v) {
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
  graph->largest[v] = high == 0 ? 0 : (high - 1) * 64 + 63 - std::countl_zero(row[high - 1]);
}

void Summarise(PairTable* graph) {
  for (uint32_t v = 0; v < graph->size; ++v) SummariseRow(graph, v);
}

void Clear(uint32_t L, PairTable* graph) {
  graph->size = L;
  graph->words = (L + 63) / 64;
  graph->bits.assign(graph->words * L, 0);
  graph->degree.assign(L, 0);
  graph->low_word.assign(L, 0);
  graph->high_word.assign(L, 0);
  graph->largest.assign(L, 0);
}

}  // namespace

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

void BuildPairTable(uint32_t L, int32_t offset, PairPredicate predicate, PairTable* graph) {
  Clear(L, graph);
  if (ReadsDifferenceOnly(predicate)) {
    for (uint32_t d = 1; d < L; ++d) {
      if (!predicate(0, static_cast<int32_t>(d), offset)) continue;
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

uint64_t LinksOf(const PairTable& graph) {
  uint64_t partners = 0;
  for (const uint32_t degree : graph.degree) partners += degree;
  return partners / 2;
}

void ListPartners(const PairTable& graph, std::vector<uint32_t>* start,
                  std::vector<uint32_t>* partners) {
  start->clear();
  start->reserve(graph.size + 1);
  partners->clear();
  partners->reserve(2 * LinksOf(graph));
  for (uint32_t v = 0; v < graph.size; ++v) {
    start->push_back(static_cast<uint32_t>(partners->size()));
    ForEachPartner(graph, v, [&](uint32_t w) { partners->push_back(w); });
  }
  start->push_back(static_cast<uint32_t>(partners->size()));
}

void ReorderPairTable(const PairTable& from, const std::vector<uint32_t>& order, PairTable* to) {
  const uint32_t L = from.size;
  std::vector<uint32_t> position(L, 0);
  for (uint32_t i = 0; i < L; ++i) position[order[i]] = i;
  Clear(L, to);
  for (uint32_t v = 0; v < L; ++v) {
    ForEachPartner(from, v, [&](uint32_t w) {
      if (v < w) Link(to, position[v], position[w]);
    });
  }
  Summarise(to);
}

void FirstValuesPairGraph(const PairTable& from, uint32_t size, PairTable* to) {
  Clear(size, to);
  for (uint32_t v = 0; v < size; ++v) {
    ForEachPartner(from, v, [&](uint32_t w) {
      if (v < w && w < size) Link(to, v, w);
    });
  }
  Summarise(to);
}

namespace {

// A set of values no two of which are partners, grown greedily: the value
// with the fewest partners among those still open joins, and its partners
// close. Returns the set as bits.
std::vector<uint64_t> GreedyIndependentSet(const PairTable& graph) {
  const uint32_t L = graph.size;
  std::vector<uint64_t> chosen(graph.words, 0), open(graph.words, 0);
  std::vector<uint32_t> open_degree(graph.degree);
  for (uint32_t v = 0; v < L; ++v) open[v / 64] |= uint64_t{1} << (v % 64);
  auto close = [&](uint32_t v) {
    open[v / 64] &= ~(uint64_t{1} << (v % 64));
    const uint64_t* row = graph.Row(v);
    for (uint32_t w = graph.low_word[v]; w < graph.high_word[v]; ++w) {
      for (uint64_t bits = row[w] & open[w]; bits != 0; bits &= bits - 1) {
        --open_degree[w * 64 + static_cast<uint32_t>(std::countr_zero(bits))];
      }
    }
  };
  for (;;) {
    uint32_t best = L;
    for (uint32_t w = 0; w < graph.words; ++w) {
      for (uint64_t bits = open[w]; bits != 0; bits &= bits - 1) {
        const uint32_t v = w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
        if (best == L || open_degree[v] < open_degree[best]) best = v;
      }
    }
    if (best == L) return chosen;
    chosen[best / 64] |= uint64_t{1} << (best % 64);
    close(best);
    const uint64_t* row = graph.Row(best);
    for (uint32_t w = graph.low_word[best]; w < graph.high_word[best]; ++w) {
      for (uint64_t bits = row[w] & open[w]; bits != 0; bits &= bits - 1) {
        close(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
      }
    }
  }
}

// Whether the independent set needs more links than the other values can
// give: each of its values takes two cycle links to the others, and another
// value gives at most two, and no more than it has partners in the set.
bool IndependentSetTooLarge(const PairTable& graph, const std::vector<uint64_t>& set) {
  uint64_t needed = 0, offered = 0;
  for (uint32_t v = 0; v < graph.size; ++v) {
    if ((set[v / 64] >> (v % 64)) & 1) {
      needed += 2;
      continue;
    }
    const uint64_t* row = graph.Row(v);
    uint32_t in_set = 0;
    for (uint32_t w = graph.low_word[v]; w < graph.high_word[v] && in_set < 2; ++w) {
      in_set += static_cast<uint32_t>(std::popcount(row[w] & set[w]));
    }
    offered += in_set < 2 ? in_set : 2;
  }
  return needed > offered;
}

// The partners of every value as lists where they are shorter than the
// rows of bits (lists empty otherwise), for the passes of the toughness test.
struct PartnerLists {
  std::vector<uint32_t> start, partners;
};

PartnerLists ListPartnersIfShorter(const PairTable& graph) {
  uint64_t links = 0, row_words = 0;
  for (uint32_t v = 0; v < graph.size; ++v) {
    links += graph.degree[v];
    row_words += graph.high_word[v] - graph.low_word[v];
  }
  PartnerLists lists;
  if (links <= 2 * row_words) ListPartners(graph, &lists.start, &lists.partners);
  return lists;
}

// Whether taking the values of `removed` out leaves more pieces than it takes
// values (the table is not tough): a cycle through all values falls into at
// most as many pieces as values are taken out of it, and the table's other
// links can only join pieces. The pieces are found breadth first, each
// value's partners read once, until every value is reached.
bool LeavesTooManyPieces(const PairTable& graph, const PartnerLists& lists,
                         const std::vector<uint64_t>& removed) {
  const uint32_t L = graph.size;
  uint32_t taken = 0;
  for (const uint64_t word : removed) taken += static_cast<uint32_t>(std::popcount(word));
  if (taken == 0 || taken >= L) return false;
  std::vector<uint64_t> open(graph.words, 0);
  for (uint32_t w = 0; w < graph.words; ++w) open[w] = ~removed[w];
  if (L % 64 != 0) open.back() &= (uint64_t{1} << (L % 64)) - 1;
  std::vector<uint32_t> queue;
  queue.reserve(L - taken);
  uint32_t pieces = 0, unreached = L - taken;
  auto reach = [&](uint32_t v) {
    uint64_t& word = open[v / 64];
    const uint64_t bit = uint64_t{1} << (v % 64);
    if ((word & bit) == 0) return;
    word &= ~bit;
    --unreached;
    queue.push_back(v);
  };
  for (uint32_t start_word = 0; start_word < graph.words && unreached > 0; ++start_word) {
    while (open[start_word] != 0) {
      if (++pieces > taken) return true;
      queue.clear();
      reach(start_word * 64 + static_cast<uint32_t>(std::countr_zero(open[start_word])));
      // Once every value is reached this piece holds all that are left.
      for (size_t i = 0; i < queue.size() && unreached > 0; ++i) {
        const uint32_t v = queue[i];
        if (!lists.partners.empty()) {
          for (uint32_t k = lists.start[v]; k < lists.start[v + 1]; ++k) reach(lists.partners[k]);
          continue;
        }
        const uint64_t* row = graph.Row(v);
        for (uint32_t w = graph.low_word[v]; w < graph.high_word[v]; ++w) {
          for (uint64_t bits = row[w] & open[w]; bits != 0; bits &= bits - 1) {
            reach(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
          }
        }
      }
    }
  }
  return false;
}

// The toughness test on a few sets that are cheap to name and often cut a
// table apart: the values of each class modulo 2 to 5 (a property of sums
// and differences often links a class only to the other values, as the
// multiples of 3 where sum and difference are both primes above 3), each
// side of the breadth-first sides, and the greedy set of values no two of
// which are partners. Classes of the values and of the shifted values are the
// same sets, only named otherwise.
bool SomeSetLeavesTooManyPieces(const PairTable& graph, const std::vector<int8_t>& side,
                                const std::vector<uint64_t>& independent) {
  const uint32_t L = graph.size;
  const PartnerLists lists = ListPartnersIfShorter(graph);
  std::vector<uint64_t> set(graph.words, 0);
  for (uint32_t modulus = 2; modulus <= 5; ++modulus) {
    for (uint32_t residue = 0; residue < modulus; ++residue) {
      std::fill(set.begin(), set.end(), 0);
      for (uint32_t v = residue; v < L; v += modulus) set[v / 64] |= uint64_t{1} << (v % 64);
      if (LeavesTooManyPieces(graph, lists, set)) return true;
    }
  }
  for (int8_t which = 0; which < 2; ++which) {
    std::fill(set.begin(), set.end(), 0);
    for (uint32_t v = 0; v < L; ++v) {
      if (side[v] == which) set[v / 64] |= uint64_t{1} << (v % 64);
    }
    if (LeavesTooManyPieces(graph, lists, set)) return true;
  }
  return LeavesTooManyPieces(graph, lists, independent);
}

// Whether some value's removal would split the others (a cut value; a link
// whose removal splits the values, a bridge, has one at an end whenever each
// end has two partners). A depth-first search from 0 keeping the lowest
// order that each subtree reaches (Tarjan). The table is connected.
bool HasCutValue(const PairTable& graph) {
  const uint32_t L = graph.size;
  std::vector<uint32_t> order(L, 0), low(L, 0), parent(L, 0), word(L, 0);
  std::vector<uint64_t> bits(L, 0);
  uint32_t visited = 0, root_children = 0;
  auto enter = [&](uint32_t v, uint32_t from) {
    order[v] = low[v] = ++visited;
    parent[v] = from;
    word[v] = graph.low_word[v];
    bits[v] = graph.Row(v)[word[v]];
  };
  enter(0, 0);
  uint32_t v = 0;
  for (;;) {
    if (bits[v] == 0) {
      if (++word[v] < graph.high_word[v]) {
        bits[v] = graph.Row(v)[word[v]];
        continue;
      }
      if (v == 0) return root_children > 1;
      const uint32_t p = parent[v];
      low[p] = std::min(low[p], low[v]);
      if (p == 0) {
        ++root_children;
      } else if (low[v] >= order[p]) {
        return true;
      }
      v = p;
      continue;
    }
    const uint32_t w = word[v] * 64 + static_cast<uint32_t>(std::countr_zero(bits[v]));
    bits[v] &= bits[v] - 1;
    if (order[w] != 0) {
      low[v] = std::min(low[v], order[w]);
    } else {
      enter(w, v);
      v = w;
    }
  }
}

// Sides given breadth first from 0, as SplitIntoSides does, with the link
// (skip_a, skip_b) left out (none where the two are equal), and for each
// value the value it was reached from. With stop_at_clash the search ends at
// the first link within one side; with a list it collects those links (a < b)
// and ends once they are more than `most`.
struct Sides {
  std::vector<int8_t> side;
  std::vector<uint32_t> parent;
  uint32_t reached = 0;
  bool two_sided = true;
  uint32_t same_a = 0, same_b = 0;  // a link within one side, if any
};

void SplitSides(const PairTable& graph, uint32_t skip_a, uint32_t skip_b, bool stop_at_clash,
                Sides* sides, std::vector<std::pair<uint32_t, uint32_t>>* same_side = nullptr,
                size_t most = 0) {
  const uint32_t L = graph.size;
  sides->side.assign(L, -1);
  sides->parent.assign(L, 0);
  sides->two_sided = true;
  if (same_side != nullptr) same_side->clear();
  auto ended = [&] {
    return (stop_at_clash && !sides->two_sided) ||
           (same_side != nullptr && same_side->size() > most);
  };
  // Rows are read a word at a time: the partners not yet given a side, and
  // those already on the value's own side.
  std::vector<uint64_t> unsided(graph.words, ~uint64_t{0}), on_side[2];
  on_side[0].assign(graph.words, 0);
  on_side[1].assign(graph.words, 0);
  unsided[0] &= ~uint64_t{1};
  on_side[0][0] = 1;
  std::vector<uint32_t> queue{0};
  sides->side[0] = 0;
  for (size_t i = 0; i < queue.size() && !ended(); ++i) {
    const uint32_t v = queue[i];
    const int8_t own = sides->side[v];
    const uint64_t* row = graph.Row(v);
    for (uint32_t w = graph.low_word[v]; w < graph.high_word[v]; ++w) {
      uint64_t partners = row[w];
      if (v == skip_a && w == skip_b / 64) partners &= ~(uint64_t{1} << (skip_b % 64));
      if (v == skip_b && w == skip_a / 64) partners &= ~(uint64_t{1} << (skip_a % 64));
      uint64_t fresh = partners & unsided[w];
      unsided[w] &= ~fresh;
      on_side[1 - own][w] |= fresh;
      for (; fresh != 0; fresh &= fresh - 1) {
        const uint32_t u = w * 64 + static_cast<uint32_t>(std::countr_zero(fresh));
        sides->side[u] = static_cast<int8_t>(1 - own);
        sides->parent[u] = v;
        queue.push_back(u);
      }
      uint64_t same = partners & on_side[own][w];
      if (same == 0) continue;
      if (sides->two_sided) {
        sides->two_sided = false;
        sides->same_a = v;
        sides->same_b = w * 64 + static_cast<uint32_t>(std::countr_zero(same));
      }
      if (same_side == nullptr) continue;
      // Each such link is met from both ends; listed from the smaller.
      for (; same != 0; same &= same - 1) {
        const uint32_t u = w * 64 + static_cast<uint32_t>(std::countr_zero(same));
        if (v < u) same_side->emplace_back(v, u);
      }
    }
  }
  sides->reached = static_cast<uint32_t>(queue.size());
}

}  // namespace

uint32_t SplitIntoSides(const PairTable& graph, std::vector<int8_t>* side, bool* two_sided) {
  Sides sides;
  SplitSides(graph, 0, 0, false, &sides);
  *side = std::move(sides.side);
  *two_sided = sides.two_sided;
  return sides.reached;
}

bool FindOddLink(const PairTable& graph, uint32_t* a, uint32_t* b) {
  const uint32_t L = graph.size;
  Sides sides;
  SplitSides(graph, 0, 0, true, &sides);
  if (sides.two_sided) return false;
  // The link lies on every odd cycle, so on the one that the first link
  // within one side closes with the paths back to 0. Each try of a link
  // that is not it ends at the first link within one side, mostly soon.
  std::vector<std::pair<uint32_t, uint32_t>> on_cycle{{sides.same_a, sides.same_b}};
  std::vector<bool> above_a(L, false);
  for (uint32_t v = sides.same_a; v != 0; v = sides.parent[v]) above_a[v] = true;
  above_a[0] = true;
  uint32_t meet = sides.same_b;
  for (; !above_a[meet]; meet = sides.parent[meet]) on_cycle.emplace_back(meet, sides.parent[meet]);
  for (uint32_t v = sides.same_a; v != meet; v = sides.parent[v]) {
    on_cycle.emplace_back(v, sides.parent[v]);
  }
  for (const auto& [one, other] : on_cycle) {
    Sides without;
    SplitSides(graph, one, other, true, &without);
    if (without.reached < L || !without.two_sided) continue;
    *a = std::min(one, other);
    *b = std::max(one, other);
    return true;
  }
  return false;
}

bool SidesButForFewLinks(const PairTable& graph, size_t most, std::vector<int8_t>* side,
                         std::vector<std::pair<uint32_t, uint32_t>>* same_side) {
  uint32_t a = 0, b = 0;
  const bool odd_link = FindOddLink(graph, &a, &b);
  Sides sides;
  SplitSides(graph, a, b, false, &sides, same_side, most);
  if (sides.reached < graph.size || same_side->size() > most) return false;
  if (odd_link) same_side->emplace_back(a, b);
  *side = std::move(sides.side);
  return true;
}

void DropLink(PairTable* graph, uint32_t a, uint32_t b) {
  graph->bits[a * graph->words + b / 64] &= ~(uint64_t{1} << (b % 64));
  graph->bits[b * graph->words + a / 64] &= ~(uint64_t{1} << (a % 64));
  SummariseRow(graph, a);
  SummariseRow(graph, b);
}

bool ReduceByOddLink(const PairTable& graph, PairTable* reduced) {
  const uint32_t L = graph.size;
  uint32_t a = 0, b = 0;
  if (!FindOddLink(graph, &a, &b)) return false;
  // Without the link the sides alternate along every cycle, and a and b are
  // on one side: a cycle through it is odd, every other even.
  if (L % 2 == 0) {
    *reduced = graph;
    DropLink(reduced, a, b);
    return true;
  }
  // The link becomes a new value L whose only partners are a and b.
  Clear(L + 1, reduced);
  for (uint32_t v = 0; v < L; ++v) {
    ForEachPartner(graph, v, [&](uint32_t w) {
      if (v < w && !(v == a && w == b)) Link(reduced, v, w);
    });
  }
  Link(reduced, a, L);
  Link(reduced, b, L);
  Summarise(reduced);
  return true;
}

bool IsComplete(const PairTable& graph) {
  for (uint32_t v = 0; v < graph.size; ++v) {
    if (graph.degree[v] + 1 != graph.size) return false;
  }
  return true;
}

bool RulesOutCycles(const PairTable& graph) {
  const uint32_t L = graph.size;
  for (uint32_t v = 0; v < L; ++v) {
    if (graph.degree[v] < 2) return true;
  }
  std::vector<int8_t> side;
  bool two_sided = false;
  if (SplitIntoSides(graph, &side, &two_sided) < L) return true;
  const auto first_side = static_cast<uint32_t>(std::count(side.begin(), side.end(), 0));
  if (two_sided && 2 * first_side != L) return true;
  const std::vector<uint64_t> independent = GreedyIndependentSet(graph);
  return IndependentSetTooLarge(graph, independent) || HasCutValue(graph) ||
         SomeSetLeavesTooManyPieces(graph, side, independent);
}

double DirectedCycleBoundLog2(const PairTable& graph) {
  double factorial = 0.0;
  double bregman = 0.0;
  for (uint32_t v = 0; v < graph.size; ++v) {
    if (v > 0) factorial += std::log2(static_cast<double>(v));
    const double d = graph.degree[v];
    if (d == 0) return 0.0;
    bregman += std::lgamma(d + 1.0) / d / std::log(2.0);
  }
  return factorial < bregman ? factorial : bregman;
}
