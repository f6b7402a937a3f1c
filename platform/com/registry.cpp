/*
 * Keeps the registration of classes and type libraries in an ini file and creates objects from the
 * shared libraries named there. A class has a CLSID section with its server path, and a ProgID
 * section that leads to the CLSID. createObject follows that chain: program id to class id, class
 * id to path, path to loaded library, then the library's DllGetClassObject to a factory and the
 * factory to the object. Lookups load the file anew, so a change is seen at the next one, while
 * loaded libraries stay in a map for the life of the process.
 */
#include "com/registry.h"

#include "com/error.h"
#include "plat/ini.h"
#include "plat/module.h"
#include "plat/msgbox.h"
#include "plat/settings.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace com {
namespace {

std::string classSection(const Guid& clsid) {
    return "CLSID\\" + toString(clsid);
}

std::string progIdSection(std::string_view progId) {
    return "ProgID\\" + std::string(progId);
}

void traceLine(const std::string& line) {
    plat::trace(line.c_str());
}

// The folder of the store, made private when it is made.
bool ensureFolder(const std::string& file) {
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) return true;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    ::chmod(folder.c_str(), 0700);
    return true;
}

bool write(const std::vector<plat::ini::Change>& changes) {
    std::string path = registry::storePath();
    if (!ensureFolder(path) || !plat::ini::writeChanges(changes, path)) {
        traceLine("E\tregistry\tthe registration store " + path + " cannot be written");
        return false;
    }
    return true;
}

std::map<std::string, void*>& loadedLibraries() {
    // Allocated and never deleted, so code that runs during static destruction can still use the
    // map.
    static auto* m = new std::map<std::string, void*>;
    return *m;
}

void* loadServer(const std::string& path) {
    auto& loaded = loadedLibraries();
    // A library is opened once per path and its handle is never closed here, because live objects
    // need its code. A failed load is not remembered, so the next call tries again.
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    // Only a library named by its absolute path: a bare name would be looked for in the current folder.
    std::error_code ec;
    if (path.empty() || path[0] != '/' || !std::filesystem::is_regular_file(path, ec)) {
        traceLine("E\tloadServer\tno library at the registered path \"" + path + "\"");
        return nullptr;
    }
    // RTLD_NOW makes an unresolved function fail here instead of in a later call; RTLD_LOCAL keeps
    // the symbols of one server from satisfying those of another.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = ::dlerror();
        traceLine("E\tloadServer\t" + path + " does not load: " + (why ? why : ""));
        return nullptr;
    }
    loaded[path] = h;
    return h;
}

} // namespace

std::string registry::storePath() {
    // The setting wins, then XDG_CONFIG_HOME, then HOME, the two variables only as absolute paths:
    // with just HOME=/home/u the store is /home/u/.config/cqscan/com-registry.ini. The last resort
    // carries the user id, so that users who share a temporary folder get separate files.
    std::string p = plat::setting("CQ_COM_REGISTRY");
    if (!p.empty()) return p;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config && config[0] == '/') return std::string(config) + "/cqscan/com-registry.ini";
    if (home && home[0] == '/') return std::string(home) + "/.config/cqscan/com-registry.ini";
    return plat::tempFolder() + "cqscan-com-registry-" + std::to_string(::getuid()) + ".ini";
}

bool registry::registerClass(const Guid& clsid, std::string_view progId, std::string_view description,
                             std::string_view modulePath) {
    std::string cls = classSection(clsid);
    // All five changes go to the store in one write. The last one is the way from program id to
    // class id, which classOfProgId reads.
    return write({{cls, "Description", std::string(description)},
                  {cls, "ProgID", std::string(progId)},
                  {cls, "InprocServer32", std::string(modulePath)},
                  {cls, "ThreadingModel", "Apartment"},
                  {progIdSection(progId), "CLSID", toString(clsid)}});
}

bool registry::unregisterClass(const Guid& clsid, std::string_view progId) {
    std::string cls = classSection(clsid);
    // The same five keys as in registerClass, each without a value; a key added there needs its
    // counterpart here.
    return write({{cls, "Description", std::nullopt},
                  {cls, "ProgID", std::nullopt},
                  {cls, "InprocServer32", std::nullopt},
                  {cls, "ThreadingModel", std::nullopt},
                  {progIdSection(progId), "CLSID", std::nullopt}});
}

bool registry::registerTypeLibrary(const Guid& libid, std::string_view version, std::string_view name,
                                   int locale, std::string_view modulePath) {
    std::string lib = "TypeLib\\" + toString(libid);
    std::string v(version);
    // The keys start with the version, so several versions can stand side by side in one section:
    // version 1.0 gives the keys 1.0, 1.0\Locale and 1.0\Library.
    return write({{lib, v, std::string(name)},
                  {lib, v + "\\Locale", std::to_string(locale)},
                  {lib, v + "\\Library", std::string(modulePath)}});
}

bool registry::unregisterTypeLibrary(const Guid& libid, std::string_view version) {
    std::string lib = "TypeLib\\" + toString(libid);
    std::string v(version);
    return write(
        {{lib, v, std::nullopt}, {lib, v + "\\Locale", std::nullopt}, {lib, v + "\\Library", std::nullopt}});
}

std::optional<Guid> registry::classOfProgId(std::string_view progId) {
    auto v = plat::ini::File::load(storePath()).find(progIdSection(progId), "CLSID");
    return v ? parseGuid(*v) : std::nullopt;
}

std::optional<std::string> registry::serverOf(const Guid& clsid) {
    auto v = plat::ini::File::load(storePath()).find(classSection(clsid), "InprocServer32");
    // An empty path counts as not registered.
    if (!v || v->empty()) return std::nullopt;
    return v;
}

std::vector<registry::RegisteredClass> registry::registeredClasses() {
    std::vector<RegisteredClass> out;
    plat::ini::File store = plat::ini::File::load(storePath());
    const std::string prefix = "CLSID\\";
    for (const plat::ini::Section& s : store.sections()) {
        if (s.name.size() <= prefix.size() || strncasecmp(s.name.c_str(), prefix.c_str(), prefix.size()) != 0)
            continue;
        std::optional<Guid> clsid = parseGuid(std::string_view(s.name).substr(prefix.size()));
        std::optional<std::string> server = store.find(s.name, "InprocServer32");
        // An entry with an unreadable class id or without a server is skipped; a missing ProgID or
        // Description only becomes an empty text.
        if (!clsid || !server || server->empty()) continue;
        out.push_back({*clsid, store.find(s.name, "ProgID").value_or(""), store.find(s.name, "Description").value_or(""),
                       *server});
    }
    return out;
}

namespace {

HResult callServerEntry(std::string_view path, const char* entry) {
    std::error_code ec;
    // loadServer takes absolute paths only and uses their text as its key. In the folder /opt,
    // ./a/../x.so becomes /opt/x.so, so different spellings share one handle.
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return kClassNotAvailable;
    void* h = loadServer(absolute.lexically_normal().string());
    if (!h) return kClassNotAvailable;
    auto f = reinterpret_cast<HResult (*)()>(::dlsym(h, entry));
    if (!f) {
        traceLine("E\tregistry\t" + absolute.string() + " has no " + entry);
        return kClassNotAvailable;
    }
    return f();
}

} // namespace

HResult registry::registerLibrary(std::string_view path) {
    return callServerEntry(path, "DllRegisterServer");
}

HResult registry::unregisterLibrary(std::string_view path) {
    return callServerEntry(path, "DllUnregisterServer");
}

HResult createInstance(const Guid& clsid, const Guid& iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    try {
        std::optional<std::string> path = registry::serverOf(clsid);
        if (!path) return kClassNotRegistered;
        void* h = loadServer(*path);
        if (!h) return kClassNotAvailable;
        auto entry = reinterpret_cast<GetClassObjectEntry>(::dlsym(h, "DllGetClassObject"));
        if (!entry) return kClassNotAvailable;
        void* raw = nullptr;
        if (HResult hr = entry(&clsid, &ClassFactory::iid, &raw); failed(hr)) return hr;
        // By COM's rules the returned factory carries a reference that the caller owns, so it is
        // adopted and then released on every way out.
        auto factory = ComPtr<ClassFactory>::adopt(raw);
        return factory->createInstance(nullptr, iid, out);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kUnexpected;
    }
}

HResult createInstance(std::string_view progId, const Guid& iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    // The text may also be a class id; only when it does not parse as one is it looked up as a
    // program id.
    std::optional<Guid> clsid = parseGuid(progId);
    if (!clsid) clsid = registry::classOfProgId(progId);
    if (!clsid) return kClassNotRegistered;
    return createInstance(*clsid, iid, out);
}

ComPtr<Dispatch> createObject(std::string_view progId) {
    void* raw = nullptr;
    HResult hr = createInstance(progId, Dispatch::iid, &raw);
    if (failed(hr)) {
        // The class's own failure keeps its number; any other is 429.
        int32_t own = errorNumberOf(hr);
        // A positive number is passed on, and zero or a negative one becomes kErrCannotCreate. The
        // trace line still shows the number from before this choice.
        Error e(own > 0 ? own : kErrCannotCreate);
        traceLine("E\tcreateObject\t" + std::string(progId) + ": " + e.description() + " (" +
                  std::to_string(errorNumberOf(hr)) + ")");
        throw e;
    }
    return ComPtr<Dispatch>::adopt(raw);
}

} // namespace com
