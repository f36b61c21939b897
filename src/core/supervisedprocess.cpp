#include "core/supervisedprocess.h"

#include <QCoreApplication>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <utility>
#include <vector>

namespace kav {

namespace {

constexpr char kSupervisorOption[] = "--supervise";
constexpr char kStarted[] = "started\n"; // said once the program runs; a reason is said instead

// The parent of process `pid` as /proc tells it now; -1 when it cannot be read.
pid_t parentOf(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char line[1024];
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    line[n] = '\0';
    // "pid (name) state ppid ...": the name may hold blanks and brackets, nothing after it does.
    const char *end = std::strrchr(line, ')');
    if (!end || end[1] != ' ' || !end[2] || end[3] != ' ')
        return -1;
    char *past = nullptr;
    const long ppid = std::strtol(end + 4, &past, 10);
    return past == end + 4 ? -1 : pid_t(ppid);
}

// Every process with its parent, as /proc lists them now.
std::vector<std::pair<pid_t, pid_t>> processes()
{
    std::vector<std::pair<pid_t, pid_t>> all;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return all;
    while (const dirent *entry = ::readdir(proc)) {
        char *past = nullptr;
        const long pid = std::strtol(entry->d_name, &past, 10);
        if (pid <= 0 || *past != '\0')
            continue;
        const pid_t parent = parentOf(pid_t(pid));
        if (parent > 0)
            all.emplace_back(pid_t(pid), parent);
    }
    ::closedir(proc);
    return all;
}

// The C library's own wrappers are declared without C linkage in this glibc's header.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int fd, int sig)
{
    return int(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

// A process known to be below the supervisor, held so that its pid cannot name another process
// while we act on it: a child of ours until we reap it (fd -1), any other through a pidfd.
struct Held {
    pid_t pid;
    int fd;
};

bool signalHeld(const Held &h, int sig)
{
    return h.fd < 0 ? ::kill(h.pid, sig) == 0 : pidfdSignal(h.fd, sig) == 0;
}

// One pass over the processes below the supervisor, from its children down: each is stopped as it
// is found, so that it starts no more, then all are killed. A process is taken only when its
// parent, read while the process is held, is a held process that still lives; a process whose
// parent ended meanwhile comes to the supervisor and is found by the next pass. Nothing outside
// the run is ever signalled, whatever pids the system hands out again meanwhile.
void killBelow(pid_t self)
{
    const std::vector<std::pair<pid_t, pid_t>> all = processes();
    std::vector<Held> held{{self, -1}};
    for (std::size_t i = 0; i < held.size(); ++i) {
        const Held parent = held[i];
        for (const auto &[pid, ppid] : all) {
            if (ppid != parent.pid || pid == self)
                continue;
            if (parent.pid == self) {
                // A child of ours: its pid stays its own until we reap it.
                ::kill(pid, SIGSTOP);
                held.push_back({pid, -1});
                continue;
            }
            const int fd = pidfdOpen(pid);
            if (fd < 0)
                continue;
            // The parent read is the held process's own if it still lives when it is stopped;
            // the parent's pid was its own if that still lives after the read.
            const Held child{pid, fd};
            if (parentOf(pid) == parent.pid && signalHeld(parent, 0) && signalHeld(child, SIGSTOP))
                held.push_back(child);
            else
                ::close(fd);
        }
    }
    for (std::size_t i = 1; i < held.size(); ++i) {
        signalHeld(held[i], SIGKILL);
        if (held[i].fd >= 0)
            ::close(held[i].fd);
    }
}

// Ends every process below the supervisor and reaps them; returns once it has no child left
// (then nothing is below it). The program's own end is noted when it is reaped here.
void endEverything(pid_t program, int *status, bool *programEnded)
{
    const pid_t self = ::getpid();
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    long pauseMs = 1;
    for (;;) {
        killBelow(self);
        bool reaped = false;
        for (;;) {
            int st = 0;
            const pid_t r = ::waitpid(-1, &st, WNOHANG | __WALL);
            if (r > 0) {
                reaped = true;
                if (r == program) {
                    *status = st;
                    *programEnded = true;
                }
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) // no child at all
                return;
            break;
        }
        if (reaped) {
            pauseMs = 1;
        } else {
            // Killed processes take a moment to end; a child's end wakes us at once. One we may not
            // kill (a program of another user) is waited for ever more calmly.
            const timespec pause{0, pauseMs * 1000 * 1000};
            ::sigtimedwait(&childEnded, nullptr, &pause);
            pauseMs = std::min(pauseMs * 2, 200L);
        }
    }
}

void say(const char *what)
{
    const std::size_t n = std::strlen(what);
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::write(STDOUT_FILENO, what + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        done += std::size_t(w);
    }
}

// Ends the supervisor as the program ended: with its exit code, or by the signal that ended it.
int endAsProgram(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (!WIFSIGNALED(status))
        return 1;
    const int sig = WTERMSIG(status);
    const struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(sig, SIG_DFL);
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

int supervise(pid_t starter, char **program)
{
    sigset_t watched, blocked, before;
    sigemptyset(&watched);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&watched, sig);
    // A starter gone before we tell it anything must not end us before we have ended the run.
    blocked = watched;
    sigaddset(&blocked, SIGPIPE);
    ::sigprocmask(SIG_BLOCK, &blocked, &before);
    // A group of its own: signals for the starter's group (a terminal's Ctrl-C) or from the
    // program to its own group do not cross between them.
    ::setpgid(0, 0);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        say("its processes cannot be followed: ");
        say(std::strerror(errno));
        return 127;
    }
    // The starter's end, however it comes, is a stop.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != starter)
        return 0; // it ended before we were ready: nothing is started
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        say(std::strerror(errno));
        return 127;
    }
    const pid_t self = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec.
        ::close(report[0]);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::dup2(STDERR_FILENO, STDOUT_FILENO); // our standard output is the starter's to read
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        int error = ESRCH; // the supervisor has gone already
        if (::getppid() == self) {
            ::execv(program[0], program);
            error = errno;
        }
        [[maybe_unused]] const ssize_t w = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    if (child < 0) {
        say(std::strerror(errno));
        return 127;
    }
    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof error)) {
        ::waitpid(child, nullptr, 0);
        say(std::strerror(error));
        return 127;
    }
    say(kStarted);

    int status = 0;
    bool ended = false;
    while (!ended) {
        const int sig = ::sigwaitinfo(&watched, nullptr);
        if (sig < 0)
            continue;
        if (sig != SIGCHLD)
            break; // asked to stop
        // Whatever ends below us comes to us: reap it, and note the program's own end.
        int st = 0;
        pid_t r;
        while ((r = ::waitpid(-1, &st, WNOHANG | __WALL)) > 0 || (r < 0 && errno == EINTR)) {
            if (r == child) {
                status = st;
                ended = true;
            }
        }
    }
    endEverything(child, &status, &ended);
    return endAsProgram(status);
}

} // namespace

void superviseProgram(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(QStringList{QString::fromLatin1(kSupervisorOption),
                                     QString::number(QCoreApplication::applicationPid()), program}
                         + arguments);
}

bool supervisedProgramStarted(QProcess &process)
{
    return process.peek(sizeof kStarted - 1) == kStarted;
}

QString supervisedStartError(QProcess &process)
{
    const QByteArray said = process.readAllStandardOutput();
    return said.startsWith(kStarted) ? QString() : QString::fromLocal8Bit(said).trimmed();
}

bool endSupervised(QProcess &process, int waitMs)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    process.terminate();
    if (process.waitForFinished(waitMs))
        return true;
    process.kill();
    process.waitForFinished(waitMs);
    return false;
}

std::optional<int> RunSupervisorIfAsked(int argc, char **argv)
{
    if (argc < 4 || std::strcmp(argv[1], kSupervisorOption) != 0)
        return std::nullopt;
    char *past = nullptr;
    const long starter = std::strtol(argv[2], &past, 10);
    if (starter <= 0 || *past != '\0')
        return 2;
    return supervise(pid_t(starter), argv + 3);
}

} // namespace kav
