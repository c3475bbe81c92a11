// Whole numbers kept by their remainders: modulo 2^128 (the machine's own
// wrapping) and modulo a few word-sized numbers 2^k - 1, from which the
// Chinese remainder theorem rebuilds the number exactly. The moduli 2^k - 1
// are odd, so coprime to 2^128, and pairwise coprime because their exponents
// are (gcd(2^a - 1, 2^b - 1) = 2^gcd(a, b) - 1). They are not primes, but
// reducing modulo them needs no multiplication: 2^k = 1, so the bits from k
// up are added to the bits below k.
#pragma once

#include <cstdint>

#include "search/big_count.h"

// The exponents k of the moduli 2^k - 1, in the order they are taken.
constexpr uint32_t kMaxResidues = 4;
constexpr uint32_t kResidueBits[kMaxResidues] = {58, 57, 55, 53};

inline uint64_t ResidueModulus(uint32_t i) {
  return (uint64_t{1} << kResidueBits[i]) - 1;
}

// x modulo 2^bits - 1, for bits from 2 to 63.
inline uint64_t ReduceModulo(CountWord x, uint32_t bits) {
  const uint64_t modulus = (uint64_t{1} << bits) - 1;
  while (x >> bits != 0) x = (x & modulus) + (x >> bits);
  return x == modulus ? 0 : static_cast<uint64_t>(x);
}

// A number kept modulo 2^128 and modulo the first `residues` moduli.
struct ModularSum {
  CountWord wrapped = 0;  // modulo 2^128
  uint32_t residues = 0;
  uint64_t residue[kMaxResidues] = {};  // residue[i] modulo ResidueModulus(i)

  friend bool operator==(const ModularSum&, const ModularSum&) = default;
};

// A zero with `residues` residues.
inline ModularSum ModularZero(uint32_t residues) {
  ModularSum zero;
  zero.residues = residues;
  return zero;
}

// n (0 or more) modulo 2^128 and the first `residues` moduli.
ModularSum ModularOf(const BigCount& n, uint32_t residues);

// a + b, or a - b, in every modulus of a (b has the same residues).
ModularSum AddModular(const ModularSum& a, const ModularSum& b);
ModularSum SubtractModular(const ModularSum& a, const ModularSum& b);

// The fewest residues with which the moduli's product passes 2^bound_log2
// (so that every number below that bound is rebuilt exactly), or
// kMaxResidues + 1 where even all of them fall short. A margin of one bit
// covers the rounding of a bound computed in doubles.
uint32_t ResiduesBelow(double bound_log2);

// The number from 0 up to the product of the moduli that has these
// remainders (the Chinese remainder theorem).
BigCount RebuildModular(const ModularSum& sum);
