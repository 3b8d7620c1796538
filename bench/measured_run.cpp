// Runs a command and prints its processor time (user and system, seconds)
// and its peak resident memory (bytes) on one line of standard error; the
// command's own standard output and error go to /dev/null, its standard input
// is this one's. Exits with the command's status.
//
// The end-to-end benchmark starts every run through it: the peak memory that
// the kernel reports for a process includes the largest that the process it
// was started from ever had before the exec, and for a small program started
// straight from Python that is the interpreter's. Started from here, it is
// this small program's.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: measured_run COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("measured_run: fork");
        return 2;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(127);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("measured_run: wait4");
        return 2;
    }
    std::fprintf(stderr, "%.6f %ld\n", seconds(usage.ru_utime) + seconds(usage.ru_stime),
                 usage.ru_maxrss * 1024L);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
