// krv.exe as an image: its export table names the memory helpers plainly, it
// imports from system libraries only (the run-time is linked in), and a
// module loaded into a program that exports the helpers the same way finds
// and calls them.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/memory.h"

namespace {

// The test looks for exactly these spellings, so a decorated name fails it, while further exports
// in the image do not.
const char* const kExportedNames[] = {"CopyMem", "Except", "LargestAllocatableBlock", "MemAlloc",
                                      "MemKill"};

// Keeps the trailing separator, so callers can append a file name directly: "C:\bin\tests.exe"
// gives "C:\bin\". With no separator in the path, npos + 1 wraps to 0 and the result is empty.
std::wstring ModuleDirectory() {
  wchar_t path[MAX_PATH + 1] = {};
  // The zeroed buffer is one element longer than the size passed, so even a truncated path stays
  // terminated.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring directory = path;
  return directory.substr(0, directory.find_last_of(L"\\/") + 1);
}

// The exported names and the imported libraries of a PE image file, read
// from its export and import directories; empty when the file cannot be read
// or is no 64-bit image.
class cPeImage {
 public:
  // Each early return leaves both name sets empty, which the tests check for first. The section
  // table must be set before the two directories are read, since AtRva searches it.
  explicit cPeImage(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    // An unreadable file gives an empty image, and At(0) is then null. The image must not change
    // after this, as the header pointers lead into its buffer.
    image_.assign(std::istreambuf_iterator<char>(in), {});
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    const auto* nt = At<IMAGE_NT_HEADERS64>(static_cast<uint32_t>(dos->e_lfanew));
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      return;
    }
    // The section table follows the optional header, whose size is stored in the file, so its
    // start is computed rather than taken from sizeof(IMAGE_NT_HEADERS64).
    sections_ = At<IMAGE_SECTION_HEADER>(static_cast<uint32_t>(dos->e_lfanew) +
                                         offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                         nt->FileHeader.SizeOfOptionalHeader);
    sectionCount_ = nt->FileHeader.NumberOfSections;
    ReadImports(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT]);
    ReadExports(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT]);
  }
  const std::set<std::string>& exports() const { return exports_; }
  const std::set<std::string>& imports() const { return imports_; }

 private:
  void ReadExports(const IMAGE_DATA_DIRECTORY& entry) {
    const auto* exports = AtRva<IMAGE_EXPORT_DIRECTORY>(entry.VirtualAddress);
    if (!entry.VirtualAddress || !exports) return;
    const auto* names = AtRva<uint32_t>(exports->AddressOfNames);
    const auto* ordinals = AtRva<uint16_t>(exports->AddressOfNameOrdinals);
    const auto* functions = AtRva<uint32_t>(exports->AddressOfFunctions);
    // Names and ordinals run in parallel, but functions are indexed by the ordinal: if ordinals[0]
    // is 3, the first name belongs to functions[3]. A zero function address is an unused slot and
    // is not counted as an export.
    for (uint32_t i = 0; names && ordinals && functions && i < exports->NumberOfNames; ++i) {
      const char* name = AtRva<char>(names[i]);
      if (name && ordinals[i] < exports->NumberOfFunctions && functions[ordinals[i]] != 0) {
        exports_.insert(name);
      }
    }
  }
  // Library names in lower case.
  void ReadImports(const IMAGE_DATA_DIRECTORY& entry) {
    // The import table has no count; a descriptor whose Name is 0 ends it.
    for (uint32_t offset = 0; entry.VirtualAddress; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto* library = AtRva<IMAGE_IMPORT_DESCRIPTOR>(entry.VirtualAddress + offset);
      if (!library || library->Name == 0) return;
      // A name that maps to no section becomes "?", which is not among the system libraries, so
      // the test fails instead of passing over it.
      std::string name = AtRva<char>(library->Name) ? AtRva<char>(library->Name) : "?";
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      imports_.insert(name);
    }
  }

  template <typename T>
  const T* At(uint32_t offset) const {
    // The offset is compared first so that the subtraction cannot wrap. With 100 bytes and offset
    // 98, a four-byte type has only 2 left and gives null.
    if (offset > image_.size() || image_.size() - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(image_.data() + offset);
  }
  // Maps a relative virtual address to the file through the section table.
  template <typename T>
  const T* AtRva(uint32_t rva) const {
    // With a section at address 0x3000 stored at file offset 0x1200, address 0x3010 maps to
    // 0x1210. Addresses beyond the section's stored bytes have no place in the file and give null.
    for (uint32_t i = 0; sections_ && i < sectionCount_; ++i) {
      const IMAGE_SECTION_HEADER& s = sections_[i];
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData) {
        return At<T>(s.PointerToRawData + (rva - s.VirtualAddress));
      }
    }
    return nullptr;
  }

  std::vector<char> image_;
  const IMAGE_SECTION_HEADER* sections_ = nullptr;
  uint32_t sectionCount_ = 0;
  std::set<std::string> exports_;
  std::set<std::string> imports_;
};

std::wstring KrvExePath() {
  return ModuleDirectory() + reinterpret_cast<const wchar_t*>(KRV_EXE_FROM_TESTS);
}

TEST(ExportsTest, KrvExeExportsTheMemoryHelpersByName) {
  const cPeImage image(KrvExePath());
  ASSERT_FALSE(image.exports().empty()) << "no export table read from krv.exe";
  for (const char* name : kExportedNames) EXPECT_EQ(image.exports().count(name), 1u) << name;
}

// A plain Windows machine has no libstdc++, libgcc or winpthread DLLs.
TEST(ExportsTest, KrvExeNeedsOnlySystemLibraries) {
  const std::set<std::string> kSystemLibraries = {"kernel32.dll", "user32.dll", "msvcrt.dll",
                                                  "advapi32.dll", "ntdll.dll"};
  const cPeImage image(KrvExePath());
  // Without this check an unreadable file would pass, because the loop below would have nothing to
  // compare.
  ASSERT_FALSE(image.imports().empty()) << "no import table read from krv.exe";
  for (const std::string& library : image.imports()) {
    EXPECT_EQ(kSystemLibraries.count(library), 1u) << library;
  }
}

TEST(ExportsTest, TheTestProgramExportsThemLikeKrvExe) {
  // A null name means the program's own image, the same place where the probe looks up its
  // entries.
  HMODULE program = GetModuleHandleW(nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(program, "MemAlloc")),
            reinterpret_cast<void*>(&MemAlloc));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(program, "Except")),
            reinterpret_cast<void*>(&Except));
}

TEST(ExportsTest, ALoadedModuleCallsThem) {
  HMODULE probe = LoadLibraryW((ModuleDirectory() + L"krv_export_probe.dll").c_str());
  ASSERT_NE(probe, nullptr) << "error " << GetLastError();
  using ProbeCall = const char* (*)();
  const auto run = reinterpret_cast<ProbeCall>(
      reinterpret_cast<void*>(GetProcAddress(probe, "ProbeHostExports")));
  ASSERT_NE(run, nullptr);
  const char* failure = run();
  // The text lies in the probe's image, so it has to be read before FreeLibrary. The message is
  // streamed only on failure, when the pointer is not null.
  EXPECT_EQ(failure, nullptr) << failure;
  FreeLibrary(probe);
}

}  // namespace
