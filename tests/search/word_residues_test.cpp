// Word primes and the remainder theorem: the primality test against the
// 32-bit one and on the pseudoprimes that fool fewer bases, the primes just
// below 2^62, and numbers of any size through their residues and back.
#include "search/word_residues.h"

#include <gtest/gtest.h>

#include <random>

#include "search/number_theory.h"

namespace {

TEST(WordResidues, PrimalityAgreesWithThe32BitTest) {
  for (uint32_t n = 0; n < 100000; ++n) EXPECT_EQ(IsWordPrime(n), IsPrime(n) != 0) << n;
  EXPECT_TRUE(IsWordPrime(2305843009213693951u));   // 2^61 - 1
  EXPECT_TRUE(IsWordPrime(18446744073709551557u));  // the largest below 2^64
  // Strong pseudoprimes to the bases up to 7, and up to 23.
  EXPECT_FALSE(IsWordPrime(3215031751u));
  EXPECT_FALSE(IsWordPrime(3825123056546413051u));
  EXPECT_FALSE(IsWordPrime(uint64_t{4294967291} * 4294967279u));
}

// The largest primes below 2^62 are 2^62 - 57 and 2^62 - 87.
TEST(WordResidues, PrimesJustBelow2To62) {
  const std::vector<uint64_t> primes = WordPrimes(30);
  ASSERT_EQ(primes.size(), 30u);
  EXPECT_EQ(primes[0], (uint64_t{1} << 62) - 57);
  EXPECT_EQ(primes[1], (uint64_t{1} << 62) - 87);
  for (size_t i = 1; i < primes.size(); ++i) EXPECT_LT(primes[i], primes[i - 1]);
}

TEST(WordResidues, NumbersComeBackFromTheirResidues) {
  std::mt19937_64 random(5);
  const std::vector<uint64_t> primes = WordPrimes(40);
  for (int draw = 0; draw < 50; ++draw) {
    // n and its residues built side by side, 61 bits at a time.
    BigCount n = 0;
    std::vector<uint64_t> residues(primes.size(), 0);
    const int words = 1 + draw % 39;
    for (int w = 0; w < words; ++w) {
      const uint64_t word = random() >> 3;
      n = (n << 61) + word;
      for (size_t i = 0; i < primes.size(); ++i) {
        const uint64_t p = primes[i];
        residues[i] = AddResidue(MulResidue(residues[i], (uint64_t{1} << 61) % p, p), word % p, p);
      }
    }
    EXPECT_EQ(FromResidues(primes, residues), n);
  }
  EXPECT_EQ(FromResidues({}, {}), 0);
}

TEST(WordResidues, Arithmetic) {
  const uint64_t p = WordPrimes(1)[0];
  EXPECT_EQ(AddResidue(p - 1, p - 1, p), p - 2);
  EXPECT_EQ(NegateResidue(0, p), 0u);
  EXPECT_EQ(MulResidue(p - 1, p - 1, p), 1u);
  for (uint64_t x : {uint64_t{0}, uint64_t{1}, uint64_t{2}, p - 1, p / 2}) {
    EXPECT_EQ(AddResidue(HalveResidue(x, p), HalveResidue(x, p), p), x);
  }
  EXPECT_EQ(MulResidue(PowResidue(3, p - 2, p), 3, p), 1u);
}

}  // namespace
