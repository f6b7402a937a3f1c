/*
 * Writes text into list boxes line by line, fills combo boxes and starts the library's dialogs.
 * Engine texts and diagnostic texts both end in ScreenOut, which splits them into lines and leaves
 * trimming and scrolling to one helper. The diagnostic list is a single atomic handle shared by
 * the process; until tellDiagWin sets it, Lout drops its text.
 */
#include "listBoxOutput.h"
#include "cqdisplay.h"
#include "fileListDialog.h"
#include "listWindow.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kLineSize = 256; // 255 characters and the end
constexpr int kMaxLineIndex = 60;  // the box keeps 61 lines

std::atomic<void*> diagnosticList{nullptr};

void addLine(gui::Hwnd list, const std::string& line) {
    const int index = gui::listBoxAdd(list, line.c_str());
    // Indices start at 0, so index 61 means a 62nd line, and deleting the oldest restores the
    // limit.
    if (index > kMaxLineIndex) gui::listBoxDelete(list, 0);
    gui::listBoxSetTop(list, gui::listBoxCount(list) - 1);
}

void writeListLine(void* window, const char* text) {
    ScreenOut(window, text);
}

// The engine's texts for the application's list window go through ScreenOut.
const bool writerInstalled = (setListWindowWriter(writeListLine), true);

} // namespace

int getDisplayDocNumber() {
    return displayDocNumber();
}

CQ_EXTERN_C CQ_EXPORT void ScreenOut(void* list, const char* text) {
    if (!list || !text) return;
    (void)writerInstalled;
    // Read as unsigned, or bytes from 128 up could be negative and pass for control characters
    // below.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        std::string line;
        bool lineFeed = false;
        for (; *p; ++p) {
            if (*p == '\n') {
                lineFeed = true;
                ++p;
                while (*p == '\r') ++p;
                break;
            }
            // A control character is shown in octal: a tab becomes (\011), six characters and the
            // end, which fits in 8.
            char piece[8] = {char(*p), 0};
            if (*p < 32) snprintf(piece, sizeof piece, "(\\%03o)", *p);
            // A full line buffer goes out as a line of its own; nothing of the text is lost.
            if (line.size() + strlen(piece) > kLineSize - 1) {
                addLine(list, line);
                line.clear();
            }
            line += piece;
        }
        addLine(list, line);
        // A text that ends in a line feed goes round once more and adds an empty line, so "a\n"
        // gives "a" and "".
        if (!lineFeed) break;
    }
    gui::listBoxRepaint(list);
}

CQ_EXTERN_C CQ_EXPORT void Lout(const char* text) {
    ScreenOut(diagnosticList, text);
}

CQ_EXTERN_C CQ_EXPORT void* tellDiagWin(void* list) {
    diagnosticList = list;
    return list;
}

CQ_EXTERN_C CQ_EXPORT void* getDiagWin(void) {
    return diagnosticList;
}

CQ_EXTERN_C CQ_EXPORT int fillCombo2(void* combo, const CqComboEntry* table, int index) {
    for (int i = 0; table && table[i].text; ++i) {
        // The data is attached at the position returned, since a sorting box may not put the entry
        // at index i.
        const int at = gui::comboAdd(combo, table[i].text);
        if (at >= 0) gui::comboSetItemData(combo, at, table[i].data);
    }
    return gui::comboSetSelection(combo, index);
}

CQ_EXTERN_C CQ_EXPORT int fillCombo(void* combo, const CqComboEntry* table) {
    return fillCombo2(combo, table, 0);
}

intptr_t dialogBoxForWindow(gui::Hwnd, const char* name, gui::DlgProc proc) {
    const gui::DialogTemplate* t = dialogTemplate(name);
    return t ? gui::dialogBox(*t, proc) : -1;
}

int isButtonChecked(gui::Hwnd dialog, int id) {
    return gui::isChecked(gui::dialogItem(dialog, id)) ? 1 : 0;
}
