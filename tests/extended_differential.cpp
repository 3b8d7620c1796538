// The portable 64-bit-significand arithmetic against x87 long double: for
// COUNT operand pairs (default 10^7) every operation must give the identical
// 64-bit result, rounding it to double the identical double and truncating
// it the identical size_t.
//
// usage: extended_differential [COUNT]
// Exits 0 when all agree, 1 on the first difference, 77 (skipped) where long
// double is not the x87 format.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extended_operands.h"

#if !defined(HISTOGRAM_HAS_X87_EXTENDED)

int main() {
    std::puts("skipped: long double is not the x87 extended format here");
    return 77;
}

#else

namespace {

using namespace extended_operands;

const char* kind_name(Kind kind) {
    return kind == Kind::finite ? "finite" : kind == Kind::infinite ? "inf" : "nan";
}

void print(const char* label, const Value& v) {
    std::printf("  %-9s %s%s significand 0x%016llx exponent %d\n", label, v.negative ? "-" : "+",
                kind_name(v.kind), static_cast<unsigned long long>(v.significand), v.exponent);
}

void print(const char* label, const Operand& operand) {
    std::printf("  %-9s source %d x %a y %a n %llu\n", label, static_cast<int>(operand.source),
                operand.x, operand.y, static_cast<unsigned long long>(operand.n));
}

std::uint64_t double_bits(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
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

struct Tally {
    unsigned long long results = 0;
    unsigned long long doubles_subnormal = 0;
    unsigned long long doubles_overflow = 0;
    unsigned long long truncations = 0;
};

template <class Operation>
bool check(const char* name, Operand a, Operand b, Operation operation, Tally& tally) {
    const auto portable = operation(realize<PortableForm>(a), realize<PortableForm>(b));
    const auto x87 = operation(realize<X87Form>(a), realize<X87Form>(b));
    const bool from_nan = a.is_nan() || b.is_nan();
    const double portable_double = extended_portable::to_double(portable);
    const double x87_double = extended_x87::to_double(x87);
    ++tally.results;
    bool agree = same(value_of(portable), value_of(x87), from_nan) &&
                 same_double(portable_double, x87_double, from_nan);
    if (std::fpclassify(x87_double) == FP_SUBNORMAL) {
        ++tally.doubles_subnormal;
    }
    if (std::isinf(x87_double) && std::isfinite(x87.value)) {
        ++tally.doubles_overflow;
    }
    if (agree && x87.value >= 0 && x87.value < 0x1p64L) {
        ++tally.truncations;
        agree =
            extended_portable::truncate_to_size(portable) == extended_x87::truncate_to_size(x87);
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

}  // namespace

int main(int argc, char** argv) {
    const unsigned long long count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000ULL;
    Generator generator(0x5eed0001);
    Tally tally;
    for (unsigned long long i = 0; i < count; ++i) {
        Operand a;
        Operand b;
        generator.next(a, b);
        const bool agree = check(
                               "a + b", a, b, [](auto x, auto y) { return x + y; }, tally) &&
                           check(
                               "a - b", a, b, [](auto x, auto y) { return x - y; }, tally) &&
                           check(
                               "a * b", a, b, [](auto x, auto y) { return x * y; }, tally) &&
                           check(
                               "a / b", a, b, [](auto x, auto y) { return x / y; }, tally);
        if (!agree) {
            std::printf("after %llu pairs\n", i);
            return 1;
        }
    }
    std::printf(
        "%llu operand pairs, %llu results identical (%llu subnormal and %llu overflowing "
        "as doubles, %llu truncated)\n",
        count, tally.results, tally.doubles_subnormal, tally.doubles_overflow, tally.truncations);
    return 0;
}

#endif
