#include "re13bLoader.h"
#include "traceLog.h"

#include "plat/module.h"

#include <mutex>

namespace {

struct Re13b {
    std::mutex m;
    bool tried = false;
    void* module = nullptr;
    ReInitFn init = nullptr;
    ReDecodeFn decode = nullptr;
};

Re13b& re() {
    static auto* r = new Re13b;
    return *r;
}

} // namespace

bool loadRE13B() {
    Re13b& r = re();
    std::lock_guard lock(r.m);
    if (!r.tried) {
        r.tried = true;
        r.module = plat::loadModule("RE13B");
        if (r.module) {
            r.init = reinterpret_cast<ReInitFn>(plat::moduleSymbol(r.module, "ReInit"));
            r.decode = reinterpret_cast<ReDecodeFn>(plat::moduleSymbol(r.module, "ReDecode"));
        }
        logTrace(0x5, "I\tloadRE13B(): %s", r.init && r.decode ? "loaded" : "not available");
    }
    return r.init && r.decode;
}

ReInitFn re13bInit() { return re().init; }
ReDecodeFn re13bDecode() { return re().decode; }
