// Formatted print into a buffer, integers only: flags '-' '0' '+' ' ',
// a width (digits or '*'), a precision (digits or '*': the most characters
// of a string, the fewest digits of a number), the lengths h hh l ll z, and
// the conversions d i u x X o c s p %. Anything else is copied as it stands.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

struct Out {
    char* buf;
    size_t cap;
    size_t len = 0;
    void put(char c) {
        if (len + 1 < cap)
            buf[len] = c;
        ++len;
    }
    void fill(char c, int n) {
        while (n-- > 0)
            put(c);
    }
};

void put_field(Out& out, const char* text, int len, const char* prefix, int width, bool left,
               bool zero, int min_digits) {
    int plen = int(strlen(prefix));
    int digits = len < min_digits ? min_digits : len;
    int pad = width - plen - digits;
    if (!left && !zero)
        out.fill(' ', pad);
    for (int i = 0; i < plen; ++i)
        out.put(prefix[i]);
    if (!left && zero)
        out.fill('0', pad);
    out.fill('0', digits - len);
    for (int i = 0; i < len; ++i)
        out.put(text[i]);
    if (left)
        out.fill(' ', pad);
}

int to_digits(char* end, unsigned long long v, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = 0;
    // 32-bit values take the 32-bit division, the rest the 64-bit helpers.
    if (v <= 0xFFFFFFFFu) {
        unsigned long w = static_cast<unsigned long>(v);
        do {
            *--end = digits[w % base];
            w /= base;
            ++n;
        } while (w);
        return n;
    }
    do {
        *--end = digits[v % base];
        v /= base;
        ++n;
    } while (v);
    return n;
}

}  // namespace

extern "C" int vsnprintf(char* buf, size_t cap, const char* fmt, va_list ap) {
    Out out{buf, cap};
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        const char* start = p++;
        bool left = false, zero = false, plus = false, space = false;
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else if (*p == '+')
                plus = true;
            else if (*p == ' ')
                space = true;
            else
                break;
        }
        int width = 0;
        if (*p == '*') {
            width = va_arg(ap, int);
            if (width < 0) {
                left = true;
                width = -width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                width = width * 10 + (*p++ - '0');
        }
        int prec = -1;
        if (*p == '.') {
            ++p;
            prec = 0;
            if (*p == '*') {
                prec = va_arg(ap, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    prec = prec * 10 + (*p++ - '0');
            }
        }
        int longs = 0;  // -2 hh, -1 h, 0, 1 l or z, 2 ll
        for (;; ++p) {
            if (*p == 'l')
                ++longs;
            else if (*p == 'h')
                --longs;
            else if (*p == 'z')
                longs = 1;
            else
                break;
        }
        char digits[24];
        char* end = digits + sizeof digits;
        switch (*p) {
        case 'd':
        case 'i': {
            long long v = longs >= 2 ? va_arg(ap, long long) : longs == 1 ? va_arg(ap, long) : va_arg(ap, int);
            if (longs == -1)
                v = short(v);
            else if (longs == -2)
                v = static_cast<signed char>(v);
            unsigned long long mag = v < 0 ? 0 - static_cast<unsigned long long>(v) : v;
            int n = to_digits(end, mag, 10, false);
            const char* sign = v < 0 ? "-" : plus ? "+" : space ? " " : "";
            put_field(out, end - n, n, sign, width, left, zero && prec < 0, prec);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            unsigned long long v = longs >= 2   ? va_arg(ap, unsigned long long)
                                   : longs == 1 ? va_arg(ap, unsigned long)
                                                : va_arg(ap, unsigned);
            if (longs == -1)
                v = static_cast<unsigned short>(v);
            else if (longs == -2)
                v = static_cast<unsigned char>(v);
            unsigned base = *p == 'u' ? 10 : *p == 'o' ? 8 : 16;
            int n = to_digits(end, v, base, *p == 'X');
            put_field(out, end - n, n, "", width, left, zero && prec < 0, prec);
            break;
        }
        case 'p': {
            int n = to_digits(end, reinterpret_cast<unsigned long>(va_arg(ap, void*)), 16, false);
            put_field(out, end - n, n, "0x", width, left, false, 4);
            break;
        }
        case 'c': {
            char c = char(va_arg(ap, int));
            put_field(out, &c, 1, "", width, left, false, 0);
            break;
        }
        case 's': {
            const char* s = va_arg(ap, const char*);
            if (!s)
                s = "(null)";
            int n = 0;
            while (s[n] && (prec < 0 || n < prec))
                ++n;
            put_field(out, s, n, "", width, left, false, 0);
            break;
        }
        case '%':
            out.put('%');
            break;
        default:  // not a directive: copy it
            for (const char* q = start; q <= p && *q; ++q)
                out.put(*q);
            if (!*p)
                --p;
            break;
        }
    }
    if (cap)
        buf[out.len < cap ? out.len : cap - 1] = 0;
    return int(out.len);
}

extern "C" int snprintf(char* buf, size_t cap, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, cap, fmt, ap);
    va_end(ap);
    return n;
}
