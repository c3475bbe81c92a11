// Integer arithmetic behind the pair-properties: greatest common divisor and
// coprimality, the one-bit test, power tests, and an exact primality test for
// unsigned 32-bit numbers with its modular arithmetic.
//
// Every routine is a pure function of its arguments over one constant table
// and one constant; nothing is cached or computed at start-up. The modular
// multiplication uses 32-bit multiplies and divisions only: the 64-bit product
// is formed from 16-bit digits and its high half is reduced by recursion.
#pragma once

#include <cstdint>

// Trial-division increments of SmallestFactor. Entry 0 is unused; entries 1..3
// lead from 3 to 5, 7 and 11; entries 4..51 are the 48 gaps between the
// numbers coprime to 210 (2*3*5*7) from 11 on, and sum to 210.
extern const uint32_t PrimeWheelSteps[52];

// 3*5*7*11*13*17*19*23*29: the divisibility filter and the Fermat base of IsPrime.
constexpr uint32_t SmallPrimesProduct = 3234846615u;

// Greatest common divisor by Euclid's algorithm, stopping early at a remainder
// of 1. Gcd(0, n) is n, Gcd(0, 0) is 0, Gcd(1, n) is 1 (also for n = 0).
uint32_t Gcd(uint32_t a, uint32_t b);

// 1 when the greatest common divisor of |x| and |y| is exactly 1, else 0.
// INT32_MIN counts as 2^31. So 0 is coprime only to 1 and -1, and (0, 0) is not.
int32_t AreCoprime(int32_t x, int32_t y);

// The same for unsigned values: 1 when Gcd(x, y) is exactly 1, else 0. Serves
// callers whose operands may reach 2^31 or more (the sum of two shifted values).
int32_t AreCoprimeUnsigned(uint32_t x, uint32_t y);

// 1 when x and y differ in exactly one binary digit, else 0.
int32_t DifferInOneBit(uint32_t x, uint32_t y);

// 1 when n = base^k for some k >= 0, else 0. When exponent is not null, k is
// written there, also on a result of 0: it is then the number of times base
// divided n. n = 0 is a power (k = 1) only of base 0; n = 1 is base^0 for any
// base; for n >= 2 a base of 0 or 1 gives 0 with k = 0.
int32_t IsPowerOf(uint32_t n, uint32_t base, uint32_t* exponent);

// 1 when n = base^k with k >= 2, else 0. Writes k as IsPowerOf found it.
int32_t IsProperPowerOf(uint32_t n, uint32_t base, uint32_t* exponent);

// The smallest base b >= 2 with n = b^k for some k >= 2, or 0 when there is
// none (always for n <= 3). Writes k, or 0, when exponent is not null.
// 16 gives 2 (k = 4), 36 gives 6, 81 gives 3 (k = 4).
uint32_t PerfectPowerBase(uint32_t n, uint32_t* exponent);

// t = digit * (low 16 bits of multiplier) + (low 16 bits of carry), which fits
// in 32 bits. The digit becomes the low 16 bits of t; returns the high 16 bits.
uint32_t MulDigit16(uint16_t& digit, uint32_t multiplier, uint32_t carry);

// The 64-bit product x * m by schoolbook multiplication in base 2^16: x is
// replaced by the low 32 bits and the high 32 bits are returned.
uint32_t MulWide32(uint32_t& x, uint32_t m);

// (a + b) mod m, exact also when a + b exceeds 32 bits. Operands of m or more
// are reduced first; m = 0 gives 0.
uint32_t AddMod(uint32_t a, uint32_t b, uint32_t m);

// (x * y) mod m, exact for all 32-bit operands; m = 0 gives 0.
uint32_t MulMod(uint32_t x, uint32_t y, uint32_t m);

// base^e mod m by right-to-left binary exponentiation; 0 when m < 2, else 1
// when e = 0.
uint32_t PowMod(uint32_t base, uint32_t e, uint32_t m);

// The smallest divisor of n that is 2 or more (n itself when n is prime), by
// trial division on a 2-3-5-7 wheel; n itself for n <= 2.
uint32_t SmallestFactor(uint32_t n);

// 1 when n is prime, else 0; exact over the whole unsigned 32-bit range.
// Composites are thrown out cheaply (evenness, a common factor with
// SmallPrimesProduct, a Fermat test to that base); trial division decides.
int32_t IsPrime(uint32_t n);
