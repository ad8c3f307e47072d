/*
 * Decimal numbers held as a whole GMP coefficient times a power of ten, so 12.50 is 1250 with the
 * exponent -2. Addition, subtraction and multiplication work exactly on the coefficients and then
 * pass once through `rounded`, which cuts the result to kPrecision digits, ties going to the even
 * neighbour; division hands it a quotient and whether anything was left over. Parsing, negation
 * and quantize do not apply that limit. Trailing zeros are kept as part of the number's form, but
 * comparisons go by value alone.
 */
#include "platform/decimal.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// `n` is unsigned, so callers must make sure that the difference of exponents they pass is not
// negative.
mpz_class power_of_ten(unsigned long n) {
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), 10, n);
    return result;
}

// Number of decimal digits of |value| (1 for zero).
long digit_count(const mpz_class& value) {
    // Needed because the correction below would find 0 smaller than 10^0 and answer 0 digits.
    if (value == 0) {
        return 1;
    }
    // mpz_sizeinbase may be one too large for base 10.
    auto n = static_cast<long>(mpz_sizeinbase(value.get_mpz_t(), 10));
    // If 99 were estimated at 3 digits, it would be found smaller than 10^2 and corrected to 2.
    if (mpz_cmpabs(value.get_mpz_t(), power_of_ten(static_cast<unsigned long>(n - 1)).get_mpz_t()) <
        0) {
        --n;
    }
    return n;
}

// value / 10^k to the nearest whole number, an exact tie going to the even neighbour.
// `sticky` says that the true value carries further nonzero digits below `value`.
mpz_class divide_by_power_of_ten(const mpz_class& value, unsigned long k, bool sticky) {
    const mpz_class divisor = power_of_ten(k);
    mpz_class quotient;
    mpz_class remainder;
    // Truncates toward zero and gives the remainder the sign of `value`, hence abs() below and the
    // step away from zero by sign.
    mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), value.get_mpz_t(),
                divisor.get_mpz_t());
    const mpz_class twice = 2 * abs(remainder);
    // Doubling the remainder avoids halving the divisor. For k = 1, 25 is a tie and stays at 2, 35
    // goes to 4 and -35 to -4; with `sticky`, 25 lies above the tie and goes to 3.
    const int against_half = cmp(twice, divisor);
    const bool away =
        against_half > 0 || (against_half == 0 && (sticky || mpz_odd_p(quotient.get_mpz_t()) != 0));
    if (away) {
        quotient += sgn(value) < 0 ? -1 : 1;
    }
    return quotient;
}

// Both coefficients brought to the smaller of the two exponents.
std::pair<mpz_class, mpz_class> aligned(const Decimal& a, const Decimal& b, long& exponent) {
    // Only ever scales up, so nothing is lost: 1.5 (15, -1) and 2 (2, 0) become 15 and 20 with the
    // exponent -1.
    exponent = std::min(a.exponent(), b.exponent());
    mpz_class ca = a.coefficient();
    mpz_class cb = b.coefficient();
    if (a.exponent() > exponent) {
        ca *= power_of_ten(static_cast<unsigned long>(a.exponent() - exponent));
    }
    if (b.exponent() > exponent) {
        cb *= power_of_ten(static_cast<unsigned long>(b.exponent() - exponent));
    }
    return {ca, cb};
}

}  // namespace

// Goes through text because mpz_class has no constructor for long long.
Decimal::Decimal(long long value) : coefficient_(std::to_string(value)) {}

Decimal::Decimal(mpz_class coefficient, long exponent)
    : coefficient_(std::move(coefficient)), exponent_(exponent) {}

// A coefficient within the precision is returned unchanged, and `sticky` then has no effect. A
// caller with a remainder must therefore bring more digits than kPrecision, as the division does.
Decimal Decimal::rounded(mpz_class coefficient, long exponent, bool sticky) {
    const long digits = digit_count(coefficient);
    if (digits > kPrecision) {
        const long drop = digits - kPrecision;
        coefficient = divide_by_power_of_ten(coefficient, static_cast<unsigned long>(drop), sticky);
        exponent += drop;
        // A carry can turn 99...9 into 10^28, one digit too many.
        if (digit_count(coefficient) > kPrecision) {
            // Exact, because the coefficient is a power of ten after such a carry.
            coefficient /= 10;
            exponent += 1;
        }
    }
    return Decimal(std::move(coefficient), exponent);
}

Decimal Decimal::from_double(double value) {
    if (!std::isfinite(value)) {
        throw std::invalid_argument("Decimal: not a finite number");
    }
    char buffer[64];
    // Gives the shortest text that reads back as the same double, so 0.1 becomes exactly 0.1 and
    // not the longer binary value behind it.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return from_string(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// Accepts an optional sign, digits with at most one point, and an optional exponent; spaces are
// refused. The value is kept exactly, however many digits it has.
Decimal Decimal::from_string(std::string_view text) {
    const auto fail = [&text]() {
        throw std::invalid_argument("Decimal: invalid number text '" + std::string(text) + "'");
    };
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::string digits;
    long fraction_digits = 0;
    bool seen_point = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            if (seen_point) {
                ++fraction_digits;
            }
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    // ".5" and "5." are accepted, a lone "." is not.
    if (digits.empty()) {
        fail();
    }
    long exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        // std::from_chars does not take a plus sign, so it is skipped here.
        if (pos < text.size() && text[pos] == '+') {
            ++pos;
        }
        const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), exponent);
        if (result.ec != std::errc() || result.ptr == text.data() + pos) {
            fail();
        }
        pos = static_cast<std::size_t>(result.ptr - text.data());
    }
    // The exponent is checked before the fraction's digits are taken off, so the difference
    // cannot overflow.
    if (pos != text.size() || exponent > kMaxExponent + fraction_digits ||
        exponent < -kMaxExponent + fraction_digits) {
        // Also reached when characters are left over after the number. The limits keep the final
        // exponent, after the fraction's digits are taken off, within kMaxExponent on both sides.
        fail();
    }
    // The base is given because GMP would otherwise read a leading zero, as in "010", as a sign of
    // octal.
    mpz_class coefficient(digits, 10);
    if (negative) {
        coefficient = -coefficient;
    }
    return Decimal(std::move(coefficient), exponent - fraction_digits);
}

Decimal Decimal::operator-() const {
    return Decimal(-coefficient_, exponent_);
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    long exponent = 0;
    auto [ca, cb] = aligned(a, b, exponent);
    // The result keeps the smaller exponent: 1.50 + 1.5 is 150 + 150 with the exponent -2, which
    // prints as 3.00.
    return Decimal::rounded(ca + cb, exponent);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
    long exponent = 0;
    auto [ca, cb] = aligned(a, b, exponent);
    return Decimal::rounded(ca - cb, exponent);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
    return Decimal::rounded(a.coefficient_ * b.coefficient_, a.exponent_ + b.exponent_);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
    if (b.is_zero()) {
        throw std::domain_error("Decimal: division by zero");
    }
    // The exponent an exact quotient should have if it can: 6.00 / 2 gives -2, and so 3.00.
    const long ideal_exponent = a.exponent_ - b.exponent_;
    if (a.is_zero()) {
        return Decimal(0, ideal_exponent);
    }
    // Scale the dividend so that the quotient has at least one digit more than the precision;
    // the remainder then only decides a tie.
    const long shift = std::max(
        0L, Decimal::kPrecision + 1 + digit_count(b.coefficient_) - digit_count(a.coefficient_));
    const mpz_class dividend = a.coefficient_ * power_of_ten(static_cast<unsigned long>(shift));
    mpz_class quotient;
    mpz_class remainder;
    mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), dividend.get_mpz_t(),
                b.coefficient_.get_mpz_t());
    Decimal result = Decimal::rounded(quotient, ideal_exponent - shift, remainder != 0);
    // An exact quotient drops the trailing zeros the scaling added.
    if (remainder == 0) {
        // 1 / 4 is stripped down to 25 with the exponent -2. Stopping at the ideal exponent keeps
        // 600 / 2 as 300 instead of 3 with the exponent 2.
        while (result.exponent_ < ideal_exponent &&
               mpz_divisible_ui_p(result.coefficient_.get_mpz_t(), 10)) {
            result.coefficient_ /= 10;
            result.exponent_ += 1;
        }
    }
    return result;
}

bool operator==(const Decimal& a, const Decimal& b) {
    return (a <=> b) == 0;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    // Differing signs settle the order without scaling either coefficient.
    if (a.sign() != b.sign()) {
        return a.sign() <=> b.sign();
    }
    long exponent = 0;
    auto [ca, cb] = aligned(a, b, exponent);
    // cmp promises only the sign of its result, so that is compared with zero. 1.5 and 1.50 come
    // out equal although they print differently.
    return cmp(ca, cb) <=> 0;
}

// The result has exactly `places` digits after the point, and a negative number rounds to tens,
// hundreds and so on. 2.345 to 2 places is a tie between 234 and 235 and gives 2.34.
Decimal Decimal::quantize(int places) const {
    const long target = -static_cast<long>(places);
    // Already coarse enough: zeros are added without rounding, so 2.5 to 2 places becomes 2.50.
    if (exponent_ >= target) {
        return Decimal(coefficient_ * power_of_ten(static_cast<unsigned long>(exponent_ - target)),
                       target);
    }
    return Decimal(
        divide_by_power_of_ten(coefficient_, static_cast<unsigned long>(target - exponent_), false),
        target);
}

double Decimal::to_double() const {
    // Text such as "1250e-2" lets std::from_chars round once, straight to the nearest double.
    const std::string text = coefficient_.get_str() + "e" + std::to_string(exponent_);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: an infinity, or zero for a vanishing value.
        const bool tiny = exponent_ < 0;
        if (tiny) {
            return sign() < 0 ? -0.0 : 0.0;
        }
        return sign() < 0 ? -HUGE_VAL : HUGE_VAL;
    }
    return value;
}

// Never uses exponent form: 12 with the exponent 3 is written as "12000". A zero with a positive
// exponent stays a single "0".
std::string Decimal::to_string() const {
    std::string digits = mpz_class(abs(coefficient_)).get_str();
    const std::string sign_text = coefficient_ < 0 ? "-" : "";
    if (exponent_ >= 0) {
        return sign_text + digits +
               std::string(coefficient_ == 0 ? 0 : static_cast<std::size_t>(exponent_), '0');
    }
    const auto fraction = static_cast<std::size_t>(-exponent_);
    if (digits.size() <= fraction) {
        // Pads so that one digit stands before the point: 5 with the exponent -3 becomes "0005",
        // then "0.005". The sign is kept apart so that the zeros do not land in front of it.
        digits.insert(0, fraction - digits.size() + 1, '0');
    }
    digits.insert(digits.size() - fraction, 1, '.');
    return sign_text + digits;
}
