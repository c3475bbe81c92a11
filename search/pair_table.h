// The pair table of one search: every pair of values 0..L-1 evaluated once
// into rows of bits, with the degree and the span of each row.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "search/properties.h"

struct PairTable {
  uint32_t size = 0;                // L
  size_t words = 0;                 // 64-bit words per row
  std::vector<uint64_t> bits;       // row v: the partners of v
  std::vector<uint32_t> degree;     // number of partners
  std::vector<uint32_t> low_word;   // first word of the row holding a partner
  std::vector<uint32_t> high_word;  // one past the last such word
  std::vector<uint32_t> largest;    // the largest partner, 0 for none

  const uint64_t* Row(uint32_t v) const { return bits.data() + v * words; }
  bool Linked(uint32_t a, uint32_t b) const { return (Row(a)[b / 64] >> (b % 64)) & 1; }
};

// Whether the property reads the difference of the pair alone, so that one
// call per difference decides every pair.
bool ReadsDifferenceOnly(PairPredicate predicate);

// Fills the table for L of 3 or more, calling the predicate once per pair
// (a, b) with a < b, or once per difference for the properties that read only
// the difference. Throws std::bad_alloc when the rows cannot be allocated.
void BuildPairTable(uint32_t L, int32_t offset, PairPredicate predicate, PairTable* graph);

// Whether a cycle through all values is ruled out at once: a value with fewer
// than two partners, values that no chain of pairs connects, pairs that
// always join the two sides of a split of unequal sizes (a cycle alternates
// between the sides, so it needs them equal), a set of values no two of which
// are partners that is too large for the others to separate (found
// greedily; for example the even values of coprimes when they are more than
// half), a value whose removal would split the others (a cut value), or a
// set of values whose removal leaves more pieces than it has values (tried
// for the classes modulo 2 to 5, the two sides, and that greedy set; for
// example the multiples of 3 where sum and difference are both primes).
bool RulesOutCycles(const PairTable& graph);

// log2 of an upper bound on the directed cycles through every value: the
// permanent of the table, which Bregman's theorem bounds by the product of
// (d!)^(1/d) over the degrees d, and (L-1)!.
double DirectedCycleBoundLog2(const PairTable& graph);

// Whether every two values are partners.
bool IsComplete(const PairTable& graph);

// Gives each value reached from 0 a side, breadth first, opposite to the
// side of the value it was reached from (-1 for values not reached); sets
// *two_sided when every link then joins the two sides. Returns the number of
// values reached.
uint32_t SplitIntoSides(const PairTable& graph, std::vector<int8_t>* side, bool* two_sided);

// Where the table would be two-sided but for one link (a, b), a and b on one
// side: a cycle through all values takes that link where L is odd and
// cannot where L is even (the sides alternate along the rest of it).
// FindOddLink sets *a < *b to that link; false for other tables.
bool FindOddLink(const PairTable& graph, uint32_t* a, uint32_t* b);

// Sides for a table that is two-sided but for a few links: those of the
// table without its odd link where it has one, else breadth first from 0;
// and the links within one side (a < b), the odd link among them. False
// when those are more than `most` or the values are not all connected.
bool SidesButForFewLinks(const PairTable& graph, size_t most, std::vector<int8_t>* side,
                         std::vector<std::pair<uint32_t, uint32_t>>* same_side);

// Takes the link (a, b) out of the table, its rows summarised again.
void DropLink(PairTable* graph, uint32_t a, uint32_t b);

// ReduceByOddLink fills *reduced with a table of the same number of such
// cycles, the link left out for an even L, and for an odd L a new value L in
// its place, whose only partners are a and b. False, leaving *reduced alone,
// for other tables (the prime-sum table at offset 0 has such a link: 0 and 2).
bool ReduceByOddLink(const PairTable& graph, PairTable* reduced);

// The same table with value order[i] renamed i.
void ReorderPairTable(const PairTable& from, const std::vector<uint32_t>& order, PairTable* to);

// The table of the values 0..size-1 alone: for the tables a property makes,
// the table of that length.
void FirstValuesPairGraph(const PairTable& from, uint32_t size, PairTable* to);

// The links of the table, each pair once: half its values' partners.
uint64_t LinksOf(const PairTable& graph);

// The partners of every value as lists, for code that reads them often:
// v's partners, in increasing order, are (*partners)[(*start)[v]] up to
// (*partners)[(*start)[v + 1]].
void ListPartners(const PairTable& graph, std::vector<uint32_t>* start,
                  std::vector<uint32_t>* partners);

template <typename Visit>
void ForEachPartner(const PairTable& graph, uint32_t v, Visit&& visit) {
  const uint64_t* row = graph.Row(v);
  for (uint32_t w = graph.low_word[v]; w < graph.high_word[v]; ++w) {
    for (uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
      visit(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
    }
  }
}
