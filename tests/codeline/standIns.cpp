/*
 * Looks up test functions by name in the recognition libraries of this process and calls them.
 * When a library or function is absent, a log reads as empty, a reset does nothing and the
 * interleaved query gives -1.
 */
#include "standIns.h"

#include "plat/module.h"

#include <dlfcn.h>
#include <sstream>

namespace cqtest {
namespace {

// RTLD_NOLOAD yields a handle only for a library already in the process, so asking for a log never
// loads one.
void* loaded(const char* file) {
    return ::dlopen((plat::ownFolder() + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
}

template <typename Fn> Fn entry(const char* file, const char* name) {
    void* h = loaded(file);
    if (!h) return nullptr;
    auto fn = reinterpret_cast<Fn>(::dlsym(h, name));
    ::dlclose(h); // the NOLOAD reference
    // Stays valid after the dlclose, since the reference that loaded the library still holds it.
    return fn;
}

std::string readLog(const char* file, const char* name) {
    auto fn = entry<int (*)(char*, int)>(file, name);
    if (!fn) return {};
    std::string out(1 << 20, '\0');
    out.resize(size_t(fn(out.data(), int(out.size()))));
    return out;
}

} // namespace

std::string glyphdecLog() {
    return readLog("libglyphdec.so", "GDTestLog");
}

void glyphdecReset() {
    if (auto fn = entry<void (*)()>("libglyphdec.so", "GDTestReset")) fn();
}

int glyphdecInterleaved() {
    auto fn = entry<int (*)()>("libglyphdec.so", "GDTestInterleaved");
    return fn ? fn() : -1;
}

std::string re13bLog() {
    return readLog("libRE13B.so", "RETestLog");
}

void re13bReset() {
    if (auto fn = entry<void (*)()>("libRE13B.so", "RETestReset")) fn();
}

std::vector<std::string> linesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

} // namespace cqtest
