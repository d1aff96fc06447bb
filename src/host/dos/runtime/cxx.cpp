// What the C++ language support and library need besides the heap: the
// pure-virtual trap, the hooks through which the library would throw (they
// end the program instead: exceptions are not supported), the default
// failure hooks, and the one instantiation of std::string the programs use.
#include <bits/functexcept.h>
#include <string.h>

#include <string>

#include "rt.h"

namespace {
[[noreturn]] void fail(const char* what) { rt_fatal(what); }
}  // namespace

__attribute__((weak)) void rt_out_of_memory() {
    static const char text[] = "Not enough memory.\r\n";
    rt_write(1, text, sizeof text - 1);
    rt_exit(255);
}

__attribute__((weak)) void rt_fatal(const char* what) {
    static const char head[] = "Program error: ";
    rt_write(1, head, sizeof head - 1);
    rt_write(1, what, strlen(what));
    rt_write(1, "\r\n", 2);
    rt_exit(255);
}

extern "C" void __cxa_pure_virtual() { fail("pure virtual call"); }

// errno: the C library's headers reach it through this function.
namespace {
int error_number = 0;
}
extern "C" int* __errno_location() noexcept { return &error_number; }

namespace std {
void __throw_bad_alloc() { rt_out_of_memory(); }
void __throw_bad_array_new_length() { rt_out_of_memory(); }
void __throw_length_error(const char*) { rt_out_of_memory(); }
void __throw_bad_exception() { fail("bad exception"); }
void __throw_bad_cast() { fail("bad cast"); }
void __throw_bad_typeid() { fail("bad typeid"); }
void __throw_logic_error(const char* s) { fail(s); }
void __throw_domain_error(const char* s) { fail(s); }
void __throw_invalid_argument(const char* s) { fail(s); }
void __throw_out_of_range(const char* s) { fail(s); }
void __throw_out_of_range_fmt(const char* s, ...) { fail(s); }
void __throw_runtime_error(const char* s) { fail(s); }
void __throw_range_error(const char* s) { fail(s); }
void __throw_overflow_error(const char* s) { fail(s); }
void __throw_underflow_error(const char* s) { fail(s); }
void __throw_bad_function_call() { fail("bad function call"); }

// The library declares this instantiation extern; the programs get it here.
template class basic_string<char>;
}  // namespace std
