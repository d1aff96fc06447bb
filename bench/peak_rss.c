/* Runs a command and writes the largest maximum resident set size (KB) of
 * any of its processes, and its wall-clock seconds, to a file:
 *
 *     peak_rss OUT COMMAND...      (standard output to /dev/null)
 *
 * q runs a walk with workers in a process of its own, which the process the
 * shell started does not wait for: it ends as soon as it is told how the
 * walk ended. GNU time sees only the processes it waits for; here the
 * command runs under a subreaper, which inherits such processes and waits
 * for them, so that their peak counts too. (Written in C: a process that
 * forks counts the size it had then as its child's, and this one is small.)
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peak_rss OUT COMMAND...\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        perror("peak_rss: prctl");
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid < 0) {
        perror("peak_rss: fork");
        return 2;
    }
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execvp(argv[2], argv + 2);
        perror("peak_rss: exec");
        _exit(127);
    }
    int status = 0, code = 0;
    for (;;) {
        pid_t p = wait(&status);
        if (p < 0) break;
        if (p == pid) {
            clock_gettime(CLOCK_MONOTONIC, &end);
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    FILE* f = fopen(argv[1], "w");
    if (!f) {
        perror("peak_rss: output");
        return 2;
    }
    fprintf(f, "%ld %.2f\n", ru.ru_maxrss,
            (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
    fclose(f);
    return code;
}
