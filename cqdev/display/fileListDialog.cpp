/*
 * Lets the user pick an image file from a modal list and passes the choice on to the display
 * windows. The thread body runs the dialog, whose procedure fills the list at initialisation from
 * a snapshot of the active window. Later list notifications lead to a command that carries either
 * the file's path to the active window or its document number to each window in turn.
 */
#include "fileListDialog.h"
#include "cqdisplay.h"
#include "displayContext.h"
#include "displayNaming.h"
#include "imageNaming.h"
#include "listBoxOutput.h"

#include "plat/path.h"

#include <atomic>
#include <cstring>

namespace {

// In dialog units; Escape and the close box end it as End does.
const gui::DialogTemplate fileListTemplate{
    "FILELIST",
    "Image File List",
    {{gui::ControlKind::ListBox, kFileList, "", gui::LBS_NOTIFY, 3, 3, 93, 209},
     {gui::ControlKind::CheckBox, kUpdateAllWindows, "Update all Windows", 0, 9, 217, 80, 10},
     {gui::ControlKind::CheckBox, kListAllFiles, "List all Files", 0, 9, 234, 74, 10},
     {gui::ControlKind::Button, kFileListEnd, "End", gui::BS_DEFPUSHBUTTON, 46, 253, 50, 14}},
    100,
    270,
    kFileListEnd};

// Set at the initialisation; the list's first notification only clears it.
thread_local bool firstNotification = false;

void fill(gui::Hwnd dialog) {
    DisplaySnapshot s{};
    if (!dispSnapshot(activeDisplay, s)) return;
    gui::Hwnd list = gui::dialogItem(dialog, kFileList);
    gui::listBoxDir(list, imageFilePattern(s.side).c_str());
    // A number of 0 or less names no document, so the list is shown without a selection.
    if (s.documentNumber <= 0) return;
    // The list holds names without a folder, so only the file part can match.
    const std::string current = plat::path::fileOf(imageFileName(s.side, s.documentNumber));
    const int at = gui::listBoxFindPrefix(list, current.c_str());
    if (at >= 0) gui::listBoxSelect(list, at);
}

void choose(gui::Hwnd dialog) {
    // Read once, so the check and the command use the same window even if another becomes active
    // meanwhile.
    gui::Hwnd active = activeDisplay;
    DisplaySnapshot s{};
    gui::Hwnd list = gui::dialogItem(dialog, kFileList);
    const int selected = gui::listBoxSelection(list);
    if (!active || selected < 0 || !dispSnapshot(active, s)) return;
    const std::string path = plat::path::join(displaySideFolder(s.side), gui::listBoxText(list, selected));
    if (!isButtonChecked(dialog, kUpdateAllWindows)) {
        // The pointer leads into a local string and is valid only until this function returns.
        cqDisplayCommand(active, 901, reinterpret_cast<intptr_t>(path.c_str()));
        return;
    }
    const int n = docNumberFromFileName(path.c_str());
    for (gui::Hwnd w = dispFirstWindow(); w; w = dispWindowAfter(w)) cqDisplayCommand(w, 903, n);
}

} // namespace

const gui::DialogTemplate* dialogTemplate(const char* name) {
    return name && strcmp(name, fileListTemplate.name) == 0 ? &fileListTemplate : nullptr;
}

intptr_t fileListDlgProc(gui::Hwnd dialog, uint32_t message, uintptr_t wp, intptr_t) {
    switch (message) {
    case gui::WM_INITDIALOG:
        firstNotification = true;
        fill(dialog);
        return 1;
    case gui::WM_COMMAND: {
        // The low 16 bits are the control id; the notification code above them is not looked at.
        const int id = int(wp & 0xFFFF);
        if (id == kFileList) {
            if (firstNotification) firstNotification = false;
            else choose(dialog);
        } else if (id == kFileListEnd) {
            gui::endDialog(dialog, 1);
        }
        return 1;
    }
    case gui::WM_USER:
        if (wp == 1) gui::endDialog(dialog, 1);
        return 1;
    default:
        return 0;
    }
}

unsigned fileListThread(void* window) {
    return unsigned(dialogBoxForWindow(static_cast<gui::Hwnd>(window), "FILELIST", fileListDlgProc));
}
