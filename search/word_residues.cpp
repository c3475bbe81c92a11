// Word primes and the remainder theorem.
#include "search/word_residues.h"

#include <bit>

uint64_t PowResidue(uint64_t base, uint64_t exponent, uint64_t p) {
  // The remainder makes the result 0 rather than 1 when p is 1.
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
  // n is odd and above 37 here, so n - 1 splits into an odd part times 2^twos, with twos at least
  // 1: 41 gives 40 = 5 * 2^3.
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
  // Starting odd and stepping by 2 skips the even numbers, and going down yields the largest
  // primes first.
  for (uint64_t n = (uint64_t{1} << 62) - 1; primes.size() < count; n -= 2) {
    if (IsWordPrime(n)) primes.push_back(n);
  }
  return primes;
}

namespace {

// The inverse of a modulo `modulus` (a and modulus coprime), by Euclid's
// algorithm: every coefficient stays below the modulus, so 128 bits hold
// each product.
uint64_t InverseModulo(uint64_t a, uint64_t modulus) {
  // Each r stays congruent to its s times a, so when r0 reaches 1, s0 is the inverse. For 3 modulo
  // 7, s0 ends at -2, returned as 5.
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

}  // namespace

BigCount ExtendByRemainders(BigCount value, BigCount product, const uint64_t* moduli,
                            const uint64_t* remainders, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint64_t modulus = moduli[i];
    const uint64_t missing = AddResidue(
        remainders[i] % modulus, NegateResidue(BigCountModulo(value, modulus), modulus), modulus);
    const uint64_t inverse = InverseModulo(BigCountModulo(product, modulus), modulus);
    // Adding a multiple of product keeps the earlier remainders. For 2 modulo 3 and 3 modulo 5:
    // value 2, product 3, missing 1, inverse 2, giving 2 + 3 * 2 = 8.
    value += product * MulResidue(missing, inverse, modulus);
    product *= modulus;
  }
  return value;
}

BigCount FromResidues(const std::vector<uint64_t>& primes, const std::vector<uint64_t>& residues) {
  // Every number is right modulo 1, so 0 and 1 are a valid start; empty lists give 0.
  return ExtendByRemainders(0, 1, primes.data(), residues.data(), primes.size());
}
