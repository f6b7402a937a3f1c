// Message boxes, the shell's folder browser and short path names, as the forms and the classes on them ask
// for them.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace com::shell {

// A message box (style: buttons, icon and default button in the kernel's bits): the button pressed. The
// current UI script answers it; without one the kernel's message box does (on screen when there is one,
// else the default button at once).
int messageBox(std::string_view text, std::string_view caption, unsigned style);
// Told of each message box once it is answered, whoever answered it (for a client that reports them).
using MessageBoxObserver = std::function<void(std::string_view text, std::string_view caption, unsigned style,
                                              int button)>;
void observeMessageBoxes(MessageBoxObserver observer);

// The folder a person chose, or nothing when the browser was cancelled. The current UI script answers;
// without one the browser is shown on the screen when there is one (formsScreen.h), else it counts as
// cancelled at once.
std::optional<std::string> browseForFolder(std::string_view title);
// The short form of an existing path. Linux has no short names: it is the path itself, and the empty
// text when nothing of that name exists.
std::string shortPathName(std::string_view path);

} // namespace com::shell
