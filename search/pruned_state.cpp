// The state of the search with propagation: its trail and the propagation.
#include "search/pruned_state.h"

using cycle_search::kNone;

// Each value starts as a fragment of one, its own other end. forced_ holds two slots per value, at
// 2v and 2v + 1.
cPrunedState::cPrunedState(const PairTable& graph)
    : graph_(graph),
      L_(graph.size),
      words_(graph.words),
      alive_(graph.bits),
      degree_(graph.degree),
      forced_count_(L_, 0),
      forced_(2 * size_t{L_}, kNone),
      other_end_(L_),
      fragment_size_(L_, 1) {
  for (uint32_t v = 0; v < L_; ++v) {
    other_end_[v] = v;
    alive_links_ += graph.degree[v];
  }
  // The degrees count each link at both of its values.
  alive_links_ /= 2;
  fragments_ = L_;
  ListPartnersOfSparseTable();
}

// Entries are popped newest first, so a word written several times since the mark ends with its
// oldest value. The trails hold raw pointers, so the vectors they point into must not reallocate.
// The queue is not restored.
void cPrunedState::Undo(TrailMark mark) {
  while (word_trail_.size() > mark.words) {
    *word_trail_.back().first = word_trail_.back().second;
    word_trail_.pop_back();
  }
  while (count_trail_.size() > mark.counts) {
    *count_trail_.back().first = count_trail_.back().second;
    count_trail_.pop_back();
  }
}

bool cPrunedState::Drop(uint32_t a, uint32_t b) {
  if (!Alive(a, b)) return true;
  if (IsForced(a, b)) return false;
  uint64_t* row_a = alive_.data() + size_t{a} * words_;
  uint64_t* row_b = alive_.data() + size_t{b} * words_;
  SetWord(&row_a[b / 64], row_a[b / 64] & ~(uint64_t{1} << (b % 64)));
  SetWord(&row_b[a / 64], row_b[a / 64] & ~(uint64_t{1} << (a % 64)));
  SetCount(&degree_[a], degree_[a] - 1);
  SetCount(&degree_[b], degree_[b] - 1);
  SetCount(&alive_links_, alive_links_ - 1);
  queue_.push_back(a);
  queue_.push_back(b);
  ++drops_since_test_;
  // With 10 fragments, a value down to 5 alive links sets the flag.
  if (2 * std::min(degree_[a], degree_[b]) <= fragments_) thin_seen_ = true;
  // On false the link is already gone and both values are queued, so the caller must undo and
  // clear the queue.
  return degree_[a] >= 2 && degree_[b] >= 2;
}

bool cPrunedState::Force(uint32_t a, uint32_t b) {
  if (IsForced(a, b)) return true;
  if (!Alive(a, b) || forced_count_[a] == 2 || forced_count_[b] == 2) return false;
  const uint32_t end_a = other_end_[a], end_b = other_end_[b];
  // The link closes a cycle: it must be the last one, through all values.
  if (end_a == b) return fragment_size_[a] == L_;
  const uint32_t size = fragment_size_[a] + fragment_size_[b];
  // forced_count_ picks the free slot, so it is raised only afterwards.
  SetCount(&forced_[2 * a + forced_count_[a]], b);
  SetCount(&forced_[2 * b + forced_count_[b]], a);
  SetCount(&forced_count_[a], forced_count_[a] + 1);
  SetCount(&forced_count_[b], forced_count_[b] + 1);
  // Only the outer ends are updated; values inside a chain keep stale entries. Joining chain 3-5
  // to free value 8 by link (5, 8) makes 3 and 8 each other's ends, with size 3.
  SetCount(&other_end_[end_a], end_b);
  SetCount(&other_end_[end_b], end_a);
  SetCount(&fragment_size_[end_a], size);
  SetCount(&fragment_size_[end_b], size);
  SetCount(&fragments_, fragments_ - 1);
  queue_.push_back(a);
  queue_.push_back(b);
  // All values in one chain: only the link between its ends can close it.
  if (size == L_) return Alive(end_a, end_b);
  if (size == 2) return true;  // the link between the ends is this one
  return Drop(end_a, end_b);
}

bool cPrunedState::Propagate() {
  while (!queue_.empty()) {
    const uint32_t v = queue_.back();
    queue_.pop_back();
    if (degree_[v] < 2) return Fail();
    if (degree_[v] == 2 && forced_count_[v] < 2) {
      uint32_t partners[2], n = 0;
      ForEachAlive(v, [&](uint32_t w) { partners[n++] = w; });
      // The first call may drop the link to partners[1], when both partners are the ends of one
      // chain; v then has one link left and the branch fails.
      if (!Force(v, partners[0]) || !Force(v, partners[1])) return Fail();
    } else if (degree_[v] > 2 && forced_count_[v] == 2) {
      bool ok = true;
      ForEachAlive(v, [&](uint32_t w) {
        // The visit cannot be stopped early, so ok skips the rest after a failure.
        if (ok && !IsForced(v, w)) ok = Drop(v, w);
      });
      if (!ok) return Fail();
    }
  }
  return true;
}

void cPrunedState::ListPartnersOfSparseTable() {
  uint64_t links = 0, row_words = 0;
  for (uint32_t v = 0; v < L_; ++v) {
    links += graph_.degree[v];
    row_words += graph_.high_word[v] - graph_.low_word[v];
  }
  // A list entry takes 32 bits and a row word 64, so lists are built only when no larger than the
  // row spans: at 4 words per row, up to 8 partners on average.
  if (links > 2 * row_words) return;
  ListPartners(graph_, &partners_start_, &partners_);
}
