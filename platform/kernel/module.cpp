/*
 * Loads shared libraries by bare name and finds the folder this code was itself loaded from.
 * loadModule turns the name into a file name, tries the own folder first and then the system
 * loader, and leaves the failure text in a per-thread string for lastModuleError. The temp folder
 * ends in a slash, as does the own folder when it is known, so a file name can be appended
 * directly.
 */
#include "plat/module.h"
#include "plat/path.h"

#include <cctype>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <unistd.h>

namespace plat {
namespace {

// Loading a module successfully does not clear this text, so it describes the latest failure on
// this thread, not the latest call.
thread_local std::string lastError;

// Only s is folded to lower case, so the suffix must be passed in lower case.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower((unsigned char)s[s.size() - suffix.size() + i]) != suffix[i]) return false;
    return true;
}

// Its address tells dladdr1 which loaded object holds this code.
void anchor() {}

} // namespace

std::string moduleFileName(std::string_view name) {
    std::string n(name);
    if (endsWithNoCase(n, ".so")) return n;
    // "engine.dll" becomes "libengine.so" and "libx.dll" becomes "libx.so".
    if (endsWithNoCase(n, ".dll")) n.resize(n.size() - 4);
    if (n.rfind("lib", 0) == 0) return n + ".so";
    return "lib" + n + ".so";
}

void* loadModule(std::string_view name) {
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) {
        lastError = "module names carry no folder";
        return nullptr;
    }
    std::string file = moduleFileName(name);
    std::string own = ownFolder();
    if (!own.empty()) {
        std::string full = own + file;
        // A file that is present but fails to load ends the search, so its own error is reported
        // and no other copy is loaded instead.
        if (::access(full.c_str(), F_OK) == 0) {
            void* h = ::dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (h) return h;
            lastError = ::dlerror();
            return nullptr;
        }
    }
    // The system loader's path only: a bare name is never looked up in the current folder.
    void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) lastError = ::dlerror();
    return h;
}

void* moduleSymbol(void* module, const char* symbol) {
    if (!module || !symbol) return nullptr;
    return ::dlsym(module, symbol);
}

void freeModule(void* module) {
    if (module) ::dlclose(module);
}

std::string lastModuleError() {
    return lastError;
}

std::string ownModulePath() {
    Dl_info info{};
    link_map* map = nullptr;
    if (!::dladdr1(reinterpret_cast<void*>(&anchor), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return {};
    char resolved[4096];
    // The program itself: its name as started ("cqscan" through PATH) says nothing of where it is.
    if (map && (!map->l_name || !map->l_name[0])) {
        // readlink writes no terminator, so one byte is kept back for it.
        ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (n <= 0) return {};
        resolved[n] = '\0';
        return resolved;
    }
    if (!info.dli_fname || !info.dli_fname[0]) return {};
    if (::realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

std::string ownFolder() {
    return path::folderOf(ownModulePath());
}

std::string tempFolder() {
    const char* t = std::getenv("TMPDIR");
    std::string f = (t && t[0]) ? t : "/tmp";
    if (f.back() != '/') f += '/';
    return f;
}

std::string currentFolder() {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return ".";
    return buf;
}

} // namespace plat
