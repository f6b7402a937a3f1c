// The front library's load and unload hooks.
#include "frontSettings.h"

namespace {

__attribute__((constructor)) void frontLibraryLoaded() {
    try {
        cqapi::frontStart();
    } catch (...) {
    }
}

__attribute__((destructor)) void frontLibraryUnloaded() {
    cqapi::frontStop();
}

} // namespace
