// The portable 64-bit-significand arithmetic against x87 long double: for
// COUNT operand pairs (default 10^7) every operation must give the identical
// 64-bit result, rounding it to double the identical double and truncating
// it the identical size_t.
//
// usage: extended_differential [COUNT [DIGEST]]
//
// It also folds every portable result into a digest and prints it. Given
// DIGEST, the digest must equal it: where long double is not the x87 format
// (ARM64, 32-bit ARM) that is the check, as the portable results must be
// those the x87 gave on x86-64. The digest leaves out what depends on the
// width of size_t, so that a 32-bit platform gives it too: the results of
// counts beyond 32 bits, and truncations beyond 2^32 - 1, which it folds as
// 2^32 - 1. Exits 0 when all agree, 1 on the first difference, 77 (skipped)
// without the x87 format and without a digest.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "extended_operands.h"

namespace {

using namespace extended_operands;

std::uint64_t double_bits(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// FNV-1a over the 64-bit words of every result.
class Digest {
public:
    void add(std::uint64_t word) {
        for (int byte = 0; byte < 8; ++byte) {
            value_ = (value_ ^ ((word >> (8 * byte)) & 0xFF)) * 0x100000001b3;
        }
    }

    void add(extended::Extended x) {
        const Value v = value_of(x);
        add(static_cast<std::uint64_t>(v.kind) << 8 | (v.negative ? 1 : 0));
        add(v.significand);
        add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.exponent)));
        add(double_bits(extended::to_double(x)));
        add(std::min<std::uint64_t>(extended::truncate_to_size(x), UINT32_MAX));
    }

    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325;
};

#if defined(HISTOGRAM_TEST_HAS_X87)

const char* kind_name(Kind kind) {
    return kind == Kind::finite ? "finite" : kind == Kind::infinite ? "inf" : "nan";
}

void print(const char* label, const Value& v) {
    std::printf("  %-9s %s%s significand 0x%016" PRIx64 " exponent %d\n", label,
                v.negative ? "-" : "+", kind_name(v.kind), v.significand, v.exponent);
}

void print(const char* label, const Operand& operand) {
    std::printf("  %-9s source %d x %a y %a n %llu\n", label, static_cast<int>(operand.source),
                operand.x, operand.y, static_cast<unsigned long long>(operand.n));
}

// Not-a-number results agree in kind, and in sign when an operation made
// them; a propagated one keeps its payload on the x87, not in the portable
// form.
bool same(Value portable, Value x87, bool from_nan_operand) {
    if (portable.kind == Kind::nan && x87.kind == Kind::nan && from_nan_operand) {
        return true;
    }
    return portable == x87;
}

bool same_double(double portable, double x87, bool from_nan_operand) {
    if (std::isnan(portable) && std::isnan(x87)) {
        return from_nan_operand || std::signbit(portable) == std::signbit(x87);
    }
    return double_bits(portable) == double_bits(x87);
}

constexpr long double SIZE_LIMIT =
    std::numeric_limits<std::size_t>::digits == 64 ? 0x1p64L : 0x1p32L;

struct Tally {
    unsigned long long results = 0;
    unsigned long long doubles_subnormal = 0;
    unsigned long long doubles_overflow = 0;
    unsigned long long truncations = 0;
};

// Compares the portable result with the x87 one and prints both when they
// differ.
template <class Operation>
bool agrees_with_x87(const char* name, Operand a, Operand b, Operation operation,
                     extended::Extended portable, Tally& tally) {
    const auto x87 = operation(realize<X87Form>(a), realize<X87Form>(b));
    const bool from_nan = a.is_nan() || b.is_nan();
    const double portable_double = extended::to_double(portable);
    const double x87_double = x87::to_double(x87);
    ++tally.results;
    bool agree = same(value_of(portable), value_of(x87), from_nan) &&
                 same_double(portable_double, x87_double, from_nan);
    if (std::fpclassify(x87_double) == FP_SUBNORMAL) {
        ++tally.doubles_subnormal;
    }
    if (std::isinf(x87_double) && std::isfinite(x87.value)) {
        ++tally.doubles_overflow;
    }
    // Truncation is defined below 2^64, and where size_t has 32 bits below
    // 2^32: the portable form gives the largest size_t beyond, the x87 what
    // the conversion's instruction happens to leave.
    if (agree && x87.value >= 0 && x87.value < SIZE_LIMIT) {
        ++tally.truncations;
        agree = extended::truncate_to_size(portable) == x87::truncate_to_size(x87);
    }
    if (!agree) {
        std::printf("%s differs\n", name);
        print("a", a);
        print("b", b);
        print("portable", value_of(portable));
        print("x87", value_of(x87));
        std::printf("  doubles   portable %a x87 %a\n", portable_double, x87_double);
    }
    return agree;
}

#endif

struct Operation {
    const char* name;
    extended::Extended (*portable)(extended::Extended, extended::Extended);
#if defined(HISTOGRAM_TEST_HAS_X87)
    x87::Extended (*x87)(x87::Extended, x87::Extended);
#endif
};

// Each operation is one generic lambda, converted to each form's function.
template <class Lambda>
Operation operation(const char* name, Lambda lambda) {
#if defined(HISTOGRAM_TEST_HAS_X87)
    return {name, lambda, lambda};
#else
    return {name, lambda};
#endif
}

const Operation OPERATIONS[] = {
    operation("a + b", [](auto x, auto y) { return x + y; }),
    operation("a - b", [](auto x, auto y) { return x - y; }),
    operation("a * b", [](auto x, auto y) { return x * y; }),
    operation("a / b", [](auto x, auto y) { return x / y; }),
};

}  // namespace

int main(int argc, char** argv) {
    const unsigned long long count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000ULL;
    const bool digest_given = argc > 2;
    const std::uint64_t expected_digest = digest_given ? std::strtoull(argv[2], nullptr, 0) : 0;
#if !defined(HISTOGRAM_TEST_HAS_X87)
    if (!digest_given) {
        std::puts("skipped: no x87 long double here to compare with, and no digest given");
        return 77;
    }
#else
    Tally tally;
#endif
    Generator generator(0x5eed0001);
    Digest digest;
    for (unsigned long long i = 0; i < count; ++i) {
        Operand a;
        Operand b;
        generator.next(a, b);
        for (const Operation& operation : OPERATIONS) {
            const auto portable =
                operation.portable(realize<PortableForm>(a), realize<PortableForm>(b));
            if (a.fits_32_bits() && b.fits_32_bits()) {
                digest.add(portable);
            }
#if defined(HISTOGRAM_TEST_HAS_X87)
            if (!agrees_with_x87(operation.name, a, b, operation.x87, portable, tally)) {
                std::printf("after %llu pairs\n", i);
                return 1;
            }
#endif
        }
    }
#if defined(HISTOGRAM_TEST_HAS_X87)
    std::printf(
        "%llu operand pairs, %llu results identical (%llu subnormal and %llu overflowing "
        "as doubles, %llu truncated)\n",
        count, tally.results, tally.doubles_subnormal, tally.doubles_overflow, tally.truncations);
#endif
    std::printf("digest of the portable results: 0x%016" PRIx64 "\n", digest.value());
    if (digest_given && digest.value() != expected_digest) {
        std::printf("differs from the expected digest 0x%016" PRIx64 "\n", expected_digest);
        return 1;
    }
    return 0;
}
