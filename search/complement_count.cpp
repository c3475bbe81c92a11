// Complement counts. The values with pairs in C are taken in an order; each
// takes a slot of the frontier when it comes, its pairs with the values
// before it are decided one by one, and it leaves after its last pair. A
// record holds a code per slot: no link yet, two links, one link whose
// path's other end has left, or one link whose path ends in another slot (so
// that a pair joining the two ends of one path, a cycle, is never taken for
// a forest). The records of each decision and their moves are worked out
// once (the program); each prime then runs the same program over the
// weights of the records, one per number of links, as residues.
#include "search/complement_count.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <new>
#include <unordered_map>
#include <vector>

#include "search/count_progress.h"
#include "search/frontier_run.h"
#include "search/word_residues.h"
#include "support/workers.h"

namespace {

// Four bits per slot, a partner slot as kEndIn + slot: at most 12 slots.
constexpr uint32_t kMaxWidth = 12;
enum : uint32_t { kNoLink = 0, kTwoLinks = 1, kEndGone = 2, kEndIn = 3 };
using Record = uint64_t;

// Costs on one thread: one weight moved at one decision for one prime (the
// weights of the records in cache), one record placed in the program, and
// the bytes of a placed record (its move and its share of the index).
constexpr double kWeightMoveNs = 1.0;
constexpr double kRecordPlacedNs = 100.0;
constexpr double kRecordBytes = 64.0;
// Below this much work per prime the count stays on one thread.
constexpr double kWorkersFromNs = 1e6;

uint32_t CodeAt(Record record, uint32_t slot) {
  return static_cast<uint32_t>(record >> (4 * slot)) & 15;
}

Record WithCode(Record record, uint32_t slot, uint32_t code) {
  return (record & ~(Record{15} << (4 * slot))) | (Record{code} << (4 * slot));
}

// One pair of C: the values in slots a and b (b the later), whether the
// value in a, or in b, leaves after it, the number of slots whose codes may
// differ between records (those in use, less b at its first pair: it has no
// link yet), and one more than the most links a forest can have before it.
struct Decision {
  uint8_t a = 0, b = 0;
  bool a_leaves = false, b_leaves = false;
  uint32_t varying = 0;
  uint32_t live = 0;
};

// The values lacking a partner, for each value; empty when C has more pairs
// than a frontier of kMaxWidth slots can take (each value brings at most
// that many pairs with the values before it).
std::vector<std::vector<uint32_t>> ListComplement(const PairTable& graph) {
  const uint32_t L = graph.size;
  uint64_t lacking_pairs = 0;
  for (uint32_t v = 0; v < L; ++v) lacking_pairs += L - 1 - graph.degree[v];
  std::vector<std::vector<uint32_t>> lacking;
  if (lacking_pairs / 2 > uint64_t{kMaxWidth} * L) return lacking;
  lacking.resize(L);
  for (uint32_t v = 0; v < L; ++v) {
    const uint64_t* row = graph.Row(v);
    for (uint32_t w = 0; w < graph.words; ++w) {
      for (uint64_t bits = ~row[w]; bits != 0; bits &= bits - 1) {
        const uint32_t u = w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
        if (u >= L) break;
        if (u != v) lacking[v].push_back(u);
      }
    }
  }
  return lacking;
}

// The decisions of C's pairs with the values taken in `order`; false where
// more than kMaxWidth values would be open at once.
bool PlanDecisions(const std::vector<std::vector<uint32_t>>& lacking,
                   const std::vector<uint32_t>& order, std::vector<Decision>* decisions,
                   uint32_t* width) {
  const uint32_t L = static_cast<uint32_t>(order.size());
  std::vector<uint32_t> position(L), last(L, 0), slot(L, 0), earlier;
  for (uint32_t i = 0; i < L; ++i) position[order[i]] = i;
  for (uint32_t i = 0; i < L; ++i) {
    for (uint32_t u : lacking[order[i]]) last[i] = std::max(last[i], position[u]);
  }
  decisions->clear();
  *width = 0;
  uint32_t used = 0;  // the slots in use, as bits
  for (uint32_t i = 0; i < L; ++i) {
    if (lacking[order[i]].empty()) continue;
    slot[i] = static_cast<uint32_t>(std::countr_one(used));
    if (slot[i] >= kMaxWidth) return false;
    used |= 1u << slot[i];
    *width = std::max(*width, static_cast<uint32_t>(std::popcount(used)));
    earlier.clear();
    for (uint32_t u : lacking[order[i]]) {
      if (position[u] < i) earlier.push_back(position[u]);
    }
    std::sort(earlier.begin(), earlier.end());
    for (size_t e = 0; e < earlier.size(); ++e) {
      const uint32_t j = earlier[e];
      Decision d;
      d.a = static_cast<uint8_t>(slot[j]);
      d.b = static_cast<uint8_t>(slot[i]);
      d.a_leaves = last[j] == i;
      d.b_leaves = e + 1 == earlier.size() && last[i] < i;
      d.varying = static_cast<uint32_t>(std::popcount(used)) - (e == 0 ? 1 : 0);
      // A forest on the first i + 1 values has at most i links.
      d.live = std::min(static_cast<uint32_t>(decisions->size()), i) + 1;
      if (d.a_leaves) used &= ~(1u << slot[j]);
      if (d.b_leaves) used &= ~(1u << slot[i]);
      decisions->push_back(d);
    }
  }
  return true;
}

// In the plain order or in the order 0, L-1, 1, L-2, ... (which keeps narrow
// a complement of the longest differences as well as of the shortest),
// whichever has the fewer slots open at once; false where both pass
// kMaxWidth.
bool PlanNarrowest(const std::vector<std::vector<uint32_t>>& lacking,
                   std::vector<Decision>* decisions) {
  const uint32_t L = static_cast<uint32_t>(lacking.size());
  std::vector<uint32_t> plain(L), folded(L);
  for (uint32_t i = 0; i < L; ++i) {
    plain[i] = i;
    folded[i] = i % 2 == 0 ? i / 2 : L - 1 - i / 2;
  }
  std::vector<Decision> other;
  uint32_t width = 0, other_width = 0;
  const bool plain_fits = PlanDecisions(lacking, plain, decisions, &width);
  const bool folded_fits = PlanDecisions(lacking, folded, &other, &other_width);
  if (folded_fits && (!plain_fits || other_width < width)) decisions->swap(other);
  return plain_fits || folded_fits;
}

// The most records a decision with w varying slots can start from: each slot
// holds one of the three codes without a partner slot or is paired with
// another, a(w) = 3 a(w-1) + (w-1) a(w-2). A band has nearly as many.
double RecordsAt(uint32_t varying) {
  double before = 0.0, records = 1.0;  // a(w-1), a(w)
  for (uint32_t w = 1; w <= varying; ++w) {
    const double next = 3.0 * records + (w - 1) * before;
    before = records;
    records = next;
  }
  return records;
}

// Enough primes for their product to pass (L-1)!/2, the most cycles of L values.
uint32_t PrimesNeeded(uint32_t L) {
  double bits = 0.0;
  for (uint32_t k = 3; k < L; ++k) bits += std::log2(static_cast<double>(k));
  return static_cast<uint32_t>(bits / kBitsPerWordPrime) + 1;
}

// What the count will take, from the decisions alone.
struct Forecast {
  double programme_ns = 0.0;  // working out the program
  double prime_ns = 0.0;      // running it for one prime
  double records = 0.0;       // placed in the program
  double most_records = 1.0;  // at one decision
};

Forecast ForecastCount(const std::vector<Decision>& decisions) {
  Forecast forecast;
  for (const Decision& d : decisions) {
    const double records = RecordsAt(d.varying);
    forecast.records += records;
    forecast.most_records = std::max(forecast.most_records, records);
    forecast.prime_ns += 2.0 * records * d.live * kWeightMoveNs;  // left out and taken
  }
  forecast.programme_ns = forecast.records * kRecordPlacedNs;
  return forecast;
}

// The bytes of the program and of the weights of `tasks` primes at once.
double ForecastBytes(const Forecast& forecast, uint32_t L, uint32_t tasks) {
  const double weights = 2.0 * forecast.most_records * L * sizeof(uint64_t);
  return forecast.records * kRecordBytes + tasks * weights;
}

// How a record's weights move when the pair is taken.
enum class Taken : uint8_t { kNot, kSame, kDoubled, kHalved, kClosing };

struct Move {
  uint32_t skip = 0;  // the record without the pair, in the next decision's list
  uint32_t take = 0;  // with it (for kSame, kDoubled, kHalved)
  Taken taken = Taken::kNot;
};

// The moves of every record of every decision, in order, and the number of
// records before each decision (and after the last).
struct Program {
  std::vector<Decision> decisions;
  std::vector<uint32_t> records;
  std::vector<Move> moves;
};

// The record with the pair (a, b) taken: a path opens (the weight doubles:
// one more path), grows at one end, or two join (it halves); or the pair
// would close a path into a cycle.
Taken TakePair(Record record, uint32_t a, uint32_t b, Record* taken) {
  const uint32_t code_a = CodeAt(record, a), code_b = CodeAt(record, b);
  if (code_a == kTwoLinks || code_b == kTwoLinks) return Taken::kNot;
  if (code_a == kEndIn + b) return Taken::kClosing;
  if (code_a == kNoLink && code_b == kNoLink) {
    *taken = WithCode(WithCode(record, a, kEndIn + b), b, kEndIn + a);
    return Taken::kDoubled;
  }
  if (code_a == kNoLink || code_b == kNoLink) {
    const uint32_t fresh = code_a == kNoLink ? a : b;
    const uint32_t end = fresh == a ? b : a;
    const uint32_t far_end = CodeAt(record, end);
    *taken = WithCode(WithCode(record, fresh, far_end), end, kTwoLinks);
    if (far_end >= kEndIn) *taken = WithCode(*taken, far_end - kEndIn, kEndIn + fresh);
    return Taken::kSame;
  }
  // Two paths join: their far ends become each other's.
  *taken = WithCode(WithCode(record, a, kTwoLinks), b, kTwoLinks);
  if (code_a >= kEndIn) {
    *taken = WithCode(*taken, code_a - kEndIn, code_b >= kEndIn ? code_b : kEndGone);
  }
  if (code_b >= kEndIn) {
    *taken = WithCode(*taken, code_b - kEndIn, code_a >= kEndIn ? code_a : kEndGone);
  }
  return Taken::kHalved;
}

Record Leave(Record record, uint32_t slot) {
  const uint32_t code = CodeAt(record, slot);
  if (code >= kEndIn) record = WithCode(record, code - kEndIn, kEndGone);
  return WithCode(record, slot, kNoLink);
}

// Works out the moves; false where their number passes max_records.
bool BuildProgramme(std::vector<Decision> decisions, double max_records, Program* program) {
  program->decisions = std::move(decisions);
  std::vector<Record> records = {0}, next;
  std::unordered_map<Record, uint32_t> index;
  program->records.push_back(1);
  for (const Decision& d : program->decisions) {
    if (static_cast<double>(program->moves.size() + records.size()) > max_records) return false;
    next.clear();
    index.clear();
    auto place = [&](Record record) {
      if (d.a_leaves) record = Leave(record, d.a);
      if (d.b_leaves) record = Leave(record, d.b);
      const auto [at, added] = index.try_emplace(record, static_cast<uint32_t>(next.size()));
      if (added) next.push_back(record);
      return at->second;
    };
    for (Record record : records) {
      Move move;
      move.skip = place(record);
      Record taken = 0;
      move.taken = TakePair(record, d.a, d.b, &taken);
      if (move.taken != Taken::kNot && move.taken != Taken::kClosing) move.take = place(taken);
      program->moves.push_back(move);
    }
    records.swap(next);
    program->records.push_back(static_cast<uint32_t>(records.size()));
  }
  return true;
}

// The count modulo p: the program run over the weights (per record, one per
// number of links k, each forest weighing 2^p), then the sum over k of
// (-1)^k * weight * (L-1-k)!, with the cycles of C, all halved.
uint64_t CountModulo(const Program& program, uint32_t L, uint64_t p) {
  std::vector<uint64_t> weights(L, 0), next;
  weights[0] = 1;
  uint64_t closed = 0;  // twice the cycles of C: a path through every value weighs 2
  const Move* move = program.moves.data();
  for (size_t d = 0; d < program.decisions.size(); ++d) {
    const uint32_t live = program.decisions[d].live;
    const uint32_t grown = std::min(live, L - 1);  // a forest has at most L-1 links
    next.assign(size_t{program.records[d + 1]} * L, 0);
    for (uint32_t r = 0; r < program.records[d]; ++r, ++move) {
      const uint64_t* from = &weights[size_t{r} * L];
      uint64_t* skip = &next[size_t{move->skip} * L];
      for (uint32_t k = 0; k < live; ++k) skip[k] = AddResidue(skip[k], from[k], p);
      uint64_t* take = &next[size_t{move->take} * L + 1];
      switch (move->taken) {
        case Taken::kNot:
          break;
        case Taken::kClosing:
          closed = AddResidue(closed, from[L - 1], p);
          break;
        case Taken::kSame:
          for (uint32_t k = 0; k < grown; ++k) take[k] = AddResidue(take[k], from[k], p);
          break;
        case Taken::kDoubled:
          for (uint32_t k = 0; k < grown; ++k) {
            take[k] = AddResidue(take[k], AddResidue(from[k], from[k], p), p);
          }
          break;
        case Taken::kHalved:
          for (uint32_t k = 0; k < grown; ++k) {
            take[k] = AddResidue(take[k], HalveResidue(from[k], p), p);
          }
          break;
      }
    }
    weights.swap(next);
  }
  // Every value has left: one record is left, the empty one.
  uint64_t sum = L % 2 == 0 ? closed : NegateResidue(closed, p);
  uint64_t factorial = 1;  // (L-1-k)!
  for (uint32_t k = L; k-- > 0;) {
    const uint64_t term = MulResidue(weights[k], factorial, p);
    sum = AddResidue(sum, k % 2 == 0 ? term : NegateResidue(term, p), p);
    factorial = MulResidue(factorial, L - k, p);
  }
  return HalveResidue(sum, p);
}

// The decisions and their forecast; false where C is too wide.
bool Plan(const PairTable& graph, std::vector<Decision>* decisions, Forecast* forecast) {
  if (graph.size < 3) return false;
  const std::vector<std::vector<uint32_t>> lacking = ListComplement(graph);
  if (lacking.empty() || !PlanNarrowest(lacking, decisions)) return false;
  *forecast = ForecastCount(*decisions);
  return true;
}

}  // namespace

double EstimateComplementCost(const PairTable& graph) {
  std::vector<Decision> decisions;
  Forecast forecast;
  try {
    if (!Plan(graph, &decisions, &forecast)) return HUGE_VAL;
  } catch (const std::bad_alloc&) {
    return HUGE_VAL;
  }
  if (ForecastBytes(forecast, graph.size, 1) > static_cast<double>(FrontierMemoryBudget())) {
    return HUGE_VAL;
  }
  return forecast.programme_ns + PrimesNeeded(graph.size) * forecast.prime_ns;
}

bool CountByComplement(const PairTable& graph, CycleCount* count, uint32_t workers) {
  const uint32_t L = graph.size;
  try {
    std::vector<Decision> decisions;
    Forecast forecast;
    if (!Plan(graph, &decisions, &forecast)) return false;
    const std::vector<uint64_t> primes = WordPrimes(PrimesNeeded(L));
    if (workers == 0) workers = WorkerCount();
    if (forecast.prime_ns < kWorkersFromNs) workers = 1;
    workers = static_cast<uint32_t>(std::min<size_t>(workers, primes.size()));
    // The weights of each worker's prime beside the program, within the
    // frontier's budget (a wider complement than forecast stops there).
    const double budget = static_cast<double>(FrontierMemoryBudget());
    const double weight_bytes = ForecastBytes(forecast, L, workers) - ForecastBytes(forecast, L, 0);
    Program program;
    if (!BuildProgramme(std::move(decisions), (budget - weight_bytes) / kRecordBytes, &program)) {
      return false;
    }
    std::vector<uint64_t> residues(primes.size());
    std::atomic<uint64_t> done{0};
    RunTasks(primes.size(), workers, [&](uint64_t i) {
      residues[i] = CountModulo(program, L, primes[i]);
      ReportCountProgress(done.fetch_add(1) + 1, primes.size());
    });
    *count = ExactCount(FromResidues(primes, residues));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
