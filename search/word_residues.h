// Whole numbers of any size worked out as residues modulo primes of one
// machine word: the primes, the arithmetic of one residue, and the number put
// together again from its residues (the Chinese remainder theorem).
#pragma once

#include <cstdint>
#include <vector>

#include "search/big_count.h"

// The primes are the largest below 2^62, so above 2^61: the sum of two
// residues fits 64 bits, and each prime adds more than 61 bits to the range.
constexpr double kBitsPerWordPrime = 61.0;

// Whether n is prime (Miller-Rabin on the first twelve primes as bases,
// exact for every 64-bit n).
bool IsWordPrime(uint64_t n);

// The `count` largest primes below 2^62, largest first.
std::vector<uint64_t> WordPrimes(uint32_t count);

// The number in 0 .. (product of the primes) - 1 with these residues, one
// per prime (residues[i] < primes[i]).
BigCount FromResidues(const std::vector<uint64_t>& primes, const std::vector<uint64_t>& residues);

// Garner's step of the remainder theorem: `value`, right modulo `product`,
// extended by multiples of it until it also has remainder[i] modulo
// moduli[i], for each of the `count` moduli (pairwise coprime and coprime to
// `product`, each below 2^63). The result lies below the product of all.
BigCount ExtendByRemainders(BigCount value, BigCount product, const uint64_t* moduli,
                            const uint64_t* remainders, size_t count);

// Residue arithmetic modulo p below 2^62; x and y below p.
inline uint64_t AddResidue(uint64_t x, uint64_t y, uint64_t p) {
  const uint64_t sum = x + y;
  return sum >= p ? sum - p : sum;
}

inline uint64_t NegateResidue(uint64_t x, uint64_t p) {
  return x == 0 ? 0 : p - x;
}

inline uint64_t MulResidue(uint64_t x, uint64_t y, uint64_t p) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(x) * y % p);
}

// x / 2 modulo the odd p.
inline uint64_t HalveResidue(uint64_t x, uint64_t p) {
  return (x >> 1) + ((x & 1) ? p / 2 + 1 : 0);
}

uint64_t PowResidue(uint64_t base, uint64_t exponent, uint64_t p);
