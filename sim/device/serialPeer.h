// What sits on the device's serial port: it keeps every text the host wrote and answers reads from a
// queue of replies. In loopback mode each written text is also queued as a reply; in script mode only
// queued replies come back; in silent mode reads always find nothing.
#pragma once
#include <deque>
#include <string>
#include <vector>

namespace cqsim {

class SerialPeer {
  public:
    enum class Mode { Loopback, Script, Silent };
    static constexpr size_t kReadSize = 64; // the reply of command 113, text and its NUL

    void write(const std::string& text);
    void queue(const std::string& text);
    // The next reply for a read, at most kReadSize - 1 characters (a longer one goes on in the next read).
    std::string read();
    const std::vector<std::string>& sent() const { return sent_; }
    Mode mode() const { return mode_; }
    void setMode(Mode m) { mode_ = m; }
    static bool parseMode(const std::string& text, Mode& out);

  private:
    Mode mode_ = Mode::Loopback;
    std::vector<std::string> sent_;
    std::deque<std::string> replies_;
};

} // namespace cqsim
