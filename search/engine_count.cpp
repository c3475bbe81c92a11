// Counting programmes for mode 3.
//
// Subsets: paths[S][j] is the number of paths that start at 0, visit exactly
// the values of S (0 not included) and end at j. A cycle is a path over all
// values that ends at a partner of 0; every cycle is met in both directions.
//
// Frontier: the values are taken in increasing order and, for each value v,
// its links to smaller values are decided one by one (taken or not). A state
// records, for each open value (placed, with a partner still to come), how
// many links it has (0, 1 or 2) and, for one link, the slot of the other end
// of its path. States with equal records are merged and their counts added.
// A value must have two links when its last partner has been decided; the
// cycle closes when the two ends of one path are linked at the last value.
#include "search/engine_count.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// 128-bit unsigned sum of path counts.
struct WideSum {
  uint64_t low = 0;
  uint64_t high = 0;

  void Add(uint64_t v) {
    low += v;
    if (low < v) ++high;
  }
  double Half() const {
    const uint64_t half_low = (low >> 1) | (high << 63);
    return static_cast<double>(high >> 1) * 18446744073709551616.0 + static_cast<double>(half_low);
  }
};

// A count kept exactly modulo 2^64 and approximately as a double; the exact
// part is the answer whenever the approximation shows it is below 2^62.
struct Count {
  uint64_t exact = 0;
  double approx = 0.0;

  void Add(const Count& other) {
    exact += other.exact;
    approx += other.approx;
  }
  double Value() const {
    return approx < 4611686018427387904.0 ? static_cast<double>(exact) : approx;
  }
};

// Slot values of a frontier record.
constexpr uint8_t kNoLink = 0;
constexpr uint8_t kTwoLinks = 1;
constexpr uint8_t kPartnerBase = 2;  // kPartnerBase + slot of the other end

// A set of frontier records of one width with their counts.
class StateSet {
 public:
  // Empties the set for records of the width, sized for about `expected` of them.
  void Reset(uint32_t width, size_t budget, size_t expected) {
    width_ = width;
    budget_ = budget;
    if (expected * (width_ + sizeof(Count)) > budget_)
      expected = budget_ / (width_ + sizeof(Count));
    keys_.clear();
    keys_.reserve(expected * width_ + 64);  // Key() stays a valid pointer at width 0
    counts_.clear();
    counts_.reserve(expected);
    size_t slots = 1024;
    while (slots < 2 * expected) slots *= 2;
    index_.assign(slots, 0);
  }

  size_t size() const { return counts_.size(); }
  const uint8_t* Key(size_t i) const { return keys_.data() + i * width_; }
  const Count& CountOf(size_t i) const { return counts_[i]; }

  // Adds the count to the record, creating it; false past the budget.
  bool Add(const uint8_t* key, const Count& count) {
    size_t slot = Hash(key) & (index_.size() - 1);
    while (index_[slot] != 0) {
      const size_t i = index_[slot] - 1;
      if (std::memcmp(Key(i), key, width_) == 0) {
        counts_[i].Add(count);
        return true;
      }
      slot = (slot + 1) & (index_.size() - 1);
    }
    if ((counts_.size() + 1) * (width_ + sizeof(Count) + 2 * sizeof(uint32_t)) > budget_ ||
        counts_.size() >= UINT32_MAX / 2) {
      return false;
    }
    keys_.insert(keys_.end(), key, key + width_);
    counts_.push_back(count);
    index_[slot] = static_cast<uint32_t>(counts_.size());
    if (counts_.size() * 2 > index_.size()) Grow();
    return true;
  }

 private:
  uint64_t Hash(const uint8_t* key) const {
    uint64_t h = 0x9E3779B97F4A7C15u;
    for (uint32_t i = 0; i < width_; i += 8) {
      uint64_t chunk = 0;
      std::memcpy(&chunk, key + i, width_ - i < 8 ? width_ - i : 8);
      h = (h ^ chunk) * 0xFF51AFD7ED558CCDu;
      h ^= h >> 32;
    }
    return h;
  }

  void Grow() {
    index_.assign(index_.size() * 2, 0);
    for (size_t i = 0; i < counts_.size(); ++i) {
      size_t slot = Hash(Key(i)) & (index_.size() - 1);
      while (index_[slot] != 0) slot = (slot + 1) & (index_.size() - 1);
      index_[slot] = static_cast<uint32_t>(i + 1);
    }
  }

  uint32_t width_ = 0;
  size_t budget_ = 0;
  std::vector<uint8_t> keys_;
  std::vector<Count> counts_;
  std::vector<uint32_t> index_;  // open addressing: record number + 1, 0 for empty
};

class FrontierCounter {
 public:
  FrontierCounter(const PairGraph& graph, size_t memory_budget)
      : graph_(graph), set_budget_(memory_budget / 2) {}

  bool Run(double* count) {
    const uint32_t L = graph_.size;
    slot_of_.assign(L, 0);
    undecided_ = graph_.degree;
    current_.Reset(0, set_budget_, 1);
    key_.assign(1, kNoLink);
    if (!current_.Add(key_.data(), Count{1, 1.0})) return false;
    for (uint32_t v = 0; v < L; ++v) {
      if (!Enter(v)) return false;
      const uint64_t* row = graph_.Row(v);
      for (uint32_t w = graph_.low_word[v]; w <= v / 64 && w < graph_.high_word[v]; ++w) {
        for (uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
          const uint32_t u = w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
          if (u >= v) break;
          if (!Link(u, v)) return false;
        }
      }
      if (!Leave(v)) return false;
      if (current_.size() == 0) break;
    }
    *count = total_.Value();
    return true;
  }

 private:
  // v joins the frontier in the last slot, with no link.
  bool Enter(uint32_t v) {
    const uint32_t width = static_cast<uint32_t>(open_.size());
    slot_of_[v] = width;
    open_.push_back(v);
    next_.Reset(width + 1, set_budget_, current_.size());
    key_.assign(width + 1, kNoLink);
    for (size_t i = 0; i < current_.size(); ++i) {
      if (width > 0) std::memcpy(key_.data(), current_.Key(i), width);
      if (!next_.Add(key_.data(), current_.CountOf(i))) return false;
    }
    std::swap(current_, next_);
    return true;
  }

  // Decides the link between u and v (u < v) in every state: left out, or taken.
  bool Link(uint32_t u, uint32_t v) {
    const uint32_t width = static_cast<uint32_t>(open_.size());
    const uint32_t us = slot_of_[u], vs = slot_of_[v];
    const bool last_value = v + 1 == graph_.size;
    const uint32_t u_left = --undecided_[u], v_left = --undecided_[v];
    next_.Reset(width, set_budget_, current_.size() + current_.size() / 2);
    for (size_t i = 0; i < current_.size(); ++i) {
      const uint8_t* key = current_.Key(i);
      const Count& count = current_.CountOf(i);
      const uint8_t a = key[us], b = key[vs];
      if (CanFinish(a, u_left) && CanFinish(b, v_left) && !next_.Add(key, count)) return false;
      if (a == kTwoLinks || b == kTwoLinks) continue;
      std::memcpy(key_.data(), key, width);
      if (a == kNoLink && b == kNoLink) {
        key_[us] = static_cast<uint8_t>(kPartnerBase + vs);
        key_[vs] = static_cast<uint8_t>(kPartnerBase + us);
      } else if (a == kNoLink) {
        const uint32_t end = b - kPartnerBase;
        key_[us] = static_cast<uint8_t>(kPartnerBase + end);
        key_[end] = static_cast<uint8_t>(kPartnerBase + us);
        key_[vs] = kTwoLinks;
      } else if (b == kNoLink) {
        const uint32_t end = a - kPartnerBase;
        key_[vs] = static_cast<uint8_t>(kPartnerBase + end);
        key_[end] = static_cast<uint8_t>(kPartnerBase + vs);
        key_[us] = kTwoLinks;
      } else if (static_cast<uint32_t>(a - kPartnerBase) == vs) {
        // u and v end the same path: the cycle closes, which is a complete
        // cycle only at the last value with every other open value done.
        if (last_value && AllDoneBut(key, width, us, vs)) total_.Add(count);
        continue;
      } else {
        const uint32_t end_u = a - kPartnerBase, end_v = b - kPartnerBase;
        key_[end_u] = static_cast<uint8_t>(kPartnerBase + end_v);
        key_[end_v] = static_cast<uint8_t>(kPartnerBase + end_u);
        key_[us] = kTwoLinks;
        key_[vs] = kTwoLinks;
      }
      if (CanFinish(key_[us], u_left) && CanFinish(key_[vs], v_left) &&
          !next_.Add(key_.data(), count)) {
        return false;
      }
    }
    std::swap(current_, next_);
    return true;
  }

  // Whether a value with this slot value can still get its two links from
  // the links left undecided.
  static bool CanFinish(uint8_t value, uint32_t undecided) {
    return value == kTwoLinks || undecided >= (value == kNoLink ? 2u : 1u);
  }

  static bool AllDoneBut(const uint8_t* key, uint32_t width, uint32_t us, uint32_t vs) {
    for (uint32_t s = 0; s < width; ++s) {
      if (s != us && s != vs && key[s] != kTwoLinks) return false;
    }
    return true;
  }

  // The values whose partners are all decided leave; each must have two links.
  bool Leave(uint32_t v) {
    const uint32_t width = static_cast<uint32_t>(open_.size());
    std::vector<uint32_t> kept_slot(width, UINT32_MAX);
    std::vector<uint32_t> still_open;
    for (uint32_t s = 0; s < width; ++s) {
      if (graph_.largest[open_[s]] > v) {
        kept_slot[s] = static_cast<uint32_t>(still_open.size());
        slot_of_[open_[s]] = kept_slot[s];
        still_open.push_back(open_[s]);
      }
    }
    if (still_open.size() == width) return true;
    const uint32_t new_width = static_cast<uint32_t>(still_open.size());
    next_.Reset(new_width, set_budget_, current_.size());
    key_.assign(new_width + 1, kNoLink);
    for (size_t i = 0; i < current_.size(); ++i) {
      const uint8_t* key = current_.Key(i);
      bool complete = true;
      for (uint32_t s = 0; s < width && complete; ++s) {
        if (kept_slot[s] == UINT32_MAX) {
          complete = key[s] == kTwoLinks;
        } else {
          const uint8_t value = key[s];
          key_[kept_slot[s]] =
              value >= kPartnerBase
                  ? static_cast<uint8_t>(kPartnerBase + kept_slot[value - kPartnerBase])
                  : value;
        }
      }
      if (complete && !next_.Add(key_.data(), current_.CountOf(i))) return false;
    }
    std::swap(current_, next_);
    open_ = std::move(still_open);
    return true;
  }

  const PairGraph& graph_;
  const size_t set_budget_;
  std::vector<uint32_t> open_;       // the open values, in increasing order
  std::vector<uint32_t> slot_of_;    // slot of each open value
  std::vector<uint8_t> key_;         // scratch record
  std::vector<uint32_t> undecided_;  // per value: links not yet decided
  StateSet current_, next_;
  Count total_;
};

}  // namespace

double CountBySubsets(const PairGraph& graph) {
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
  WideSum cycles;
  for (uint64_t bits = starts; bits != 0; bits &= bits - 1) {
    cycles.Add(paths[all * n + static_cast<uint32_t>(std::countr_zero(bits))]);
  }
  return cycles.Half();
}

// The largest number of open values when the values are taken in the order,
// and a rough measure of the work: the sum over the steps of 3^(open values).
struct FrontierShape {
  uint32_t width = 0;
  double work = 0.0;
};

FrontierShape ShapeOf(const PairGraph& graph, const std::vector<uint32_t>& order) {
  const uint32_t L = graph.size;
  std::vector<uint32_t> position(L, 0);
  for (uint32_t i = 0; i < L; ++i) position[order[i]] = i;
  std::vector<int64_t> change(L + 1, 0);
  for (uint32_t u = 0; u < L; ++u) {
    uint32_t last = 0;
    ForEachPartner(graph, u, [&](uint32_t w) {
      if (position[w] > last) last = position[w];
    });
    if (last > position[u]) {
      ++change[position[u] + 1];
      --change[last + 1];
    }
  }
  FrontierShape shape;
  int64_t open = 0;
  for (uint32_t t = 0; t < L; ++t) {
    open += change[t];
    const uint32_t width = static_cast<uint32_t>(open + 1);
    shape.width = std::max(shape.width, width);
    shape.work += std::pow(3.0, width);
  }
  return shape;
}

std::vector<uint32_t> ChooseFrontierOrder(const PairGraph& graph, uint32_t* width) {
  const uint32_t L = graph.size;
  std::vector<uint32_t> natural(L);
  for (uint32_t v = 0; v < L; ++v) natural[v] = v;
  // Breadth first from 0, partners in increasing order: keeps the values of
  // one distance from 0 together, which suits graphs like the cube of the
  // one-bit property better than the plain order.
  std::vector<uint32_t> breadth{0};
  std::vector<bool> seen(L, false);
  seen[0] = true;
  for (size_t i = 0; i < breadth.size(); ++i) {
    ForEachPartner(graph, breadth[i], [&](uint32_t w) {
      if (!seen[w]) {
        seen[w] = true;
        breadth.push_back(w);
      }
    });
  }
  if (breadth.size() < L) {
    *width = 0;  // not connected: no cycle through every value
    return {};
  }
  const FrontierShape natural_shape = ShapeOf(graph, natural);
  const FrontierShape breadth_shape = ShapeOf(graph, breadth);
  const bool take_breadth = breadth_shape.work < natural_shape.work;
  *width = take_breadth ? breadth_shape.width : natural_shape.width;
  return take_breadth ? breadth : natural;
}

bool CountByFrontier(const PairGraph& graph, size_t memory_budget, double* count) {
  FrontierCounter counter(graph, memory_budget);
  return counter.Run(count);
}
