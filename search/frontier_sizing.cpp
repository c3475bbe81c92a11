// The sizing of the frontier's tables and the projection of its peak.
#include "search/frontier_sizing.h"

#include <algorithm>

namespace frontier {
namespace {

// The records a decision is expected to make: the share of its bound the
// decisions before made, this many times.
constexpr double kExpectedMargin = 1.1;
// Records one rank's share of a bound is given on top, for the records of a
// small share straying from it.
constexpr double kStrayRecords = 1024.0;
// The share of a table read, one in this many entries, past which the
// records made tell how many its pass makes.
constexpr size_t kTellingShareDenominator = 8;
// Memory of one state at the peak, in entries: the table of the most
// states, sized with its margin, and the other table beside it.
constexpr double kEntriesPerState = 3.0;
// The peak of the states is projected roughly (half again as many as come
// on some tables, and more early in the growth). A count refused wrongly
// falls to a far slower method, while one admitted wrongly stops where its
// tables pass the budget: the projection refuses only past this many times
// the budget.
constexpr double kPeakProjectionSlack = 2.0;

// The records a pass makes, from those made of the decided entries of the
// table read (decided of its slots) and those still to come to it.
double ProjectedRecords(size_t held, size_t decided, size_t slots, size_t to_come) {
  return static_cast<double>(held) * static_cast<double>(slots) / static_cast<double>(decided) +
         static_cast<double>(to_come);
}

}  // namespace

size_t SharePlace(const FrontierPlan& plan, size_t decision) {
  size_t first = decision;
  while (first > 0 && !plan.decisions[first].first_of_value) --first;
  return decision - first;
}

cTableSizing::cTableSizing(size_t budget, size_t lean_from_bytes, double expected_scale)
    : budget_(budget), lean_from_bytes_(lean_from_bytes), expected_scale_(expected_scale) {
  shares_.fill(1.0);
}

size_t ShareOfBound(size_t bound, uint32_t ranks) {
  if (ranks <= 1) return bound;
  const double share = static_cast<double>(bound / ranks);
  return std::min(bound, static_cast<size_t>(share * kExpectedMargin + kStrayRecords));
}

size_t cTableSizing::ExpectedRecords(size_t bound, uint32_t ranks, size_t place, size_t entry_bytes,
                                     bool every_record_once, size_t least) const {
  const size_t whole = ShareOfBound(bound, ranks);
  if (every_record_once) return whole;
  const double whole_bytes = static_cast<double>(whole) * kRoomNumerator / kRoomDenominator *
                             static_cast<double>(entry_bytes);
  if (whole_bytes <= static_cast<double>(lean_from_bytes_)) return whole;
  // The share at the same place in the value before and that of the last
  // decision that merged records err on either side: the smaller, where a
  // table sized short grows once the records decided tell how many come.
  const double last = last_share_ > 0.0 ? last_share_ : 1.0;
  const double share = std::min(shares_[std::min(place, kSharePlaces - 1)], last);
  const double expected =
      static_cast<double>(bound / std::max(ranks, 1u)) * share * kExpectedMargin * expected_scale_;
  return std::min(bound, std::max(static_cast<size_t>(expected), least));
}

void cTableSizing::NoteMade(size_t place, size_t bound, size_t claimed) {
  if (bound == 0) return;
  last_share_ = static_cast<double>(claimed) / static_cast<double>(bound);
  shares_[std::min(place, kSharePlaces - 1)] = last_share_;
}

size_t cTableSizing::GrownRecords(size_t bound, size_t held, size_t decided, size_t slots,
                                  size_t to_come, size_t least) {
  double projected = static_cast<double>(bound);
  if (decided != 0) projected = ProjectedRecords(held, decided, slots, to_come) * kExpectedMargin;
  const double most = std::max(projected, static_cast<double>(held + least));
  return static_cast<size_t>(std::min(static_cast<double>(bound), most));
}

bool cTableSizing::GrowthPassesBudget(size_t bound, size_t held, size_t decided, size_t slots,
                                      size_t to_come, size_t within) {
  if (decided == 0 || decided < slots / kTellingShareDenominator) return false;
  const double projected =
      std::min(static_cast<double>(bound), ProjectedRecords(held, decided, slots, to_come));
  const double room = static_cast<double>(within) * kRoomNumerator / kRoomDenominator *
                      kFullNumerator / kFullDenominator;
  return projected > room;
}

bool cTableSizing::PeakFits(double peak, size_t entry_bytes, uint32_t ranks) const {
  return peak * BytesPerState(entry_bytes) <=
         kPeakProjectionSlack * static_cast<double>(ranks) * static_cast<double>(budget_);
}

double cTableSizing::BytesPerState(size_t entry_bytes) {
  return kEntriesPerState * static_cast<double>(entry_bytes);
}

std::vector<double> cTableSizing::Shares() const {
  std::vector<double> shares(shares_.begin(), shares_.end());
  shares.push_back(last_share_);
  return shares;
}

void cTableSizing::SetShares(const std::vector<double>& shares) {
  if (shares.size() != kSharePlaces + 1) return;
  std::copy(shares.begin(), shares.end() - 1, shares_.begin());
  last_share_ = shares.back();
}

}  // namespace frontier
