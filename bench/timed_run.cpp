// Runs a program and writes what the kernel counted for it: CPU time (user +
// system, in microseconds), wall time (microseconds) and peak resident set
// (kilobytes), as one line "cpu_us wall_us peak_kb" to the file given with -o.
// The figures come from wait4, so they take in the children the program itself
// waited for, as a shell's `time` and /usr/bin/time do, but to the microsecond:
// those print milliseconds, and at some 30 ms a start-up ratio then moves in
// steps of 0.03.
//
// Usage: timed_run -o FILE PROGRAM [ARG...]
// Exits as the program did (128 + the signal when one ended it).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

long long Microseconds(const timeval& t) {
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

long long Microseconds(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[1], "-o") != 0) {
        std::fprintf(stderr, "usage: timed_run -o FILE PROGRAM [ARG...]\n");
        return 2;
    }
    const char* out = argv[2];
    char** command = argv + 3;

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, command[0], nullptr, nullptr, command, environ);
        error != 0) {
        std::fprintf(stderr, "timed_run: %s: %s\n", command[0], std::strerror(error));
        return 127;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("timed_run: wait4");
            return 127;
        }
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);

    FILE* file = std::fopen(out, "w");
    if (file == nullptr) {
        std::fprintf(stderr, "timed_run: %s: %s\n", out, std::strerror(errno));
        return 127;
    }
    std::fprintf(file, "%lld %lld %ld\n",
                 Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime),
                 Microseconds(end) - Microseconds(start), usage.ru_maxrss);
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "timed_run: %s: %s\n", out, std::strerror(errno));
        return 127;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
