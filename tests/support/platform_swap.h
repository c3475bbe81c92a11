// A fixture that lets a test replace entries of the platform table and puts
// the real table back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "support/platform.h"

class PlatformSwapTest : public ::testing::Test {
 protected:
  void TearDown() override { Platform = real_; }
  const PlatformCalls& real() const { return real_; }

 private:
  PlatformCalls real_ = Platform;
};
