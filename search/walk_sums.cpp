// Walk sums. The values are renamed by rising degree; the start of the
// walks is the new 0, and the other L-1 are positions 0..L-2 of a subset's
// bits:
// the lowest kLaneBits positions are taken side by side in the lanes of one
// vector (lane l holds the subset with those values whose bit is set in l),
// the next `inner` positions run through a Gray code inside one task, and the
// remaining `high` positions name the task. Tasks are ranked by the number of
// values they hold, then in colexicographic order, and slice j of N takes the
// ranks j, j + N, j + 2N, ...: every slice gets the same share of every
// subset size.
//
// The closed walks of length L from 0 are the sum over v of w_m(v) w_a(v),
// where w_k(v) counts the walks of length k from 0 to v (the table is
// symmetric, so a walk back from v to 0 is a walk out read backwards) and
// m + a = L with m = L/2: only ceil(L/2) steps are taken. A walk of length k
// ends in a value that some walk of length k reaches in the whole table, so
// each step visits only those values (half of them on a two-sided table).
// Vector entries are 64 bits when no walk count of the whole table reaches
// 2^63 (a subset has no more walks than the whole table), else 128 bits;
// products and sums are 128 bits, modulo 2^128.
//
// Where twice the count may pass 2^127, each task is run again once per
// residue (search/residues.h), on 64-bit entries folded modulo 2^k - 1
// after each step: a folded entry is below 2^k + 64, so the sum of the at
// most 63 entries a step adds stays below 2^64, and the products and their
// sum over the ends of the walks below 2^128. The program of a task's steps
// is built once for all its passes.
#include "search/walk_sums.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "search/count_progress.h"
#include "search/residues.h"
#include "search/walk_checkpoint.h"
#include "search/walk_lanes.h"
#include "support/workers.h"

namespace {

// Inner positions: a task's step lists serve 2^inner lane groups. Fewer
// inner positions make more, smaller tasks where there are many slices, so
// that each slice gets kTasksPerSlice tasks, but never fewer than
// kMinInnerBits, below which building the lists would cost more than 5 %.
constexpr uint32_t kMaxInnerBits = 8;
constexpr uint32_t kMinInnerBits = 3;
constexpr uint64_t kTasksPerSlice = 16;
// The longest table the walk sums take: one bit per value in a 64-bit mask.
constexpr uint32_t kMaxWalkLength = 64;
constexpr uint32_t kMaxSteps = kMaxWalkLength / 2;

struct Binomials {
  uint64_t c[kMaxWalkLength + 1][kMaxWalkLength + 1] = {};
  Binomials() {
    for (uint32_t n = 0; n <= kMaxWalkLength; ++n) {
      c[n][0] = 1;
      for (uint32_t k = 1; k <= n; ++k) c[n][k] = c[n - 1][k - 1] + (k < n ? c[n - 1][k] : 0);
    }
  }
};

const Binomials& BinomialTable() {
  static const Binomials table;
  return table;
}

// The high positions of the task of rank `rank`: ranks run through the
// patterns with fewer bits first, each size in colexicographic order.
uint64_t TaskPattern(uint32_t high, uint64_t rank) {
  const Binomials& b = BinomialTable();
  uint32_t bits = 0;
  while (rank >= b.c[high][bits]) rank -= b.c[high][bits++];
  uint64_t pattern = 0;
  for (uint32_t pos = high; pos-- > 0 && bits > 0;) {
    if (rank >= b.c[pos][bits]) {
      pattern |= uint64_t{1} << pos;
      rank -= b.c[pos][bits--];
    }
  }
  return pattern;
}

// Everything a slice needs, worked out from the table in O(L^2).
struct WalkPlan {
  uint32_t size = 0;
  uint32_t short_steps = 0;  // m = L/2
  uint32_t long_steps = 0;   // a = L - m
  uint32_t lane_bits = 0;    // kLaneBits, fewer for the shortest tables
  uint32_t inner = 0;
  uint32_t high = 0;
  bool narrow = false;
  uint32_t residues = 0;  // passes modulo 2^k - 1 beside the one modulo 2^128
  uint32_t links = 0;     // links between the values of consecutive steps
  uint64_t rows[kMaxWalkLength] = {};
  uint64_t reach[kMaxSteps + 2] = {};  // values some walk of length k reaches
};

// log2 of the largest walk count of length up to `steps` from 0 in the whole
// table, in doubles (rounding is far inside the margin the callers leave).
double LargestWalkLog2(const WalkPlan& plan, uint32_t steps) {
  double walks[kMaxWalkLength] = {1.0};
  double next[kMaxWalkLength];
  double largest = 1.0;
  for (uint32_t k = 0; k < steps; ++k) {
    for (uint32_t u = 0; u < plan.size; ++u) {
      double sum = 0.0;
      for (uint64_t bits = plan.rows[u]; bits != 0; bits &= bits - 1) {
        sum += walks[std::countr_zero(bits)];
      }
      next[u] = sum;
      if (sum > largest) largest = sum;
    }
    for (uint32_t u = 0; u < plan.size; ++u) walks[u] = next[u];
  }
  return std::log2(largest);
}

// The residues beside the sum modulo 2^128 that twice the count needs, from
// the bound on the directed cycles (34! < 2^128: none up to L = 35), or
// kMaxResidues + 1 where all of them fall short.
uint32_t NeededResidues(const PairTable& graph) {
  return graph.size <= 35 ? 0 : ResiduesBelow(DirectedCycleBoundLog2(graph));
}

WalkPlan MakePlan(const PairTable& graph, uint64_t slices) {
  WalkPlan plan;
  plan.residues = NeededResidues(graph);
  const uint32_t L = graph.size;
  plan.size = L;
  plan.short_steps = L / 2;
  plan.long_steps = L - L / 2;
  // Values renamed by rising degree: every cycle passes every value, so any
  // can be the start (renamed 0), and the start, the lanes and the inner Gray
  // code, whose values are in every task's step lists, get the fewest links.
  uint32_t order[kMaxWalkLength];
  for (uint32_t v = 0; v < L; ++v) order[v] = v;
  std::stable_sort(order, order + L,
                   [&](uint32_t a, uint32_t b) { return graph.degree[a] < graph.degree[b]; });
  uint32_t renamed[kMaxWalkLength];
  for (uint32_t i = 0; i < L; ++i) renamed[order[i]] = i;
  for (uint32_t i = 0; i < L; ++i) {
    for (uint64_t bits = graph.Row(order[i])[0]; bits != 0; bits &= bits - 1) {
      plan.rows[i] |= uint64_t{1} << renamed[std::countr_zero(bits)];
    }
  }
  plan.reach[0] = 1;
  for (uint32_t k = 1; k <= plan.long_steps; ++k) {
    uint64_t reached = 0;
    for (uint64_t bits = plan.reach[k - 1]; bits != 0; bits &= bits - 1) {
      reached |= plan.rows[std::countr_zero(bits)];
    }
    plan.reach[k] = reached;
    for (uint64_t bits = reached; bits != 0; bits &= bits - 1) {
      plan.links += static_cast<uint32_t>(
          std::popcount(plan.rows[std::countr_zero(bits)] & plan.reach[k - 1]));
    }
  }
  plan.lane_bits = L - 1 < kLaneBits ? L - 1 : kLaneBits;
  const uint32_t rest = L - 1 - plan.lane_bits;
  plan.inner = rest < kMaxInnerBits ? rest : kMaxInnerBits;
  plan.high = rest - plan.inner;
  while (plan.inner > kMinInnerBits && (uint64_t{1} << plan.high) / kTasksPerSlice < slices) {
    --plan.inner;
    ++plan.high;
  }
  plan.narrow = LargestWalkLog2(plan, plan.long_steps) < 63.0;
  return plan;
}

// The walk steps of one task as flat lists: for each step, the values it
// writes and for each of them the values it adds up. Only values that some
// subset of the task holds appear, so the lists are the same for every
// subset of the task and the loops over them repeat exactly (no mispredicted
// branches); the values a subset leaves out are zero in its lane.
struct TaskProgram {
  uint32_t step_begin[kMaxSteps + 2];          // first target of each step
  uint8_t target[kMaxSteps * kMaxWalkLength];  // value written
  uint32_t source_begin[kMaxSteps * kMaxWalkLength + 1];
  std::vector<uint8_t> source;  // room for the links of every step
  uint64_t ends = 0;            // the values of the final sum
};

void BuildProgram(const WalkPlan& plan, uint64_t possible, TaskProgram* program) {
  uint32_t targets = 0, sources = 0;
  for (uint32_t k = 1; k <= plan.long_steps; ++k) {
    program->step_begin[k] = targets;
    const uint64_t from = plan.reach[k - 1] & possible;
    for (uint64_t bits = plan.reach[k] & possible; bits != 0; bits &= bits - 1) {
      const uint32_t u = static_cast<uint32_t>(std::countr_zero(bits));
      program->target[targets] = static_cast<uint8_t>(u);
      program->source_begin[targets++] = sources;
      for (uint64_t links = plan.rows[u] & from; links != 0; links &= links - 1) {
        program->source[sources++] = static_cast<uint8_t>(std::countr_zero(links));
      }
    }
  }
  program->step_begin[plan.long_steps + 1] = targets;
  program->source_begin[targets] = sources;
  program->ends = plan.reach[plan.short_steps] & plan.reach[plan.long_steps] & possible;
}

// The values some subset of the task of `pattern` holds.
uint64_t TaskValues(const WalkPlan& plan, uint64_t pattern) {
  const uint32_t inner_shift = 1 + plan.lane_bits;
  const uint64_t lane_values = ((uint64_t{1} << plan.lane_bits) - 1) << 1;
  const uint64_t inner_values = ((uint64_t{1} << plan.inner) - 1) << inner_shift;
  return 1 | (pattern << (inner_shift + plan.inner)) | lane_values | inner_values;
}

// One task's part of the sum: every subset whose high positions are
// `pattern`, with the lanes and the inner Gray code. Modulo 2^128, building
// the task's program; or with kFolded modulo 2^fold_bits - 1, on 64-bit
// lanes and the program already built. Inlined into one copy per
// instruction set (see TaskSum).
template <typename Lanes, bool kFolded>
[[gnu::always_inline]] inline CountWord TaskSumBody(const WalkPlan& plan, uint64_t pattern,
                                                    TaskProgram* program, uint32_t fold_bits) {
  const uint32_t inner_shift = 1 + plan.lane_bits;
  const uint64_t fixed_members = 1 | (pattern << (inner_shift + plan.inner));
  const uint64_t modulus = (uint64_t{1} << fold_bits) - 1;
  if constexpr (!kFolded) BuildProgram(plan, TaskValues(plan, pattern), program);

  // masks[v]: all ones in the lanes whose subset holds v. The inner values
  // start left out and follow the Gray code.
  Lanes masks[kMaxWalkLength] = {};
  for (uint64_t bits = fixed_members; bits != 0; bits &= bits - 1) {
    for (uint32_t l = 0; l < kLanes; ++l) SetLane(&masks[std::countr_zero(bits)], l, ~CountWord{0});
  }
  for (uint32_t p = 0; p < plan.lane_bits; ++p) {
    for (uint32_t l = 0; l < kLanes; ++l) {
      if ((l >> p) & 1) SetLane(&masks[1 + p], l, ~CountWord{0});
    }
  }
  Lanes ones{};
  for (uint32_t l = 0; l < kLanes; ++l) SetLane(&ones, l, 1);
  // Lane l leaves out an odd number of values when the parity of l differs
  // from that of `left_out`, the values outside the lanes left out.
  uint32_t lane_parity = 0;
  for (uint32_t l = 0; l < kLanes; ++l) {
    if (std::popcount(l) & 1) lane_parity |= 1u << l;
  }
  uint32_t left_out = plan.size - 1;
  for (uint64_t bits = pattern; bits != 0; bits &= bits - 1) --left_out;

  Lanes buffers[2][kMaxWalkLength];
  CountWord sum = 0;
  const uint64_t codes = uint64_t{1} << plan.inner;
  uint64_t gray = 0;
  for (uint64_t code = 0; code < codes; ++code) {
    if (code != 0) {
      const uint32_t flip = static_cast<uint32_t>(std::countr_zero(code));
      gray ^= uint64_t{1} << flip;
      const bool in = (gray >> flip) & 1;
      left_out += in ? -1u : 1u;
      Lanes& mask = masks[inner_shift + flip];
      for (uint32_t l = 0; l < kLanes; ++l) SetLane(&mask, l, in ? ~CountWord{0} : 0);
    }
    buffers[0][0] = ones;
    for (uint32_t k = 1; k <= plan.long_steps; ++k) {
      const Lanes* walks = buffers[(k - 1) & 1];
      Lanes* next = buffers[k & 1];
      for (uint32_t t = program->step_begin[k]; t < program->step_begin[k + 1]; ++t) {
        Lanes total{};
        for (uint32_t s = program->source_begin[t]; s < program->source_begin[t + 1]; ++s) {
          total += walks[program->source[s]];
        }
        const uint32_t u = program->target[t];
        total &= masks[u];
        if constexpr (kFolded) FoldLanes(&total, fold_bits);
        next[u] = total;
      }
    }
    const Lanes* shorter = buffers[plan.short_steps & 1];
    const Lanes* longer = buffers[plan.long_steps & 1];
    const uint32_t negative = (left_out & 1) ? ~lane_parity : lane_parity;
    // Lanes past 2^lane_bits would hold values the table does not have.
    for (uint32_t l = 0; l < uint32_t{1} << plan.lane_bits; ++l) {
      CountWord closed = 0;
      for (uint64_t bits = program->ends; bits != 0; bits &= bits - 1) {
        const uint32_t v = static_cast<uint32_t>(std::countr_zero(bits));
        closed += CountWord{shorter[v][l]} * CountWord{longer[v][l]};
      }
      if constexpr (kFolded) {
        const uint64_t residue = ReduceModulo(closed, fold_bits);
        sum += ((negative >> l) & 1) ? modulus - residue : residue;
        if (sum >= modulus) sum -= modulus;
      } else {
        sum += ((negative >> l) & 1) ? -closed : closed;
      }
    }
  }
  return sum;
}

bool HasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                           __builtin_cpu_supports("bmi");
  return avx2;
}

[[gnu::target("avx2,popcnt,bmi")]] CountWord TaskSumAvx2(const WalkPlan& plan, uint64_t pattern,
                                                         TaskProgram* program) {
  return plan.narrow ? TaskSumBody<Narrow, false>(plan, pattern, program, 0)
                     : TaskSumBody<Wide, false>(plan, pattern, program, 0);
}

CountWord TaskSumBaseline(const WalkPlan& plan, uint64_t pattern, TaskProgram* program) {
  return plan.narrow ? TaskSumBody<Narrow, false>(plan, pattern, program, 0)
                     : TaskSumBody<Wide, false>(plan, pattern, program, 0);
}

[[gnu::target("avx2,popcnt,bmi")]] CountWord TaskResidueAvx2(const WalkPlan& plan, uint64_t pattern,
                                                             TaskProgram* program, uint32_t bits) {
  return TaskSumBody<Narrow, true>(plan, pattern, program, bits);
}

CountWord TaskResidueBaseline(const WalkPlan& plan, uint64_t pattern, TaskProgram* program,
                              uint32_t bits) {
  return TaskSumBody<Narrow, true>(plan, pattern, program, bits);
}

// The task's sum modulo 2^128 and its residues, on the widest vector
// instructions the processor has; the residues reuse the program of the
// first pass.
ModularSum TaskSum(const WalkPlan& plan, uint64_t pattern, TaskProgram* program) {
  const bool avx2 = HasAvx2();
  ModularSum sums = ModularZero(plan.residues);
  sums.wrapped =
      avx2 ? TaskSumAvx2(plan, pattern, program) : TaskSumBaseline(plan, pattern, program);
  for (uint32_t i = 0; i < plan.residues; ++i) {
    const uint32_t bits = kResidueBits[i];
    sums.residue[i] =
        static_cast<uint64_t>(avx2 ? TaskResidueAvx2(plan, pattern, program, bits)
                                   : TaskResidueBaseline(plan, pattern, program, bits));
  }
  return sums;
}

ModularSum PlanSlice(const WalkPlan& plan, uint64_t slice, uint64_t slices) {
  const uint64_t tasks = uint64_t{1} << plan.high;
  ModularSum sum = ModularZero(plan.residues);
  if (slice >= tasks) return sum;
  const std::unique_ptr<TaskProgram> program = std::make_unique_for_overwrite<TaskProgram>();
  program->source.resize(plan.links);
  for (uint64_t rank = slice; rank < tasks; rank += slices) {
    sum = AddModular(sum, TaskSum(plan, TaskPattern(plan.high, rank), program.get()));
  }
  return sum;
}

}  // namespace

bool WalkSumsFit(const PairTable& graph) {
  return graph.size >= 3 && graph.size <= kMaxWalkLength && NeededResidues(graph) <= kMaxResidues;
}

uint32_t WalkSumResidues(const PairTable& graph) {
  return WalkSumsFit(graph) ? NeededResidues(graph) : 0;
}

double EstimateWalkCost(const PairTable& graph) {
  if (!WalkSumsFit(graph)) return std::numeric_limits<double>::infinity();
  const WalkPlan plan = MakePlan(graph, 1);
  // The expected size of a task's step lists per lane group: 0 and the lane
  // and inner values are in every list, a high value in half of them.
  const uint64_t always = (uint64_t{2} << (plan.lane_bits + plan.inner)) - 1;
  auto presence = [&](uint32_t v) { return (always >> v) & 1 ? 1.0 : 0.5; };
  double sources = 0.0, targets = 0.0, ends = 0.0;
  for (uint32_t k = 1; k <= plan.long_steps; ++k) {
    for (uint64_t bits = plan.reach[k]; bits != 0; bits &= bits - 1) {
      const uint32_t u = static_cast<uint32_t>(std::countr_zero(bits));
      targets += presence(u);
      for (uint64_t from = plan.rows[u] & plan.reach[k - 1]; from != 0; from &= from - 1) {
        sources += presence(u) * presence(static_cast<uint32_t>(std::countr_zero(from)));
      }
    }
  }
  for (uint64_t bits = plan.reach[plan.short_steps] & plan.reach[plan.long_steps]; bits != 0;
       bits &= bits - 1) {
    ends += presence(static_cast<uint32_t>(std::countr_zero(bits)));
  }
  // Nanoseconds per lane group, measured on a 15-core x86-64 with AVX2:
  // about 1 per source, 5 per target and 10 per end with 64-bit entries;
  // 128-bit entries take about 2.5 times as long per source and target; a
  // pass modulo 2^k - 1 about 1.5 per source, 6 per target (with its fold)
  // and 10 per end.
  const double entry = plan.narrow ? 1.0 : 2.5;
  const double groups = std::ldexp(1.0, static_cast<int>(graph.size - 1 - plan.lane_bits));
  const double wrapped = entry * (sources + 5.0 * targets) + 10.0 * ends;
  const double folded = 1.5 * sources + 6.0 * targets + 10.0 * ends;
  return groups * (wrapped + plan.residues * folded);
}

ModularSum WalkSumSlice(const PairTable& graph, uint64_t slice, uint64_t slices, bool wide_entries,
                        uint32_t least_residues) {
  if (!WalkSumsFit(graph) || slices == 0 || slice >= slices) return ModularZero(0);
  WalkPlan plan = MakePlan(graph, slices);
  plan.narrow = plan.narrow && !wide_entries;
  plan.residues = std::min(std::max(plan.residues, least_residues), kMaxResidues);
  return PlanSlice(plan, slice, slices);
}

void SliceSumsToWords(const ModularSum& sums, uint64_t* words) {
  words[0] = static_cast<uint64_t>(sums.wrapped);
  words[1] = static_cast<uint64_t>(sums.wrapped >> 64);
  words[2] = sums.residues;
  for (uint32_t i = 0; i < kMaxResidues; ++i) words[3 + i] = sums.residue[i];
}

bool SliceSumsFromWords(const uint64_t* words, ModularSum* sums) {
  if (words[2] > kMaxResidues) return false;
  ModularSum read = ModularZero(static_cast<uint32_t>(words[2]));
  read.wrapped = CountWord{words[1]} << 64 | words[0];
  for (uint32_t i = 0; i < read.residues; ++i) {
    if (words[3 + i] >= ResidueModulus(i)) return false;
    read.residue[i] = words[3 + i];
  }
  *sums = read;
  return true;
}

bool CountFromWalkSum(const ModularSum& total, CycleCount* count) {
  if ((total.wrapped & 1) != 0) return false;
  if (total.residues == 0) {
    *count = ExactCount(total.wrapped / 2);
  } else {
    *count = ExactCount(RebuildModular(total) / 2);
  }
  return true;
}

CycleCount CountByWalks(const PairTable& graph, uint32_t workers) {
  // Enough slices for an even share per thread and a smooth progress figure;
  // no threads for a count of a few milliseconds. A checkpoint of the count
  // gives its slices and those done.
  if (!WalkSumsFit(graph)) return RoundedCount(std::numeric_limits<double>::quiet_NaN());
  const double cost = EstimateWalkCost(graph);
  if (cost < 2e6) workers = 1;
  cWalkLedger ledger(graph, cost < 2e6 ? 1 : 64 * uint64_t{workers} + 1024, NeededResidues(graph));
  const uint64_t slices = ledger.Slices();
  const WalkPlan plan = MakePlan(graph, slices);
  const std::vector<uint64_t> left = ledger.SlicesLeft();
  std::atomic<uint64_t> done{slices - left.size()};
  RunTasks(left.size(), workers, [&](uint64_t i) {
    ledger.Add(&left[i], 1, PlanSlice(plan, left[i], slices));
    ReportCountProgress(done.fetch_add(1) + 1, slices);
  });
  CycleCount count;
  CountFromWalkSum(ledger.Total(), &count);  // a whole sum is twice the count, even
  return count;
}

CycleCount CountByWalks(const PairTable& graph) {
  return CountByWalks(graph, WorkerCount());
}
