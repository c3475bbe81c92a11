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
// A state is dropped as soon as a value can no longer reach two links with
// the links left undecided; the cycle closes when the two ends of one path are
// linked at the last value with every other value done. Counts are exact
// while they fit 128 bits; past that only as doubles (infinity beyond).
#include "search/engine_count.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "search/count_progress.h"

namespace {

// A count kept exactly modulo 2^128 and approximately as a double, which
// tells whether the exact part is the answer (CountFromModular).
struct Count {
  CountWord exact = 0;
  double approx = 0.0;

  void Add(const Count& other) {
    exact += other.exact;
    approx += other.approx;
  }
  CycleCount Value() const { return CountFromModular(exact, approx); }
};

// Slot values of a frontier record.
constexpr uint8_t kNoLink = 0;
constexpr uint8_t kTwoLinks = 1;
constexpr uint8_t kPartnerBase = 2;  // kPartnerBase + slot of the other end

// A set of frontier records of one width with their counts: an open-addressing
// table whose entries hold the record (zero-padded to whole words) followed by
// the three words of the count, so that finding a record touches one place.
class StateSet {
 public:
  // Empties the set for records of the width, with room for about `expected`
  // of them; false when that would pass the budget.
  bool Reset(uint32_t width, size_t budget, size_t expected) {
    width_ = width;
    key_words_ = (width + 7) / 8;
    stride_ = key_words_ + kCountWords;
    budget_ = budget;
    used_ = 0;
    staged_count_ = 0;
    size_t slots = 64;
    while (slots * kLoad < expected * kLoadDivisor) slots *= 2;
    if (table_.capacity() >= slots * stride_ && Bytes() <= budget_) {
      table_.assign(slots * stride_, 0);  // reuses the memory of an earlier step
      slots_ = slots;
      return true;
    }
    std::vector<uint64_t>().swap(table_);
    slots_ = 0;
    return Allocate(slots);
  }

  size_t slots() const { return slots_; }
  size_t size() const { return used_; }
  size_t Bytes() const { return table_.capacity() * sizeof(uint64_t); }
  bool Occupied(size_t slot) const { return Entry(slot)[key_words_ + kApproxWord] != 0; }
  const uint8_t* Key(size_t slot) const { return reinterpret_cast<const uint8_t*>(Entry(slot)); }
  Count CountOf(size_t slot) const {
    Count count;
    std::memcpy(&count.exact, &Entry(slot)[key_words_], sizeof count.exact);
    std::memcpy(&count.approx, &Entry(slot)[key_words_ + kApproxWord], sizeof count.approx);
    return count;
  }

  // Adds the count to the record, creating it; false past the budget. The
  // additions are staged in small batches whose table entries are fetched
  // ahead, so that the memory waits overlap; Flush ends a run of additions.
  bool Add(const uint8_t* key, const Count& count) {
    Staged& staged = staged_[staged_count_++];
    for (uint32_t i = 0; i < key_words_; ++i) staged.words[i] = 0;
    std::memcpy(staged.words, key, width_);
    staged.hash = Hash(staged.words);
    staged.count = count;
    __builtin_prefetch(table_.data() + (staged.hash & (slots_ - 1)) * stride_);
    return staged_count_ < kBatch || Flush();
  }

  bool Flush() {
    const size_t staged = staged_count_;
    staged_count_ = 0;
    for (size_t i = 0; i < staged; ++i) {
      if (!Insert(staged_[i])) return false;
    }
    return true;
  }

  // Records are at most this many words (the frontier stays far narrower).
  static constexpr uint32_t kMaxKeyWords = 4;

 private:
  const uint64_t* Entry(size_t slot) const { return table_.data() + slot * stride_; }

  // The count: two words of the exact part, then the double.
  static constexpr uint32_t kCountWords = 3;
  static constexpr uint32_t kApproxWord = 2;
  static constexpr size_t kBatch = 32;
  // The table is grown before it is more than kLoad / kLoadDivisor full.
  static constexpr size_t kLoad = 7;
  static constexpr size_t kLoadDivisor = 10;

  struct Staged {
    uint64_t words[kMaxKeyWords];
    uint64_t hash;
    Count count;
  };

  uint64_t Hash(const uint64_t* words) const {
    uint64_t h = 0x9E3779B97F4A7C15u;
    for (uint32_t i = 0; i < key_words_; ++i) {
      h = (h ^ words[i]) * 0xFF51AFD7ED558CCDu;
      h ^= h >> 32;
    }
    return h;
  }

  bool Insert(const Staged& staged) {
    if ((used_ + 1) * kLoadDivisor > slots_ * kLoad && !Allocate(slots_ * 2)) return false;
    uint64_t* entry = Find(staged.words, staged.hash);
    if (entry[key_words_ + kApproxWord] == 0) {
      std::memcpy(entry, staged.words, key_words_ * sizeof(uint64_t));
      ++used_;
    }
    Count count;
    std::memcpy(&count.exact, &entry[key_words_], sizeof count.exact);
    std::memcpy(&count.approx, &entry[key_words_ + kApproxWord], sizeof count.approx);
    count.Add(staged.count);
    std::memcpy(&entry[key_words_], &count.exact, sizeof count.exact);
    std::memcpy(&entry[key_words_ + kApproxWord], &count.approx, sizeof count.approx);
    return true;
  }

  // The entry holding the record, or the empty entry where it belongs. An
  // entry is empty while its approximate count is 0; live counts are >= 1.
  uint64_t* Find(const uint64_t* words, uint64_t hash) {
    for (size_t slot = hash & (slots_ - 1);; slot = (slot + 1) & (slots_ - 1)) {
      uint64_t* entry = table_.data() + slot * stride_;
      if (entry[key_words_ + kApproxWord] == 0 ||
          std::memcmp(entry, words, key_words_ * sizeof(uint64_t)) == 0) {
        return entry;
      }
    }
  }

  bool Allocate(size_t slots) {
    const size_t bytes = slots * stride_ * sizeof(uint64_t);
    if (bytes + Bytes() > budget_) return false;
    std::vector<uint64_t> old(slots * stride_, 0);
    old.swap(table_);
    const size_t old_slots = slots_;
    slots_ = slots;
    for (size_t slot = 0; slot < old_slots; ++slot) {
      const uint64_t* entry = old.data() + slot * stride_;
      if (entry[key_words_ + kApproxWord] == 0) continue;
      std::memcpy(Find(entry, Hash(entry)), entry, stride_ * sizeof(uint64_t));
    }
    return true;
  }

  uint32_t width_ = 0;
  uint32_t key_words_ = 0;
  uint32_t stride_ = kCountWords;
  size_t budget_ = 0;
  size_t slots_ = 0;
  size_t used_ = 0;
  std::vector<uint64_t> table_;
  Staged staged_[kBatch];
  size_t staged_count_ = 0;
};

// The number of states grows by about this factor for each value more open
// at once (measured: 3 to 4 on the prime-sum and Gray tables).
constexpr double kStateGrowth = 3.5;
// Fewer states than this say too little about the growth to project from.
constexpr size_t kProjectFrom = 1024;
// Memory of one state at the peak: the entry in two sets with room to spare,
// and the copies while a set grows.
constexpr double kBytesPerState = 300.0;

class FrontierCounter {
 public:
  FrontierCounter(const PairGraph& graph, const FrontierLimits& limits)
      : graph_(graph), budget_(limits.memory_budget), max_visits_(limits.max_visits) {}

  bool Run(CycleCount* count) {
    const uint32_t L = graph_.size;
    Profile();
    slot_of_.assign(L, 0);
    undecided_ = graph_.degree;
    if (!current_.Reset(0, budget_, 1)) return false;
    key_.assign(1, kNoLink);
    if (!current_.Add(key_.data(), Count{1, 1.0}) || !current_.Flush()) return false;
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
  // Per value v: the width while v is taken, the largest width from there on,
  // and the sum over the values from v on of their links to smaller values,
  // each weighted by kStateGrowth^width, from which the visits left and the
  // peak of the states are projected.
  void Profile() {
    const uint32_t L = graph_.size;
    std::vector<int32_t> change(L + 1, 0);
    std::vector<uint32_t> links(L, 0);
    for (uint32_t u = 0; u < L; ++u) {
      ++change[u];
      --change[std::max(graph_.largest[u], u) + 1];
      ForEachPartner(graph_, u, [&](uint32_t w) {
        if (w < u) ++links[u];
      });
    }
    width_.assign(L, 0);
    int32_t open = 0;
    for (uint32_t v = 0; v < L; ++v) width_[v] = static_cast<uint32_t>(open += change[v]);
    widest_from_.assign(L + 1, 0);
    weighted_links_from_.assign(L + 1, 0.0);
    for (uint32_t v = L; v-- > 0;) {
      widest_from_[v] = std::max(widest_from_[v + 1], width_[v]);
      weighted_links_from_[v] =
          weighted_links_from_[v + 1] + links[v] * std::pow(kStateGrowth, width_[v]);
    }
  }

  // Whether the run, seen from the states at v's entry, stays within its
  // limits: the visits (states met at a link decision) so far and ahead, and
  // the memory of the largest set ahead. The visits ahead also tell how far
  // the count has come.
  bool WithinLimits(uint32_t v) {
    const double states = static_cast<double>(current_.size());
    const double scale = states / std::pow(kStateGrowth, width_[v]);
    projected_visits_ = visits_ + scale * weighted_links_from_[v];
    if (current_.size() < kProjectFrom) return visits_ <= max_visits_;
    const double peak = states * std::pow(kStateGrowth, widest_from_[v] - width_[v]);
    return projected_visits_ <= max_visits_ &&
           peak * kBytesPerState <= static_cast<double>(budget_);
  }

  void ReportProgress() const {
    const double total = std::max(projected_visits_, visits_ + 1.0);
    ReportCountProgress(static_cast<uint64_t>(visits_), static_cast<uint64_t>(total));
  }

  bool Enter(uint32_t v) {
    const uint32_t width = static_cast<uint32_t>(open_.size());
    if (width + 1 > 8 * StateSet::kMaxKeyWords || width + kPartnerBase > 255) return false;
    slot_of_[v] = width;
    open_.push_back(v);
    if (!next_.Reset(width + 1, budget_ - current_.Bytes(), current_.size())) return false;
    key_.assign(width + 1, kNoLink);
    for (size_t i = 0; i < current_.slots(); ++i) {
      if (!current_.Occupied(i)) continue;
      if (width > 0) std::memcpy(key_.data(), current_.Key(i), width);
      if (!next_.Add(key_.data(), current_.CountOf(i))) return false;
    }
    if (!next_.Flush()) return false;
    std::swap(current_, next_);
    return WithinLimits(v);
  }

  // Decides the link between u and v (u < v) in every state: left out, or taken.
  bool Link(uint32_t u, uint32_t v) {
    const uint32_t width = static_cast<uint32_t>(open_.size());
    const uint32_t us = slot_of_[u], vs = slot_of_[v];
    const bool last_value = v + 1 == graph_.size;
    const uint32_t u_left = --undecided_[u], v_left = --undecided_[v];
    visits_ += static_cast<double>(current_.size());
    if (visits_ > max_visits_) return false;
    ReportProgress();
    if (!next_.Reset(width, budget_ - current_.Bytes(), current_.size() + current_.size() / 2)) {
      return false;
    }
    for (size_t i = 0; i < current_.slots(); ++i) {
      if (!current_.Occupied(i)) continue;
      const uint8_t* key = current_.Key(i);
      const Count count = current_.CountOf(i);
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
    if (!next_.Flush()) return false;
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
    if (!next_.Reset(new_width, budget_ - current_.Bytes(), current_.size())) return false;
    key_.assign(new_width + 1, kNoLink);
    for (size_t i = 0; i < current_.slots(); ++i) {
      if (!current_.Occupied(i)) continue;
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
    if (!next_.Flush()) return false;
    std::swap(current_, next_);
    open_ = std::move(still_open);
    return true;
  }

  const PairGraph& graph_;
  const size_t budget_;  // for the two sets together
  const double max_visits_;
  double visits_ = 0.0;
  double projected_visits_ = 0.0;            // all visits, as last projected
  std::vector<uint32_t> width_;              // per value: see Profile
  std::vector<uint32_t> widest_from_;        // per value
  std::vector<double> weighted_links_from_;  // per value
  std::vector<uint32_t> open_;               // the open values, in increasing order
  std::vector<uint32_t> slot_of_;            // slot of each open value
  std::vector<uint8_t> key_;                 // scratch record
  std::vector<uint32_t> undecided_;          // per value: links not yet decided
  StateSet current_, next_;
  Count total_;
};

}  // namespace

CycleCount CountBySubsets(const PairGraph& graph) {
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

// Greedy from `start`: next the value that leaves the fewest values open (a
// taken value with a partner still to come is open), then the one with the
// most taken partners, then the smallest. O(L^2) row scans.
std::vector<uint32_t> GreedyOrder(const PairGraph& graph, uint32_t start) {
  const uint32_t L = graph.size;
  std::vector<uint32_t> order;
  std::vector<bool> taken(L, false);
  std::vector<uint32_t> untaken_partners(graph.degree);  // per value
  std::vector<uint32_t> taken_partners(L, 0);
  uint32_t next = start;
  while (order.size() < L) {
    order.push_back(next);
    taken[next] = true;
    ForEachPartner(graph, next, [&](uint32_t w) {
      --untaken_partners[w];
      ++taken_partners[w];
    });
    uint32_t best = L;
    int64_t best_open = INT64_MAX;
    uint32_t best_links = 0;
    for (uint32_t v = 0; v < L; ++v) {
      if (taken[v]) continue;
      // Taking v closes each taken partner whose last untaken partner it is,
      // and opens v itself unless every partner of v is taken.
      int64_t change = untaken_partners[v] > 0 ? 1 : 0;
      if (taken_partners[v] > 0) {
        ForEachPartner(graph, v, [&](uint32_t w) {
          if (taken[w] && untaken_partners[w] == 1) --change;
        });
      }
      if (change < best_open || (change == best_open && taken_partners[v] > best_links)) {
        best = v;
        best_open = change;
        best_links = taken_partners[v];
      }
    }
    next = best;
  }
  return order;
}

// The greedy order pays for its quadratic choice only where the plain orders
// may be wide.
constexpr uint32_t kLongestGreedyOrder = 512;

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
  std::vector<std::vector<uint32_t>> orders;
  orders.push_back(std::move(natural));
  orders.push_back(std::move(breadth));
  if (L <= kLongestGreedyOrder) {
    // From 0, and from a value of the fewest partners (whose links are
    // decided soonest).
    const uint32_t fewest = static_cast<uint32_t>(
        std::min_element(graph.degree.begin(), graph.degree.end()) - graph.degree.begin());
    orders.push_back(GreedyOrder(graph, 0));
    if (fewest != 0) orders.push_back(GreedyOrder(graph, fewest));
  }
  size_t best = 0;
  FrontierShape best_shape = ShapeOf(graph, orders[0]);
  for (size_t i = 1; i < orders.size(); ++i) {
    const FrontierShape shape = ShapeOf(graph, orders[i]);
    if (shape.work < best_shape.work) {
      best = i;
      best_shape = shape;
    }
  }
  *width = best_shape.width;
  return std::move(orders[best]);
}

bool CountByFrontier(const PairGraph& graph, const FrontierLimits& limits, CycleCount* count) {
  try {
    FrontierCounter counter(graph, limits);
    return counter.Run(count);
  } catch (const std::bad_alloc&) {
    return false;  // the caller takes a leaner method
  }
}
