// The error manager of the JPEG glue: a fatal library error jumps back to the wrapper that called the
// library, instead of ending the process.
#pragma once
#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

struct JpegErrorManager {
    jpeg_error_mgr pub; // first, so that the library's pointer is ours
    std::jmp_buf jump;
    bool armed = false;
};

// The library's standard error routines with our message output and error exit.
void jpegErrorInit(JpegErrorManager& e);

// Runs f, which calls the library. False when the library raised a fatal error inside; its message is in
// the trace log then. f and what it calls hold nothing that needs destroying (the jump skips their frames).
template <class F> bool jpegGuarded(JpegErrorManager& e, F&& f) {
    if (setjmp(e.jump)) {
        e.armed = false;
        return false;
    }
    e.armed = true;
    f();
    e.armed = false;
    return true;
}
