// Word primes and the remainder theorem.
#include "search/word_residues.h"

#include <bit>

uint64_t PowResidue(uint64_t base, uint64_t exponent, uint64_t p) {
  uint64_t result = 1 % p;
  for (; exponent != 0; exponent >>= 1, base = MulResidue(base, base, p)) {
    if (exponent & 1) result = MulResidue(result, base, p);
  }
  return result;
}

bool IsWordPrime(uint64_t n) {
  constexpr uint64_t kBases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  if (n < 2) return false;
  for (uint64_t base : kBases) {
    if (n % base == 0) return n == base;
  }
  const int twos = std::countr_zero(n - 1);
  for (uint64_t base : kBases) {
    uint64_t x = PowResidue(base, (n - 1) >> twos, n);
    if (x == 1 || x == n - 1) continue;
    int squarings = 1;
    for (; squarings < twos; ++squarings) {
      x = MulResidue(x, x, n);
      if (x == n - 1) break;
    }
    if (squarings == twos) return false;  // base witnesses that n is composite
  }
  return true;
}

std::vector<uint64_t> WordPrimes(uint32_t count) {
  std::vector<uint64_t> primes;
  for (uint64_t n = (uint64_t{1} << 62) - 1; primes.size() < count; n -= 2) {
    if (IsWordPrime(n)) primes.push_back(n);
  }
  return primes;
}

// Garner's way: the number below the first i primes' product, extended by a
// multiple of that product to meet the next residue too.
BigCount FromResidues(const std::vector<uint64_t>& primes, const std::vector<uint64_t>& residues) {
  BigCount value = 0, modulus = 1;
  for (size_t i = 0; i < primes.size(); ++i) {
    const uint64_t p = primes[i];
    const uint64_t missing = AddResidue(residues[i], NegateResidue(BigCountModulo(value, p), p), p);
    const uint64_t inverse = PowResidue(BigCountModulo(modulus, p), p - 2, p);
    value += modulus * MulResidue(missing, inverse, p);
    modulus *= p;
  }
  return value;
}
