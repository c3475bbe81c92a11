// Slice lines: formatting, reading and adding.
#include "app/slice_records.h"

#include "search/enumerator.h"
#include "search/walk_slices.h"

namespace {

constexpr char kTag[] = "krv-slice";

// A decimal number without sign, at most `largest`.
bool ParseNumber(const std::string& text, uint64_t largest, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  CountWord n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > largest) return false;
  *value = static_cast<uint64_t>(n);
  return true;
}

bool ParseCountWord(const std::string& text, CountWord* value) {
  if (text.empty() || text.size() > kCountWordDigits - 1) return false;
  CountWord n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const CountWord digit = static_cast<unsigned>(c - '0');
    if (n > (~CountWord{0} - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t end = line.find(' ', start);
    words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

// The value of a word "key=value", or false.
bool WordValue(const std::string& word, const char* key, std::string* value) {
  const std::string prefix = std::string(key) + "=";
  if (word.compare(0, prefix.size(), prefix) != 0) return false;
  *value = word.substr(prefix.size());
  return true;
}

std::string SliceName(uint64_t slice, uint64_t slices) {
  return std::to_string(slice) + "/" + std::to_string(slices);
}

// The key of residue i: "mod2^58-1".
std::string ResidueKey(uint32_t i) {
  std::string key = "mod2^";
  key += std::to_string(kResidueBits[i]);
  key += "-1";
  return key;
}

// Takes the residue words off the end of the line into *sums (the residues
// in their order, each below its modulus): false when one is not.
bool TakeResidues(std::string* line, ModularSum* sums) {
  const size_t first = line->find(" mod2^");
  if (first == std::string::npos) return true;
  const std::vector<std::string> words = SplitWords(line->substr(first + 1));
  if (words.size() > kMaxResidues) return false;
  for (uint32_t i = 0; i < words.size(); ++i) {
    std::string text;
    uint64_t residue = 0;
    if (!WordValue(words[i], ResidueKey(i).c_str(), &text) ||
        !ParseNumber(text, ResidueModulus(i) - 1, &residue)) {
      return false;
    }
    sums->residue[i] = residue;
  }
  sums->residues = static_cast<uint32_t>(words.size());
  line->erase(first);
  return true;
}

}  // namespace

std::string SliceCountName(char key, const std::vector<std::pair<std::string, int32_t>>& parameters,
                           int32_t offset, uint32_t length) {
  std::string name = std::string("property=") + key;
  for (const auto& [option, value] : parameters) name += " " + option + "=" + std::to_string(value);
  return name + " offset=" + std::to_string(offset) + " length=" + std::to_string(length);
}

std::string FormatSliceLine(const std::string& countName, uint64_t slice, uint64_t slices,
                            const ModularSum& sums) {
  char digits[kCountWordDigits];
  FormatCountWord(sums.wrapped, digits);
  std::string line =
      std::string(kTag) + " " + countName + " slice=" + SliceName(slice, slices) + " sum=" + digits;
  for (uint32_t i = 0; i < sums.residues; ++i) {
    line += ' ';
    line += ResidueKey(i);
    line += '=';
    line += std::to_string(sums.residue[i]);
  }
  return line;
}

bool cSliceAdder::Add(const std::string& text, std::string* error) {
  std::string line = text;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.find_first_not_of(" \t") == std::string::npos) return true;

  // kTag, the count's name (ending with its length), the slice, the sum,
  // the residues.
  const std::string given = line;
  ModularSum sums;
  const bool residuesRead = TakeResidues(&line, &sums);
  const std::vector<std::string> words = SplitWords(line);
  std::string propertyText, lengthText, sliceText, sumText;
  const size_t n = words.size();
  uint64_t length = 0, slice = 0, slices = 0;
  CountWord sum = 0;
  const size_t bar = n >= 5 ? words[n - 2].find('/') : std::string::npos;
  if (!residuesRead || n < 5 || words[0] != kTag ||
      !WordValue(words[1], "property", &propertyText) ||
      !WordValue(words[n - 3], "length", &lengthText) ||
      !ParseNumber(lengthText, kMaxCycleLength, &length) || length == 0 ||
      !WordValue(words[n - 2], "slice", &sliceText) || bar == std::string::npos ||
      !ParseNumber(words[n - 2].substr(6, bar - 6), kMaxSlices, &slice) ||
      !ParseNumber(words[n - 2].substr(bar + 1), kMaxSlices, &slices) || slice == 0 ||
      slice > slices || !WordValue(words[n - 1], "sum", &sumText) ||
      !ParseCountWord(sumText, &sum)) {
    *error = "not a slice line: \"" + given.substr(0, 80) + "\"";
    return false;
  }
  // The words from the property to the length, and the number of slices.
  const size_t nameStart = words[0].size() + 1;
  const size_t nameEnd = line.size() - words[n - 2].size() - words[n - 1].size() - 2;
  const std::string countName =
      line.substr(nameStart, nameEnd - nameStart) + ", " + std::to_string(slices) + " slices";
  if (countName_.empty()) {
    countName_ = countName;
    length_ = static_cast<uint32_t>(length);
    slices_ = slices;
    seen_.assign(slices, false);
  } else if (countName != countName_) {
    *error = "slices of two counts: \"" + countName_ + "\" and \"" + countName + "\"";
    return false;
  }
  if (seen_[slice - 1]) {
    *error = "slice " + SliceName(slice, slices) + " is given twice";
    return false;
  }
  if (taken_ == 0) {
    total_ = ModularZero(sums.residues);
  } else if (sums.residues != total_.residues) {
    *error = "slice " + SliceName(slice, slices) + " has " + std::to_string(sums.residues) +
             " residues, the slices before it " + std::to_string(total_.residues);
    return false;
  }
  seen_[slice - 1] = true;
  ++taken_;
  sums.wrapped = sum;
  total_ = AddModular(total_, sums);
  return true;
}

bool cSliceAdder::Total(uint32_t* length, CycleCount* count, std::string* error) const {
  if (slices_ == 0) {
    *error = "no slice line given";
    return false;
  }
  if (taken_ < slices_) {
    // The slices to run again, the first ten of them named.
    constexpr uint64_t kNamed = 10;
    *error =
        std::to_string(slices_ - taken_) + " of " + std::to_string(slices_) + " slices missing:";
    uint64_t named = 0;
    for (uint64_t k = 0; k < slices_; ++k) {
      if (seen_[k]) continue;
      if (++named > kNamed) {
        *error += " ...";
        break;
      }
      *error += " ";
      *error += SliceName(k + 1, slices_);
    }
    return false;
  }
  if (!CountFromSliceSums(total_, count)) {
    *error = "the slices' sums add up to no count";
    return false;
  }
  *length = length_;
  return true;
}
