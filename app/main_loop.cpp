// The main loop, the property menu and the row handlers with their parameter prompts.
#include "app/main_loop.h"

#include "app/run_driver.h"
#include "files/ka_file.h"
#include "search/properties.h"
#include "support/console.h"

namespace {

// Stores the answer before checking it, as the predicates read the record
// only after every parameter of their row was accepted.
bool AskParameter(const PropertyParameter& parameter) {
  // The pointer to member picks the field in the one global record, so this function serves every
  // parameter of every row.
  int32_t* field = &(PropertyParameters.*parameter.field);
  *field = PromptLong(parameter.prompt);
  // The bound is worked out only now, after the store, since for a maximum it is the `first`
  // stored by the prompt before: after a minimum of 5, an answer of 4 is refused and 5 is
  // accepted. A refused value stays in the record, but the row's run does not start.
  if (*field >= SmallestAccepted(parameter, PropertyParameters)) return true;
  ReportError("Illegal input");
  return false;
}

// The handler of menu row `index`: its parameters, then the run.
template <int32_t index>
int32_t RunPropertyRow() {
  for (const PropertyParameter& parameter : PropertyRows[index].parameters) {
    // Rows that list fewer than two parameters have the rest zero-initialised, so a null prompt
    // marks an unused entry. The first refused answer ends the row, before a second prompt or the
    // search.
    if (parameter.prompt != nullptr && !AskParameter(parameter)) return 1;
  }
  return RunSearch(PropertyRows[index].predicate);
}

// Once standard output is gone nobody sees the dialogue: the a-file keeps
// the lines that reached it.
void CloseAFileWithoutConsole() {
  AFile.Close();
}

constexpr PropertyParameter kBase = {"Specify the base:", "base", &PairParameters::first, 2, false};
// Zero is a usable exponent: base^0 is 1, so kmin 0 also admits a difference of 1.
constexpr PropertyParameter kKmin = {" Specify kmin:", "kmin", &PairParameters::second, 0, false};
constexpr PropertyParameter kMinimum = {"Specify minimum difference:", "min-difference",
                                        &PairParameters::first, 1, false};
// Shares `first` with the minimum, which works because no row asks for both; the row with two
// bounds uses the next constant instead.
constexpr PropertyParameter kMaximumAlone = {"Specify maximum difference:", "max-difference",
                                             &PairParameters::first, 1, false};
// Goes to `second` because `first` holds the minimum by then. The 0 is not consulted, as
// atLeastFirst replaces it.
constexpr PropertyParameter kMaximumAfterMinimum = {
    " Specify maximum difference:", "max-difference", &PairParameters::second, 0, true};

}  // namespace

// Handlers reach a row by its position, so this order must match PropertyMenu. Within a row, the
// minimum has to come before the maximum that is checked against it.
const PropertyRow PropertyRows[16] = {
    {PairAny, {}},
    {PairExtendedGray, {}},
    {PairCoprimes, {}},
    {PairDifBasePower, {kBase, kKmin}},
    {PairDifPerfectPower, {}},
    {PairDifMin, {kMinimum}},
    {PairDifMax, {kMaximumAlone}},
    {PairDifPrime, {}},
    {PairSumPrime, {}},
    {PairSumDifPrimes, {}},
    {PairDifMinMax, {kMinimum, kMaximumAfterMinimum}},
    {PairDifDividesSum, {}},
    {PairDifProperDivisor, {}},
    {PairDifProperDivisorAbove1, {}},
    {PairDifSumCoprime, {}},
    {PairDifSumNotCoprime, {}},
};

int32_t SmallestAccepted(const PropertyParameter& parameter, const PairParameters& values) {
  return parameter.atLeastFirst ? values.first : parameter.minimum;
}

// The template argument is the row's position here and in PropertyRows, while the key is only the
// first character of the text: key 'a' stands at index 10 and runs RunPropertyRow<10>. The null
// row ends the loops over the menu.
const MenuEntry PropertyMenu[17] = {
    {"0 Void pair-property (no condition)", RunPropertyRow<0>},
    {"1 Extended Gray", RunPropertyRow<1>},
    {"2 Coprimes (no solutions for not_coprimes)", RunPropertyRow<2>},
    {"3 Dif = base^k, for some k>=kmin", RunPropertyRow<3>},
    {"4 Dif = b^k, for some b>1 and k>1", RunPropertyRow<4>},
    {"5 Dif >= a minimum", RunPropertyRow<5>},
    {"6 Dif <= a maximum", RunPropertyRow<6>},
    {"7 Dif is a prime", RunPropertyRow<7>},
    {"8 Sum is a prime", RunPropertyRow<8>},
    {"9 Sum and difference are both primes", RunPropertyRow<9>},
    {"a Dif >= minimum and <= maximum", RunPropertyRow<10>},
    {"b Dif is divisor of sum", RunPropertyRow<11>},
    {"c Dif is a proper divisor of sum", RunPropertyRow<12>},
    {"d Dif is a proper divisor of sum, dif > 1", RunPropertyRow<13>},
    {"e Dif and sum are coprime", RunPropertyRow<14>},
    {"f Dif and sum are not coprime", RunPropertyRow<15>},
    {nullptr, nullptr},
};

int32_t FindMenuKey(char key, const MenuEntry* menu) {
  for (int32_t index = 0; menu[index].text != nullptr; ++index) {
    // An exact comparison, so 'A' does not find the row of 'a'.
    if (menu[index].text[0] == key) return index;
  }
  return -1;
}

int32_t ShowMenuAndRun(const MenuEntry* menu) {
  WriteThenNewLine(" ===================================================");
  WriteAfterNewLine("Menu options:");
  for (const MenuEntry* row = menu; row->text != nullptr; ++row) {
    const char key[2] = {row->text[0], '\0'};
    WriteAfterNewLine(key, "\t", row->text + 1);
  }
  ReportError("other\t terminate\n -----------------------------");
  WriteAfterNewLine("Your choice: ");

  char choice = '\0';  // stays no key when the input has ended or failed
  ConsoleInput.ReadChar(&choice);
  const int32_t index = FindMenuKey(choice, menu);
  // Handlers return 0 or 1, which leaves -1 free to tell RunDialogue to stop.
  if (index < 0) return -1;
  WriteAfterNewLine("");
  return menu[index].handler();
}

int32_t RunDialogue() {
  SetConsoleLostHandler(CloseAFileWithoutConsole);
  for (;;) {
    ShowTitle("Kervane (KRV) Utility _ Build 13.", "Written by the KRV Utility developers;",
              "you may use totally under your own responsability.");
    WriteTexts(
        " Pertinent article: Cycles of integers with prescribed neighbour properties (see "
        "README.md)\n");
    WriteTexts(" Select a pair-property and follow instructions:\n");
    const int32_t result = ShowMenuAndRun(PropertyMenu);
    // Comes before the result is examined, so the pass that ends the dialogue closes the file too.
    AFile.Close();
    if (result == -1) {
      FlushConsole();
      return -1;
    }
    WriteAfterNewLine(result == 0 ? "Done; hit any key for a new run "
                                  : "Error; hit any key for a new run ");
    WaitForKey();
  }
}
