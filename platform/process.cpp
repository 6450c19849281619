#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace process {

namespace {

// Closes every descriptor from 3 up, except keep. Runs in the child between
// fork and exec, so only async-signal-safe calls.
void CloseDescriptorsExcept(int keep, long maxFd) {
    auto closeRange = [maxFd](unsigned from, unsigned to) {
        if (from > to) return;
        if (::close_range(from, to, 0) == 0) return;
        const unsigned last = to < static_cast<unsigned>(maxFd) ? to : static_cast<unsigned>(maxFd);
        for (unsigned fd = from; fd <= last; ++fd) ::close(static_cast<int>(fd));
    };
    if (keep >= 3) {
        closeRange(3, static_cast<unsigned>(keep) - 1);
        closeRange(static_cast<unsigned>(keep) + 1, ~0U);
    } else {
        closeRange(3, ~0U);
    }
}

}  // namespace

int SpawnAndWait(const QByteArray& program, const QList<QByteArray>& args) {
    if (program.isEmpty() || program.contains('\0')) return -1;
    // Everything the child needs is built before fork: it may not allocate.
    std::vector<QByteArray> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(program);
    for (const QByteArray& a : args) {
        if (a.contains('\0')) return -1;
        storage.push_back(a);
    }
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const long maxFd = [] {
        const long n = ::sysconf(_SC_OPEN_MAX);
        return n > 0 ? n : 65536L;
    }();

    // The exec error travels back through this pipe; a successful exec
    // closes it (close-on-exec), which the parent reads as end of file.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;

    // No signal handler of ours may run in the child before exec.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int s = 1; s < NSIG; ++s) {
            struct sigaction sa {};
            sa.sa_handler = SIG_DFL;
            ::sigaction(s, &sa, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::close(report[0]);
        CloseDescriptorsExcept(report[1], maxFd);
        ::execv(program.constData(), argv.data());
        const int err = errno;
        [[maybe_unused]] ssize_t w = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return -1;
    }

    int execError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (got == static_cast<ssize_t>(sizeof execError)) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace process
