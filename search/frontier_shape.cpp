// The measures of an order: one sweep over the values in the order, with
// the open values and their possible states kept as counts.
#include "search/frontier_shape.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace frontier {
namespace {

// A record put into a table costs about this many records met: its hash,
// probe and claim, against a link's decision.
constexpr double kPutPerVisit = 1.5;

// The shares of a partner's states (equally likely) in which it can take
// the link and in which it can leave it out and still get its two links.
struct Shares {
  double take = 0.0, leave_out = 0.0;
};

// The ways a record goes on through the links of a group, by the links v
// still needs: none, one, two.
struct GroupWays {
  double none = 0.0, one = 0.0, two = 0.0;

  double Sum() const { return none + one + two; }

  // Through one more link, after which v has v_to_come links undecided:
  // left out where v can still get what it needs, taken where it needs one.
  GroupWays Through(uint32_t v_to_come, const Shares& partner) const {
    return {none * partner.leave_out + one * partner.take,
            (v_to_come >= 1 ? one * partner.leave_out : 0.0) + two * partner.take,
            v_to_come >= 2 ? two * partner.leave_out : 0.0};
  }
};

// Both by the links still to come (up to 3) and those decided (up to 2) of
// a value: it may have no link (two or more to come), end a path, or have
// two.
struct ByLinks {
  Shares partner[4][3];
  GroupWays starting[4][3];  // one way for each state, each equally likely
};

constexpr ByLinks MakeByLinks() {
  ByLinks by_links;
  for (uint32_t to_come = 0; to_come <= 3; ++to_come) {
    for (uint32_t decided = 0; decided <= 2; ++decided) {
      const bool none = to_come >= 2, end = decided >= 1, two = decided >= 2;
      const double count = (none ? 1 : 0) + (end ? 1 : 0) + (two ? 1 : 0);
      if (count == 0) continue;
      Shares& shares = by_links.partner[to_come][decided];
      shares.take = ((none ? 1 : 0) + (end ? 1 : 0)) / count;
      shares.leave_out =
          ((none && to_come >= 3 ? 1 : 0) + (end && to_come >= 2 ? 1 : 0) + (two ? 1 : 0)) / count;
      GroupWays& ways = by_links.starting[to_come][decided];
      ways.two = none ? 1 / count : 0;
      ways.one = end ? 1 / count : 0;
      ways.none = two ? 1 / count : 0;
    }
  }
  return by_links;
}
constexpr ByLinks kByLinks = MakeByLinks();

template <typename Table>
const auto& ByLinksOf(const Table& table, uint32_t degree, uint32_t decided) {
  return table[std::min(degree - decided, 3u)][std::min(decided, 2u)];
}

// The states an open value may be in (0 once it has no link to come: it is
// no longer open).
uint32_t StatesOf(uint32_t degree, uint32_t decided) {
  const uint32_t to_come = degree - decided;
  if (to_come == 0) return 0;
  return (to_come >= 2 ? 1u : 0u) + (decided >= 1 ? 1u : 0u) + (decided >= 2 ? 1u : 0u);
}

}  // namespace

cShapeMeasure::cShapeMeasure(const PairTable& graph, bool forward, uint32_t links_together)
    : graph_(graph),
      forward_(forward),
      links_together_(std::max(links_together, 1u)),
      position_(graph.size),
      decided_(graph.size),
      entered_(graph.size),
      marked_(graph.size),
      powers_of_2_(graph.size + 2),
      powers_of_3_(graph.size + 2) {
  ListPartners(graph, &partners_start_, &partners_);
  for (uint32_t i = 0; i < graph.size + 2; ++i) {
    powers_of_2_[i] = std::ldexp(1.0, static_cast<int>(i));
    powers_of_3_[i] = std::pow(3.0, static_cast<double>(i));
  }
}

// Up to 64 values, the places are the bits of one word, read in order (a
// third of a measure's time went to sorting them on such tables). Beyond,
// a few places are sorted as they come; many, where they are dense among
// the places left, by marking them and reading the places in order, which
// keeps a sweep over a dense table of thousands of values linear in its
// links and places.
void cShapeMeasure::PlacesOfLaterPartners(uint32_t v, uint32_t t) {
  later_.clear();
  if (graph_.size <= 64) {
    uint64_t places = 0;
    for (uint32_t k = partners_start_[v]; k < partners_start_[v + 1]; ++k) {
      places |= uint64_t{1} << position_[partners_[k]];
    }
    places &= t >= 63 ? 0 : ~uint64_t{0} << (t + 1);
    for (; places != 0; places &= places - 1) {
      later_.push_back(static_cast<uint32_t>(std::countr_zero(places)));
    }
    return;
  }
  for (uint32_t k = partners_start_[v]; k < partners_start_[v + 1]; ++k) {
    const uint32_t place = position_[partners_[k]];
    if (place > t) later_.push_back(place);
  }
  constexpr size_t kFewPlaces = 16;
  const size_t places_left = graph_.size - 1 - t;
  if (later_.size() <= kFewPlaces) {
    for (size_t j = 1; j < later_.size(); ++j) {
      for (size_t i = j; i > 0 && later_[i - 1] > later_[i]; --i)
        std::swap(later_[i - 1], later_[i]);
    }
  } else if (places_left > kFewPlaces * later_.size()) {
    std::sort(later_.begin(), later_.end());
  } else {
    for (const uint32_t place : later_) marked_[place] = 1;
    later_.clear();
    for (uint32_t place = t + 1; place < graph_.size; ++place) {
      if (marked_[place] == 0) continue;
      marked_[place] = 0;
      later_.push_back(place);
    }
  }
}

FrontierShape cShapeMeasure::Backward(const std::vector<uint32_t>& order) {
  const uint32_t L = graph_.size;
  for (uint32_t i = 0; i < L; ++i) position_[order[i]] = i;
  // The values entered with a partner still to come (open), and of them
  // those that may be in 2 states and in 3 (the others in 1), kept in
  // registers: counts kept in memory made a chain of waits.
  uint32_t open = 0, with_2_states = 0, with_3_states = 0;
  auto change = [&](uint32_t was, uint32_t is) {
    with_2_states += (is == 2 ? 1u : 0u) - (was == 2 ? 1u : 0u);
    with_3_states += (is == 3 ? 1u : 0u) - (was == 3 ? 1u : 0u);
  };
  std::fill(decided_.begin(), decided_.end(), 0);
  FrontierShape shape;
  for (uint32_t t = 0; t < L; ++t) {
    shape.width = std::max(shape.width, open + 1);
    shape.coarse_work += powers_of_3_[open + 1];
    const uint32_t v = order[t];
    uint32_t links = 0;
    for (uint32_t k = partners_start_[v]; k < partners_start_[v + 1]; ++k) {
      const uint32_t w = partners_[k];
      if (position_[w] >= t) continue;
      ++links;
      const uint32_t degree = graph_.degree[w], decided = decided_[w]++;
      open -= decided + 1 == degree ? 1u : 0u;
      change(StatesOf(degree, decided), StatesOf(degree, decided + 1));
    }
    decided_[v] = links;
    open += links < graph_.degree[v] ? 1u : 0u;
    change(0, StatesOf(graph_.degree[v], links));
    shape.work += links * powers_of_2_[with_2_states] * powers_of_3_[with_3_states];
  }
  shape.group_visits = shape.states_made = shape.work;
  return shape;
}

// Forward: a value enters at its first link or when it is taken (its
// decided links then count from 1), and each link of the value taken to a
// later one, by the partner's place, is a decision over the states of the
// open values.
FrontierShape cShapeMeasure::operator()(const std::vector<uint32_t>& order, double rank_past) {
  if (!forward_) return Backward(order);
  const uint32_t L = graph_.size;
  for (uint32_t t = 0; t < L; ++t) position_[order[t]] = t;
  std::fill(decided_.begin(), decided_.end(), 0);
  std::fill(entered_.begin(), entered_.end(), 0);
  // Both sums only grow: past this product of them the rank is past
  // rank_past (with a margin for the rounding of the logarithms).
  const double product_past = std::exp(rank_past) * (1 + 1e-12);
  uint32_t open = 0, with_2_states = 0, with_3_states = 0;
  FrontierShape shape;
  auto change = [&](uint32_t was, uint32_t is) {
    with_2_states += (is == 2 ? 1u : 0u) - (was == 2 ? 1u : 0u);
    with_3_states += (is == 3 ? 1u : 0u) - (was == 3 ? 1u : 0u);
  };
  // entered_ holds, once a value has entered, 1 + the states it may be in.
  auto enter = [&](uint32_t w) {
    if (entered_[w] != 0) return;
    const uint32_t states = StatesOf(graph_.degree[w], 0);
    entered_[w] = static_cast<uint8_t>(1 + states);
    ++open;
    change(0, states);
  };
  auto decide = [&](uint32_t w) {
    const uint32_t degree = graph_.degree[w], decided = ++decided_[w];
    open -= decided == degree ? 1u : 0u;
    const uint32_t states = StatesOf(degree, decided);
    change(entered_[w] - 1u, states);
    entered_[w] = static_cast<uint8_t>(1 + states);
  };
  auto states_now = [&] { return powers_of_2_[with_2_states] * powers_of_3_[with_3_states]; };
  for (uint32_t t = 0; t < L; ++t) {
    if (CountCostOf(shape) * shape.coarse_work > product_past) {
      shape.group_visits = HUGE_VAL;
      return shape;
    }
    const uint32_t v = order[t];
    enter(v);
    shape.width = std::max(shape.width, open);
    shape.coarse_work += powers_of_3_[open];
    PlacesOfLaterPartners(v, t);
    for (size_t first = 0; first < later_.size(); first += links_together_) {
      const size_t end = std::min(later_.size(), first + links_together_);
      // The records of the table before the group, and per record the ways
      // on through its links: by the links v still needs, each of its
      // states equally likely, and each partner taking the link or leaving
      // it out in the share of its states that allow it.
      const double records = states_now();
      GroupWays ways = ByLinksOf(kByLinks.starting, graph_.degree[v], decided_[v]);
      double met = 0.0;
      for (size_t i = first; i < end; ++i) {
        const uint32_t w = order[later_[i]];
        met += ways.Sum();
        ways = ways.Through(graph_.degree[v] - decided_[v] - 1,
                            ByLinksOf(kByLinks.partner, graph_.degree[w], decided_[w]));
        enter(w);
        shape.width = std::max(shape.width, open);
        decide(v);
        decide(w);
        shape.work += states_now();
      }
      shape.group_visits += records * met;
      shape.states_made += states_now();
    }
  }
  return shape;
}

double CountCostOf(const FrontierShape& shape) {
  return shape.group_visits + kPutPerVisit * shape.states_made;
}

double RankOf(const FrontierShape& shape) {
  return std::log(CountCostOf(shape)) + std::log(shape.coarse_work);
}

}  // namespace frontier
