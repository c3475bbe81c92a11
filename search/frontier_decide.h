// What one decision of the plan makes of one record: the records of a link
// left out or taken (and the cycles it closes), of values leaving, and how
// many records it can make at most, so that the next table is sized before
// it is written.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "search/frontier_plan.h"
#include "search/frontier_record.h"

namespace frontier {

// The records a link can make of a record whose slots of u and v hold a and
// b: one left out, where both can still finish, and one taken.
inline size_t LinkBound(const Decision& decision, uint32_t a, uint32_t b) {
  const size_t left_out = CanFinish(a, decision.u_left) && CanFinish(b, decision.v_left) ? 1 : 0;
  const size_t taken = a != kTwoLinks && b != kTwoLinks ? 1 : 0;
  return left_out + taken;
}

// The links a value with this slot value still needs.
inline uint32_t LinksNeeded(uint32_t value) {
  return value == kNoLink ? 2 : value == kTwoLinks ? 0 : 1;
}

// The records a group of links taken together can make of a record, its
// decisions following `first` in the plan: v takes every link that a
// partner cannot finish without, and the rest among the partners that can
// take one, as many as leave v able to finish.
inline size_t GroupBound(const Decision* first, const uint64_t* key) {
  uint32_t must = 0, may = 0;
  for (uint32_t i = 0; i <= first->links_after; ++i) {
    const uint32_t a = SlotOf(key, first[i].us), left = first[i].u_left;
    if (a == kTwoLinks) continue;
    const uint32_t needed = LinksNeeded(a);
    if (left + 1 < needed) return 0;
    if (left < needed) {
      ++must;
    } else {
      ++may;
    }
  }
  const uint32_t needed = LinksNeeded(SlotOf(key, first->vs));
  const uint32_t v_left = first[first->links_after].v_left;
  // The ways to choose none, one or two of the partners that may take one.
  const size_t ways[3] = {1, may, may < 2 ? 0 : size_t{may} * (may - 1) / 2};
  size_t bound = 0;
  for (uint32_t taken = std::max(must, needed - std::min(needed, v_left)); taken <= needed;
       ++taken) {
    bound += ways[taken - must];
  }
  return bound;
}

// The records a decision can make of this one: up to two for a link, four
// for a pair, one for leaving, and for a group of links its bound.
inline size_t ChildrenBound(const Decision& decision, const uint64_t* key) {
  if (!decision.link) return 1;
  if (decision.links_after != 0) return GroupBound(&decision, key);
  const uint32_t a = SlotOf(key, decision.us);
  if (!decision.pair) return LinkBound(decision, a, SlotOf(key, decision.vs));
  // The first link changes only u's slot and v's: v, with no link before,
  // has none when it is left out and ends a path when it is taken.
  const uint32_t first_a = SlotOf(key, decision.first_us);
  size_t bound = 0;
  if (CanFinish(first_a, decision.first_u_left) && CanFinish(kNoLink, decision.first_v_left)) {
    bound += LinkBound(decision, a, kNoLink);
  }
  const uint32_t taken_a = first_a == kNoLink ? kPartnerBase : kTwoLinks;
  if (first_a != kTwoLinks && CanFinish(taken_a, decision.first_u_left) &&
      CanFinish(kPartnerBase, decision.first_v_left)) {
    bound += LinkBound(decision, a, kPartnerBase);
  }
  return bound;
}

// The bounds of one decision (ChildrenBound) looked up in a table where it
// is a group of up to three links: its bound depends only on the kinds of
// the slots of v and the partners (no link, two links, a path's end), so
// that it is found for each of the 4^4 kinds once. A group of fewer links
// reads v's slot again in place of the partners it lacks. Other decisions,
// and any decision but the one it was set for, are bounded as
// ChildrenBound does.
class cGroupBounds {
 public:
  void Set(const Decision* decision) {
    if (decision == decision_) return;
    decision_ = decision;
    grouped_ = decision != nullptr && decision->link && decision->links_after != 0 &&
               decision->links_after + 1 < kMostSlots;
    if (!grouped_) return;
    uint32_t slots[kMostSlots];
    for (uint32_t i = 0; i < kMostSlots; ++i) {
      slots[i] = i <= decision->links_after ? decision[i].us : decision->vs;
      word_[i] = slots[i] / kSlotsPerWord;
      shift_[i] = 4 * (slots[i] % kSlotsPerWord);
    }
    for (uint32_t kinds = 0; kinds < kKinds; ++kinds) {
      uint64_t key[kMaxKeyWords] = {};
      for (uint32_t i = 0; i < kMostSlots; ++i) {
        SetSlot(key, slots[i], std::min<uint32_t>((kinds >> (2 * i)) & 3, kPartnerBase));
      }
      bounds_[kinds] = static_cast<uint8_t>(GroupBound(decision, key));
    }
  }

  size_t Of(const Decision& decision, const uint64_t* key) const {
    if (&decision != decision_ || !grouped_) return ChildrenBound(decision, key);
    uint32_t kinds = 0;
    for (uint32_t i = 0; i < kMostSlots; ++i) {
      const auto slot = static_cast<uint32_t>(key[word_[i]] >> shift_[i]) & 15;
      kinds |= std::min<uint32_t>(slot, kPartnerBase) << (2 * i);
    }
    return bounds_[kinds];
  }

 private:
  // The partners of a group of three links and v.
  static constexpr uint32_t kMostSlots = 4;
  static constexpr uint32_t kKinds = 1u << (2 * kMostSlots);
  const Decision* decision_ = nullptr;
  bool grouped_ = false;  // a table is set
  uint32_t word_[kMostSlots] = {}, shift_[kMostSlots] = {};
  uint8_t bounds_[kKinds] = {};
};

// Whether every open value but the two in slots us and vs has its two links.
inline bool AllDoneBut(const uint64_t* key, uint32_t width, uint32_t us, uint32_t vs) {
  for (uint32_t s = 0; s < width; ++s) {
    if (s != us && s != vs && SlotOf(key, s) != kTwoLinks) return false;
  }
  return true;
}

// The slots of the record whose values have two links: the lowest bit of
// each such slot set.
template <uint32_t kKeyWords>
void TwoLinkSlots(const uint64_t* key, uint64_t* done) {
  constexpr uint64_t kLowBits = 0x1111111111111111u;
  for (uint32_t k = 0; k < kKeyWords; ++k) {
    const uint64_t x = key[k] ^ (kLowBits * kTwoLinks);  // slots of two links 0
    done[k] = ~(x | x >> 1 | x >> 2 | x >> 3) & kLowBits;
  }
}

// Whether the value in slot s can still get the links it needs from its
// undecided links, those to open partners with two links lost.
template <uint32_t kKeyWords>
bool CanStillFinish(const Decision& decision, const uint64_t* key, const uint64_t* done,
                    uint32_t s) {
  const uint32_t needed = LinksNeeded(SlotOf(key, s));
  uint32_t dead = 0;
  for (uint32_t k = 0; k < kKeyWords; ++k) {
    dead += static_cast<uint32_t>(std::popcount(decision.open_partners[s][k] & done[k]));
  }
  return decision.left[s] >= needed + dead;
}

// Whether, after the link, the values whose prospects it changed can still
// get their two links: u and v, and the open partners of whichever of them
// now has two. The prospects of the others are unchanged.
template <uint32_t kKeyWords>
bool CheckedPartnersCanFinish(const Decision& decision, const uint64_t* key) {
  uint64_t done[kKeyWords];
  TwoLinkSlots<kKeyWords>(key, done);
  for (const uint32_t s : {decision.us, decision.vs}) {
    if (SlotOf(key, s) != kTwoLinks) {
      if (SlotOf(decision.tight.data(), s) != 0 &&
          !CanStillFinish<kKeyWords>(decision, key, done, s)) {
        return false;
      }
      continue;
    }
    for (uint32_t k = 0; k < kKeyWords; ++k) {
      for (uint64_t bits = decision.open_partners[s][k] & decision.tight[k]; bits != 0;
           bits &= bits - 1) {
        const uint32_t partner = k * kSlotsPerWord + std::countr_zero(bits) / 4;
        if (!CanStillFinish<kKeyWords>(decision, key, done, partner)) return false;
      }
    }
  }
  return true;
}

// The check above where the decision asks for it (apart, so that the test
// of whether it does is made in place).
template <uint32_t kKeyWords>
bool PartnersCanFinish(const Decision& decision, const uint64_t* key) {
  return !decision.partners_checked || CheckedPartnersCanFinish<kKeyWords>(decision, key);
}

// Decides one link for one record whose slots of u and v hold a and b,
// the first of a pair (kFirst) or the decision's own, and hands each record
// it makes to `out` and each cycle it closes to `close`, with the record's
// count; false where a path more is opened than there are labels.
template <uint32_t kKeyWords, bool kFirst, typename CountT, typename Out, typename Close>
bool DecideLinkOf(const Decision& decision, const uint64_t* record, uint32_t a, uint32_t b,
                  const CountT& count, Out&& out, Close&& close) {
  const uint32_t us = kFirst ? decision.first_us : decision.us, vs = decision.vs;
  const uint32_t u_left = kFirst ? decision.first_u_left : decision.u_left;
  const uint32_t v_left = kFirst ? decision.first_v_left : decision.v_left;
  uint64_t key[kKeyWords], made[kKeyWords];
  for (uint32_t k = 0; k < kKeyWords; ++k) key[k] = record[k];
  if (CanFinish(a, u_left) && CanFinish(b, v_left) &&
      (kFirst || PartnersCanFinish<kKeyWords>(decision, key))) {
    out(key, count);
  }
  if (a == kTwoLinks || b == kTwoLinks) return true;
  if (a == b && a != kNoLink) {
    // u and v end the same path: the cycle closes, which is a complete
    // cycle only at the last value with every other open value done.
    if (!kFirst && decision.last_value && AllDoneBut(key, decision.width, us, vs)) close(count);
    return true;
  }
  // Taken, the link opens a path (the last label stands for it until the
  // labels are numbered anew), lengthens one, or joins two.
  uint32_t new_a = kTwoLinks, new_b = kTwoLinks, from = kNoLink, to = kNoLink;
  if (a == kNoLink && b == kNoLink) {
    new_a = new_b = kLastLabel;
  } else if (a == kNoLink) {
    new_a = b;
  } else if (b == kNoLink) {
    new_b = a;
  } else {
    from = b;
    to = a;
  }
  if (!CanFinish(new_a, u_left) || !CanFinish(new_b, v_left)) return true;
  if (a == kNoLink && b == kNoLink && UsesLastLabel<kKeyWords>(key)) return false;
  SetSlot(key, us, new_a);
  SetSlot(key, vs, new_b);
  if (!kFirst && !PartnersCanFinish<kKeyWords>(decision, key)) return true;
  Renumber<kKeyWords>(key, from, to, made);
  out(made, count);
  return true;
}

// Decides one link for one record (DecideLinkOf, its slots read here).
template <uint32_t kKeyWords, bool kFirst, typename CountT, typename Out, typename Close>
bool DecideLink(const Decision& decision, const uint64_t* record, const CountT& count, Out&& out,
                Close&& close) {
  const uint32_t us = kFirst ? decision.first_us : decision.us;
  return DecideLinkOf<kKeyWords, kFirst>(decision, record, SlotOf(record, us),
                                         SlotOf(record, decision.vs), count, out, close);
}

// Where a record goes on from link `from` of a group (its decisions
// following `first`): to the first link it can still take, past the
// group's last (kPastGroup) where it can take none of them, or nowhere
// (kDropped) where a link it passes as left out leaves u or v unable to
// finish. A link is closed to it where u or v has two links, or where u and
// v end one path before the last value (the cycle would close early).
// `closed` counts the links closed to it that it looked at; a and b are
// the slots of u and v at the link it goes to.
constexpr uint32_t kPastGroup = kMaxWidth + 1;
constexpr uint32_t kDropped = kMaxWidth + 2;

template <uint32_t kKeyWords>
[[gnu::always_inline]] inline uint32_t NextOpenLink(const Decision* first, const uint64_t* key,
                                                    uint32_t from, size_t* closed, uint32_t* a_at,
                                                    uint32_t* b_at) {
  const uint32_t b = SlotOf(key, first->vs);
  for (uint32_t i = from;; ++i) {
    const Decision& decision = first[i];
    const uint32_t a = SlotOf(key, decision.us);
    const bool closes_early = a == b && a != kNoLink && !decision.last_value;
    if (a != kTwoLinks && b != kTwoLinks && !closes_early) {
      *a_at = a;
      *b_at = b;
      return i;
    }
    ++*closed;
    if (!CanFinish(a, decision.u_left) || !CanFinish(b, decision.v_left) ||
        !PartnersCanFinish<kKeyWords>(decision, key)) {
      return kDropped;
    }
    if (i == first->links_after) return kPastGroup;
  }
}

// Decides a group of links taken together for one record, its decisions
// following `first` in the plan, depth first: the records of its last link
// go to `out`. A link no longer open to a record (u or v with two links, or
// a path that would close early) passes it on unchanged, without a record
// of its own. With the group's lookahead, a record goes straight on to the
// next link it can take (NextOpenLink), so that it is met only at links it
// can take; without, it is met at each link and passed on as left out.
// `between` counts the records met within the group as if each met every
// link (the record read at each link after the group's first, one made at
// each link after its own), the units in which the visits are counted and
// projected; `passed` those of them at links the lookahead passed over.
template <uint32_t kKeyWords, typename CountT, typename Out, typename Close>
bool DecideGroup(const Decision* first, const uint64_t* record, const CountT& count, Out&& out,
                 Close&& close, size_t* between, size_t* passed) {
  struct Step {
    uint64_t key[kKeyWords];
    uint32_t link;  // the first link it may take
  };
  // Each step puts at most two, so the stack holds at most one a link and
  // one more; a group has fewer links than a record has slots.
  Step stack[kMaxWidth + 1];
  for (uint32_t k = 0; k < kKeyWords; ++k) stack[0].key[k] = record[k];
  stack[0].link = 0;
  uint32_t depth = 1;
  const uint32_t last = first->links_after;
  // The records at a link they take, the one read among them, and the
  // links looked at and passed over.
  size_t taking = 0, read_taking = 0, closed = 0;
  bool fits = true;
  while (depth > 0) {
    const Step step = stack[--depth];
    uint32_t link = step.link, a = 0, b = 0;
    if (first->lookahead) {
      link = NextOpenLink<kKeyWords>(first, step.key, step.link, &closed, &a, &b);
    } else {
      a = SlotOf(step.key, first[link].us);
      b = SlotOf(step.key, first->vs);
    }
    if (link == kDropped) continue;
    if (link == kPastGroup) {
      out(step.key, count);
      continue;
    }
    ++taking;
    read_taking += step.link == 0 ? 1 : 0;
    const Decision& decision = first[link];
    if (link == last) {
      fits = DecideLinkOf<kKeyWords, false>(decision, step.key, a, b, count, out, close) && fits;
      continue;
    }
    auto push = [&](const uint64_t* made, const CountT&) {
      Step& next = stack[depth++];
      for (uint32_t k = 0; k < kKeyWords; ++k) next.key[k] = made[k];
      next.link = link + 1;
    };
    fits = DecideLinkOf<kKeyWords, false>(decision, step.key, a, b, count, push, close) && fits;
  }
  // As if every record met every link: the one read each but the first,
  // each made each after its own.
  const size_t as_if_every = closed + taking - 1;
  *between += as_if_every;
  *passed += as_if_every - (taking - read_taking);
  return fits;
}

// The values whose partners are all decided leave; each must have two
// links. The labels stay as they are: only ends of paths carry them.
// False, making nothing, where one of them has fewer.
template <uint32_t kKeyWords>
bool Leave(const Decision& decision, const uint64_t* key, uint64_t* made) {
  constexpr uint64_t kAllTwoLinks = 0x1111111111111111u * kTwoLinks;
  for (uint32_t k = 0; k < kKeyWords; ++k) {
    if ((key[k] & decision.leaving[k]) != (kAllTwoLinks & decision.leaving[k])) return false;
    made[k] = key[k];
  }
  for (uint32_t i = 0; i < decision.leaving_count; ++i) {
    RemoveSlot<kKeyWords>(made, decision.leaving_slots[i]);
  }
  return true;
}

}  // namespace frontier
