// Forms on the screen: each control of a form becomes a real widget of Tk 8.6 (loaded by name), a
// person's input reaches the model's controls as their own actions (a key typed into a box passes the
// box's key handler and its length limit; a click, a choice, the close box), and after each action the
// widgets show the model again. The modal display runs the Tk events and the thread's messages together.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace com::forms {

class Form;

namespace screen {

// Whether this thread shows forms on a screen: a display is named ($DISPLAY), the setting CQ_GUI is not
// "off", and Tk loads and opens the display. Decided at the first question of each thread.
bool available();
// Shows the loaded, visible form until it hides or unloads.
void showModal(Form& form);
// The folder browser: the folder chosen, or nothing when the person cancelled it.
std::optional<std::string> chooseFolder(std::string_view title);

} // namespace screen
} // namespace com::forms
