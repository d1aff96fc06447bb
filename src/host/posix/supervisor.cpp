// A walk with read-ahead workers runs in a process of its own, so that no
// worker can hold the user. A thread that waits in the kernel for a server
// that took its request and never answers (a FUSE file system) cannot be
// ended, and a process ends only when all its threads have; so the process
// the shell waits for is not the one whose threads read ahead. When the
// first walk with workers begins, the lister forks: the child goes on with
// the run, workers and all; the parent only waits to hear how the child's
// run ends (its exit code, or the signal it dies of), ends the same way
// once the child has ended (at once when a held worker keeps it), and
// passes on the fatal signals a process sends it. A child whose worker is
// held ends when the server answers; it dies with its parent if the parent
// is killed before the child's run has ended.
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "host/posix/internal.h"

namespace posix {

namespace {

bool may_fork = false;   // the program's own main allows it
bool forked = false;     // this process is the child that runs the walk
pid_t child = 0;         // (the parent)
pid_t parent = 0;        // (the child)

// A message of the child: 'E' and an exit code, or 'S' and a signal, and
// whether a worker holds the child at its end. It lies in a page both
// processes share, so that telling it takes no descriptor from the walk;
// SIGUSR1 says it is there.
struct Message {
    volatile char kind;
    volatile unsigned char value;
    volatile char held;
};
Message* told = nullptr;

void tell(char kind, int value) {
    if (!forked || told->kind != 0) return;
    // Once told, the parent may end first (a held worker keeps this
    // process); the rest of this process's end (the wait for its workers,
    // a sanitizer's checks) is not cut short when it goes.
    ::prctl(PR_SET_PDEATHSIG, 0);
    told->value = static_cast<unsigned char>(value);
    told->kind = kind;
    if (::getppid() == parent) ::kill(parent, SIGUSR1);
}

void on_exit_told(int status, void*) { tell('E', status); }

// Once told an exit, the longest the parent waits for the child to end
// (its other steps to the end come to a few milliseconds).
const auto end_wait = std::chrono::seconds(5);

// (The child) a fatal signal where nothing else handles it: told, then
// died of.
void on_fatal_told(int sig) {
    tell('S', sig);
    die_of(sig);
}

const int fatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};

// The signals the parent passes on to the child.
const int passed_on[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR2};

// True for a signal that a process sent: one that the terminal sends
// (Ctrl-C, Ctrl-\) reaches the child by itself.
bool sent_to_parent(const siginfo_t* info) { return info->si_code == SI_USER || info->si_code == SI_QUEUE; }

// The parent: a signal sent to it alone goes on to the child, whose run
// decides what it does.
void pass_on(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    if (child > 0 && sent_to_parent(info)) ::kill(child, sig);
    errno = saved_errno;
}

// The parent: ends as the child's run ended.
[[noreturn]] void end_as(const Message& m) {
    if (m.kind == 'S') {
        die_of(m.value);
        ::_exit(128 + m.value);
    }
    ::_exit(m.value);
}

void nothing(int) {}

[[noreturn]] void wait_for_child() {
    // Signals of the terminal reach both processes; what is sent to the
    // parent alone is passed on. Stops are not: the terminal and the shell
    // stop and continue the whole job, and a stop passed on once more
    // would stop the child again after the shell continued it.
    struct sigaction act {};
    act.sa_sigaction = pass_on;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int sig : passed_on) ::sigaction(sig, &act, nullptr);
    act.sa_flags = SA_RESTART;
    act.sa_handler = nothing;
    ::sigaction(SIGUSR1, &act, nullptr);
    ::sigaction(SIGCHLD, &act, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE, SIGTTOU, SIGTTIN}) ::sigaction(sig, &dfl, nullptr);
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    sigaddset(&wake, SIGCHLD);
    // A signal to pass on is taken at any time; the child's news only
    // while the parent waits for it.
    ::sigprocmask(SIG_SETMASK, &wake, nullptr);
    using clock = std::chrono::steady_clock;
    clock::time_point until{};  // once told an exit: the end of the wait for the child
    for (;;) {
        const Message m{told->kind, told->value, told->held};
        // A fatal signal, or an exit where a worker holds the child, is
        // taken on at once; a plain exit once the child is gone.
        if (m.kind == 'S' || (m.kind == 'E' && m.held)) end_as(m);
        // Ended (killed, or by a way of its own, when it did not tell):
        // its status says how.
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            if (told->kind != 0) end_as(Message{told->kind, told->value, 0});
            if (WIFSIGNALED(status)) end_as(Message{'S', static_cast<unsigned char>(WTERMSIG(status)), 0});
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
        }
        if (m.kind == 0) {
            ::sigwaitinfo(&wake, nullptr);
            continue;
        }
        // Its end comes as SIGCHLD, a held worker as SIGUSR1.
        const auto now = clock::now();
        if (until == clock::time_point{}) until = now + end_wait;
        if (now >= until) end_as(m);
        const long long left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
        const timespec step{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        ::sigtimedwait(&wake, nullptr, &step);
    }
}

}  // namespace

void allow_own_process() { may_fork = true; }

void own_process() {
    if (!may_fork || forked || told) return;
    void* page = ::mmap(nullptr, sizeof(Message), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    told = static_cast<Message*>(page);
    parent = ::getpid();
    // The signals the parent handles wait until it handles them: a child
    // that ends at once tells its parent before the parent has set up,
    // and a SIGUSR1 or a Ctrl-C taken the default way would end the
    // parent then, and the child with it.
    sigset_t held, old;
    sigemptyset(&held);
    sigaddset(&held, SIGUSR1);
    sigaddset(&held, SIGCHLD);
    for (int sig : passed_on) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &old);
    const pid_t pid = ::fork();
    if (pid != 0) {
        if (pid > 0) {
            child = pid;
            wait_for_child();
        }
        // No process to be had: the walk runs its workers here.
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        return;
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    forked = true;
    // Dies with its parent, whatever holds it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::on_exit(on_exit_told, nullptr);
    // Where the terminal does not handle a fatal signal, it is told
    // all the same.
    for (int sig : fatal) {
        struct sigaction was {};
        if (::sigaction(sig, nullptr, &was) != 0 || was.sa_handler != SIG_DFL) continue;
        struct sigaction act {};
        act.sa_handler = on_fatal_told;
        sigemptyset(&act.sa_mask);
        ::sigaction(sig, &act, nullptr);
    }
}

void own_process_held() {
    if (!forked || told->kind == 0) return;
    told->held = 1;
    if (::getppid() == parent) ::kill(parent, SIGUSR1);
}

void own_process_dies_of(int sig) {
    if (forked) tell('S', sig);
}

}  // namespace posix
