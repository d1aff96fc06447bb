// Number conversion and the character classes of the "C" locale (ASCII;
// bytes 128-255 are in no class). The DOS flags define __NO_CTYPE, so the
// library headers call these functions instead of a locale table.
#include <stddef.h>

extern "C" {

int isdigit(int c) { return c >= '0' && c <= '9'; }
int isupper(int c) { return c >= 'A' && c <= 'Z'; }
int islower(int c) { return c >= 'a' && c <= 'z'; }
int isalpha(int c) { return isupper(c) || islower(c); }
int isalnum(int c) { return isalpha(c) || isdigit(c); }
int isxdigit(int c) { return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int isblank(int c) { return c == ' ' || c == '\t'; }
int iscntrl(int c) { return (c >= 0 && c < 32) || c == 127; }
int isprint(int c) { return c >= 32 && c < 127; }
int isgraph(int c) { return c > 32 && c < 127; }
int ispunct(int c) { return isgraph(c) && !isalnum(c); }
int toupper(int c) { return islower(c) ? c - 'a' + 'A' : c; }
int tolower(int c) { return isupper(c) ? c - 'A' + 'a' : c; }

// Leading blanks, a sign, "0x" for base 16 or 0, digits of the base; end
// points past the last digit used (at s when there was none). Values past
// the range of long are not clamped.
unsigned long strtoul(const char* s, char** end, int base) {
    const char* p = s;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        isxdigit(static_cast<unsigned char>(p[2]))) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = *p == '0' ? 8 : 10;
    }
    unsigned long v = 0;
    const char* digits = p;
    for (;; ++p) {
        int d = isdigit(*p) ? *p - '0' : isalpha(*p) ? tolower(*p) - 'a' + 10 : 99;
        if (d >= base)
            break;
        v = v * unsigned(base) + unsigned(d);
    }
    if (end)
        *end = const_cast<char*>(p == digits ? s : p);
    return negative ? 0 - v : v;
}

long strtol(const char* s, char** end, int base) { return long(strtoul(s, end, base)); }
int atoi(const char* s) { return int(strtol(s, nullptr, 10)); }
long atol(const char* s) { return strtol(s, nullptr, 10); }

}  // extern "C"
