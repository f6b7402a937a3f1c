/*
 * Looks a setting up in a process-wide override table under a mutex, then in the environment, then
 * in the caller's fallback.
 */
#include "plat/settings.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace plat {
namespace {
std::mutex& overridesMutex() {
    // Never destroyed, so settings still work while other statics are torn down.
    static auto* m = new std::mutex;
    return *m;
}
std::map<std::string, std::string>& overrides() {
    static auto* m = new std::map<std::string, std::string>;
    return *m;
}
} // namespace

std::string setting(const char* name, const char* fallback) {
    {
        std::lock_guard lock(overridesMutex());
        auto it = overrides().find(name);
        if (it != overrides().end()) return it->second;
    }
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string(fallback ? fallback : "");
}

bool screenWanted() {
    return setting("CQ_GUI") != "off" && !setting("DISPLAY").empty();
}

void setSetting(const char* name, const char* value) {
    std::lock_guard lock(overridesMutex());
    // Null uncovers the environment's value again; an empty string is an override itself.
    if (value)
        overrides()[name] = value;
    else
        overrides().erase(name);
}

} // namespace plat
