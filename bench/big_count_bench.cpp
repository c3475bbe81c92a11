// Times the big-number work of exact counts with GMP's C++ class and with
// Boost.Multiprecision's cpp_int: the carried product (L-1)!/2 for a run of
// lengths and the decimal digits of every count, as key 0, L = 2..N prints.
#include <gmpxx.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

template <typename Big, typename Digits>
double Seconds(unsigned last, Digits digits, size_t* total) {
  const auto start = std::chrono::steady_clock::now();
  Big product = 1;
  for (unsigned L = 3; L <= last; ++L) {
    if (L > 3) product *= L - 1;
    *total += digits(product).size();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int main(int argc, char** argv) {
  const unsigned last = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 10000;
  size_t gmp_digits = 0, boost_digits = 0;
  const double gmp = Seconds<mpz_class>(
      last, [](const mpz_class& n) { return n.get_str(); }, &gmp_digits);
  const double boost = Seconds<boost::multiprecision::cpp_int>(
      last, [](const boost::multiprecision::cpp_int& n) { return n.str(); }, &boost_digits);
  std::printf("L 3..%u: GMP %.3f s, cpp_int %.3f s (%zu and %zu digits)\n", last, gmp, boost,
              gmp_digits, boost_digits);
  return gmp_digits == boost_digits ? 0 : 1;
}
