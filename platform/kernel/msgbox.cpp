#include "plat/msgbox.h"

#include <atomic>
#include <cstdio>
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
    unsigned which = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    return buttons[kind][which];
}

int messageBox(const char* text, const char* caption, unsigned type) {
    std::string line = std::string("MessageBox [") + (caption ? caption : "") + "] " + (text ? text : "");
    trace(line.c_str());
    if (MessageBoxHook h = boxHook.load()) return h(text, caption, type);
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return defaultButton(type);
}

void beep(unsigned frequency, unsigned durationMs) {
    if (BeepHook h = beepHook.load()) h(frequency, durationMs);
}

} // namespace plat
