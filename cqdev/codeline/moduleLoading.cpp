/*
 * Passes folder lookup and library loading to the platform layer; an empty folder means failure.
 */
#include "moduleLoading.h"

#include "plat/module.h"

int getModuleDir(std::string& out) {
    out = plat::ownFolder();
    return out.empty() ? 0 : 1;
}

void* loadLibraryNearModule(const std::string& name) {
    return plat::loadModule(name);
}
