#pragma once

#include <gmpxx.h>

#include <compare>
#include <string>
#include <string_view>

// An exact decimal number: an arbitrary-precision integer coefficient times a power of ten.
// Arithmetic results are rounded to 28 significant digits, an exact tie going to the even
// neighbour, the way money is computed throughout the program. A value converted from a double
// starts from the double's shortest round-trip text, so 19.99 is exactly 19.99.
class Decimal {
  public:
    static constexpr int kPrecision = 28;
    static constexpr long kMaxExponent = 1000;

    Decimal() = default;       // zero
    Decimal(long long value);  // NOLINT: whole numbers convert implicitly, as in 3 * price
    Decimal(mpz_class coefficient, long exponent);

    // Through the shortest text that reads back as `value`. Throws std::invalid_argument for
    // an infinity or NaN.
    static Decimal from_double(double value);
    // Parses "-12.345", "1e-7", "0.30000000000000004" exactly (no rounding). Throws
    // std::invalid_argument for anything else, and for a number whose last digit stands more
    // than kMaxExponent places from the decimal point ("5E70000004" would take 70 million
    // digits to write out; every double fits in about 340 places).
    static Decimal from_string(std::string_view text);

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    // Correctly rounded quotient (exact when it fits in 28 digits, as for a division by 100).
    // Throws std::domain_error when `b` is zero.
    friend Decimal operator/(const Decimal& a, const Decimal& b);
    Decimal& operator+=(const Decimal& b) { return *this = *this + b; }
    Decimal& operator-=(const Decimal& b) { return *this = *this - b; }
    Decimal& operator*=(const Decimal& b) { return *this = *this * b; }
    Decimal& operator/=(const Decimal& b) { return *this = *this / b; }

    friend bool operator==(const Decimal& a, const Decimal& b);
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

    // The value with exactly `places` decimals, an exact tie going to the even neighbour
    // (2.675 -> 2.68, 1.005 -> 1.00, 0.125 -> 0.12). Not limited to 28 digits.
    Decimal quantize(int places = 2) const;

    // The double nearest to the exact value.
    double to_double() const;
    // Plain text without exponent: "64.7676", "-0.05", "1200".
    std::string to_string() const;

    bool is_zero() const { return coefficient_ == 0; }
    int sign() const { return sgn(coefficient_); }
    const mpz_class& coefficient() const { return coefficient_; }
    long exponent() const { return exponent_; }

  private:
    // Rounds to kPrecision significant digits; `sticky` says that nonzero digits were already
    // dropped below the coefficient (used by division).
    static Decimal rounded(mpz_class coefficient, long exponent, bool sticky = false);

    mpz_class coefficient_ = 0;
    long exponent_ = 0;
};
