/*
 * Starts programs with posix_spawn and exchanges lines with them over two pipes, one to their
 * standard input and one from their standard output. The exit status is stored once the process
 * has been reaped, and the methods that signal check it first, so that a process id already given
 * back is not signalled. runProgram reads the output to its end before it waits, since a program
 * blocked on a full pipe would not exit. runCommand goes through the shell instead, and identify
 * builds on it.
 */
#include "processes.h"
#include "plat/module.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cqtest {

std::string programPath(const std::string& name) {
    return plat::ownFolder() + name;
}

Child::Child(const std::vector<std::string>& argv) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the pipe ends out of the started program; the copies that adddup2 puts
    // on 0 and 1 do not carry the flag and stay open there.
    if (::pipe2(toChild, O_CLOEXEC) != 0) return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    // The child's ends are then closed here: while this process held a write end of the output
    // pipe, readLine could not see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
}

Child::~Child() {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        wait(5000);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
}

bool Child::readLine(std::string& line, int timeoutMs) {
    for (;;) {
        size_t nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return true;
        }
        // The timeout starts afresh for each piece that arrives, so it limits the silence, not the
        // whole line.
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char b[4096];
        ssize_t n = ::read(out_, b, sizeof b);
        if (n <= 0) return false;
        buffered_.append(b, size_t(n));
    }
}

void Child::writeLine(const std::string& line) {
    std::string l = line + "\n";
    ssize_t n = ::write(in_, l.data(), l.size());
    (void)n;
}

int Child::wait(int timeoutMs) {
    if (pid_ <= 0) return -1;
    if (status_ >= 0) return status_;
    for (int waited = 0;; waited += 5) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // Kept because waitpid hands out a status once; a child ended by SIGKILL (9) gives
            // 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (waited >= timeoutMs) return -1;
        timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

void Child::terminate() {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, SIGTERM);
}

void Child::kill() {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, SIGKILL);
}

int runProgram(const std::vector<std::string>& argv, std::string& output, int timeoutMs) {
    Child c(argv);
    if (!c.started()) return -1;
    output.clear();
    std::string line;
    while (c.readLine(line, timeoutMs))
        output += line + "\n";
    return c.wait(timeoutMs);
}

CommandRun runCommand(const std::string& command) {
    CommandRun r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p))
        r.output.append(buffer, n);
    r.status = ::pclose(p);
    return r;
}

std::string identify(const std::string& file, const std::string& format) {
    return runCommand("identify -format '" + format + "' '" + file + "' 2>/dev/null").output;
}

} // namespace cqtest
