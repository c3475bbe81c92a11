// Remainders modulo 2^128 and the moduli 2^k - 1, and the rebuild from them.
#include "search/residues.h"

#include "search/word_residues.h"

// Lets sums and differences of big counts run on fixed-size remainders, with big arithmetic only
// on entry and in the rebuild. ResiduesBelow sets how many residues to carry, and operands
// combined must share that number.
ModularSum ModularOf(const BigCount& n, uint32_t residues) {
  ModularSum sum = ModularZero(residues);
  const BigCount two_to_128 = BigCount(1) << 128;
  const BigCount wrapped = n % two_to_128;
  BigCountFitsWord(wrapped, &sum.wrapped);
  for (uint32_t i = 0; i < residues; ++i) sum.residue[i] = BigCountModulo(n, ResidueModulus(i));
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
    // Adding the modulus first keeps the unsigned subtraction from wrapping; for a zero residue of
    // b the operand is the modulus itself.
    difference.residue[i] = AddResidue(a.residue[i], modulus - b.residue[i], modulus);
  }
  return difference;
}

// For a bound of 200, bits go 128, 186, 243 and stop above 201: two residues.
uint32_t ResiduesBelow(double bound_log2) {
  double bits = 128.0;
  uint32_t residues = 0;
  // log2(2^k - 1) is k less a fraction far inside the margin.
  while (residues < kMaxResidues && bits <= bound_log2 + 1.0) bits += kResidueBits[residues++];
  return bits <= bound_log2 + 1.0 ? kMaxResidues + 1 : residues;
}

// A difference below zero comes back with the product of the moduli added.
BigCount RebuildModular(const ModularSum& sum) {
  uint64_t moduli[kMaxResidues];
  for (uint32_t i = 0; i < sum.residues; ++i) moduli[i] = ResidueModulus(i);
  return ExtendByRemainders(BigCountOf(sum.wrapped), BigCount(1) << 128, moduli, sum.residue,
                            sum.residues);
}
