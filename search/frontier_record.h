// The record of a frontier state: for each open value (placed, with a
// partner still to come) whether it has no link, two links, or ends a path,
// packed 4 bits a slot into one or two words, and the edits a decision makes
// to it.
#pragma once

#include <bit>
#include <cstdint>

namespace frontier {

// Slot values of the working form of a record.
constexpr uint8_t kNoLink = 0;
constexpr uint8_t kTwoLinks = 1;
constexpr uint8_t kPartnerBase = 2;  // kPartnerBase + slot of the other end

// Packed records: 4 bits a slot, 16 slots a word, holding kNoLink, kTwoLinks
// or the label of the value's path (kPartnerBase up to kLastLabel). The two
// ends of one path carry the same label, the labels numbered by first end,
// so that equal states have equal records.
constexpr uint32_t kSlotsPerWord = 16;
constexpr uint32_t kLastLabel = 15;
constexpr uint32_t kMaxKeyWords = 2;
constexpr uint32_t kMaxWidth = kMaxKeyWords * kSlotsPerWord;

inline uint32_t SlotOf(const uint64_t* words, uint32_t slot) {
  return static_cast<uint32_t>(words[slot / kSlotsPerWord] >> (4 * (slot % kSlotsPerWord))) & 15;
}

inline void SetSlot(uint64_t* words, uint32_t slot, uint32_t value) {
  const uint32_t shift = 4 * (slot % kSlotsPerWord);
  uint64_t& word = words[slot / kSlotsPerWord];
  word = (word & ~(uint64_t{15} << shift)) | (uint64_t{value} << shift);
}

// Takes the slot out of a record, the slots above it moving down by one.
template <uint32_t kKeyWords>
void RemoveSlot(uint64_t* words, uint32_t slot) {
  const uint32_t k = slot / kSlotsPerWord, shift = 4 * (slot % kSlotsPerWord);
  const uint64_t below = shift == 0 ? 0 : ~uint64_t{0} >> (64 - shift);
  words[k] = (words[k] & below) | ((words[k] >> 4) & ~below);
  for (uint32_t next = k + 1; next < kKeyWords; ++next) {
    words[next - 1] |= words[next] << 60;
    words[next] >>= 4;
  }
}

// Whether a record uses the last label, so that no path more can be opened
// (the labels in use are always kPartnerBase up to some label).
template <uint32_t kKeyWords>
bool UsesLastLabel(const uint64_t* words) {
  constexpr uint64_t kLowBits = 0x1111111111111111u;
  for (uint32_t k = 0; k < kKeyWords; ++k) {
    const uint64_t w = words[k];
    if ((w & (w >> 1) & (w >> 2) & (w >> 3) & kLowBits) != 0) return true;
  }
  return false;
}

// Numbers the labels of a record anew by first end, reading label `from` as
// `to` (two paths joined into one), so that equal states get equal records.
// Only the slots that hold a label are visited; the others are copied.
template <uint32_t kKeyWords>
void Renumber(const uint64_t* record, uint32_t from, uint32_t to, uint64_t* words) {
  constexpr uint64_t kLowBits = 0x1111111111111111u;
  uint8_t renamed[kLastLabel + 1] = {};  // 0: not met yet
  uint32_t next_label = kPartnerBase;
  for (uint32_t k = 0; k < kKeyWords; ++k) {
    const uint64_t word = record[k];
    // A label is kPartnerBase or more: one of a slot's upper three bits set.
    uint64_t labels = ((word >> 1) | (word >> 2) | (word >> 3)) & kLowBits;
    uint64_t renumbered = word & ~(labels * 15);
    for (; labels != 0; labels &= labels - 1) {
      const auto shift = static_cast<uint32_t>(std::countr_zero(labels));
      uint32_t label = static_cast<uint32_t>(word >> shift) & 15;
      if (label == from) label = to;
      if (renamed[label] == 0) renamed[label] = static_cast<uint8_t>(next_label++);
      renumbered |= uint64_t{renamed[label]} << shift;
    }
    words[k] = renumbered;
  }
}

// Whether a value with this slot value (working or packed) can still get its
// two links from the links left undecided.
inline bool CanFinish(uint32_t value, uint32_t undecided) {
  return value == kTwoLinks || undecided >= (value == kNoLink ? 2u : 1u);
}

}  // namespace frontier
