#include "extended.h"

namespace extended {

namespace {

// Divides the 128-bit `high`:`low` by `divisor`, which has its top bit set
// and exceeds `high`: the quotient fits in 64 bits. Long division in base
// 2^32 with two quotient digits, each estimated from the divisor's upper
// half and corrected at most twice (Knuth's algorithm D).
std::uint64_t divide_wide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                          std::uint64_t& remainder) {
    constexpr std::uint64_t BASE = std::uint64_t{1} << 32;
    const std::uint64_t divisor_high = divisor >> 32;
    const std::uint64_t divisor_low = divisor & 0xFFFFFFFF;
    const std::uint64_t low_high = low >> 32;
    const std::uint64_t low_low = low & 0xFFFFFFFF;

    // One base-2^32 quotient digit of `upper` (below divisor * BASE) and
    // the next dividend digit; leaves the partial remainder in `upper`.
    const auto digit = [&](std::uint64_t& upper, std::uint64_t next) {
        std::uint64_t q = upper / divisor_high;
        std::uint64_t r = upper - q * divisor_high;
        while (q >= BASE || q * divisor_low > r * BASE + next) {
            --q;
            r += divisor_high;
            if (r >= BASE) {
                break;
            }
        }
        upper = upper * BASE + next - q * divisor;  // wraps to the true remainder
        return q;
    };

    std::uint64_t upper = high;
    const std::uint64_t q_high = digit(upper, low_high);
    const std::uint64_t q_low = digit(upper, low_low);
    remainder = upper;
    return q_high * BASE + q_low;
}

}  // namespace

Extended operator/(Extended a, Extended b) {
    const bool negative = a.negative != b.negative;
    if (a.kind == Kind::nan) {
        return a;
    }
    if (b.kind == Kind::nan) {
        return b;
    }
    if (a.kind == Kind::infinite) {
        return b.kind == Kind::infinite ? detail::invalid() : detail::infinity(negative);
    }
    if (b.kind == Kind::infinite) {
        return detail::zero(negative);
    }
    if (detail::is_zero(b)) {
        return detail::is_zero(a) ? detail::invalid() : detail::infinity(negative);
    }
    if (detail::is_zero(a)) {
        return detail::zero(negative);
    }
    // Scale the dividend so that the quotient of the significands lies in
    // [2^63, 2^64): by 2^63 when a's significand is not below b's, else 2^64.
    std::int32_t exponent = a.exponent - b.exponent;
    std::uint64_t high = a.significand;
    std::uint64_t low = 0;
    if (a.significand >= b.significand) {
        low = a.significand << 63;
        high = a.significand >> 1;
    } else {
        --exponent;
    }
    std::uint64_t remainder = 0;
    std::uint64_t quotient = divide_wide(high, low, b.significand, remainder);
    // The discarded fraction is remainder / divisor: compare it with one half.
    const std::uint64_t rest_to_next = b.significand - remainder;
    if (remainder > rest_to_next || (remainder == rest_to_next && (quotient & 1) != 0)) {
        ++quotient;
        if (quotient == 0) {
            quotient = detail::TOP_BIT;
            ++exponent;
        }
    }
    return {quotient, exponent, negative, Kind::finite};
}

}  // namespace extended
