#include "extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cxx20_shim.h"
#include "extended_operands.h"

#if defined(HISTOGRAM_TEST_WITH_MPFR)
// After <cstdint>, which gives mpfr.h its intmax_t functions.
#include <mpfr.h>
#endif

namespace {

using namespace extended_operands;

constexpr double INF = std::numeric_limits<double>::infinity();

// The cases below hold for both forms: the x87 one shows that they say what
// the hardware does, the portable one that it does the same.
template <class Form>
class Arithmetic : public testing::Test {};

#if defined(HISTOGRAM_TEST_HAS_X87)
using Forms = testing::Types<PortableForm, X87Form>;
#else
using Forms = testing::Types<PortableForm>;
#endif

class FormNames {
public:
    template <class Form>
    static std::string GetName(int) {
        return std::is_same_v<Form, PortableForm> ? "portable" : "x87";
    }
};

TYPED_TEST_SUITE(Arithmetic, Forms, FormNames);

template <class Form>
typename Form::Extended ext(double x) {
    return Form::extend(x);
}

template <class Form>
typename Form::Extended ext(std::size_t n) {
    return Form::extend(n);
}

std::uint64_t bits(double x) { return histogram::bit_cast<std::uint64_t>(x); }

TYPED_TEST(Arithmetic, KeepsTheProgramsNamedResults) {
    using F = TypeParam;
    // A span beyond the largest double still gives a finite bin width.
    EXPECT_EQ(to_double((ext<F>(1e308) - ext<F>(-1e308)) / ext<F>(2.0)), 1e308);
    EXPECT_EQ(
        to_double(ext<F>(-DBL_MAX) +
                  ext<F>(std::size_t{1}) * ((ext<F>(DBL_MAX) - ext<F>(-DBL_MAX)) / ext<F>(2.0))),
        0.0);
    // 83 / 160 * 350 rounds to the tie 181.5625 that plain doubles miss.
    EXPECT_EQ(to_double(ext<F>(83.0) / ext<F>(160.0) * ext<F>(350.0)), 181.5625);
    // Text bar lengths: count / largest * 76, truncated.
    const std::pair<std::size_t, std::size_t> ratios[] = {{58, 152},  {78, 152},  {87, 114},
                                                          {106, 152}, {152, 152}, {1, 77}};
    const std::size_t lengths[] = {28, 38, 57, 53, 76, 0};
    for (std::size_t i = 0; i < std::size(ratios); ++i) {
        const auto [count, largest] = ratios[i];
        EXPECT_EQ(truncate_to_size(ext<F>(count) / ext<F>(largest) * ext<F>(std::size_t{76})),
                  lengths[i])
            << count << " of " << largest;
    }
}

TYPED_TEST(Arithmetic, RoundsEachOperationAtSixtyFourBits) {
    using F = TypeParam;
    // Ties at 2^63, where the last place is 1: to even. 2^63 + 1 is exact.
    const auto two_63 = ext<F>(0x1p63);
    const auto above = two_63 + ext<F>(1.0);
    EXPECT_EQ(to_double(two_63 + ext<F>(0.5) - two_63), 0.0);
    EXPECT_EQ(to_double(above + ext<F>(0.5) - two_63), 2.0);
    EXPECT_EQ(to_double(above - ext<F>(0.5) - two_63), 0.0);
    EXPECT_EQ(to_double(above + ext<F>(0.500001) - two_63), 2.0);
    // (2^32 + 1)^2 = 2^64 + 2^33 + 1 has 65 bits; its last one is a tie.
    const auto root = ext<F>(0x1p32 + 1);
    EXPECT_EQ(to_double(root * root - ext<F>(0x1p64)), 0x1p33);
    // Every size_t is exact, whatever its width.
    EXPECT_EQ(truncate_to_size(ext<F>(SIZE_MAX)), SIZE_MAX);
    EXPECT_EQ(truncate_to_size(ext<F>(SIZE_MAX) - ext<F>(SIZE_MAX - 1)), 1u);
    if constexpr (std::numeric_limits<std::size_t>::digits >= 64) {
        // Counts beyond 32 bits go in and come out whole (the casts are
        // never run where size_t has 32 bits).
        const auto count_63 = static_cast<std::size_t>(std::uint64_t{1} << 63);
        EXPECT_EQ(truncate_to_size(ext<F>(count_63 + 1) + ext<F>(0.5)), count_63 + 2);
        EXPECT_EQ(truncate_to_size(ext<F>(count_63 + 1) - ext<F>(0.5)), count_63);
        const auto count_root = static_cast<std::size_t>(std::uint64_t{0x100000001});
        EXPECT_EQ(truncate_to_size(ext<F>(count_root) * ext<F>(count_root) - ext<F>(0x1p64)),
                  static_cast<std::size_t>(std::uint64_t{1} << 33));
    }
    // Rounded at 64 bits first and then to double: 1 + 2^-53 + 2^-70 keeps
    // only 1 + 2^-53, a tie that goes to 1 as a double; 1 + 2^-53 + 2^-62
    // is kept whole and goes up.
    EXPECT_EQ(to_double(ext<F>(1.0) + ext<F>(0x1p-53) + ext<F>(0x1p-70)), 1.0);
    EXPECT_EQ(to_double(ext<F>(1.0) + ext<F>(0x1p-53 + 0x1p-62)), 1.0 + 0x1p-52);
    EXPECT_EQ(to_double(ext<F>(1.0) / ext<F>(3.0) * ext<F>(3.0)), 1.0);
    EXPECT_EQ(truncate_to_size(ext<F>(7.0) / ext<F>(2.0)), 3u);
}

// The 128-bit product by shifting and adding, one bit of b at a time: slow,
// and built another way than the product from 32-bit halves.
std::pair<std::uint64_t, std::uint64_t> product_by_bits(std::uint64_t a, std::uint64_t b) {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (int bit = 0; bit < 64; ++bit) {
        if (((b >> bit) & 1) != 0) {
            const std::uint64_t add_low = a << bit;
            const std::uint64_t add_high = bit == 0 ? 0 : a >> (64 - bit);
            low += add_low;
            high += add_high + (low < add_low ? 1 : 0);
        }
    }
    return {high, low};
}

TEST(MultiplyWide, GivesTheFullProduct) {
    const auto product = [](std::uint64_t a, std::uint64_t b) {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        extended::detail::multiply_wide(a, b, high, low);
        return std::pair{high, low};
    };
    using Halves = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(product(UINT64_MAX, UINT64_MAX), (Halves{UINT64_MAX - 1, 1}));  // 2^128 - 2^65 + 1
    EXPECT_EQ(product(0x100000001, 0x100000001), (Halves{1, 0x200000001}));
    std::mt19937_64 random(128);
    const std::uint64_t edges[] = {0,         1, 0xFFFFFFFF, 0x100000000, std::uint64_t{1} << 63,
                                   UINT64_MAX};
    for (int i = 0; i < 100000; ++i) {
        // Every pair of edges, then operands of every length.
        const std::uint64_t a = i < 36 ? edges[i % 6] : random() >> (random() % 64);
        const std::uint64_t b = i < 36 ? edges[i / 6] : random() >> (random() % 64);
        ASSERT_EQ(product(a, b), product_by_bits(a, b)) << a << " * " << b;
    }
}

TYPED_TEST(Arithmetic, RoundsToDoubleIntoSubnormalsAndInfinity) {
    using F = TypeParam;
    const auto tiny = ext<F>(DBL_TRUE_MIN);
    const std::pair<typename F::Extended, double> cases[] = {
        {tiny / ext<F>(2.0), 0.0},                         // tie: to even, zero
        {tiny * ext<F>(0.5000001), DBL_TRUE_MIN},          // above the tie
        {tiny * ext<F>(1.5), 2 * DBL_TRUE_MIN},            // tie: to even, two
        {tiny * ext<F>(2.5), 2 * DBL_TRUE_MIN},            // tie: to even, two
        {ext<F>(DBL_MIN) - tiny, DBL_MIN - DBL_TRUE_MIN},  // the largest subnormal
        {ext<F>(DBL_MIN) - tiny / ext<F>(4.0), DBL_MIN},   // rounds up to the normal range
        {tiny / ext<F>(1e10), 0.0},
        {ext<F>(-DBL_TRUE_MIN) / ext<F>(1.9), -DBL_TRUE_MIN},
        {ext<F>(DBL_MAX) + ext<F>(0x1p969), DBL_MAX},  // below half the last place
        {ext<F>(DBL_MAX) + ext<F>(0x1p970), INF},      // a tie, and the significand is odd
        {ext<F>(DBL_MAX) * ext<F>(2.0), INF},
        {ext<F>(-DBL_MAX) - ext<F>(DBL_MAX), -INF},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(bits(to_double(value)), bits(expected)) << expected;
    }
}

TYPED_TEST(Arithmetic, TreatsZerosInfinitiesAndNotANumberAsTheX87) {
    using F = TypeParam;
    const auto zero = ext<F>(0.0);
    const auto minus_zero = ext<F>(-0.0);
    const auto one = ext<F>(1.0);
    const auto inf = ext<F>(INF);
    const std::pair<typename F::Extended, double> cases[] = {
        {one - one, 0.0},
        {minus_zero + minus_zero, -0.0},
        {minus_zero + zero, 0.0},
        {minus_zero - zero, -0.0},
        {minus_zero * ext<F>(5.0), -0.0},
        {zero / ext<F>(-3.0), -0.0},
        {ext<F>(std::size_t{0}) * ext<F>(-2.0), -0.0},
        {one / zero, INF},
        {one / minus_zero, -INF},
        {one / inf, 0.0},
        {ext<F>(-1.0) / inf, -0.0},
        {inf + ext<F>(-DBL_MAX), INF},
        {inf * ext<F>(-2.0), -INF},
        {inf / zero, INF},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(bits(to_double(value)), bits(expected)) << expected;
    }
    // Invalid operations give the x87's negative default not-a-number value
    // (the compiler may fold x87 constants to another sign; the program
    // writes every such value as "nan").
    for (const auto value : {zero / zero, inf - inf, zero * inf, inf / inf, minus_zero / zero}) {
        const double result = to_double(value);
        EXPECT_TRUE(std::isnan(result));
        if constexpr (std::is_same_v<F, PortableForm>) {
            EXPECT_TRUE(std::signbit(result));
        }
    }
    EXPECT_TRUE(std::isnan(to_double(ext<F>(std::nan("")) + one)));
}

#if defined(HISTOGRAM_TEST_WITH_MPFR)

// MPFR at 64 bits of precision, rounding to nearest with ties to even, as the
// oracle of the portable form: an exponent range wide enough for every
// operand, so nothing underflows before the rounding to double.
class Oracle {
public:
    Oracle() {
        mpfr_inits2(64, a_, b_, result_, static_cast<mpfr_ptr>(nullptr));
        mpfr_init2(scaled_, 64);
    }
    ~Oracle() { mpfr_clears(a_, b_, result_, scaled_, static_cast<mpfr_ptr>(nullptr)); }
    Oracle(const Oracle&) = delete;
    Oracle& operator=(const Oracle&) = delete;

    using Operation = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

    // Sets `result_` to `operation` on the two operands.
    void apply(Operation operation, const Operand& a, const Operand& b) {
        set(a_, a);
        set(b_, b);
        operation(result_, a_, b_, MPFR_RNDN);
    }

    Value value() {
        if (mpfr_nan_p(result_)) {
            return {Kind::nan, mpfr_signbit(result_) != 0, 0, 0};
        }
        const bool negative = mpfr_signbit(result_) != 0;
        if (mpfr_inf_p(result_)) {
            return {Kind::infinite, negative, 0, 0};
        }
        if (mpfr_zero_p(result_)) {
            return {Kind::finite, negative, 0, 0};
        }
        // result = m * 2^e with 1/2 <= |m| < 1: the significand is |m| * 2^64.
        const auto exponent = static_cast<std::int32_t>(mpfr_get_exp(result_));
        mpfr_abs(scaled_, result_, MPFR_RNDN);
        mpfr_mul_2si(scaled_, scaled_, 64 - exponent, MPFR_RNDN);
        return {Kind::finite, negative, mpfr_get_uj(scaled_, MPFR_RNDN), exponent - 1};
    }

    double as_double() const { return mpfr_get_d(result_, MPFR_RNDN); }

private:
    void set(mpfr_ptr target, const Operand& operand) {
        switch (operand.source) {
            case Operand::Source::count:
                mpfr_set_uj(target, operand.n, MPFR_RNDN);
                return;
            case Operand::Source::product:
                mpfr_set_d(scaled_, operand.x, MPFR_RNDN);
                mpfr_set_d(target, operand.y, MPFR_RNDN);
                mpfr_mul(target, scaled_, target, MPFR_RNDN);
                return;
            case Operand::Source::quotient:
                mpfr_set_d(scaled_, operand.x, MPFR_RNDN);
                mpfr_set_d(target, operand.y, MPFR_RNDN);
                mpfr_div(target, scaled_, target, MPFR_RNDN);
                return;
            case Operand::Source::sum:
                mpfr_set_d(scaled_, operand.x, MPFR_RNDN);
                mpfr_set_d(target, operand.y, MPFR_RNDN);
                mpfr_add(target, scaled_, target, MPFR_RNDN);
                return;
            case Operand::Source::number:
                mpfr_set_d(target, operand.x, MPFR_RNDN);
                return;
        }
    }

    mpfr_t a_, b_, result_, scaled_;
};

#endif

// Sums whose smaller operand lies 60 to 130 places below the larger one's
// significand, the addend's significand 2^63 plus an odd number: the bits
// shifted out of the 128-bit sum are kept only as a sticky bit. A power of
// two less (2^63 + 1) x 2^-128 of itself lies at a tie but for the last bit,
// which only the sticky bit tells.
std::vector<std::pair<Operand, Operand>> far_addends() {
    std::vector<std::pair<Operand, Operand>> pairs;
    std::mt19937_64 random(65);
    for (const double a : {1.0, -0x1p40, 0x1p-30, 1.5, std::nextafter(1.0, 0.0)}) {
        const int k = std::ilogb(a);
        for (int distance = 60; distance <= 130; ++distance) {
            const int width = std::min(distance - 64, 53);
            const std::uint64_t below_cut = width > 0 ? (std::uint64_t{1} << width) - 1 : 1;
            for (const std::uint64_t low :
                 {std::uint64_t{1}, std::uint64_t{3}, below_cut | 1, (random() >> 11) | 1}) {
                const double high = std::ldexp(1.0, k - distance);
                const double rest = std::ldexp(static_cast<double>(low), k - distance - 63);
                for (const double sign : {1.0, -1.0}) {
                    pairs.emplace_back(number(a), sum(sign * high, sign * rest));
                    pairs.emplace_back(sum(sign * high, -sign * rest), number(a));
                }
            }
        }
    }
    return pairs;
}

TEST(PortableAddition, KeepsTheBitsShiftedOutAsAStickyBit) {
    const auto pairs = far_addends();
#if defined(HISTOGRAM_TEST_HAS_X87)
    const auto reference = [](const Operand& a, const Operand& b, bool subtract) {
        const X87Form::Extended x = realize<X87Form>(a);
        const X87Form::Extended y = realize<X87Form>(b);
        return value_of(subtract ? x - y : x + y);
    };
#elif defined(HISTOGRAM_TEST_WITH_MPFR)
    Oracle oracle;
    const auto reference = [&oracle](const Operand& a, const Operand& b, bool subtract) {
        oracle.apply(subtract ? mpfr_sub : mpfr_add, a, b);
        return oracle.value();
    };
#else
    GTEST_SKIP() << "needs the x87 format or MPFR (libmpfr-dev)";
    const auto reference = [](const Operand&, const Operand&, bool) { return Value{}; };
#endif
    for (const auto& [a, b] : pairs) {
        const Extended x = realize<PortableForm>(a);
        const Extended y = realize<PortableForm>(b);
        ASSERT_EQ(value_of(x + y), reference(a, b, false))
            << std::hexfloat << a.x << " + " << b.x << " + " << b.y;
        ASSERT_EQ(value_of(x - y), reference(a, b, true))
            << std::hexfloat << a.x << " - " << b.x << " + " << b.y;
    }
}

#if defined(HISTOGRAM_TEST_WITH_MPFR)

struct OracleCase {
    const char* name;
    Oracle::Operation oracle;
    extended::Extended (*portable)(extended::Extended, extended::Extended);
};

void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.name; }

class AgainstMpfr : public testing::TestWithParam<OracleCase> {};

TEST_P(AgainstMpfr, PortableFormGivesTheCorrectlyRoundedResult) {
    const OracleCase& c = GetParam();
    Oracle oracle;
    Generator generator(0x0AC1E);
    for (int i = 0; i < 300000; ++i) {
        Operand a;
        Operand b;
        generator.next(a, b);
        oracle.apply(c.oracle, a, b);
        const auto result = c.portable(realize<PortableForm>(a), realize<PortableForm>(b));
        const Value expected = oracle.value();
        const Value actual = value_of(result);
        const bool nan_operand = a.is_nan() || b.is_nan();
        // MPFR's not-a-number values have no sign to speak of.
        if (expected.kind == Kind::nan) {
            ASSERT_EQ(actual.kind, Kind::nan) << i;
            continue;
        }
        ASSERT_FALSE(nan_operand);
        ASSERT_EQ(actual, expected) << "pair " << i << ": " << std::hexfloat << a.x << " " << a.y
                                    << " " << a.n << " and " << b.x << " " << b.y << " " << b.n;
        ASSERT_EQ(bits(extended::to_double(result)), bits(oracle.as_double())) << "pair " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, AgainstMpfr,
    testing::Values(OracleCase{"add", mpfr_add, [](auto a, auto b) { return a + b; }},
                    OracleCase{"subtract", mpfr_sub, [](auto a, auto b) { return a - b; }},
                    OracleCase{"multiply", mpfr_mul, [](auto a, auto b) { return a * b; }},
                    OracleCase{"divide", mpfr_div, [](auto a, auto b) { return a / b; }}),
    [](const auto& info) { return std::string(info.param.name); });

#else

TEST(AgainstMpfr, PortableFormGivesTheCorrectlyRoundedResult) {
    GTEST_SKIP() << "MPFR was not found when this was built (libmpfr-dev)";
}

#endif

}  // namespace
