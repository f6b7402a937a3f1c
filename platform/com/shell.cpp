#include "com/shell.h"

#include "com/uiScript.h"
#include "plat/path.h"

#include <filesystem>

namespace com::shell {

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
