// Remainders modulo 2^128 and 2^k - 1: the moduli are coprime, remainders
// are those of big-number division, sums and differences stay right across
// 2^128, the number of residues covers its bound, and the rebuild gives the
// number back up to the product of the moduli.
#include "search/residues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace {

BigCount Factorial(uint32_t n) {
  BigCount f = 1;
  for (uint32_t i = 2; i <= n; ++i) f *= i;
  return f;
}

BigCount Product(uint32_t residues) {
  BigCount product = BigCount(1) << 128;
  for (uint32_t i = 0; i < residues; ++i) product *= ResidueModulus(i);
  return product;
}

double Log2(const BigCount& n) {
  return std::log2(BigCountToDouble(n));
}

TEST(Residues, ModuliAreOddAndPairwiseCoprime) {
  for (uint32_t i = 0; i < kMaxResidues; ++i) {
    EXPECT_EQ(ResidueModulus(i) % 2, 1u);
    for (uint32_t j = 0; j < i; ++j) EXPECT_EQ(std::gcd(ResidueModulus(i), ResidueModulus(j)), 1u);
  }
}

// Numbers at the edges of the words and of the moduli.
std::vector<BigCount> Numbers() {
  const BigCount two_128 = BigCount(1) << 128;
  std::vector<BigCount> numbers = {0,
                                   1,
                                   two_128 - 1,
                                   two_128,
                                   two_128 + 1,
                                   Factorial(34),
                                   Factorial(35),
                                   Factorial(63),
                                   Product(kMaxResidues) - 1};
  for (uint32_t i = 0; i < kMaxResidues; ++i) {
    numbers.push_back(BigCount(ResidueModulus(i)) * 977);
    numbers.push_back(BigCount(ResidueModulus(i)) * two_128 - 1);
  }
  return numbers;
}

TEST(Residues, ReduceAsBigNumbersDo) {
  const CountWord words[] = {
      0,
      1,
      ~CountWord{0},
      CountWord{ResidueModulus(0)},
      CountWord{ResidueModulus(0)} * ResidueModulus(0),
      CountWord{ResidueModulus(3)} * ResidueModulus(3) + ResidueModulus(3) - 1,
      CountWord{0x123456789abcdef0} << 60 | 0xfedcba9876543210};
  for (const CountWord x : words) {
    for (uint32_t i = 0; i < kMaxResidues; ++i) {
      const BigCount expected = BigCountOf(x) % ResidueModulus(i);
      EXPECT_EQ(BigCount(ReduceModulo(x, kResidueBits[i])), expected)
          << BigCountDigits(BigCountOf(x)) << " modulo 2^" << kResidueBits[i] << " - 1";
    }
  }
}

TEST(Residues, RebuildEveryNumberBelowTheProduct) {
  for (const BigCount& n : Numbers()) {
    SCOPED_TRACE(BigCountDigits(n));
    for (uint32_t residues = 0; residues <= kMaxResidues; ++residues) {
      if (n >= Product(residues)) continue;
      const ModularSum sum = ModularOf(n, residues);
      for (uint32_t i = 0; i < residues; ++i) {
        EXPECT_EQ(BigCount(sum.residue[i]), BigCount(n % ResidueModulus(i)));
      }
      EXPECT_EQ(RebuildModular(sum), n) << residues << " residues";
    }
  }
}

// Parts of a number past 2^128, added and taken away in the moduli.
TEST(Residues, SumsAndDifferencesPast2To128) {
  const BigCount total = Factorial(50);
  const std::vector<BigCount> parts = {total / 3, BigCount(1) << 140, total / 5 + 1,
                                       (BigCount(1) << 128) - 1};
  ModularSum sum = ModularZero(3);
  BigCount rest = total;
  for (const BigCount& part : parts) {
    sum = AddModular(sum, ModularOf(part, 3));
    rest -= part;
  }
  sum = AddModular(sum, ModularOf(rest, 3));
  EXPECT_EQ(RebuildModular(sum), total);
  EXPECT_EQ(sum, ModularOf(total, 3));
  sum = SubtractModular(sum, ModularOf(parts[1], 3));
  EXPECT_EQ(RebuildModular(sum), BigCount(total - parts[1]));
}

// Each count of residues covers its bound with a bit to spare, and one fewer
// would not.
TEST(Residues, EnoughResiduesForTheBound) {
  EXPECT_EQ(ResiduesBelow(126.5), 0u);
  EXPECT_EQ(ResiduesBelow(127.0), 1u);
  for (double bound = 0.0; bound < 500.0; bound += 0.25) {
    const uint32_t residues = ResiduesBelow(bound);
    SCOPED_TRACE("bound " + std::to_string(bound));
    if (residues > kMaxResidues) {
      EXPECT_LE(Log2(Product(kMaxResidues)), bound + 1.0);
      continue;
    }
    EXPECT_GT(Log2(Product(residues)), bound + 1.0);
    if (residues > 0) {
      EXPECT_LE(Log2(Product(residues - 1)), bound + 1.0);
    }
  }
}

}  // namespace
