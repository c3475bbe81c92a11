// Reading the command line: every option is collected first (each at most
// once), then checked in the order the dialogue would ask, with its ranges.
#include "app/command_line.h"

#include <map>

#include "app/main_loop.h"
#include "search/enumerator.h"
#include "search/walk_slices.h"
#include "support/workers.h"

// Turns the argument words into a checked JobOptions, or into a one-line error at the first
// refusal. ParseCommandLine lets Collect gather the raw texts into a map by option name, then
// hands that map to the Take functions, which convert, check ranges and store. The order of these
// calls matters: the lengths, slice, checkpoint and method checks read the mode, the offset limit
// reads the last length, and the checkpoint and method checks read whether a slice was set. After
// a refusal the options may be partly filled, so a caller must not use them.
const char kUsage[] =
    "Usage: krv                  the interactive dialogue\n"
    "       krv OPTIONS          one job without the dialogue, result lines on standard output\n"
    "       krv --add-slices [FILE...]   add slice lines (files or standard input) into the count\n"
    "\n"
    "Options (--name=value or --name value):\n"
    "  --property KEY        the menu key of the pair-property, 0 to 9 or a to f\n"
    "  --base N              key 3: the base, at least 2\n"
    "  --kmin N              key 3: the smallest exponent, at least 0\n"
    "  --min-difference N    keys 5 and a: the minimum difference, at least 1\n"
    "  --max-difference N    key 6: the maximum difference, at least 1;\n"
    "                        key a: at least the minimum difference\n"
    "  --mode MODE           first (1), all (2) or count (3)\n"
    "  --length L            the length, 1 to 10000; for count also LMIN..LMAX\n"
    "  --offset N            the cycle offset, 0 (the default) up to 2147483648 - LMAX\n"
    "  --a-file NAME         also write the result lines to an a-file, named as in the dialogue\n"
    "  --threads N           worker threads, 1 to 1024 (default: KRV_THREADS, else every core)\n"
    "  --slice K/N           count only slice K of N (1 <= K <= N <= 1000000) of one length\n"
    "                        and print its partial sum as a slice line\n"
    "  --memory BYTES        the memory for the frontier count's states, in bytes or with K, M\n"
    "                        or G (default: KRV_MEMORY, else half the machine's memory)\n"
    "  --checkpoint FILE     --mode count: the frontier count keeps its states in FILE now and\n"
    "                        then (the walk sums the slices they have done), and a run with\n"
    "                        the same options goes on from there\n"
    "  --add-slices          add the slice lines of all N slices into the count line\n"
    "  --method METHOD       count by auto (the default: the method the program chooses),\n"
    "                        closed, complement, frontier, walks or search alone; a length\n"
    "                        the method cannot count ends the job with status 2\n"
    "  --help                this text\n"
    "  --version             the program's name and version\n"
    "\n"
    "Examples:\n"
    "  krv --property 0 --mode first --length 4 --offset 10\n"
    "  krv --property 3 --base 2 --kmin 0 --mode all --length 6 --a-file run1\n"
    "  krv --property 8 --mode count --length 2..20 --offset 1 --threads 4\n"
    "  krv --property 8 --mode count --length 30 --offset 1 --slice 3/7 > part3.txt\n"
    "  krv --add-slices part*.txt\n"
    "\n"
    "Exit status: 0 done; 1 the run failed (not enough memory, output lost); 2 an option was\n"
    "refused, or the --method given cannot count a length; 3 the a-file could not be written;\n"
    "4 the slice lines do not add up to a count.\n";

namespace {

using Given = std::map<std::string, std::string>;

// The options; those with a value take it as --name=value or --name value.
struct OptionName {
  const char* name;
  // When false, an attached =value is refused and the next word is left to be read as an argument
  // of its own.
  bool takesValue;
};
// An option is known only through its row here: Collect refuses other names, so a new Take
// function or property parameter needs its name added.
constexpr OptionName kOptions[] = {
    {"help", false},  {"add-slices", false},    {"property", true},       {"base", true},
    {"kmin", true},   {"min-difference", true}, {"max-difference", true}, {"mode", true},
    {"length", true}, {"offset", true},         {"a-file", true},         {"threads", true},
    {"slice", true},  {"version", false},       {"memory", true},         {"checkpoint", true},
    {"method", true},
};

// A mode as it may be typed, by word or by the digit of the dialogue. The mode number is the row's
// position plus one, so the order of kModes must not change.
struct ModeName {
  const char* name;
  const char* digit;
};
constexpr ModeName kModes[] = {{"first", "1"}, {"all", "2"}, {"count", "3"}};

// Returns false in every case, so that a check can store its message and fail in one return
// statement. For example, option "mode" and what "missing" give "--mode: missing".
bool Refuse(const std::string& option, const std::string& what, std::string* error) {
  *error = "--" + option + ": " + what;
  return false;
}

// Quotes the value as typed, so that an empty or oddly spaced one can still be seen in the
// message.
bool RefuseValue(const std::string& option, const std::string& value, const std::string& accepted,
                 std::string* error) {
  return Refuse(option, "\"" + value + "\" is not accepted; accepted: " + accepted, error);
}

std::string WholeNumbers(int64_t smallest, int64_t largest) {
  return "a whole number from " + std::to_string(smallest) + " to " + std::to_string(largest);
}

// Optional sign and decimal digits, within [smallest, largest].
bool ParseWhole(const std::string& text, int64_t smallest, int64_t largest, int64_t* value) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
  // Refuses an empty text and a lone sign, which would otherwise pass the loop and count as 0.
  if (at == text.size()) return false;
  int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    magnitude = magnitude * 10 + (text[at] - '0');
    // Tested after each digit, so the magnitude is at most 2^40 before the next multiplication by
    // 10 and cannot overflow 64 bits however many digits follow.
    if (magnitude > int64_t{1} << 40) return false;  // far beyond every range
  }
  *value = negative ? -magnitude : magnitude;
  // The value is already stored when the range is tested, so after a false result *value may hold
  // a number out of range.
  return *value >= smallest && *value <= largest;
}

// The option must be in the map, since at() throws for a missing key; callers test count() first.
bool TakeWhole(const Given& given, const std::string& option, int64_t smallest, int64_t largest,
               int64_t* value, std::string* error) {
  const std::string& text = given.at(option);
  if (ParseWhole(text, smallest, largest, value)) return true;
  return RefuseValue(option, text, WholeNumbers(smallest, largest), error);
}

// Collects --name=value, --name value and the words that are no option.
bool Collect(int argc, const char* const* argv, Given* given, std::vector<std::string>* words,
             std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Stored under the name of --help without the test for a second use, so -h may be repeated.
    if (arg == "-h") {
      (*given)["help"] = "";
      continue;
    }
    // A lone "--" is too short to name an option and is refused just below as unknown. A lone "-"
    // is kept as a word, because --add-slices reads it as standard input.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      if (!arg.empty() && arg[0] == '-' && arg != "-") {
        *error = arg + ": unknown option; see krv --help";
        return false;
      }
      words->push_back(arg);
      continue;
    }
    const size_t equals = arg.find('=');
    // The name lies between the dashes and the first equals sign: in "--base=2" the sign is at 6,
    // so 4 characters from position 2 give "base". Without a sign npos is passed on and takes the
    // rest. Later equals signs belong to the value.
    const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
    const OptionName* option = nullptr;
    for (const OptionName& row : kOptions) {
      if (name == row.name) option = &row;
    }
    if (option == nullptr) return Refuse(name, "unknown option; see krv --help", error);
    if (given->count(name) != 0) return Refuse(name, "given twice; accepted: once", error);
    std::string value;
    if (!option->takesValue) {
      if (equals != std::string::npos) return Refuse(name, "takes no value", error);
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      // Takes the next word whatever it looks like, so "--offset -5" reaches the range check with
      // -5, and the increment keeps the loop from reading that word again.
      value = argv[++i];
    } else {
      return Refuse(name, "needs a value; see krv --help", error);
    }
    (*given)[name] = value;
  }
  return true;
}

bool TakeProperty(const Given& given, JobOptions* options, std::string* error) {
  if (given.count("property") == 0) {
    return Refuse("property", "missing; accepted: a menu key, 0 to 9 or a to f", error);
  }
  const std::string& key = given.at("property");
  // Only a text of one character can be a menu key; a longer or empty one becomes -1 and is
  // refused like an unknown key.
  options->property = key.size() == 1 ? FindMenuKey(key[0], PropertyMenu) : -1;
  if (options->property < 0)
    return RefuseValue("property", key, "a menu key, 0 to 9 or a to f", error);

  const PropertyRow& row = PropertyRows[options->property];
  // The parameters are stored in row order, because the smallest value accepted for one may depend
  // on those before it. With property a and a minimum difference of 5, the maximum difference must
  // be at least 5.
  for (const PropertyParameter& parameter : row.parameters) {
    // A slot without a prompt is unused, and its other fields are not read.
    if (parameter.prompt == nullptr) continue;
    const int64_t smallest = SmallestAccepted(parameter, options->parameters);
    if (given.count(parameter.option) == 0) {
      return Refuse(parameter.option,
                    "missing; property " + key + " needs it: " + WholeNumbers(smallest, INT32_MAX),
                    error);
    }
    int64_t value = 0;
    if (!TakeWhole(given, parameter.option, smallest, INT32_MAX, &value, error)) return false;
    // The range check stopped at INT32_MAX, so the narrowing loses nothing. The row's member
    // pointer chooses which field of the parameters is set.
    options->parameters.*parameter.field = static_cast<int32_t>(value);
  }
  // A parameter of another property is a mistake, not something to ignore.
  for (const char* name : {"base", "kmin", "min-difference", "max-difference"}) {
    bool taken = false;
    for (const PropertyParameter& parameter : row.parameters) {
      taken = taken || (parameter.prompt != nullptr && std::string(parameter.option) == name);
    }
    if (!taken && given.count(name) != 0) {
      return Refuse(name, "not a parameter of property " + key + "; see krv --help", error);
    }
  }
  return true;
}

bool TakeMode(const Given& given, JobOptions* options, std::string* error) {
  constexpr char kAccepted[] = "first, all or count (or 1, 2 or 3)";
  if (given.count("mode") == 0)
    return Refuse("mode", std::string("missing; accepted: ") + kAccepted, error);
  const std::string& text = given.at("mode");
  for (uint32_t i = 0; i < 3; ++i) {
    // The mode is i + 1, so "all" and "2" both match row 1 and give 2. Zero, set by the reset in
    // ParseCommandLine, remains when no row matches.
    if (text == kModes[i].name || text == kModes[i].digit) options->mode = i + 1;
  }
  if (options->mode == 0) return RefuseValue("mode", text, kAccepted, error);
  return true;
}

// Needs the mode already set, as a range of lengths is accepted for counting only.
bool TakeLengths(const Given& given, JobOptions* options, std::string* error) {
  const std::string accepted =
      options->mode == 3 ? "L or LMIN..LMAX, " + WholeNumbers(1, kMaxCycleLength) + ", LMIN <= LMAX"
                         : WholeNumbers(1, kMaxCycleLength);
  if (given.count("length") == 0) return Refuse("length", "missing; accepted: " + accepted, error);
  const std::string& text = given.at("length");
  const size_t dots = text.find("..");
  int64_t first = 0;
  int64_t last = 0;
  // A single length is copied to last, so later code sees a range of one. In a range the first
  // length is the lower limit of the second: "2..20" gives 2 and 20, while "8..5" fails because 5
  // is below 8.
  const bool valid = dots == std::string::npos
                         ? ParseWhole(text, 1, kMaxCycleLength, &first) && (last = first, true)
                         : options->mode == 3 &&
                               ParseWhole(text.substr(0, dots), 1, kMaxCycleLength, &first) &&
                               ParseWhole(text.substr(dots + 2), first, kMaxCycleLength, &last);
  if (!valid) return RefuseValue("length", text, accepted, error);
  options->first = static_cast<uint32_t>(first);
  options->last = static_cast<uint32_t>(last);
  return true;
}

bool TakeSlice(const Given& given, JobOptions* options, std::string* error) {
  const std::string& text = given.at("slice");
  const std::string accepted =
      "K/N with 1 <= K <= N <= " + std::to_string(kMaxSlices) + ", for --mode count of one length";
  const size_t bar = text.find('/');
  int64_t slice = 0;
  int64_t slices = 0;
  // N is parsed before K because it is K's upper limit: "3/7" passes, "8/7" does not. The test for
  // a missing bar must come first, as the later ones cut the text at it.
  if (bar == std::string::npos || options->mode != 3 || options->first != options->last ||
      !ParseWhole(text.substr(bar + 1), 1, kMaxSlices, &slices) ||
      !ParseWhole(text.substr(0, bar), 1, slices, &slice)) {
    return RefuseValue("slice", text, accepted, error);
  }
  // K stays 1-based here; the job subtracts one when it sums the slice. A nonzero slices is what
  // marks the job as a slice job.
  options->slice = static_cast<uint64_t>(slice);
  options->slices = static_cast<uint64_t>(slices);
  return true;
}

bool TakeMethod(const Given& given, JobOptions* options, std::string* error) {
  const std::string& text = given.at("method");
  std::string accepted;
  for (const MethodRequestName& row : kMethodRequestNames) {
    accepted += (accepted.empty() ? "" : ", ") + std::string(row.name);
    if (text == row.name) options->method = row.request;
  }
  // kAuto is both the default and a method that can be asked for, so an unchanged value alone does
  // not tell an unknown name from "auto"; the text decides.
  const bool taken = options->method != MethodRequest::kAuto || text == "auto";
  if (!taken || options->mode != 3 || options->slices != 0) {
    return RefuseValue("method", text, accepted + ", for --mode count without --slice", error);
  }
  return true;
}

bool TakeAddSlices(const Given& given, const std::vector<std::string>& words, JobOptions* options,
                   std::string* error) {
  // The map is walked in the order of the names, so with several unwanted options the message
  // names the first by alphabet, not the first typed.
  for (const auto& [name, value] : given) {
    if (name != "add-slices" && name != "a-file") {
      return Refuse(name, "not used with --add-slices, which takes only --a-file and files", error);
    }
  }
  options->addSlices = true;
  options->sliceFiles = words;
  return true;
}

bool TakeAFile(const Given& given, JobOptions* options, std::string* error) {
  // Absence is no error: aFileGiven stays false and the job runs without an a-file.
  if (given.count("a-file") == 0) return true;
  const std::string& name = given.at("a-file");
  // The dialogue reads one word: no white space, at least one character.
  if (name.empty() || name.find_first_of(" \t\n\r\v\f") != std::string::npos) {
    return RefuseValue("a-file", name, "one word without white space, or * for none", error);
  }
  options->aFileGiven = true;
  options->aFile = name;
  return true;
}

}  // namespace

// Shared by the refusals of --memory and of KRV_MEMORY, which both go through ParseMemorySize.
const char kMemoryAccepted[] =
    "a whole number of bytes, or of K, M or G (2^10, 2^20, 2^30 bytes), from 1 byte to 2^60 bytes";

bool ParseMemorySize(const std::string& text, uint64_t* bytes) {
  constexpr struct {
    char suffix;
    uint32_t shift;
  } kUnits[] = {{'K', 10}, {'M', 20}, {'G', 30}};
  std::string digits = text;
  uint32_t shift = 0;
  for (const auto& unit : kUnits) {
    if (!digits.empty() && digits.back() == unit.suffix) shift = unit.shift;
  }
  // No unit has a shift of 0, so a nonzero shift also tells that a suffix was found and must go
  // before the digits are read.
  if (shift != 0) digits.pop_back();
  // Nineteen digits are below 10^19 and so fit in 64 unsigned bits; the loop needs no overflow
  // test of its own.
  if (digits.empty() || digits.size() > 19) return false;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // The limit is shifted down instead of the value up, so the comparison cannot overflow: with G
  // the value may be at most 2^30. "4M" becomes 4 << 20 = 4194304. Zero is refused, as a memory of
  // 0 means that none was given.
  if (value == 0 || value > (kMostMemory >> shift)) return false;
  *bytes = value << shift;
  return true;
}

bool ParseCommandLine(int argc, const char* const* argv, JobOptions* options, std::string* error) {
  *options = JobOptions{};
  Given given;
  std::vector<std::string> words;
  if (!Collect(argc, argv, &given, &words, error)) return false;
  // Help wins over version and over the checks of values, but only once Collect has accepted the
  // whole line.
  if (given.count("help") != 0) {
    options->help = true;
    return true;
  }
  if (given.count("version") != 0) {
    options->version = true;
    return true;
  }
  // Read before the kinds of job part, because --add-slices takes an a-file too.
  if (!TakeAFile(given, options, error)) return false;
  if (given.count("add-slices") != 0) return TakeAddSlices(given, words, options, error);
  // Words are file names for --add-slices alone, so in another job the first one is refused.
  if (!words.empty()) {
    *error = "\"" + words[0] + "\": not an option; see krv --help";
    return false;
  }
  if (!TakeProperty(given, options, error) || !TakeMode(given, options, error) ||
      !TakeLengths(given, options, error)) {
    return false;
  }
  // The largest shifted value, offset + LMAX - 1, stays in the signed 32-bit range.
  int64_t value = 0;
  if (given.count("offset") != 0) {
    // The last length is at least 1 here, so the unsigned subtraction cannot wrap. For LMAX 20 the
    // limit is 2147483647 - 19 = 2147483628, the same as 2147483648 - 20 in the usage text.
    if (!TakeWhole(given, "offset", 0, int64_t{INT32_MAX} - (options->last - 1), &value, error)) {
      return false;
    }
    options->offset = static_cast<int32_t>(value);
  }
  if (given.count("threads") != 0) {
    if (!TakeWhole(given, "threads", 1, kMaxWorkers, &value, error)) return false;
    options->threads = static_cast<uint32_t>(value);
  }
  // Must come before the checkpoint and method checks, which refuse to be combined with a slice by
  // looking at slices.
  if (given.count("slice") != 0 && !TakeSlice(given, options, error)) return false;
  if (given.count("memory") != 0 && !ParseMemorySize(given.at("memory"), &options->memory)) {
    return RefuseValue("memory", given.at("memory"), kMemoryAccepted, error);
  }
  if (given.count("checkpoint") != 0) {
    const std::string& file = given.at("checkpoint");
    if (file.empty() || options->mode != 3 || options->slices != 0) {
      return RefuseValue("checkpoint", file, "a file name, for --mode count without --slice",
                         error);
    }
    options->checkpoint = file;
  }
  if (given.count("method") != 0 && !TakeMethod(given, options, error)) return false;
  return true;
}
