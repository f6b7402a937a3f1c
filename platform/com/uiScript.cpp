/*
 * Plays a prepared list of steps in place of a user: actions on forms, answers to message boxes
 * and choices in the folder browser. The builder methods append steps and return the script for
 * chaining; runFormStep and the two answer methods consume them strictly from the front. A request
 * that does not fit the front step is recorded as a failure and leaves that step in place. Scripts
 * nest: the newest one is current, and its destructor brings the previous one back.
 */
#include "com/uiScript.h"

#include "plat/msgbox.h"

namespace com::forms {
namespace {

UiScript*& currentScript() {
    static UiScript* script = nullptr;
    return script;
}

int messageBoxHook(const char* text, const char* caption, unsigned style) {
    UiScript* s = currentScript();
    return s ? s->answerMessageBox(text, caption, style) : plat::defaultButton(style);
}

} // namespace

UiScript::UiScript() : previous_(currentScript()) {
    currentScript() = this;
    plat::setMessageBoxHook(&messageBoxHook);
}

UiScript::~UiScript() {
    // Scripts must be destroyed in the reverse order of their creation, otherwise a pointer to a
    // dead script becomes current. The hook goes only with the outermost one, since the same
    // function serves them all.
    currentScript() = previous_;
    if (!previous_) plat::setMessageBoxHook(nullptr);
}

UiScript* UiScript::current() {
    return currentScript();
}

void UiScript::fail(std::string text) {
    plat::trace(("E\tUiScript\t" + text).c_str());
    failures_.push_back(std::move(text));
}

UiScript& UiScript::formStep(std::string what, std::string control, std::function<void(Control&)> action) {
    Step s(Kind::FormStep, what + " " + control);
    // Runs later, when the form is shown, so the control is looked up by name only then. The
    // script's address is captured, so the script must stay where it is while steps wait.
    s.action = [this, control, what, action](Form& form) {
        Control* c = form.find(control);
        // A missing or disabled control is entered in failures_, yet the step is used up.
        if (!c) return fail("\"" + form.caption() + "\" has no control " + control + " to " + what);
        if (!c->enabled()) return fail(control + " is disabled and cannot " + what);
        action(*c);
    };
    steps_.push_back(std::move(s));
    return *this;
}

UiScript& UiScript::type(std::string control, std::string keys) {
    return formStep("type", std::move(control), [keys](Control& c) { c.type(keys); });
}

UiScript& UiScript::key(std::string control, int16_t keyAscii) {
    return formStep("take a key", std::move(control), [keyAscii](Control& c) {
        auto* t = dynamic_cast<TextBox*>(&c);
        // Raised inside the step, so runFormStep only traces it as a warning; it does not enter
        // failures_.
        if (!t) raise(kErrNoSuchMember);
        t->key(keyAscii);
    });
}

UiScript& UiScript::replaceText(std::string control, std::string text) {
    return formStep("take a text", std::move(control), [text](Control& c) { c.replaceText(text); });
}

UiScript& UiScript::click(std::string control) {
    return formStep("click", std::move(control), [](Control& c) { c.click(); });
}

UiScript& UiScript::choose(std::string control, int index) {
    return formStep("choose", std::move(control), [index](Control& c) { c.choose(index); });
}

UiScript& UiScript::closeWindow() {
    steps_.emplace_back(Kind::FormStep, "close the window", [](Form& f) { f.closeFromTitleBar(); });
    return *this;
}

UiScript& UiScript::run(std::function<void(Form&)> step) {
    steps_.emplace_back(Kind::FormStep, "a scripted step", std::move(step));
    return *this;
}

UiScript& UiScript::answer(int button) {
    Step s(Kind::Answer, "answer " + std::to_string(button));
    s.answer = button;
    steps_.push_back(std::move(s));
    return *this;
}

UiScript& UiScript::chooseFolder(std::string path) {
    Step s(Kind::Folder, "choose the folder " + path);
    s.folder = std::move(path);
    steps_.push_back(std::move(s));
    return *this;
}

UiScript& UiScript::cancelFolder() {
    steps_.emplace_back(Kind::Folder, "cancel the folder browser");
    return *this;
}

bool UiScript::runFormStep(Form& form) {
    if (steps_.empty()) {
        fail("the script ran dry while \"" + form.caption() + "\" was shown");
        return false;
    }
    if (steps_.front().kind != Kind::FormStep) {
        fail("\"" + form.caption() + "\" was shown where the script says: " + steps_.front().what);
        return false;
    }
    // Taken off the list before it runs, because the action may open a message box that looks at
    // the front. With click followed by answer(6), the box opened by the click must find the
    // answer there.
    Step s = std::move(steps_.front());
    steps_.pop_front();
    try {
        s.action(form);
    } catch (const Error& e) {
        // As an event handler's failure: it ends the handler, the form goes on.
        plat::trace(
            ("W\tUiScript\t" + s.what + ": " + std::to_string(e.number()) + " " + e.description()).c_str());
    }
    return true;
}

int UiScript::answerMessageBox(const char* text, const char* caption, unsigned style) {
    // Starts with the default button, which stays the answer when no step fits. The box is
    // recorded either way.
    MessageBoxRecord r{text ? text : "", caption ? caption : "", style, plat::defaultButton(style)};
    if (steps_.empty())
        fail("no answer for the message box \"" + r.text + "\"");
    else if (steps_.front().kind != Kind::Answer)
        fail("the message box \"" + r.text + "\" came where the script says: " + steps_.front().what);
    else {
        r.answer = steps_.front().answer;
        steps_.pop_front();
    }
    boxes_.push_back(r);
    return r.answer;
}

std::optional<std::string> UiScript::answerFolderBrowser(std::string_view title) {
    browserTitles_.emplace_back(title);
    if (steps_.empty() || steps_.front().kind != Kind::Folder) {
        fail("the folder browser came where the script says: " +
             (steps_.empty() ? std::string("nothing more") : steps_.front().what));
        return std::nullopt;
    }
    // A step from cancelFolder has no folder set, so a planned cancel also returns nullopt, but
    // without a failure.
    std::optional<std::string> folder = std::move(steps_.front().folder);
    steps_.pop_front();
    return folder;
}

} // namespace com::forms
