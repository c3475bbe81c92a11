// The partial sums of a sliced count as text: one line per slice that names
// the count it belongs to (property, parameters, offset, length), the slice
// and its exact sum, and ends with a check word over the text before it; and
// the adding of such lines into the count, refusing a set with a slice
// missing, given twice or from another count. The sum is modulo 2^128; where
// the count needs them, its residues modulo 2^k - 1 follow it
// (search/residues.h), and the sums of all slices in every modulus rebuild
// the count.
//
//   krv-slice property=3 base=2 kmin=0 offset=1 length=30 slice=3/7 sum=1234 check=0f3a...
//   krv-slice property=0 offset=0 length=40 slice=1/9 sum=56 mod2^58-1=78 mod2^57-1=90 check=...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "search/cycle_count.h"
#include "search/residues.h"

// The words that name one count: "property=8 offset=1 length=30", with the
// property's parameters after its key.
std::string SliceCountName(char key, const std::vector<std::pair<std::string, int32_t>>& parameters,
                           int32_t offset, uint32_t length);
// The same for the count of a job's options (a property is given).
std::string JobCountName(const JobOptions& options);

// The line of slice `slice` (1-based) of `slices`, without a line end.
std::string FormatSliceLine(const std::string& countName, uint64_t slice, uint64_t slices,
                            const ModularSum& sums);

// What became of one line given to the adder.
enum class SliceLineVerdict {
  kTaken,    // a slice taken, or a blank line skipped
  kDamaged,  // a slice line cut short or altered: its slice stays missing
  kRefused,  // no slice line, a slice of another count, or a slice given twice
};

class cSliceAdder {
 public:
  // Takes one line without its line end (a CR before that end is ignored);
  // `ended`: the line end came after it, as it does after every whole line.
  // *error says what was wrong, in one line, unless the line was taken.
  SliceLineVerdict Add(const std::string& line, bool ended, std::string* error);
  // After the last line: the length and the count, or false with *error when
  // no slice came, a slice is missing or the sums cannot be a count.
  bool Total(uint32_t* length, CycleCount* count, std::string* error) const;

 private:
  std::string countName_;  // with "/N": the slices must agree on N too
  uint32_t length_ = 0;
  uint64_t slices_ = 0;
  uint64_t taken_ = 0;
  std::vector<bool> seen_;
  ModularSum total_;
};
