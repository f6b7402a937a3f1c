/*
 * Plays the far end of a serial line: each write goes into a lasting record and, in loopback, into
 * the queue that reads empty from the front.
 */
#include "device/serialPeer.h"

namespace cqsim {

void SerialPeer::write(const std::string& text) {
    sent_.push_back(text);
    if (mode_ == Mode::Loopback && !text.empty()) replies_.push_back(text);
}

void SerialPeer::queue(const std::string& text) {
    if (!text.empty()) replies_.push_back(text);
}

std::string SerialPeer::read() {
    if (mode_ == Mode::Silent || replies_.empty()) return {};
    std::string& front = replies_.front();
    // A reply of 63 characters leaves whole; one of 64 gives 63 now and its last one at the next
    // read.
    if (front.size() < kReadSize) {
        std::string r = front;
        replies_.pop_front();
        return r;
    }
    std::string r = front.substr(0, kReadSize - 1);
    front.erase(0, kReadSize - 1);
    return r;
}

bool SerialPeer::parseMode(const std::string& text, Mode& out) {
    if (text == "loopback")
        out = Mode::Loopback;
    else if (text == "script")
        out = Mode::Script;
    else if (text == "silent")
        out = Mode::Silent;
    else
        return false;
    return true;
}

} // namespace cqsim
