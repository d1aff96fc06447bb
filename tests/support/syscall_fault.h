// Failures on demand for tests of the editor's files: a seccomp filter that
// makes one system call fail with a chosen errno in the process that
// installs it and in every program it then executes. Installed in a child
// before it runs the code under test, it shows how that code meets a
// failing fsync, link or rename, which no real file system gives at will;
// or a signal that comes at the moment of one system call, which no test
// could time from outside.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace testing_helpers {

// The architecture whose system call numbers this build uses; a filter
// lets calls of any other through.
#if defined(__x86_64__)
constexpr uint32_t syscall_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t syscall_arch = AUDIT_ARCH_AARCH64;
#elif defined(__s390x__)
constexpr uint32_t syscall_arch = AUDIT_ARCH_S390X;
#else
constexpr uint32_t syscall_arch = 0;  // no filter: the tests are skipped
#endif

// From now on the system call nr does not run: the filter's action takes
// its place (with flags, only for those calls whose argument arg, 0 to 5,
// has all of the bits of flags set). Filters add up: every one installed
// applies. False when the kernel takes no filter.
inline bool filter_syscall(long nr, uint32_t action, int arg = -1, uint32_t flags = 0) {
    if (syscall_arch == 0) return false;
    std::vector<sock_filter> f = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, syscall_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    if (arg < 0) {
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    } else {
        // The low 32 bits of the 64-bit argument: its second word on a
        // big-endian machine.
        const uint32_t low = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0;
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, 4));
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(offsetof(seccomp_data, args) + 8 * arg + low)));
        f.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, flags));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, flags, 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog prog = {static_cast<unsigned short>(f.size()), f.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// From now on the system call nr fails with err instead of running; with
// flags, only those calls whose argument arg (0 to 5) has all of the bits
// of flags set. False when the kernel takes no filter (the test should then
// be skipped).
inline bool fail_syscall(long nr, int err, int arg = -1, uint32_t flags = 0) {
    return filter_syscall(nr, SECCOMP_RET_ERRNO | (uint32_t(err) & SECCOMP_RET_DATA), arg, flags);
}

// What signal_at_syscall does in place of the call.
inline int trap_signal = 0;
inline std::function<void()> before_trap_signal, after_trap_signal;

inline void on_trapped_syscall(int) {
    if (before_trap_signal) before_trap_signal();
    ::raise(trap_signal);
    if (after_trap_signal) after_trap_signal();
}

// From now on the system call nr does not run; in its place the process is
// sent sig, as if it came from outside at that moment: before is called
// first, and after once sig has been handled (when it does not end the
// process). The call itself then returns what its registers held (not 0:
// a call made to fail). False when the kernel takes no filter.
inline bool signal_at_syscall(long nr, int sig, std::function<void()> before = {},
                              std::function<void()> after = {}) {
    trap_signal = sig;
    before_trap_signal = std::move(before);
    after_trap_signal = std::move(after);
    struct sigaction act = {};
    act.sa_handler = on_trapped_syscall;
    sigemptyset(&act.sa_mask);
    return ::sigaction(SIGSYS, &act, nullptr) == 0 && filter_syscall(nr, SECCOMP_RET_TRAP);
}

// Unnamed files (O_TMPFILE) refused as a file system without them refuses
// them, so that the editor takes its named temporary.
inline bool refuse_unnamed_files() {
    const uint32_t tmpfile_bit = 020000000;  // __O_TMPFILE, without O_DIRECTORY
    return fail_syscall(SYS_openat, EOPNOTSUPP, 2, tmpfile_bit)
#ifdef SYS_open  // not on arm64, which has openat alone
           && fail_syscall(SYS_open, EOPNOTSUPP, 1, tmpfile_bit)
#endif
        ;
}

}  // namespace testing_helpers
