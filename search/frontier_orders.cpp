// The search for an order of the values that keeps the frontier narrow:
// the plain and breadth-first orders and greedy ones, improved by moving
// values and by annealing, and the order of the table one value shorter
// grown by its last value.
#include "search/frontier_orders.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "search/count_method.h"
#include "search/frontier_checkpoint.h"
#include "search/frontier_shape.h"
#include "support/workers.h"

namespace frontier {
namespace {

// Moves the value at place `from` of the order to place `to`, the values
// between shifting by one.
void MoveValue(std::vector<uint32_t>* order, uint32_t from, uint32_t to) {
  auto at = order->begin();
  if (from < to) {
    std::rotate(at + from, at + from + 1, at + to + 1);
  } else {
    std::rotate(at + to, at + from, at + from + 1);
  }
}

// Beyond this width an order counts not at all even a few values narrower:
// no search for a better one.
constexpr uint32_t kWidestToImprove = 28;

// The measures an improvement may still take: the budget's share of the
// count time the best order so far projects, over the time of a measure,
// which sweeps the links (on a dense table about L^2 / 4: charged by the
// values alone it would spend several times its share).
class cMeasureBudget {
 public:
  cMeasureBudget(const OrderSearchBudget& budget, const PairTable& graph)
      : budget_(budget), measure_ns_(MeasureCostNs(budget, graph)) {}

  double Left(double best_work) const {
    const double work = std::min(best_work, budget_.most_work);
    return budget_.share * work * budget_.count_ns / measure_ns_ - static_cast<double>(spent_);
  }
  // Takes one measure where the budget leaves it.
  bool Take(double best_work) {
    if (Left(best_work) < 1) return false;
    ++spent_;
    return true;
  }
  void Spend(uint64_t measures) { spent_ += measures; }
  uint64_t Spent() const { return spent_; }

 private:
  const OrderSearchBudget& budget_;
  const double measure_ns_;
  uint64_t spent_ = 0;
};

// The search moves one value at a time by up to this many places, and stops
// after this many sweeps.
constexpr uint32_t kMoveReach = 8;
constexpr uint32_t kMostSweeps = 16;

// Improves the order by moving single values a few places earlier or later
// while the rank improves and the budget lasts: the greedy orders decide
// each value on the values before it alone, and a move often spares a value
// or two of width.
void ImproveOrder(cShapeMeasure& measure, cMeasureBudget* budget, std::vector<uint32_t>* order,
                  FrontierShape* shape) {
  const auto L = static_cast<uint32_t>(order->size());
  std::vector<uint32_t> moved;
  double rank = RankOf(*shape);
  for (uint32_t sweep = 0; sweep < kMostSweeps; ++sweep) {
    bool improved = false;
    for (uint32_t i = 0; i < L; ++i) {
      const uint32_t last = std::min(L - 1, i + kMoveReach);
      for (uint32_t j = i > kMoveReach ? i - kMoveReach : 0; j <= last; ++j) {
        if (j == i) continue;
        if (!budget->Take(shape->work)) return;
        moved = *order;
        MoveValue(&moved, i, j);
        const FrontierShape moved_shape = measure(moved, rank - 1e-9);
        if (RankOf(moved_shape) < rank - 1e-9) {
          order->swap(moved);
          *shape = moved_shape;
          rank = RankOf(moved_shape);
          improved = true;
        }
      }
    }
    if (!improved) return;
  }
}

// Where the budget leaves enough, the search goes on by annealing: moves of
// single values anywhere and reversals of runs of values, a worse order taken
// at times while the temperature (in the rank's units) falls to nothing,
// which leaves the local best the moves by a few places stop at. Its steps
// are what the budget leaves, from kLeastAnnealSteps (fewer fall too fast
// to leave a valley) to kMostAnnealSteps.
constexpr double kLeastAnnealSteps = 10000;
constexpr double kMostAnnealSteps = 200000;
constexpr double kAnnealTemperature = 0.3;

void AnnealOrder(cShapeMeasure& measure, cMeasureBudget* budget, std::vector<uint32_t>* order,
                 FrontierShape* shape) {
  const double wanted = budget->Left(shape->work);
  if (wanted < kLeastAnnealSteps) return;
  const auto steps = static_cast<uint32_t>(std::min(wanted, kMostAnnealSteps));
  budget->Spend(steps);
  const auto L = static_cast<uint32_t>(order->size());
  // A fixed sequence of draws (splitmix64): the same order on every run.
  uint64_t seed = 0x2545F4914F6CDD1Du;
  auto draw = [&seed] {
    uint64_t z = (seed += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  };
  std::vector<uint32_t> current = *order, moved;
  double current_rank = RankOf(*shape), best_rank = current_rank;
  for (uint32_t step = 0; step < steps; ++step) {
    const double temperature = kAnnealTemperature * (steps - step) / steps;
    auto i = static_cast<uint32_t>(draw() % L), j = static_cast<uint32_t>(draw() % L);
    const bool reverse = (draw() & 1) != 0;
    const double chance = static_cast<double>(draw() >> 11) * 0x1p-53;
    if (i == j) continue;
    moved = current;
    if (reverse) {
      if (i > j) std::swap(i, j);
      std::reverse(moved.begin() + i, moved.begin() + j + 1);
    } else {
      MoveValue(&moved, i, j);
    }
    // A worse order is taken where chance < exp((current_rank - rank) /
    // temperature): one ranked past this is not.
    const double taken_below = current_rank - temperature * std::log(chance);
    const FrontierShape moved_shape = measure(moved, taken_below);
    const double rank = RankOf(moved_shape);
    if (rank > current_rank && chance >= std::exp((current_rank - rank) / temperature)) continue;
    current.swap(moved);
    current_rank = rank;
    if (rank < best_rank - 1e-9) {
      *order = current;
      *shape = moved_shape;
      best_rank = rank;
    }
  }
}

// Greedy from `start`: next the value that leaves the fewest values open (a
// taken value with a partner still to come is open), then the one with the
// most taken partners, then the smallest. O(L^2) row scans.
std::vector<uint32_t> GreedyOrder(const PairTable& graph, uint32_t start) {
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
// Up to this length, while the best order keeps at most so many values open,
// and where the budget would allow as many measures as they take (a greedy
// order scans the rows about as long as four measures, and is measured twice),
// the greedy order is tried from every value.
constexpr uint32_t kLongestGreedyFromEvery = 64;
constexpr uint32_t kWidestFromEvery = 24;
constexpr double kMeasuresPerGreedyOrder = 6;
// The most promising orders, at most this many, are tried by turns.
constexpr size_t kFrontierOrdersTried = 6;

// The order with the value not in it put where the order ranks best: the
// value is moved through the order one place at a time.
std::vector<uint32_t> WithValueAdded(cShapeMeasure& measure, std::vector<uint32_t> order,
                                     uint32_t value) {
  order.insert(order.begin(), value);
  const auto last = static_cast<uint32_t>(order.size() - 1);
  uint32_t best_place = 0;
  double best_rank = HUGE_VAL;
  for (uint32_t place = 0;; ++place) {
    const double rank = RankOf(measure(order, best_rank));
    if (rank < best_rank) {
      best_rank = rank;
      best_place = place;
    }
    if (place == last) break;
    std::swap(order[place], order[place + 1]);
  }
  MoveValue(&order, last, best_place);
  return order;
}

// The order grown from the shorter table goes first where its rank is below
// the first's by this much (the logarithm of the ratio of their work).
constexpr double kGrownFirstBy = 0.6931;  // a half

// The orders FrontierOrders gives; with from_shorter, where the budget
// leaves room for annealing, also the one grown from the table of one value
// fewer (whose own search grows none).
std::vector<std::vector<uint32_t>> SearchOrders(const PairTable& graph, const PlanChoices& plan,
                                                bool from_shorter, const OrderSearchBudget& budget,
                                                uint32_t* width) {
  const bool forward = plan.forward;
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
  struct Candidate {
    std::vector<uint32_t> order;
    FrontierShape shape;
  };
  std::vector<Candidate> candidates;
  cShapeMeasure measure(graph, forward, plan.links_together);
  uint32_t greedy_orders = 0;
  // Forward, an order's frontier is the backward frontier of its reverse,
  // which is where the greedy orders, grown from the start, keep it narrow:
  // both are measured.
  auto consider = [&](std::vector<uint32_t>&& order) {
    if (forward) {
      std::vector<uint32_t> reversed(order.rbegin(), order.rend());
      const FrontierShape shape = measure(reversed);
      candidates.push_back({std::move(reversed), shape});
    }
    const FrontierShape shape = measure(order);
    candidates.push_back({std::move(order), shape});
  };
  consider(std::move(natural));
  consider(std::move(breadth));
  if (L <= kLongestGreedyOrder) {
    // From 0, and from a value of the fewest partners (whose links are
    // decided soonest).
    const uint32_t fewest = static_cast<uint32_t>(
        std::min_element(graph.degree.begin(), graph.degree.end()) - graph.degree.begin());
    consider(GreedyOrder(graph, 0));
    if (fewest != 0) consider(GreedyOrder(graph, fewest));
    greedy_orders = fewest != 0 ? 2 : 1;
  }
  auto by_both = [](const Candidate& a, const Candidate& b) {
    return RankOf(a.shape) < RankOf(b.shape);
  };
  std::stable_sort(candidates.begin(), candidates.end(), by_both);
  cMeasureBudget improve_budget(budget, graph), grow_budget(budget, graph);
  const double from_every_measures = kMeasuresPerGreedyOrder * (L - 1);
  if (L <= kLongestGreedyFromEvery && candidates.front().shape.width <= kWidestFromEvery &&
      improve_budget.Left(candidates.front().shape.work) >= from_every_measures) {
    // Where the frontier may be narrow enough to run, from every value: the
    // greedy order depends much on where it starts. A count too short to
    // pay for them takes the orders it has. What they cost is small against
    // the budgets that pass, which the moves and the annealing keep whole.
    for (uint32_t start = 1; start < L; ++start) consider(GreedyOrder(graph, start));
    std::stable_sort(candidates.begin(), candidates.end(), by_both);
    greedy_orders += L - 1;
  }
  if (budget.greedy_orders) *budget.greedy_orders = greedy_orders;
  const FrontierShape best = candidates.front().shape;
  if (best.width <= kWidestToImprove && improve_budget.Left(best.work) >= 1) {
    // Moves, then annealing; where the budget leaves room for annealing,
    // beside them on a second worker the order grown from the table of one
    // value fewer, which is the table of the length before. Its best order,
    // with the last value put in, is at times far better than the search
    // finds from scratch, in a valley the moves and the annealing do not
    // leave, and at times worse where the measures rank it first: it is a
    // candidate for the turns, not the first.
    const bool grow = from_shorter && improve_budget.Left(best.work) >= kLeastAnnealSteps;
    Candidate improved = candidates.front(), annealed, grown;
    RunTasks(grow ? 2 : 1, WorkerCount(), [&](uint64_t task) {
      if (task == 0) {
        ImproveOrder(measure, &improve_budget, &improved.order, &improved.shape);
        annealed = improved;
        AnnealOrder(measure, &improve_budget, &annealed.order, &annealed.shape);
        return;
      }
      PairTable shorter;
      FirstValuesPairGraph(graph, L - 1, &shorter);
      uint32_t shorter_width = 0;
      uint64_t shorter_measured = 0;
      OrderSearchBudget shorter_budget = budget;
      shorter_budget.measured = &shorter_measured;
      shorter_budget.greedy_orders = nullptr;
      std::vector<std::vector<uint32_t>> shorter_orders =
          SearchOrders(shorter, plan, false, shorter_budget, &shorter_width);
      grow_budget.Spend(shorter_measured);
      if (shorter_orders.empty()) return;
      cShapeMeasure grown_measure(graph, forward, plan.links_together);
      grown.order = WithValueAdded(grown_measure, std::move(shorter_orders.front()), L - 1);
      grown.shape = grown_measure(grown.order);
      ImproveOrder(grown_measure, &grow_budget, &grown.order, &grown.shape);
    });
    if (improved.order != candidates.front().order) {
      candidates.insert(candidates.begin(), std::move(improved));
    }
    if (annealed.order != candidates.front().order) {
      candidates.insert(candidates.begin(), std::move(annealed));
    }
    if (!grown.order.empty() &&
        std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
          return c.order == grown.order;
        }) == candidates.end()) {
      // First only where it measures far cheaper than the first: the turns
      // trust the first order, and a lead of the grown one by less misleads.
      const bool far_cheaper =
          RankOf(grown.shape) < RankOf(candidates.front().shape) - kGrownFirstBy;
      candidates.insert(far_cheaper ? candidates.begin() : candidates.end(), std::move(grown));
    }
  }
  if (budget.measured) *budget.measured = improve_budget.Spent() + grow_budget.Spent();
  *width = candidates.front().shape.width;
  // The best by both measures, by the coarser and by the finer, by turns.
  auto ranked_by = [&](double (*measure_of)(const FrontierShape&)) {
    std::vector<const Candidate*> ranked(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) ranked[i] = &candidates[i];
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Candidate* a, const Candidate* b) {
      return measure_of(a->shape) < measure_of(b->shape);
    });
    return ranked;
  };
  const std::vector<const Candidate*> by_coarse =
      ranked_by([](const FrontierShape& shape) { return shape.coarse_work; });
  const std::vector<const Candidate*> by_fine = ranked_by(&CountCostOf);
  std::vector<std::vector<uint32_t>> orders;
  for (size_t i = 0; i < candidates.size() && orders.size() < kFrontierOrdersTried; ++i) {
    const Candidate* first = &candidates[i];
    for (const Candidate* candidate : {first, by_coarse[i], by_fine[i]}) {
      if (orders.size() < kFrontierOrdersTried &&
          std::find(orders.begin(), orders.end(), candidate->order) == orders.end()) {
        orders.push_back(candidate->order);
      }
    }
  }
  return orders;
}

}  // namespace
}  // namespace frontier

double MeasureCostNs(const OrderSearchBudget& budget, const PairTable& graph) {
  return std::max(budget.measure_ns * graph.size,
                  budget.link_ns * static_cast<double>(LinksOf(graph)));
}

OrderSearchBudget CostModelOrderSearchBudget() {
  OrderSearchBudget budget;
  budget.share = kCostModel.order_search_share;
  budget.count_ns = kCostModel.frontier_work_ns;
  budget.measure_ns = kCostModel.order_measure_ns;
  budget.link_ns = kCostModel.order_link_ns;
  return budget;
}

std::vector<std::vector<uint32_t>> FrontierOrders(const PairTable& graph, uint32_t* width,
                                                  bool forward, const OrderSearchBudget& budget,
                                                  uint32_t links_together) {
  // A count that goes on from its checkpoint takes the order it was in.
  std::vector<uint32_t> resumed;
  if (forward && ResumedFrontierOrder(graph, &resumed)) {
    *width = frontier::cShapeMeasure(graph)(resumed).width;
    return {std::move(resumed)};
  }
  frontier::PlanChoices plan;
  plan.forward = forward;
  plan.links_together = links_together;
  return frontier::SearchOrders(graph, plan, true, budget, width);
}

std::vector<uint32_t> ChooseFrontierOrder(const PairTable& graph, uint32_t* width) {
  std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, width);
  if (orders.empty()) return {};
  return std::move(orders.front());
}
