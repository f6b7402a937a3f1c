/*
 * Shows message boxes and answers requests for folders and short path names, with an observer told
 * of each box after its answer.
 */
#include "com/shell.h"

#include "com/formsScreen.h"
#include "com/uiScript.h"
#include "plat/msgbox.h"
#include "plat/path.h"

#include <filesystem>

namespace com::shell {

namespace {

MessageBoxObserver& observer() {
    static auto* o = new MessageBoxObserver;
    return *o;
}

} // namespace

int messageBox(std::string_view text, std::string_view caption, unsigned style) {
    int button = plat::messageBox(std::string(text).c_str(), std::string(caption).c_str(), style);
    // Works on a copy, so an observer may replace or clear itself through observeMessageBoxes
    // while it runs.
    if (MessageBoxObserver o = observer()) o(text, caption, style, button);
    return button;
}

void observeMessageBoxes(MessageBoxObserver o) {
    observer() = std::move(o);
}

std::optional<std::string> browseForFolder(std::string_view title) {
    // A current script comes before the real screen; with neither, the answer is nullopt, the same
    // as for a scripted cancel.
    if (forms::UiScript* script = forms::UiScript::current()) return script->answerFolderBrowser(title);
    if (forms::screen::available()) return forms::screen::chooseFolder(title);
    return std::nullopt;
}

std::string shortPathName(std::string_view path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(plat::path::fromOutside(path), ec)) return {};
    return std::string(path);
}

} // namespace com::shell
