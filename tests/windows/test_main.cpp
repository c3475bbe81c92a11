// Entry of the Windows tests. With "--console-child" the program is the child
// that console_test.cpp starts inside a pseudo console.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/windows/console_child.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kConsoleChildFlag) == 0) return RunConsoleChild();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
