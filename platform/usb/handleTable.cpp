/*
 * Maps numeric handles to shared channels and keeps the last error of each thread. Users of a
 * channel hold their own reference from find, so remove can end a connection while a transfer is
 * still running on it.
 */
#include "handleTable.h"

#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace plat::usb::detail {
namespace {

struct Table {
    std::mutex m;
    std::map<Handle, std::shared_ptr<Channel>> open;
    Handle next = 0x1000;
};

// Allocated once and not freed, so it stays usable while the process exits.
Table& table() {
    static auto* t = new Table;
    return *t;
}

thread_local uint32_t threadError = kErrorSuccess;

} // namespace

Channel::~Channel() {
    // Runs when the last reference goes, so the descriptor number cannot be reused under a running
    // transfer.
    if (fd >= 0) ::close(fd);
}

Handle add(std::shared_ptr<Channel> channel) {
    auto& t = table();
    std::lock_guard lock(t.m);
    Handle h = t.next;
    // Handles run 0x1000, 0x1004, 0x1008 and so on; a removed one is not handed out again.
    t.next += 4;
    t.open.emplace(h, std::move(channel));
    return h;
}

std::shared_ptr<Channel> find(Handle h) {
    auto& t = table();
    std::lock_guard lock(t.m);
    auto it = t.open.find(h);
    return it == t.open.end() ? nullptr : it->second;
}

bool remove(Handle h) {
    std::shared_ptr<Channel> c;
    {
        auto& t = table();
        std::lock_guard lock(t.m);
        auto it = t.open.find(h);
        if (it == t.open.end()) return false;
        c = std::move(it->second);
        t.open.erase(it);
    }
    // Set before the shutdown, so that a transfer woken by it reports an aborted operation instead
    // of a lost device.
    c->closed = true;
    if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    return true;
}

void setLastError(uint32_t error) {
    threadError = error;
}

Transfer finish(Transfer t) {
    if (t.ok) t.error = kErrorSuccess;
    threadError = t.error;
    return t;
}

uint32_t currentError() {
    return threadError;
}

} // namespace plat::usb::detail

namespace plat::usb {
uint32_t lastError() {
    return detail::currentError();
}
} // namespace plat::usb
