// Slice lines: formatting, reading and adding.
#include "app/slice_records.h"

#include <cstdio>

#include "app/main_loop.h"
#include "search/count_method.h"
#include "search/walk_slices.h"

namespace {

// Turns one slice's sums into a line of text and adds such lines up again into a count.
// FormatSliceLine writes the count's name, the slice, the sum, the residues and a check word over
// the text before it. cSliceAdder::Add takes that apart from the end backwards and has
// ParseCommandLine read the name and slice as job options. It then adds the sums into total_, with
// seen_ and taken_ recording which slices are in. Total gives the count once no slice is missing.
constexpr char kTag[] = "krv-slice ";
constexpr char kCheck[] = " check=";

// The check word of a line's text: FNV-1a over its bytes, 16 hexadecimal
// digits. It catches a cut or changed line, whatever fields the text holds.
std::string CheckWord(const std::string& text) {
  uint64_t hash = 14695981039346656037u;
  for (const char c : text) {
    // The cast gives a byte from 0 to 255 whether char is signed or not, so machines that differ
    // in this agree on the check word.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211u;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

// Takes decimal digits alone: no sign, no space, not empty. *value is written only on success.
bool ParseCountWord(const std::string& text, CountWord* value) {
  if (text.empty() || text.size() > kCountWordDigits - 1) return false;
  CountWord n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const CountWord digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, since an unsigned word would wrap silently. With an eight-bit word
    // (largest 255) and n = 25, digit 5 passes, as 250 / 10 = 25, and digit 6 is refused, as 249 /
    // 10 = 24.
    if (n > (~CountWord{0} - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

// Splits at every single space, so two spaces in a row or one at the end yield an empty word, and
// an empty line yields one empty word.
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
  // The equals sign belongs to the prefix, so the key "slice" does not match "slices=8".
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
    CountWord residue = 0;
    // Word i must carry the key of residue i, so a residue left out before another, or out of
    // order, is refused.
    if (!WordValue(words[i], ResidueKey(i).c_str(), &text) || !ParseCountWord(text, &residue) ||
        residue >= ResidueModulus(i)) {
      return false;
    }
    sums->residue[i] = static_cast<uint64_t>(residue);
  }
  sums->residues = static_cast<uint32_t>(words.size());
  // With the residues cut off, the sum is the last word and the slice the one before it, where Add
  // looks for them.
  line->erase(first);
  return true;
}

}  // namespace

// Add compares this text with the name in a line, so the writer and the reader depend on the same
// order and spacing. Key 'a', parameter x = 2, offset 0 and length 12 give "property=a x=2
// offset=0 length=12".
std::string SliceCountName(char key, const std::vector<std::pair<std::string, int32_t>>& parameters,
                           int32_t offset, uint32_t length) {
  std::string name = std::string("property=") + key;
  for (const auto& [option, value] : parameters) name += " " + option + "=" + std::to_string(value);
  return name + " offset=" + std::to_string(offset) + " length=" + std::to_string(length);
}

std::string JobCountName(const JobOptions& options) {
  std::vector<std::pair<std::string, int32_t>> parameters;
  for (const PropertyParameter& parameter : PropertyRows[options.property].parameters) {
    if (parameter.prompt != nullptr) {
      parameters.emplace_back(parameter.option, options.parameters.*parameter.field);
    }
  }
  return SliceCountName(PropertyMenu[options.property].text[0], parameters, options.offset,
                        options.first);
}

std::string FormatSliceLine(const std::string& countName, uint64_t slice, uint64_t slices,
                            const ModularSum& sums) {
  char digits[kCountWordDigits];
  FormatCountWord(sums.wrapped, digits);
  std::string text =
      std::string(kTag) + countName + " slice=" + SliceName(slice, slices) + " sum=" + digits;
  for (uint32_t i = 0; i < sums.residues; ++i) {
    text += ' ';
    text += ResidueKey(i);
    text += '=';
    text += std::to_string(sums.residue[i]);
  }
  // The check word covers the text up to but not including " check=". The line end is left to the
  // caller, and Add takes a line without one as cut short.
  return text + kCheck + CheckWord(text);
}

// A refused or damaged line leaves the adder as it was: the members set for a first line are
// followed by no test that this line can fail.
SliceLineVerdict cSliceAdder::Add(const std::string& text, bool ended, std::string* error) {
  std::string line = text;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A blank line counts as taken but adds no slice, even without a line end.
  if (line.find_first_not_of(" \t") == std::string::npos) return SliceLineVerdict::kTaken;
  const std::string quoted = "\"" + line.substr(0, 80) + (line.size() > 80 ? "...\"" : "\"");
  if (line.compare(0, sizeof kTag - 1, kTag) != 0) {
    *error = "not a slice line: " + quoted;
    return SliceLineVerdict::kRefused;
  }
  // Whole and unchanged only with its line end and the check word of its text.
  const size_t checkAt = line.rfind(kCheck);
  // Whatever follows the last " check=" must equal the check word exactly, so characters added
  // after it also make the line damaged.
  if (!ended || checkAt == std::string::npos ||
      line.substr(checkAt + sizeof kCheck - 1) != CheckWord(line.substr(0, checkAt))) {
    *error = std::string(ended ? "damaged (its check word does not match it): "
                               : "cut short (no line end): ") +
             quoted;
    return SliceLineVerdict::kDamaged;
  }

  // The count's name, the slice and the sum, taken as --slice takes them,
  // and the residues after the sum.
  std::string fields = line.substr(sizeof kTag - 1, checkAt - (sizeof kTag - 1));
  ModularSum sums;
  if (!TakeResidues(&fields, &sums)) {
    *error = "not a slice line: " + quoted;
    return SliceLineVerdict::kRefused;
  }
  const std::vector<std::string> words = SplitWords(fields);
  const size_t n = words.size();
  std::string sliceText, sumText;
  CountWord sum = 0;
  if (n < 4 || !WordValue(words[n - 2], "slice", &sliceText) ||
      !WordValue(words[n - 1], "sum", &sumText) || !ParseCountWord(sumText, &sum)) {
    *error = "not a slice line: " + quoted;
    return SliceLineVerdict::kRefused;
  }
  // The words become options again: "slice=2/8" turns into "--slice=2/8". The loop leaves out the
  // sum, and the name leaves out the slice as well.
  std::vector<std::string> arguments = {"krv", "--mode=count"};
  std::string name;
  for (size_t i = 0; i < n - 1; ++i) {
    arguments.push_back("--" + words[i]);
    if (i + 2 < n) name += (name.empty() ? "" : " ") + words[i];
  }
  // These pointers lead into the strings of arguments, which must not change until the parser is
  // done.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  JobOptions options;
  std::string refusal;
  if (!ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &options, &refusal)) {
    *error = "not a slice line: " + refusal;
    return SliceLineVerdict::kRefused;
  }
  // Building the name anew from the parsed options refuses words the parser may accept but
  // FormatSliceLine would not write, such as another order of the options.
  if (options.slices == 0 || options.first < 3 || JobCountName(options) != name) {
    *error = "not a slice line: " + quoted;
    return SliceLineVerdict::kRefused;
  }

  // The number of slices is part of the name, so slices of a division into 4 and of one into 8
  // never mix.
  const std::string countName = name + ", " + std::to_string(options.slices) + " slices";
  if (countName_.empty()) {
    countName_ = countName;
    length_ = options.first;
    slices_ = options.slices;
    seen_.assign(slices_, false);
  } else if (countName != countName_) {
    *error = "slices of two counts: \"" + countName_ + "\" and \"" + countName + "\"";
    return SliceLineVerdict::kRefused;
  }
  // Slices are numbered from 1, seen_ from 0. Adding one twice would make the total too large.
  if (seen_[options.slice - 1]) {
    *error = "slice " + SliceName(options.slice, options.slices) + " is given twice";
    return SliceLineVerdict::kRefused;
  }
  // The first slice settles how many residues the total carries, and later ones must bring as
  // many.
  if (taken_ == 0) {
    total_ = ModularZero(sums.residues);
  } else if (sums.residues != total_.residues) {
    *error = "slice " + SliceName(options.slice, options.slices) + " has " +
             std::to_string(sums.residues) + " residues, the slices before it " +
             std::to_string(total_.residues);
    return SliceLineVerdict::kRefused;
  }
  seen_[options.slice - 1] = true;
  ++taken_;
  // TakeResidues filled in the residues alone; the sum has to join them before the addition.
  sums.wrapped = sum;
  total_ = AddModular(total_, sums);
  return SliceLineVerdict::kTaken;
}

bool cSliceAdder::Total(uint32_t* length, CycleCount* count, std::string* error) const {
  if (slices_ == 0) {
    *error = "no slice line given";
    return false;
  }
  // Since Add refuses repeats, taken_ equals slices_ only when every slice is in.
  if (taken_ < slices_) {
    // The slices to run again, the first ten of them named.
    constexpr uint64_t kNamed = 10;
    *error =
        std::to_string(slices_ - taken_) + " of " + std::to_string(slices_) + " slices missing:";
    uint64_t named = 0;
    for (uint64_t k = 0; k < slices_; ++k) {
      if (seen_[k]) continue;
      // With twelve missing, ten are named and then "..." ends the list; with exactly ten, no dots
      // follow.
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
  // A last test of plausibility on the finished sum: for length 5 the limit is 4! / 2 = 12.
  // *length is set only after it, while *count may already be written when this fails.
  if (count->value > CompleteTableCount(length_).value) {
    *error = "the slices' sums add up to more cycles than length " + std::to_string(length_) +
             " has ((L - 1)! / 2)";
    return false;
  }
  *length = length_;
  return true;
}
