#pragma once

// Operands for the tests of the 64-bit-significand arithmetic, and the exact
// values its results are compared by. Both forms of the arithmetic take the
// same operands; the tests check that they give the same results, bit for bit.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "extended.h"
#include "extended_forms.h"

namespace extended_operands {

using extended::Kind;

// An exact 64-bit-significand value: a finite non-zero one is
// significand * 2^(exponent - 63) with the top bit of the significand set;
// zeros, infinities and not-a-number values have significand and exponent 0.
struct Value {
    Kind kind = Kind::finite;
    bool negative = false;
    std::uint64_t significand = 0;
    std::int32_t exponent = 0;

    bool operator==(const Value&) const = default;
};

inline Value value_of(extended::Extended x) {
    if (x.kind != Kind::finite || x.significand == 0) {
        return {x.kind, x.negative, 0, 0};
    }
    return {Kind::finite, x.negative, x.significand, x.exponent};
}

#if defined(HISTOGRAM_TEST_HAS_X87)
// Reads the x87 format: 64-bit significand with explicit top bit, then 15
// bits of exponent biased by 16383 and the sign.
inline Value value_of(x87::Extended x) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &x.value, sizeof x.value);
    std::uint64_t significand = 0;
    std::memcpy(&significand, bytes, sizeof significand);
    const unsigned sign_exponent = bytes[8] | (unsigned{bytes[9]} << 8);
    const bool negative = (sign_exponent & 0x8000) != 0;
    const auto biased = static_cast<std::int32_t>(sign_exponent & 0x7FFF);
    if (biased == 0x7FFF) {
        return {significand << 1 == 0 ? Kind::infinite : Kind::nan, negative, 0, 0};
    }
    if (significand == 0) {
        return {Kind::finite, negative, 0, 0};
    }
    return {Kind::finite, negative, significand, biased - 16383};
}
#endif

// One operand: a double, a size_t, or the product, quotient or sum of two
// doubles (a value with a full 64-bit significand that no double holds; a sum
// only where it is exact). A count is
// drawn from 64 bits on every platform, so that every platform draws the same
// operands; one beyond the target's size_t is taken modulo its width.
struct Operand {
    enum class Source { number, count, product, quotient, sum } source = Source::number;
    double x = 0;
    double y = 0;
    std::uint64_t n = 0;

    bool is_nan() const { return source != Source::count && (std::isnan(x) || std::isnan(y)); }
    // Whether the operand is the same where size_t has 32 bits.
    bool fits_32_bits() const { return source != Source::count || n <= UINT32_MAX; }
};

template <class Form>
typename Form::Extended realize(const Operand& operand) {
    switch (operand.source) {
        case Operand::Source::count:
            return Form::extend(static_cast<std::size_t>(operand.n));
        case Operand::Source::product:
            return Form::extend(operand.x) * Form::extend(operand.y);
        case Operand::Source::quotient:
            return Form::extend(operand.x) / Form::extend(operand.y);
        case Operand::Source::sum:
            return Form::extend(operand.x) + Form::extend(operand.y);
        case Operand::Source::number:
            break;
    }
    return Form::extend(operand.x);
}

inline Operand number(double x) { return {Operand::Source::number, x, 0, 0}; }
inline Operand count(std::uint64_t n) { return {Operand::Source::count, 0, 0, n}; }
inline Operand product(double x, double y) { return {Operand::Source::product, x, y, 0}; }
inline Operand quotient(double x, double y) { return {Operand::Source::quotient, x, y, 0}; }
inline Operand sum(double x, double y) { return {Operand::Source::sum, x, y, 0}; }

// a + b for finite a and b, rounded once to double (to nearest, ties to
// even) in integer arithmetic. Where double arithmetic runs in x87 registers
// (32-bit x86) `a + b` is rounded to 64 bits first and then to double, which
// now and then gives the other neighbour; the operands must be the same on
// every platform.
inline double sum_of(double a, double b) {
    if (a == 0 || b == 0) {
        return a + b;  // exact
    }
    if (std::fabs(a) < std::fabs(b)) {
        std::swap(a, b);
    }
    // |x| = significand x 2^exponent, the significand's bit 52 set (exact:
    // frexp and ldexp only move the exponent).
    int exponent_a = 0;
    int exponent_b = 0;
    const auto significand_a =
        static_cast<std::uint64_t>(std::ldexp(std::frexp(std::fabs(a), &exponent_a), 53));
    const auto significand_b =
        static_cast<std::uint64_t>(std::ldexp(std::frexp(std::fabs(b), &exponent_b), 53));
    // Nine spare bits below, b aligned to a with the bits shifted out kept
    // as `sticky`; the sum stays below 2^63.
    const int distance = exponent_a - exponent_b;
    const std::uint64_t wide_a = significand_a << 9;
    std::uint64_t wide_b = 0;
    bool sticky = false;
    if (distance < 62) {
        wide_b = (significand_b << 9) >> distance;
        sticky = distance > 9 && (significand_b << (64 - (distance - 9))) != 0;
    } else {
        sticky = true;
    }
    std::uint64_t sum = 0;
    if (std::signbit(a) == std::signbit(b)) {
        sum = wide_a + wide_b;
    } else {
        // Less the sticky part, which lies between 0 and 1 of the last place:
        // one less, and sticky still.
        sum = wide_a - wide_b - (sticky ? 1 : 0);
        if (sum == 0) {
            return 0.0;  // x - x is +0 when rounding to nearest
        }
    }
    const int width = std::bit_width(sum);
    int scale = exponent_a - 53 - 9;
    if (width > 53) {
        const int drop = width - 53;
        const std::uint64_t kept = sum >> drop;
        const bool half = ((sum >> (drop - 1)) & 1) != 0;
        const bool rest = sticky || (sum & ((std::uint64_t{1} << (drop - 1)) - 1)) != 0;
        sum = kept + ((half && (rest || (kept & 1) != 0)) ? 1 : 0);
        scale += drop;
    }
    // At most 53 bits: exact, or beyond the largest double, infinity.
    const double magnitude = std::ldexp(static_cast<double>(sum), scale);
    return std::signbit(a) ? -magnitude : magnitude;
}

// Operand pairs from a mix of sources, each chosen to reach another part of
// the arithmetic: every exponent and bit pattern of a double, integers,
// operands whose exact result lies on or next to a rounding tie, the bin
// bound and bar width expressions of the program, and full 64-bit operands.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    void next(Operand& a, Operand& b) {
        switch (below(8)) {
            case 0:  // any bit pattern: subnormals, infinities, not-a-number values
                a = number(any_double());
                b = number(any_double());
                break;
            case 1:  // exponents close enough for carries and cancellation
                a = number(near_one(40));
                b = number(near_one(40));
                break;
            case 2:
                a = random_count_or_whole();
                b = random_count_or_whole();
                break;
            case 3:
                near_tie(a, b);
                break;
            case 4:
                bin_bound(a, b);
                break;
            case 5:  // bar widths and bar lengths: count / largest count
                a = number(static_cast<double>(below(std::uint64_t{1} << below(29))));
                b = number(static_cast<double>(below(std::uint64_t{1} << below(29)) + 1));
                break;
            case 6:
                a = wide_operand();
                b = below(2) == 0 ? wide_operand() : number(near_one(80));
                break;
            default:  // results near and below the smallest double, or near overflow
                a = number(extreme_double());
                b = number(below(2) == 0 ? extreme_double() : near_one(70));
                break;
        }
        if (below(2) == 0) {
            std::swap(a, b);
        }
    }

private:
    std::uint64_t bits() { return random_(); }
    std::uint64_t below(std::uint64_t n) { return n <= 1 ? 0 : bits() % n; }
    bool coin() { return (bits() & 1) != 0; }
    double signed_(double x) { return coin() ? -x : x; }

    double any_double() {
        double x = 0;
        const std::uint64_t pattern = bits();
        std::memcpy(&x, &pattern, sizeof x);
        return x;
    }

    // A random significand with `width` significant bits (1 to 53), so that
    // products and sums of two of them have few bits to round.
    double significand_of_width(int width) {
        const std::uint64_t top = std::uint64_t{1} << (width - 1);
        return static_cast<double>(top | (bits() & (top - 1)) | 1) /
               static_cast<double>(top);  // in [1, 2)
    }

    double near_one(int spread) {
        const int exponent = static_cast<int>(below(2 * spread + 1)) - spread;
        return signed_(std::ldexp(significand_of_width(1 + static_cast<int>(below(53))), exponent));
    }

    double extreme_double() {
        const int exponent =
            coin() ? static_cast<int>(below(120)) - 1140 : static_cast<int>(below(60)) + 964;
        return signed_(std::ldexp(significand_of_width(1 + static_cast<int>(below(53))), exponent));
    }

    Operand random_count_or_whole() {
        const std::uint64_t n = bits() >> below(64);
        if (coin()) {
            return count(n);
        }
        return number(static_cast<double>(n >> 11));  // whole doubles
    }

    void near_tie(Operand& a, Operand& b) {
        const int width_a = 1 + static_cast<int>(below(53));
        const int width_b = 1 + static_cast<int>(below(53));
        const double x = significand_of_width(width_a);
        const double y = significand_of_width(width_b);
        const int exponent = static_cast<int>(below(200)) - 100;
        if (coin()) {
            // Sums: the smaller operand lies around the last place of the
            // larger one's 64-bit significand.
            a = number(signed_(std::ldexp(x, exponent)));
            b = number(signed_(std::ldexp(y, exponent - 60 - static_cast<int>(below(10)))));
        } else {
            // Products with 64 to 66 significant bits round at a tie or next
            // to one.
            // (One draw per statement: the operands must be the same on
            // every platform, whatever order it evaluates arguments in.)
            const int wide = 12 + static_cast<int>(below(42));
            a = number(signed_(std::ldexp(significand_of_width(wide), exponent)));
            const int narrow = std::min(53, 64 + static_cast<int>(below(3)) - wide);
            const double y_narrow = significand_of_width(narrow);
            const int exponent_b = static_cast<int>(below(200)) - 100;
            b = number(signed_(std::ldexp(y_narrow, exponent_b)));
        }
    }

    // The lower bound of bin j: min + j * bin_size, with bin_size as the
    // program computes it; as pairs (min, j * bin_size) and, for values next
    // to a bound, (bound's neighbour, bound).
    void bin_bound(Operand& a, Operand& b) {
        const double min = coin() ? near_one(1000) : any_finite();
        const double max = coin() ? sum_of(min, std::fabs(near_one(1000))) : any_finite();
        const std::size_t bin_count = 1 + static_cast<std::size_t>(below(std::uint64_t{1} << 24));
        const double bin_size =
            extended::to_double((extended::extend(max) - extended::extend(min)) /
                                extended::extend(static_cast<double>(bin_count)));
        const std::size_t j = static_cast<std::size_t>(below(bin_count + 1));
        if (coin()) {
            a = number(min);
            b = product(static_cast<double>(j), bin_size);
        } else {
            const double bound = extended::to_double(
                extended::extend(min) + extended::extend(j) * extended::extend(bin_size));
            const double neighbour = std::nextafter(bound, coin() ? INFINITY : -INFINITY);
            a = number(coin() ? neighbour : bound);
            b = number(coin() ? bound : min);
        }
    }

    double any_finite() {
        double x = any_double();
        while (!std::isfinite(x)) {
            x = any_double();
        }
        return x;
    }

    Operand wide_operand() {
        const double x = coin() ? near_one(100) : any_finite();
        const double y = coin() ? near_one(100) : any_finite();
        return coin() ? product(x, y) : quotient(x, y);
    }

    std::mt19937_64 random_;
};

}  // namespace extended_operands
