/*
 * Runs cqsim and cqscan as child processes and talks to them through pipes, signals and wait
 * calls. A SimProcess writes its two INI files below its root, starts cqsim and blocks until that
 * prints READY or its output ends. runCqscan then starts cqscan with an environment naming the
 * same root and semaphore prefix, and measures it until it exits. The destructor ends the
 * simulator before it clears the folder and the semaphores, so a SimProcess has to outlive the
 * scans run on it.
 */
#include "benchPrograms.h"

#include "plat/module.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {
namespace {

// With outFd >= 0 the child's standard output goes there, otherwise to /dev/null. Returns -1 when
// the child could not be started; otherwise the caller has to reap the pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The given settings replace the environment's.
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        // The comparison runs up to and including the '=': "TMPDIR=/x" compares 7 characters, so
        // it replaces TMPDIR but not TMPDIR2. Every setting therefore needs an '='.
        for (const auto& v : env)
            replaced = replaced || std::strncmp(*e, v.c_str(), v.find('=') + 1) == 0;
        if (!replaced) envp.push_back(*e);
    }
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string program(const char* name) {
    return plat::ownFolder() + name;
}

} // namespace

SimProcess::SimProcess(const std::string& configText, const std::string& stackText,
                       const std::string& folder) {
    if (folder.empty()) {
        char tmpl[] = "/tmp/cqbench-sim-XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        root_ = tmpl;
    } else {
        root_ = folder;
        ownRoot_ = false;
    }
    // Each stream is a temporary, closed at the end of its statement, so both files are complete
    // before cqsim starts.
    std::ofstream(root_ + "/config.ini") << configText;
    std::ofstream(root_ + "/stack.ini") << stackText;
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = spawn({program("cqsim"), "--root", root_ + "/bus", "--config", root_ + "/config.ini", "--stack",
                  root_ + "/stack.ini", "--ready"},
                 {}, out[1]);
    ::close(out[1]);
    std::string seen;
    char buffer[512];
    // READY may arrive split over several reads, so the search covers all text so far. The
    // parent's write end is closed by now, so a simulator that exits early ends the loop with a
    // read of 0.
    for (ssize_t n; pid_ > 0 && seen.find("READY\n") == std::string::npos && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, size_t(n));
    ::close(out[0]);
    ready_ = seen.find("READY\n") != std::string::npos;
    if (!ready_) std::fprintf(stderr, "cqsim did not start: %s\n", seen.c_str());
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        ctl("quit");
        int status = 0;
        // Allows up to 200 x 20 ms = 4 s for a clean exit. Once waitpid has reaped the child, the
        // kill with signal 0 below fails and the forced end is skipped.
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(20000);
        if (::kill(pid_, 0) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    if (!root_.empty()) {
        std::error_code ec;
        if (ownRoot_) std::filesystem::remove_all(root_, ec);
        // The named semaphores cqscan made with the prefix of this root (their files carry it).
        const std::string prefix = semaphorePrefix();
        // Searches inside the name because glibc stores a semaphore as "sem." plus its name.
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
            if (e.path().filename().string().find(prefix) != std::string::npos) std::filesystem::remove(e.path(), ec);
    }
}

std::string SimProcess::semaphorePrefix() const {
    // "/tmp/cqbench-sim-Ab12Cd" gives "cqbench-sim-Ab12Cd_". The closing underscore keeps a root
    // "run1" from matching the semaphores of "run10".
    return root_.substr(root_.rfind('/') + 1) + "_";
}

long SimProcess::residentKB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

std::string SimProcess::ctl(const std::string& verb) const {
    int out[2];
    if (::pipe(out) != 0) return {};
    pid_t pid = spawn({program("cqsim"), "ctl", root_ + "/bus/cqsim.ctl", verb}, {}, out[1]);
    ::close(out[1]);
    std::string reply;
    char buffer[4096];
    // Reads to the end before waiting, so a long reply cannot fill the pipe and block the child.
    for (ssize_t n; pid > 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return reply;
}

int runCqscan(const SimProcess& sim, const std::vector<std::string>& args, double& seconds, double* cpu) {
    std::vector<std::string> argv = {program("cqscan")};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string prefix = "CQ_SEM_PREFIX=" + sim.semaphorePrefix();
    // Taken before the spawn, so the program's start-up counts. On a return of -1 neither seconds
    // nor cpu is written.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn(argv, {"CQ_DEVICE_ROOT=" + sim.root() + "/bus", prefix, "TMPDIR=" + sim.root()}, -1);
    int status = 0;
    rusage usage{};
    if (pid <= 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (cpu)
        *cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    // Death by a signal is reported as shells do it: SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace bench
