// Fuzz target: the whole dialogue, driven by arbitrary bytes as its standard
// input. Each input is one process life of the program: the menu, parameters,
// a-file names, modes, lengths and offsets come from the bytes until they run
// out and the menu read fails, which ends the dialogue.
//
// Two kinds of input are passed over so that every run stays short and stays
// inside the program's directory: a number from 9 to 10000 (the lengths that
// make a search take long) and a byte whose low 7 bits are a path separator
// ('/', '\' or ':'), which could name a file anywhere. Console output goes to
// the null device and the message box is silenced; everything else is the
// program's own code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/main_loop.h"
#include "files/ka_file.h"
#include "support/console.h"
#include "support/platform.h"

namespace {

constexpr uint64_t kFirstSlowLength = 9;
constexpr uint64_t kLongestLength = 10000;

bool IsAcceptable(const uint8_t* data, size_t size) {
  uint64_t number = 0;
  bool inNumber = false;
  for (size_t i = 0; i <= size; ++i) {
    const int c = i < size ? data[i] : -1;
    if (c >= '0' && c <= '9') {
      number = number > kLongestLength ? number : number * 10 + (c - '0');
      inNumber = true;
      continue;
    }
    if (inNumber && number >= kFirstSlowLength && number <= kLongestLength) return false;
    inNumber = false;
    number = 0;
    const int low7 = c & 0x7F;
    if (c >= 0 && (low7 == '/' || low7 == '\\' || low7 == ':')) return false;
  }
  return true;
}

int32_t QuietBox(const char16_t*, const char16_t*, uint32_t) {
  return kIdOk;
}
int32_t QuietBeep(uint32_t) {
  return 1;
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  Platform.messageBox = QuietBox;
  Platform.messageBeep = QuietBeep;
  PlatformStartup();
  ConsoleStartup();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!IsAcceptable(data, size)) return -1;  // -1: not added to the corpus
  SetUpOnce();
  std::FILE* input = std::tmpfile();
  if (input == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, input) != size) std::abort();
  std::rewind(input);
  // A fresh input stream over the bytes: the one the program keeps is sticky
  // once it has failed, as it must be within one process life.
  ConsoleInput.Restart(input);
  // The dialogue ends only through the menu, with the a-file closed.
  if (RunDialogue() != -1 || AFile.IsOpen()) std::abort();
  ConsoleInput.Restart(stdin);
  std::fclose(input);
  return 0;
}
