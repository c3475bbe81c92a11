// The entry of the POSIX layer tests: run as a child (KRV_CHILD set) it does
// that one job and reports in its exit status; otherwise it runs the tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/modules/posix_child.h"

int main(int argc, char** argv) {
  if (const char* job = std::getenv("KRV_CHILD")) return RunChildJob(job, argc > 1 ? argv[1] : "");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
