/*
 * Registers the Tcl commands through which panel scripts drive and query the display windows.
 * Registration stores the library pointer that the handlers use to parse numbers and report
 * results, so it has to come first. Commands that act check their arguments and pass a code on to
 * one window or to all of them; queries build their answer from window snapshots. Wrong arguments
 * give TCL_ERROR, while a missing active window still counts as success.
 */
#include "panelCommands.h"
#include "cqdisplay.h"
#include "displayContext.h"
#include "displayNaming.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Borrowed from the caller of panelCreateCommands and shared by all handlers, so the object must
// live as long as the commands can be called.
const TclLibrary* tcl = nullptr;
constexpr size_t kFileNameBuffer = 256;

int wrongArgs(Tcl_Interp* interp, const char* name) {
    // The argument list is variable, and its end must be a null passed as a char pointer.
    tcl->AppendResult(interp, name, ": wrong # args", static_cast<char*>(nullptr));
    return TCL_ERROR;
}

int displayCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    static const char* const kName = "cqDisplayCommand";
    if (argc < 2) return wrongArgs(interp, kName);
    int code;
    // On failure GetInt leaves its own message in the interpreter, so nothing is added here.
    if (tcl->GetInt(interp, argv[1], &code) != TCL_OK) return TCL_ERROR;
    gui::Hwnd active = activeDisplay;
    switch (code) {
    case 901: {
        if (argc != 3) return wrongArgs(interp, kName);
        if (strlen(argv[2]) >= kFileNameBuffer) {
            tcl->AppendResult(interp, kName, ": file name too long", static_cast<char*>(nullptr));
            return TCL_ERROR;
        }
        // The length test above leaves room for the ending zero, so names of up to 255 characters
        // fit. The copy lives only until this call returns.
        char name[kFileNameBuffer];
        strcpy(name, argv[2]);
        if (active) cqDisplayCommand(active, 901, reinterpret_cast<intptr_t>(name));
        return TCL_OK;
    }
    case 903:
    case 905: {
        if (argc != 4) return wrongArgs(interp, kName);
        int n;
        if (tcl->GetInt(interp, argv[2], &n) != TCL_OK) return TCL_ERROR;
        // The argument is compared as text: exactly "0" means the active window alone, and
        // anything else, even "00", means all windows.
        if (strcmp(argv[3], "0") == 0) {
            if (active) cqDisplayCommand(active, code, n);
            return TCL_OK;
        }
        for (gui::Hwnd w = dispFirstWindow(); w; w = dispWindowAfter(w)) cqDisplayCommand(w, code, n);
        return TCL_OK;
    }
    case 904: case 919: case 931: case 932: case 940: case 941: case 950: case 990: case 991: {
        if (argc != 3) return wrongArgs(interp, kName);
        int n;
        if (tcl->GetInt(interp, argv[2], &n) != TCL_OK) return TCL_ERROR;
        if (active) cqDisplayCommand(active, code, n);
        return TCL_OK;
    }
    case 971:
        if (argc != 2) return wrongArgs(interp, kName);
        // This code does not go through cqDisplayCommand; the window gets it as menu command 305.
        if (active) gui::sendMessage(active, gui::WM_COMMAND, 305, 0);
        return TCL_OK;
    default:
        // Codes that carry a text or a block reach the window without one, which refuses them.
        if (argc != 2) return wrongArgs(interp, kName);
        if (active) cqDisplayCommand(active, code, 0);
        return TCL_OK;
    }
}

int openDisplay(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 6) return wrongArgs(interp, "cqOpenDisplay");
    int v[5];
    // All five numbers are parsed before the display is opened, so a bad one has no effect beyond
    // the error.
    for (int i = 0; i < 5; ++i)
        if (tcl->GetInt(interp, argv[i + 1], &v[i]) != TCL_OK) return TCL_ERROR;
    cqOpenDisplay(v[0], v[1], v[2], v[3], v[4]);
    return TCL_OK;
}

int displayConfig(ClientData, Tcl_Interp* interp, int argc, const char**) {
    if (argc != 1) return wrongArgs(interp, "GetcqDisplayConfig");
    DisplaySnapshot s{};
    if (!dispSnapshot(activeDisplay, s)) {
        // The same keys in the same order as the real answer, so a script can read the result
        // without asking whether a window exists.
        tcl->AppendResult(interp, "scaleindex 100 rotation 0 brightness 0 contrast 0 side 1 filename {}",
                          static_cast<char*>(nullptr));
        return TCL_OK;
    }
    char text[160];
    // Brightness and contrast are stored with 8 as their middle, so a stored 8 is reported as 0
    // and 10 as 2.
    snprintf(text, sizeof text, "scaleindex %d rotation %d brightness %d contrast %d side %d filename", s.zoomStep,
             s.rotation, s.brightness - 8, s.contrast - 8, s.side);
    tcl->AppendResult(interp, text, static_cast<char*>(nullptr));
    // Added as a list element, so Tcl quotes a name with spaces and puts the separating space
    // before it.
    tcl->AppendElement(interp, s.fileName);
    return TCL_OK;
}

int imageConfig(ClientData, Tcl_Interp* interp, int argc, const char**) {
    if (argc != 1) return wrongArgs(interp, "GetcqImageConfig");
    // The answer is a flat list of side and pattern in turn, twelve elements for the sides 0 to 5.
    for (int side = 0; side < 6; ++side) {
        tcl->AppendElement(interp, std::to_string(side).c_str());
        tcl->AppendElement(interp, imageFilePattern(side).c_str());
    }
    return TCL_OK;
}

int displaysGeometry(ClientData, Tcl_Interp* interp, int argc, const char**) {
    if (argc != 1) return wrongArgs(interp, "GetcqDisplaysGeometry");
    gui::Hwnd windows[kDisplayWindowsMax];
    const int n = dispWindows(windows, kDisplayWindowsMax);
    for (int i = 0; i < n; ++i) {
        DisplaySnapshot s{};
        // A window without a snapshot is left out, so the list can be shorter than n.
        if (!dispSnapshot(windows[i], s)) continue;
        const gui::Rect r = gui::windowRect(windows[i]);
        // The fixed text takes 79 characters and nine ints at most 11 each, 178 in all, so the
        // line is not cut.
        char text[200];
        snprintf(text, sizeof text,
                 "-x %d -y %d -width %d -height %d -scaleindex %d -rotation %d -brightness %d -contrast %d -side %d",
                 r.left, r.top, r.right - r.left, r.bottom - r.top, s.zoomStep, s.rotation, s.brightness - 8,
                 s.contrast - 8, s.side);
        tcl->AppendElement(interp, text);
    }
    return TCL_OK;
}

} // namespace

void panelCreateCommands(Tcl_Interp* interp, const TclLibrary& t) {
    tcl = &t;
    t.CreateCommand(interp, "cqDisplayCommand", displayCommand, nullptr, nullptr);
    t.CreateCommand(interp, "cqOpenDisplay", openDisplay, nullptr, nullptr);
    t.CreateCommand(interp, "GetcqDisplayConfig", displayConfig, nullptr, nullptr);
    t.CreateCommand(interp, "GetcqImageConfig", imageConfig, nullptr, nullptr);
    t.CreateCommand(interp, "GetcqDisplaysGeometry", displaysGeometry, nullptr, nullptr);
}
