// The a-file prompt: reads one word, derives the file name from it and opens
// the file with its old content removed. A file problem never stops a run.
#include "files/output_selection.h"

#include <cstring>
#include <iterator>
#include <string>

#include "support/console.h"
#include "support/strings.h"

namespace {

// The longest name taken, in characters.
constexpr size_t kLongestName = 255;
constexpr char kCaption[] = "aname";
constexpr char16_t kExtension[] = u"txt";

// The length of the name the file gets: without the '%' that puts it next to
// the program (and the blank after it), with the dot and the extension.
size_t CreatedNameLength(const char* name) {
  if (name[0] == '%') name += name[1] == ' ' ? 2 : 1;
  return std::strlen(name) + 1 + std::size(kExtension) - 1;
}

}  // namespace

int32_t SelectOutputFiles(cKaFile& file) {
  return SelectOutputFilesFrom(file, ConsoleInput);
}

int32_t SelectOutputFilesFrom(cKaFile& file, cInputStream& input) {
  file.Reset(0);
  WriteAfterNewLine("Specify a-file name with no extension, or * for none: ");

  // The whole word is read, so a long one leaves nothing behind for the next
  // prompt, and the rules below see all of it.
  std::string word;
  if (!input.ReadWord(&word)) word.clear();
  SelectOutputFileNamed(file, word);
  return 0;
}

int32_t SelectOutputFileNamed(cKaFile& file, const std::string& word) {
  file.Reset(0);
  std::string cleaned = word;
  char* name = cleaned.data();
  StrCleanA(name, 0);
  if (StrFindCharA(name, '*') != nullptr) name[0] = 0;
  StrReplaceCharA(name, '.', 0);
  if (StrIsBlankA(name)) return 1;
  if (CreatedNameLength(name) > kLongestName) {
    // Refused whole rather than cut: a cut name would be a file the user did not name.
    file.ShowFileError(kCaption,
                       "File name too long (more than 255 characters); no file is written");
    return 0;
  }

  char16_t* nameW = StrAToW(name);
  file.ResolvePath(nameW, kExtension);
  StrKill(&nameW);
  file.OpenOrCreate(kCaption);
  if (file.IsOpen()) {
    file.Truncate();
    return 1;
  }
  file.Reset(0);
  return 0;
}
