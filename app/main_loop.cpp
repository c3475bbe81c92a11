// The main loop, the property menu and the row handlers with their parameter prompts.
#include "app/main_loop.h"

#include "app/console.h"
#include "app/run_driver.h"
#include "files/ka_file.h"
#include "search/properties.h"

namespace {

// Stores the answer before checking it, as the predicates read the record
// only after every parameter of their row was accepted.
bool AskParameter(const char* prompt, int32_t* field, int32_t minimum) {
  *field = PromptLong(prompt);
  if (*field >= minimum) return true;
  ReportError("Illegal input");
  return false;
}

template <PairPredicate predicate>
int32_t RunWithoutParameters() {
  return RunSearch(predicate);
}

int32_t RunDifBasePower() {
  if (!AskParameter("Specify the base:", &PropertyParameters.first, 2)) return 1;
  if (!AskParameter(" Specify kmin:", &PropertyParameters.second, 0)) return 1;
  return RunSearch(PairDifBasePower);
}

int32_t RunDifMin() {
  if (!AskParameter("Specify minimum difference:", &PropertyParameters.first, 1)) return 1;
  return RunSearch(PairDifMin);
}

int32_t RunDifMax() {
  if (!AskParameter("Specify maximum difference:", &PropertyParameters.first, 1)) return 1;
  return RunSearch(PairDifMax);
}

int32_t RunDifMinMax() {
  if (!AskParameter("Specify minimum difference:", &PropertyParameters.first, 1)) return 1;
  if (!AskParameter(" Specify maximum difference:", &PropertyParameters.second,
                    PropertyParameters.first)) {
    return 1;
  }
  return RunSearch(PairDifMinMax);
}

// Once standard output is gone nobody sees the dialogue: the a-file keeps
// the lines that reached it.
void CloseAFileWithoutConsole() {
  AFile.Close();
}

}  // namespace

const MenuEntry PropertyMenu[17] = {
    {"0 Void pair-property (no condition)", RunWithoutParameters<PairAny>},
    {"1 Extended Gray", RunWithoutParameters<PairExtendedGray>},
    {"2 Coprimes (no solutions for not_coprimes)", RunWithoutParameters<PairCoprimes>},
    {"3 Dif = base^k, for some k>=kmin", RunDifBasePower},
    {"4 Dif = b^k, for some b>1 and k>1", RunWithoutParameters<PairDifPerfectPower>},
    {"5 Dif >= a minimum", RunDifMin},
    {"6 Dif <= a maximum", RunDifMax},
    {"7 Dif is a prime", RunWithoutParameters<PairDifPrime>},
    {"8 Sum is a prime", RunWithoutParameters<PairSumPrime>},
    {"9 Sum and difference are both primes", RunWithoutParameters<PairSumDifPrimes>},
    {"a Dif >= minimum and <= maximum", RunDifMinMax},
    {"b Dif is divisor of sum", RunWithoutParameters<PairDifDividesSum>},
    {"c Dif is a proper divisor of sum", RunWithoutParameters<PairDifProperDivisor>},
    {"d Dif is a proper divisor of sum, dif > 1", RunWithoutParameters<PairDifProperDivisorAbove1>},
    {"e Dif and sum are coprime", RunWithoutParameters<PairDifSumCoprime>},
    {"f Dif and sum are not coprime", RunWithoutParameters<PairDifSumNotCoprime>},
    {nullptr, nullptr},
};

int32_t FindMenuKey(char key, const MenuEntry* menu) {
  for (int32_t index = 0; menu[index].text != nullptr; ++index) {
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
