// The 64-bit division helpers the compiler calls on a 32-bit target: binary
// long division in 32-bit halves. Division by zero gives all ones (and the
// dividend as remainder) instead of a trap.
#include <stdint.h>

namespace {

uint64_t udivmod(uint64_t n, uint64_t d, uint64_t* rem) {
    if (d == 0) {
        if (rem)
            *rem = n;
        return ~uint64_t(0);
    }
    if ((n >> 32) == 0 && (d >> 32) == 0) {
        uint32_t a = uint32_t(n), b = uint32_t(d);
        if (rem)
            *rem = a % b;
        return a / b;
    }
    uint64_t q = 0, r = 0;
    for (int i = 63; i >= 0; --i) {
        bool carry = (r >> 63) != 0;  // r << 1 passes 64 bits: it exceeds d
        r = (r << 1) | ((n >> i) & 1);
        if (carry || r >= d) {
            r -= d;
            q |= uint64_t(1) << i;
        }
    }
    if (rem)
        *rem = r;
    return q;
}

}  // namespace

extern "C" {

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem) { return udivmod(n, d, rem); }

uint64_t __udivdi3(uint64_t n, uint64_t d) { return udivmod(n, d, nullptr); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    udivmod(n, d, &r);
    return r;
}

int64_t __divdi3(int64_t n, int64_t d) {
    uint64_t un = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    uint64_t ud = d < 0 ? 0 - uint64_t(d) : uint64_t(d);
    uint64_t q = udivmod(un, ud, nullptr);
    return (n < 0) != (d < 0) ? int64_t(0 - q) : int64_t(q);
}

int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t un = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    uint64_t ud = d < 0 ? 0 - uint64_t(d) : uint64_t(d);
    uint64_t r;
    udivmod(un, ud, &r);
    return n < 0 ? int64_t(0 - r) : int64_t(r);
}

int64_t __divmoddi4(int64_t n, int64_t d, int64_t* rem) {
    int64_t q = __divdi3(n, d);
    if (rem)
        *rem = n - q * d;
    return q;
}

}  // extern "C"
