// Cases for the DOS run-time's formatted print, shared by the DOS program
// that prints them (DEMO /PRINT) and the host test that formats the same
// cases with the host's snprintf to compare. Values stay within 32 bits so
// that int and long mean the same on both sides.
#pragma once

enum PrintKind { PK_INT, PK_LONG, PK_LLONG, PK_UINT, PK_STR, PK_CHAR };

struct PrintCase {
    const char* fmt;
    PrintKind kind;
    long long num;
    const char* str;
};

static const PrintCase print_cases[] = {
    {"[%d]", PK_INT, 0, nullptr},
    {"[%d]", PK_INT, -2147483647 - 1, nullptr},
    {"[%2d]", PK_INT, 123, nullptr},
    {"[%02d]", PK_INT, -5, nullptr},
    {"[%-5d]", PK_INT, 42, nullptr},
    {"[%+d]", PK_INT, 42, nullptr},
    {"[% d]", PK_INT, 42, nullptr},
    {"[%.3d]", PK_INT, 7, nullptr},
    {"[%5.3d]", PK_INT, -7, nullptr},
    {"[%li]", PK_LONG, 2147483647, nullptr},
    {"[%03li]", PK_LONG, 1047, nullptr},
    {"[%03li]", PK_LONG, 9, nullptr},
    {"[%8ld]", PK_LONG, -123456, nullptr},
    {"[%7ld]", PK_LONG, 12345678, nullptr},
    {"[%lld]", PK_LLONG, -9000000000000000000LL, nullptr},
    {"[%llu]", PK_LLONG, 1234567890123456789LL, nullptr},
    {"[%u]", PK_UINT, 4294967295LL, nullptr},
    {"[%x]", PK_UINT, 0xABCDEF, nullptr},
    {"[%08X]", PK_UINT, 0xBEEF, nullptr},
    {"[%o]", PK_UINT, 8, nullptr},
    {"[%hd]", PK_INT, 70000, nullptr},
    {"[%c]", PK_CHAR, 'q', nullptr},
    {"[%3c]", PK_CHAR, 'q', nullptr},
    {"[%s]", PK_STR, 0, "text"},
    {"[%-12s]", PK_STR, 0, "NAME.EXT"},
    {"[%-12s]", PK_STR, 0, "LONGER.THAN.12"},
    {"[%12s]", PK_STR, 0, "right"},
    {"[%.2s]", PK_STR, 0, "cut"},
    {"[%s]", PK_STR, 0, ""},
    {"[100%%]", PK_INT, 0, nullptr},
};
