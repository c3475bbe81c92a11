// Remainders modulo 2^128 and the moduli 2^k - 1, and the rebuild from them.
#include "search/residues.h"

namespace {

uint64_t AddResidue(uint64_t a, uint64_t b, uint64_t modulus) {
  const uint64_t sum = a + b;  // both below 2^63
  return sum >= modulus ? sum - modulus : sum;
}

// The inverse of a modulo `modulus` (a and modulus coprime), by Euclid's
// algorithm: every coefficient stays below the modulus, so 128 bits hold
// each product.
uint64_t InverseModulo(uint64_t a, uint64_t modulus) {
  __int128 r0 = modulus, r1 = a % modulus, s0 = 0, s1 = 1;
  while (r1 != 0) {
    const __int128 q = r0 / r1;
    const __int128 r2 = r0 - q * r1, s2 = s0 - q * s1;
    r0 = r1;
    r1 = r2;
    s0 = s1;
    s1 = s2;
  }
  return static_cast<uint64_t>(s0 < 0 ? s0 + static_cast<__int128>(modulus) : s0);
}

// n (not negative) modulo a modulus of one word.
uint64_t Remainder(const BigCount& n, uint64_t modulus) {
  const BigCount rest = n % modulus;
  CountWord word = 0;
  BigCountFitsWord(rest, &word);
  return static_cast<uint64_t>(word);
}

}  // namespace

ModularSum ModularOf(const BigCount& n, uint32_t residues) {
  ModularSum sum = ModularZero(residues);
  const BigCount two_to_128 = BigCount(1) << 128;
  const BigCount wrapped = n % two_to_128;
  BigCountFitsWord(wrapped, &sum.wrapped);
  for (uint32_t i = 0; i < residues; ++i) sum.residue[i] = Remainder(n, ResidueModulus(i));
  return sum;
}

ModularSum AddModular(const ModularSum& a, const ModularSum& b) {
  ModularSum sum = a;
  sum.wrapped += b.wrapped;
  for (uint32_t i = 0; i < a.residues; ++i) {
    sum.residue[i] = AddResidue(a.residue[i], b.residue[i], ResidueModulus(i));
  }
  return sum;
}

ModularSum SubtractModular(const ModularSum& a, const ModularSum& b) {
  ModularSum difference = a;
  difference.wrapped -= b.wrapped;
  for (uint32_t i = 0; i < a.residues; ++i) {
    const uint64_t modulus = ResidueModulus(i);
    difference.residue[i] = AddResidue(a.residue[i], modulus - b.residue[i], modulus);
  }
  return difference;
}

uint32_t ResiduesBelow(double bound_log2) {
  double bits = 128.0;
  uint32_t residues = 0;
  // log2(2^k - 1) is k less a fraction far inside the margin.
  while (residues < kMaxResidues && bits <= bound_log2 + 1.0) bits += kResidueBits[residues++];
  return bits <= bound_log2 + 1.0 ? kMaxResidues + 1 : residues;
}

BigCount RebuildModular(const ModularSum& sum) {
  // Garner's way: n is right modulo the product of the moduli so far; the
  // next modulus adds the multiple of that product that fixes its remainder.
  BigCount n = BigCountOf(sum.wrapped);
  BigCount product = BigCount(1) << 128;
  for (uint32_t i = 0; i < sum.residues; ++i) {
    const uint64_t modulus = ResidueModulus(i);
    const uint64_t have = Remainder(n, modulus);
    const uint64_t step = AddResidue(sum.residue[i] % modulus, modulus - have, modulus);
    const CountWord times =
        CountWord{step} * InverseModulo(Remainder(product, modulus), modulus) % modulus;
    n += product * static_cast<uint64_t>(times);
    product *= modulus;
  }
  return n;
}
