// Message boxes on the screen: a modal dialog of the caption, the text and the buttons of the type.
#include "guiState.h"

#include "plat/msgbox.h"

#include <algorithm>
#include <string>
#include <vector>

namespace gui {
using namespace detail;

namespace {

constexpr int kMargin = 12, kGap = 6, kButtonWidth = 75, kButtonHeight = 23;
constexpr int kLineChars = 60;

struct Button {
    int id;
    const char* label;
};

std::vector<Button> buttonsOf(unsigned type) {
    using namespace plat;
    switch (type & 0xF) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "Yes"}, {IDNO, "No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
    }
}

intptr_t boxProc(Hwnd box, uint32_t message, uintptr_t wp, intptr_t) {
    if (message == WM_COMMAND && (wp >> 16) == BN_CLICKED) endDialog(box, intptr_t(wp & 0xFFFF));
    return 0;
}

} // namespace

int messageBox(const char* text, const char* caption, unsigned type) {
    if (!presenting()) return 0;
    const std::vector<Button> buttons = buttonsOf(type);
    const size_t chosen = (type & plat::MB_DEFBUTTON3) ? 2 : (type & plat::MB_DEFBUTTON2) ? 1 : 0;
    const size_t defaultButton = std::min(chosen, buttons.size() - 1);
    // The text wraps at kLineChars characters, or at the screen's width; the box is as high as its lines
    // and the buttons need, within the screen.
    const std::string_view shown = text ? text : "";
    const int row = int(buttons.size()) * kButtonWidth + (int(buttons.size()) - 1) * kGap;
    const int room = std::max(kCharWidth, std::min(kLineChars * kCharWidth, screenWidth() - 2 * kMargin));
    const std::vector<std::string> lines = textLines(shown, room);
    int widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, textWidth(line));
    const int width = std::max(widest, row) + 2 * kMargin;
    const int around = 3 * kMargin + kButtonHeight;
    const int fit = std::max(1, (screenHeight() - around) / kCharHeight);
    const int textHeight = std::min(int(lines.size()), fit) * kCharHeight;
    const int height = around + textHeight;

    DialogTemplate t{"MESSAGEBOX", caption ? caption : "", {}, width, height, 0};
    // The text control reads the caller's text, which outlives the dialog.
    t.controls.push_back({ControlKind::Text, 0xFFFF, text ? text : "", 0, kMargin, kMargin, width - 2 * kMargin,
                          textHeight});
    int x = (width - row) / 2;
    for (size_t i = 0; i < buttons.size(); ++i, x += kButtonWidth + kGap)
        t.controls.push_back({ControlKind::Button, buttons[i].id, buttons[i].label,
                              i == defaultButton ? uint32_t(BS_DEFPUSHBUTTON) : 0u, x, height - kMargin - kButtonHeight,
                              kButtonWidth, kButtonHeight});
    // Escape and the close box answer as the system's boxes do: Cancel where there is one, OK alone.
    for (const Button& b : buttons)
        if (b.id == plat::IDCANCEL) t.cancelId = plat::IDCANCEL;
    if (buttons.size() == 1) t.cancelId = plat::IDOK;
    const intptr_t r = runDialog(t, boxProc);
    return r > 0 ? int(r) : 0;
}

} // namespace gui

extern "C" int cqguiMessageBox(const char* text, const char* caption, unsigned type) {
    try {
        return gui::messageBox(text, caption, type);
    } catch (...) {
        return 0;
    }
}

extern "C" int cqguiPresenting(void) {
    try {
        return gui::presenting() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
