/*
 * Loads the cqapi module at run time and fills a table of function pointers by looking up each
 * entry point by name. The outcome is all or nothing: a single missing name makes the whole
 * library unusable, with the reason kept as text. The work is done once per process, and later
 * callers get the same table or the same reason.
 */
#include "frontLibrary.h"

#include "plat/module.h"

#include <mutex>

namespace cqteller {
namespace {

struct Loaded {
    FrontLibrary api{};
    bool ok = false;
    std::string why;
};

// The symbol is cast to the field's type unchecked, so the signatures in FrontLibrary must match
// the module's exports. Missing names are collected in binding order, for example "cqReset,
// cqEject", so one message reports them together.
template <class F> void bind(void* module, const char* name, F& out, std::string& missing) {
    out = reinterpret_cast<F>(plat::moduleSymbol(module, name));
    if (!out) missing += std::string(missing.empty() ? "" : ", ") + name;
}

Loaded load() {
    Loaded l;
    void* m = plat::loadModule("cqapi");
    if (!m) {
        l.why = "the front library cqapi does not load: " + plat::lastModuleError();
        return l;
    }
    FrontLibrary& f = l.api;
    std::string missing;
    bind(m, "cqInit", f.cqInit, missing);
    bind(m, "cqLogFile", f.cqLogFile, missing);
    bind(m, "cqInquiry", f.cqInquiry, missing);
    bind(m, "cqGetStatus", f.cqGetStatus, missing);
    bind(m, "cqGetStatusHardware", f.cqGetStatusHardware, missing);
    bind(m, "cqReadMode", f.cqReadMode, missing);
    bind(m, "cqStart", f.cqStart, missing);
    bind(m, "cqStop", f.cqStop, missing);
    bind(m, "cqStopped", f.cqStopped, missing);
    bind(m, "cqReset", f.cqReset, missing);
    bind(m, "cqEject", f.cqEject, missing);
    bind(m, "cqOperation", f.cqOperation, missing);
    bind(m, "cqsHoldMode", f.cqsHoldMode, missing);
    bind(m, "cqsImageSetup", f.cqsImageSetup, missing);
    bind(m, "cqsImageDirectory", f.cqsImageDirectory, missing);
    bind(m, "cqsImageNameFormat", f.cqsImageNameFormat, missing);
    bind(m, "cqsCameraSetup", f.cqsCameraSetup, missing);
    bind(m, "cqsBinarizationSetup", f.cqsBinarizationSetup, missing);
    bind(m, "cqsQuality", f.cqsQuality, missing);
    bind(m, "cqsScanDimensionsMM", f.cqsScanDimensionsMM, missing);
    bind(m, "cqsInkjetString", f.cqsInkjetString, missing);
    bind(m, "cqDoubleDetect", f.cqDoubleDetect, missing);
    bind(m, "cqOnCodeLine", f.cqOnCodeLine, missing);
    bind(m, "cqOnDocumentDone", f.cqOnDocumentDone, missing);
    bind(m, "cqOnError", f.cqOnError, missing);
    bind(m, "cqOnAllDone", f.cqOnAllDone, missing);
    if (!missing.empty()) {
        l.why = "the front library lacks " + missing;
        return l;
    }
    l.ok = true;
    return l;
}

} // namespace

const FrontLibrary* frontLibrary(std::string* why) {
    static std::once_flag once;
    static Loaded* loaded = nullptr;
    // Concurrent first callers wait here until the load has finished. A failed load is kept too
    // and not tried again. The object is never deleted, so the returned pointer stays valid until
    // the process ends.
    std::call_once(once, [] { loaded = new Loaded(load()); });
    if (!loaded->ok && why) *why = loaded->why;
    return loaded->ok ? &loaded->api : nullptr;
}

} // namespace cqteller
