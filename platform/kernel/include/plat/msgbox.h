// Message boxes and beeps: the one entry for every library's message boxes. A hook answers first; else,
// with a display (see gui::presenting), the box is shown on the screen and answers the button a person
// presses; else nothing blocks on a person: the text goes to standard error and the default button
// answers at once.
#pragma once
#include <cstdint>

namespace plat {

enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

using MessageBoxHook = int (*)(const char* text, const char* caption, unsigned type);
using BeepHook = void (*)(unsigned frequency, unsigned durationMs);
using TraceSink = void (*)(const char* line);

void setMessageBoxHook(MessageBoxHook hook);
void setBeepHook(BeepHook hook);
// Where the stand-ins write their trace lines (the library's trace log sets itself here).
void setTraceSink(TraceSink sink);
void trace(const char* line);

// The button pressed: the hook's answer, or the default button of the type.
int messageBox(const char* text, const char* caption, unsigned type);
int defaultButton(unsigned type);
void beep(unsigned frequency, unsigned durationMs);

} // namespace plat
