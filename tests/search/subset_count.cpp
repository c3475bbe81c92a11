// Subsets: paths[S][j] is the number of paths that start at 0, visit exactly
// the values of S (0 not included) and end at j. A cycle is a path over all
// values that ends at a partner of 0; every cycle is met in both directions.
#include "tests/search/subset_count.h"

#include <bit>
#include <vector>

CycleCount CountBySubsets(const PairTable& graph) {
  const uint32_t n = graph.size - 1;  // values 1..L-1 as bits 0..n-1
  const uint64_t all = (uint64_t{1} << n) - 1;
  std::vector<uint64_t> partners(n);
  for (uint32_t j = 0; j < n; ++j) partners[j] = (graph.Row(j + 1)[0] >> 1) & all;
  const uint64_t starts = (graph.Row(0)[0] >> 1) & all;
  std::vector<uint64_t> paths((all + 1) * n, 0);
  for (uint64_t bits = starts; bits != 0; bits &= bits - 1) {
    const uint32_t j = static_cast<uint32_t>(std::countr_zero(bits));
    paths[(uint64_t{1} << j) * n + j] = 1;
  }
  for (uint64_t set = 1; set < all; ++set) {
    if ((set & starts) == 0) continue;
    const uint64_t* ends = &paths[set * n];
    for (uint64_t bits = set; bits != 0; bits &= bits - 1) {
      const uint32_t j = static_cast<uint32_t>(std::countr_zero(bits));
      const uint64_t ways = ends[j];
      if (ways == 0) continue;
      for (uint64_t next = partners[j] & ~set; next != 0; next &= next - 1) {
        const uint32_t k = static_cast<uint32_t>(std::countr_zero(next));
        paths[(set | (uint64_t{1} << k)) * n + k] += ways;
      }
    }
  }
  CountWord cycles = 0;
  for (uint64_t bits = starts; bits != 0; bits &= bits - 1) {
    cycles += paths[all * n + static_cast<uint32_t>(std::countr_zero(bits))];
  }
  return ExactCount(cycles / 2);
}
