// Programs the simulator tests start: the helper host and cqsim itself, found beside the test program.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace cqtest {

std::string programPath(const std::string& name);

// A started program with pipes on its standard input and output.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child(); // kills it if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }
    // The next line of its output, without the line end; false at its end or after timeoutMs real ms.
    bool readLine(std::string& line, int timeoutMs = 10000);
    void writeLine(const std::string& line);
    // Its exit code (128 + signal when killed); -1 when it did not end within timeoutMs real ms.
    int wait(int timeoutMs = 20000);
    void terminate();
    void kill(); // SIGKILL

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffered_;
    int status_ = -1;
};

// Runs a program to its end; its exit code, with its output in output.
int runProgram(const std::vector<std::string>& argv, std::string& output, int timeoutMs = 20000);

// A shell command's standard output and its status as pclose gives it (-1: it could not run).
struct CommandRun {
    int status = -1;
    std::string output;
};
CommandRun runCommand(const std::string& command);
// What ImageMagick's identify reads of a file in the given format ("%w %h %C", ...); empty when nothing.
std::string identify(const std::string& file, const std::string& format);

} // namespace cqtest
