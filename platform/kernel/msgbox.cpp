/*
 * Sends message boxes, beeps and trace lines to replaceable hooks. messageBox traces its text
 * first, then asks the installed hook, or else the on-screen box, and finally prints to stderr and
 * answers with the default button. Each hook is loaded once into a local, so clearing it from
 * another thread between the test and the call cannot lead to a null call.
 */
#include "plat/msgbox.h"
#include "plat/module.h"
#include "plat/settings.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace plat {
namespace {
std::atomic<MessageBoxHook> boxHook{nullptr};
std::atomic<BeepHook> beepHook{nullptr};
std::atomic<TraceSink> traceSink{nullptr};
} // namespace

void setMessageBoxHook(MessageBoxHook hook) {
    boxHook = hook;
}
void setBeepHook(BeepHook hook) {
    beepHook = hook;
}
void setTraceSink(TraceSink sink) {
    traceSink = sink;
}

void trace(const char* line) {
    if (TraceSink s = traceSink.load()) s(line);
}

int defaultButton(unsigned type) {
    static const int buttons[][3] = {
        {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
    };
    unsigned kind = type & 0xF;
    if (kind > 5) kind = 0;
    // The third-button flag wins over the second. Kind 4 with MB_DEFBUTTON2 reads row 4, column 1:
    // IDNO. Rows with fewer buttons repeat the last one, so column 2 is filled everywhere.
    unsigned which = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    return buttons[kind][which];
}

namespace {

using ScreenBox = int (*)(const char* text, const char* caption, unsigned type);

// The window services' message box, loaded by name, while a display may be there.
ScreenBox screenBox() {
    if (!screenWanted()) return nullptr;
    static std::once_flag once;
    static ScreenBox box = nullptr;
    // Tried once per process: a failed load leaves box null for good.
    std::call_once(once, [] {
        if (void* m = loadModule("cqgui")) box = reinterpret_cast<ScreenBox>(moduleSymbol(m, "cqguiMessageBox"));
    });
    return box;
}

} // namespace

int messageBox(const char* text, const char* caption, unsigned type) {
    std::string line = std::string("MessageBox [") + (caption ? caption : "") + "] " + (text ? text : "");
    trace(line.c_str());
    if (MessageBoxHook h = boxHook.load()) return h(text, caption, type);
    // A result of zero or less counts as no answer and falls through to stderr.
    if (ScreenBox box = screenBox())
        if (const int pressed = box(text, caption, type); pressed > 0) return pressed;
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return defaultButton(type);
}

void beep(unsigned frequency, unsigned durationMs) {
    if (BeepHook h = beepHook.load()) h(frequency, durationMs);
}

} // namespace plat
