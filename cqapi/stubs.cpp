// Exports that never call the device library: they trace and answer 0.
#include "forward.h"
#include "frontExports.h"

using namespace cqapi;

// Entry and end lines of a stub.
#define CQ_STUB_LINES(name) "CC " #name, "EC " #name

// The answer of stub is dropped and null returned, because this export answers with a pointer. The
// instance is traced but not kept.
CQ_EXTERN_C CQ_EXPORT void* cqSetApplicationInstance(void* instance) {
    stub(CQ_STUB_LINES(cqSetApplicationInstance), {num("PC i", instance)});
    return nullptr;
}
CQ_EXTERN_C CQ_EXPORT int cqCameraCalibrate(void) {
    return stub(CQ_STUB_LINES(cqCameraCalibrate), {});
}
// The function number ends up in the trace and selects nothing.
CQ_EXTERN_C CQ_EXPORT int cqManuFunc(int function) {
    return stub(CQ_STUB_LINES(cqManuFunc), {num("RC p1", function)});
}
// The buffer holds device data, not text: it is traced by its address.
CQ_EXTERN_C CQ_EXPORT int cqReadData(int offset, int length, int area, void* buffer) {
    // Nothing is read into the buffer, so its content stays as the caller left it despite the
    // answer 0.
    return stub(CQ_STUB_LINES(cqReadData),
                {num("RC p1", offset), num("RC p2", length), num("RC p3", area), num("RC c1", buffer)});
}
// The file name is traced as text; the file itself is not opened.
CQ_EXTERN_C CQ_EXPORT int cqInitKEL(const char* file) {
    return stub(CQ_STUB_LINES(cqInitKEL), {txt("RC c1", file)});
}
CQ_EXTERN_C CQ_EXPORT int cqSetupKEL(void) {
    return stub(CQ_STUB_LINES(cqSetupKEL), {});
}
// The results pointer is neither traced nor written through, so the caller's memory keeps its old
// content.
CQ_EXTERN_C CQ_EXPORT int cqGetResultsKEL(void* results) {
    return stub(CQ_STUB_LINES(cqGetResultsKEL), {});
}
// Nothing is released here: the pointer is ignored, and whatever it refers to stays with the
// caller.
CQ_EXTERN_C CQ_EXPORT int cqFreeResultsKEL(void* results) {
    return stub(CQ_STUB_LINES(cqFreeResultsKEL), {});
}
// Traces the mode as a number and the file name as text, without looking at the file.
CQ_EXTERN_C CQ_EXPORT int cqRecoFileKEL(int mode, const char* file) {
    return stub(CQ_STUB_LINES(cqRecoFileKEL), {num("RC p1", mode), txt("RC c1", file)});
}
// Command and data buffers are traced by their address.
CQ_EXTERN_C CQ_EXPORT int scsiReceive(void* buffer, int length) {
    // No bytes are received: the buffer stays as it was, and the answer 0 says nothing about its
    // content.
    return stub(CQ_STUB_LINES(scsiReceive), {num("RC c1", buffer), num("RC p1", length)});
}
// The buffer's content is not sent or traced, just its address and the length.
CQ_EXTERN_C CQ_EXPORT int scsiSend(void* buffer, int length) {
    return stub(CQ_STUB_LINES(scsiSend), {num("RC c1", buffer), num("RC p1", length)});
}
// Neither info nor *image is set, and neither is traced. A caller must initialise *image itself
// before reading it after this call.
CQ_EXTERN_C CQ_EXPORT int readFFW(const char* file, void* info, void** image) {
    return stub(CQ_STUB_LINES(readFFW), {txt("RC c1", file)});
}
CQ_EXTERN_C CQ_EXPORT const char* getErrorTextFFW(int code) {
    // Written without stub, since the result is a text and not a number. The trace therefore has
    // the entry line and the code, but no end line.
    traceLine(kTraceCalls, "CC getErrorTextFFW");
    traceInt(kTraceCalls, "RC e1", code);
    // A string literal, which is not null and must not be freed by the caller.
    return "";
}
// This and the following prog entries trace the file name, and an offset where they take one. They
// open no file and program nothing, so 0 is no sign of a completed update.
CQ_EXTERN_C CQ_EXPORT int progMAIN2(const char* file, int offset) {
    return stub(CQ_STUB_LINES(progMAIN2), {txt("RC c1", file), num("RC p1", offset)});
}
CQ_EXTERN_C CQ_EXPORT int progBOOT2(const char* file, int offset) {
    return stub(CQ_STUB_LINES(progBOOT2), {txt("RC c1", file), num("RC p1", offset)});
}
CQ_EXTERN_C CQ_EXPORT int progFPGA2(const char* file, int offset) {
    return stub(CQ_STUB_LINES(progFPGA2), {txt("RC c1", file), num("RC p1", offset)});
}
CQ_EXTERN_C CQ_EXPORT int progBOOTC2(const char* file, int offset) {
    return stub(CQ_STUB_LINES(progBOOTC2), {txt("RC c1", file), num("RC p1", offset)});
}
CQ_EXTERN_C CQ_EXPORT int progFPGAC2(const char* file, int offset) {
    return stub(CQ_STUB_LINES(progFPGAC2), {txt("RC c1", file), num("RC p1", offset)});
}
// The forms without a 2 in their name take no offset, so the file name is their single parameter
// line.
CQ_EXTERN_C CQ_EXPORT int progMAIN(const char* file) {
    return stub(CQ_STUB_LINES(progMAIN), {txt("RC c1", file)});
}
CQ_EXTERN_C CQ_EXPORT int progBOOT(const char* file) {
    return stub(CQ_STUB_LINES(progBOOT), {txt("RC c1", file)});
}
CQ_EXTERN_C CQ_EXPORT int progFPGA(const char* file) {
    return stub(CQ_STUB_LINES(progFPGA), {txt("RC c1", file)});
}
// The file and the four edges are traced. means and *count are outputs in form but stay unwritten,
// so a caller must not take them as filled after the answer 0.
CQ_EXTERN_C CQ_EXPORT int LineAveragesFromFile(const char* file, int left, int top, int right, int bottom,
                                               void* means, int* count) {
    return stub(CQ_STUB_LINES(LineAveragesFromFile),
                {txt("RC c1", file), num("RC p1", left), num("RC p2", top), num("RC p3", right),
                 num("RC p4", bottom)});
}
// The mode is traced and switches nothing on.
CQ_EXTERN_C CQ_EXPORT int cqInitForTest(int mode) {
    return stub(CQ_STUB_LINES(cqInitForTest), {num("RC p1", mode)});
}
CQ_EXTERN_C CQ_EXPORT int cqHoldCountDown(int value) {
    return stub(CQ_STUB_LINES(cqHoldCountDown), {num("RC p1", value)});
}
// The text and flags are traced and not stored, so later calls do not see them.
CQ_EXTERN_C CQ_EXPORT int cqModifyDocParams(const char* text, int flags) {
    return stub(CQ_STUB_LINES(cqModifyDocParams), {txt("RC c1", text), num("RC p1", flags)});
}
CQ_EXTERN_C CQ_EXPORT int cqGrayScale(int value) {
    return stub(CQ_STUB_LINES(cqGrayScale), {num("PC value", value)});
}
CQ_EXTERN_C CQ_EXPORT int cqIsCodelineBadge(void) {
    return stub(CQ_STUB_LINES(cqIsCodelineBadge), {});
}
// The window handle is traced as a number; it is not kept for any later drawing.
CQ_EXTERN_C CQ_EXPORT int cqsOnlineWindow(void* window) {
    return stub(CQ_STUB_LINES(cqsOnlineWindow), {num("PC w", window)});
}
CQ_EXTERN_C CQ_EXPORT int cqsFrontInkjetString(const char* text) {
    return stub(CQ_STUB_LINES(cqsFrontInkjetString), {txt("PC ch", text)});
}
// None of the seven arguments is traced, so the log shows that the call came but not with which
// window. The working counterpart is cqsImageWindowMM, which does forward them.
CQ_EXTERN_C CQ_EXPORT int cqsImageWindow(int camera, int resolution, int format, int x, int y, int width,
                                         int height) {
    return stub(CQ_STUB_LINES(cqsImageWindow), {});
}
// Like cqsImageWindow, this drops its arguments without parameter lines; cqsImageSetup is the
// setter that reaches the library.
CQ_EXTERN_C CQ_EXPORT int cqsImageSetup2(int camera, int resolution, int format, int flags, int x, int y,
                                         int width, int height) {
    return stub(CQ_STUB_LINES(cqsImageSetup2), {});
}
// These write nothing at all.
CQ_EXTERN_C CQ_EXPORT int cqOnDiagWarning(CqIntFn fn) {
    // The callback is neither stored nor called, so a client that registers here gets no warnings
    // through it.
    return 0;
}
// Both arguments are ignored, and the answer is the same for each value of what.
CQ_EXTERN_C CQ_EXPORT int cqPerformances(int what, int value) {
    return 0;
}
