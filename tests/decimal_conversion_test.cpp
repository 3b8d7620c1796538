// The conversion of decimal text to double against an exact reference: the
// digits as an integer times a power of ten, compared in big-integer
// arithmetic with the midpoints between the double and its neighbours. The
// inputs include numbers m x 10^k (m < 2^53, |k| <= 22, the conversion's
// fast path, and w / 10^k of the short path) whose exact value rounded to a
// 64-bit significand and then to double differs from rounding it once: x87
// arithmetic gives the wrong double for those unless the conversion rounds
// once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decimal.h"
#include "extended.h"
#include "reader.h"

namespace {

// A non-negative integer of any size, in 32-bit limbs, lowest first; no
// leading zero limbs.
struct Natural {
    std::vector<std::uint32_t> limbs;
};

Natural natural(std::uint64_t n) {
    Natural x;
    for (; n != 0; n >>= 32) {
        x.limbs.push_back(static_cast<std::uint32_t>(n));
    }
    return x;
}

void multiply_add(Natural& x, std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : x.limbs) {
        const std::uint64_t product = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) {
        x.limbs.push_back(static_cast<std::uint32_t>(carry));
    }
    while (!x.limbs.empty() && x.limbs.back() == 0) {
        x.limbs.pop_back();
    }
}

// Divides by a small divisor and returns the remainder.
std::uint32_t divide(Natural& x, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = x.limbs.size(); i-- > 0;) {
        const std::uint64_t part = remainder << 32 | x.limbs[i];
        x.limbs[i] = static_cast<std::uint32_t>(part / divisor);
        remainder = part % divisor;
    }
    while (!x.limbs.empty() && x.limbs.back() == 0) {
        x.limbs.pop_back();
    }
    return static_cast<std::uint32_t>(remainder);
}

void shift_left(Natural& x, int bits) {
    if (x.limbs.empty()) {
        return;
    }
    x.limbs.insert(x.limbs.begin(), static_cast<std::size_t>(bits / 32), 0);
    multiply_add(x, std::uint32_t{1} << (bits % 32), 0);
}

void multiply_power_of_ten(Natural& x, int k) {
    for (; k >= 9; k -= 9) {
        multiply_add(x, 1000000000, 0);
    }
    for (; k > 0; --k) {
        multiply_add(x, 10, 0);
    }
}

int bit_length(const Natural& x) {
    if (x.limbs.empty()) {
        return 0;
    }
    const int top = 32 - std::countl_zero(x.limbs.back());
    return static_cast<int>(32 * (x.limbs.size() - 1)) + top;
}

bool bit(const Natural& x, int i) {
    const auto limb = static_cast<std::size_t>(i / 32);
    return limb < x.limbs.size() && ((x.limbs[limb] >> (i % 32)) & 1) != 0;
}

bool any_bit_below(const Natural& x, int i) {
    for (int j = 0; j < i; ++j) {
        if (bit(x, j)) {
            return true;
        }
    }
    return false;
}

int compare(const Natural& a, const Natural& b) {
    if (a.limbs.size() != b.limbs.size()) {
        return a.limbs.size() < b.limbs.size() ? -1 : 1;
    }
    for (std::size_t i = a.limbs.size(); i-- > 0;) {
        if (a.limbs[i] != b.limbs[i]) {
            return a.limbs[i] < b.limbs[i] ? -1 : 1;
        }
    }
    return 0;
}

// A positive decimal number: digits x 10^exponent.
struct Decimal {
    Natural digits;
    int exponent = 0;
};

Decimal decimal_of(std::uint64_t m, int k) { return {natural(m), k}; }

// Compares digits x 10^exponent with odd x 2^power, both brought to integers.
int compare(const Decimal& x, std::uint64_t odd, int power) {
    Natural left = x.digits;
    Natural right = natural(odd);
    if (x.exponent >= 0) {
        multiply_power_of_ten(left, x.exponent);
    } else {
        multiply_power_of_ten(right, -x.exponent);
    }
    if (power >= 0) {
        shift_left(right, power);
    } else {
        shift_left(left, -power);
    }
    return compare(left, right);
}

// Whether `value` (not negative) is `x` rounded to the nearest double, ties
// to even.
bool is_nearest(const Decimal& x, double value) {
    constexpr int MIN_POWER = -1074;
    if (value == 0) {
        return x.digits.limbs.empty() || compare(x, 1, MIN_POWER - 1) <= 0;
    }
    if (std::isinf(value)) {
        return compare(x, (std::uint64_t{1} << 54) - 1, 970) >= 0;
    }
    int power = 0;
    std::frexp(value, &power);  // value = f x 2^power, 1/2 <= f < 1
    power = std::max(power - 53, MIN_POWER);
    const auto s = static_cast<std::uint64_t>(std::ldexp(value, -power));
    const bool even = (s & 1) == 0;
    // The midpoint below is nearer where s is a power of two above the
    // subnormals: the double below has half the spacing.
    const bool narrow_below = s == std::uint64_t{1} << 52 && power > MIN_POWER;
    const int below =
        narrow_below ? compare(x, 4 * s - 1, power - 2) : compare(x, 2 * s - 1, power - 1);
    const int above = compare(x, 2 * s + 1, power - 1);
    return (below > 0 || (below == 0 && even)) && (above < 0 || (above == 0 && even));
}

// x rounded to `bits` significant bits, ties to even, `sticky` standing for
// nonzero bits beyond x's.
Natural round_to(const Natural& x, bool sticky, int bits) {
    const int drop = bit_length(x) - bits;
    if (drop <= 0) {
        return x;
    }
    Natural kept = x;
    kept.limbs.erase(kept.limbs.begin(), kept.limbs.begin() + drop / 32);
    const int rest_bits = drop % 32;
    for (std::size_t i = 0; rest_bits != 0 && i < kept.limbs.size(); ++i) {
        const std::uint32_t next = i + 1 < kept.limbs.size() ? kept.limbs[i + 1] : 0;
        kept.limbs[i] = kept.limbs[i] >> rest_bits | next << (32 - rest_bits);
    }
    multiply_add(kept, 1, 0);  // drops a leading zero limb
    const bool half = bit(x, drop - 1);
    const bool rest = sticky || any_bit_below(x, drop - 1);
    if (half && (rest || bit(kept, 0))) {
        multiply_add(kept, 1, 1);
    }
    shift_left(kept, drop);
    return kept;
}

// Whether m x 10^k rounded to 64 bits and then to 53 differs from m x 10^k
// rounded once to 53: the value scaled by a power of two into an integer
// quotient of at least 70 bits and a sticky remainder.
bool rounds_twice_wrong(std::uint64_t m, int k) {
    Natural q = natural(m);
    bool sticky = false;
    if (k >= 0) {
        multiply_power_of_ten(q, k);
    } else {
        shift_left(q, 128);  // m >= 2^52 below: a quotient of at least 2^106
        for (int i = 0; i < -k; ++i) {
            sticky = divide(q, 10) != 0 || sticky;
        }
    }
    if (!sticky && bit_length(q) <= 53) {
        return false;
    }
    return compare(round_to(q, sticky, 53), round_to(round_to(q, sticky, 64), false, 53)) != 0;
}

struct Case {
    std::string text;
    Decimal exact;
};

// m x 10^k for each k in [-22, -6] and [5, 22] with m < 2^53 drawn until
// the pair rounds wrong twice. Closer to 10^0 none does: a product has too
// few bits to be rounded at 64, and the binary digits of m / 10^k repeat
// too soon to hold a run of ten zeros.
std::vector<Case> double_rounding_cases() {
    std::vector<Case> cases;
    std::mt19937_64 random(0x1ee7);
    for (int k = -22; k <= 22; ++k) {
        if (k > -6 && k < 5) {
            continue;
        }
        for (int found = 0; found < 2;) {
            const std::uint64_t m = (std::uint64_t{1} << 52) | (random() >> 12);
            if (rounds_twice_wrong(m, k)) {
                cases.push_back({std::to_string(m) + "e" + std::to_string(k), decimal_of(m, k)});
                ++found;
            }
        }
    }
    return cases;
}

// The short path's shape (see decimal.h) with 6 to 8 digits after the point,
// each rounding wrong twice: w / 10^k with at most 7 digits before the point
// and 15 bytes in all. With fewer digits after the point none does.
std::vector<Case> short_double_rounding_cases() {
    std::vector<Case> cases;
    std::mt19937_64 random(0x5407);
    for (int k = 6; k <= 8; ++k) {
        std::uint64_t scale = 1;  // 10^k
        for (int i = 0; i < k; ++i) {
            scale *= 10;
        }
        std::uint64_t limit = scale;
        for (int i = 0; i < std::min(7, 14 - k); ++i) {
            limit *= 10;
        }
        for (int found = 0; found < 3;) {
            const std::uint64_t w = random() % limit;
            if (rounds_twice_wrong(w, -k)) {
                char digits[64];
                std::snprintf(digits, sizeof digits, "%llu.%0*llu",
                              static_cast<unsigned long long>(w / scale), k,
                              static_cast<unsigned long long>(w % scale));
                cases.push_back({digits, decimal_of(w, -k)});
                ++found;
            }
        }
    }
    return cases;
}

std::string describe(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

TEST(DecimalConversion, DoubleRoundingCasesGiveTheNearestDouble) {
    // The two numbers that showed it, among the constructed ones.
    std::vector<Case> cases = {{"3.97934748e25", decimal_of(397934748, 17)},
                               {"5663086289244970e11", decimal_of(5663086289244970, 11)}};
    for (Case& c : double_rounding_cases()) {
        cases.push_back(std::move(c));
    }
    std::vector<Case> short_cases = {{"0.250111", decimal_of(250111, -6)}};
    for (Case& c : short_double_rounding_cases()) {
        short_cases.push_back(std::move(c));
    }
    for (Case& c : short_cases) {
        // The short path converts them itself where it is on; on 32-bit x86
        // its division would round twice, and the reader must leave them to
        // the library.
        const std::string text = c.text + " ";
        double value = -1;
        const char* const end = parse_short_decimal(text.data(), text.data() + text.size(), value);
        EXPECT_TRUE(end != nullptr || !short_decimal::DIVISION_ROUNDS_ONCE) << c.text;
        if (end != nullptr) {
            EXPECT_EQ(end, text.data() + c.text.size()) << c.text;
            EXPECT_TRUE(is_nearest(c.exact, value)) << c.text << " gave " << describe(value);
        }
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) {
        double value = -1;
        const DecimalResult result =
            parse_decimal(c.text.data(), c.text.data() + c.text.size(), value);
        EXPECT_EQ(result.error, std::errc{}) << c.text;
        EXPECT_EQ(result.end, c.text.data() + c.text.size()) << c.text;
        EXPECT_TRUE(is_nearest(c.exact, value)) << c.text << " gave " << describe(value);
        // The reader, which takes them through the conversion as well.
        std::istringstream in(c.text + " -" + c.text + " ");
        std::vector<double> read;
        Answer answer;
        ASSERT_EQ(read_doubles(in, read, 2, answer), 2u) << c.text;
        EXPECT_EQ(std::memcmp(&read[0], &value, sizeof value), 0) << c.text;
        EXPECT_EQ(read[1], -value) << c.text;
    }
}

TEST(DecimalConversion, RandomNumbersGiveTheNearestDouble) {
    std::mt19937_64 random(0xdec1);
    // Digits from 1 to 40 and exponents across the whole range, subnormals
    // and overflow included.
    for (int i = 0; i < 10000; ++i) {
        const int digit_count = 1 + static_cast<int>(random() % 40);
        std::string digits;
        Decimal exact;
        for (int d = 0; d < digit_count; ++d) {
            const auto digit = static_cast<std::uint32_t>(random() % 10);
            digits.push_back(static_cast<char>('0' + digit));
            multiply_add(exact.digits, 10, digit);
        }
        const int exponent = static_cast<int>(random() % 700) - 350 - digit_count;
        exact.exponent = exponent;
        const std::string text = digits + "e" + std::to_string(exponent);
        double value = -1;
        const DecimalResult result = parse_decimal(text.data(), text.data() + text.size(), value);
        if (result.error == std::errc::result_out_of_range) {
            // Beyond the largest double or below half the smallest.
            EXPECT_TRUE(is_nearest(exact, INFINITY) || is_nearest(exact, 0.0)) << text;
            continue;
        }
        ASSERT_EQ(result.error, std::errc{}) << text;
        EXPECT_TRUE(is_nearest(exact, value)) << text << " gave " << describe(value);
    }
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// 1 + 2^-60 in the x87's registers: 1 at 53 bits of precision, more at 64.
bool has_extended_precision() {
    volatile long double one = 1;
    volatile long double tiny = 0x1p-60L;
    volatile long double sum = one + tiny;
    return sum != 1.0L;
}

// The switch to 53 bits and back, which x86-64 has as well, though its
// conversions need none.
TEST(DecimalConversion, SwitchesTheX87ToDoublePrecisionAndBack) {
    ASSERT_TRUE(has_extended_precision());
    double operand = 3;
    const decimal_conversion::Precision saved = decimal_conversion::enter_double_precision(operand);
    const bool inside = has_extended_precision();
    decimal_conversion::leave_double_precision(saved, operand);
    EXPECT_FALSE(inside);
    EXPECT_TRUE(has_extended_precision());
    EXPECT_EQ(operand, 3);
}

// The caller's own long double arithmetic keeps its 64 bits after a
// conversion.
TEST(DecimalConversion, LeavesTheExtendedPrecisionAsItWas) {
    const std::string text = "3.97934748e25";
    double value = 0;
    parse_decimal(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(has_extended_precision());
}
#endif

// The reference itself: it takes the nearest double and refuses its
// neighbours, at a midpoint too.
TEST(DecimalConversion, ReferenceTellsTheNearestDouble) {
    EXPECT_TRUE(is_nearest(decimal_of(1, 0), 1.0));
    EXPECT_FALSE(is_nearest(decimal_of(1, 0), std::nextafter(1.0, 2.0)));
    EXPECT_FALSE(is_nearest(decimal_of(1, 0), std::nextafter(1.0, 0.0)));
    // 2^53 + 1 lies midway between 2^53 and 2^53 + 2: the even one.
    EXPECT_TRUE(is_nearest(decimal_of((std::uint64_t{1} << 53) + 1, 0), 0x1p53));
    EXPECT_FALSE(is_nearest(decimal_of((std::uint64_t{1} << 53) + 1, 0), 0x1p53 + 2));
    EXPECT_TRUE(is_nearest(decimal_of((std::uint64_t{1} << 53) + 3, 0), 0x1p53 + 4));
    EXPECT_TRUE(is_nearest(decimal_of(5, -324), 0x1p-1074));
    EXPECT_TRUE(is_nearest(decimal_of(2, -324), 0.0));
    EXPECT_TRUE(is_nearest(decimal_of(18, 307), INFINITY));
    EXPECT_TRUE(is_nearest(decimal_of(17976931348623157, 292), 0x1.fffffffffffffp1023));
    EXPECT_TRUE(rounds_twice_wrong(397934748, 17));
    EXPECT_FALSE(rounds_twice_wrong(3, 17));
}

}  // namespace
