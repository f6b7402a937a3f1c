#include "com/shell.h"

#include "com/uiScript.h"
#include "plat/msgbox.h"
#include "plat/path.h"

#include <filesystem>

namespace com::shell {

int messageBox(std::string_view text, std::string_view caption, unsigned style) {
    return plat::messageBox(std::string(text).c_str(), std::string(caption).c_str(), style);
}

std::optional<std::string> browseForFolder(std::string_view title) {
    forms::UiScript* script = forms::UiScript::current();
    return script ? script->answerFolderBrowser(title) : std::nullopt;
}

std::string shortPathName(std::string_view path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(plat::path::fromOutside(path), ec)) return {};
    return std::string(path);
}

} // namespace com::shell
