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
constexpr size_t kLineChars = 60;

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

// The text in lines of at most kLineChars characters, broken at blanks where it can be.
std::vector<std::string> wrap(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string rest = text.substr(start, end - start);
        while (!rest.empty() && rest.back() == '\r') rest.pop_back();
        while (rest.size() > kLineChars) {
            size_t cut = rest.rfind(' ', kLineChars);
            if (cut == std::string::npos || cut == 0) cut = kLineChars;
            lines.push_back(rest.substr(0, cut));
            rest.erase(0, rest[cut] == ' ' ? cut + 1 : cut);
        }
        lines.push_back(rest);
        start = end + 1;
    }
    return lines;
}

intptr_t boxProc(Hwnd box, uint32_t message, uintptr_t wp, intptr_t) {
    if (message == WM_COMMAND && (wp >> 16) == BN_CLICKED) endDialog(box, intptr_t(wp & 0xFFFF));
    return 0;
}

} // namespace

int messageBox(const char* text, const char* caption, unsigned type) {
    if (!presenterRunning()) return 0;
    const std::vector<Button> buttons = buttonsOf(type);
    const size_t chosen = (type & plat::MB_DEFBUTTON3) ? 2 : (type & plat::MB_DEFBUTTON2) ? 1 : 0;
    const size_t defaultButton = std::min(chosen, buttons.size() - 1);
    std::string joined;
    int widest = 0;
    const std::vector<std::string> lines = wrap(text ? text : "");
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
        widest = std::max(widest, textWidth(lines[i].c_str()));
    }
    const int row = int(buttons.size()) * kButtonWidth + (int(buttons.size()) - 1) * kGap;
    const int width = std::max(widest, row) + 2 * kMargin;
    const int textHeight = int(lines.size()) * kCharHeight;
    const int height = kMargin + textHeight + kMargin + kButtonHeight + kMargin;

    DialogTemplate t{"MESSAGEBOX", caption ? caption : "", {}, width, height, 0};
    t.controls.push_back({ControlKind::Text, 0xFFFF, nullptr, 0, kMargin, kMargin, widest, textHeight});
    int x = (width - row) / 2;
    for (size_t i = 0; i < buttons.size(); ++i, x += kButtonWidth + kGap)
        t.controls.push_back({ControlKind::Button, buttons[i].id, buttons[i].label,
                              i == defaultButton ? uint32_t(BS_DEFPUSHBUTTON) : 0u, x, height - kMargin - kButtonHeight,
                              kButtonWidth, kButtonHeight});
    // Escape and the close box answer as the system's boxes do: Cancel where there is one, OK alone.
    for (const Button& b : buttons)
        if (b.id == plat::IDCANCEL) t.cancelId = plat::IDCANCEL;
    if (buttons.size() == 1) t.cancelId = plat::IDOK;
    // The text control takes its text from the template's text field, which must outlive the dialog.
    t.controls[0].text = joined.c_str();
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
