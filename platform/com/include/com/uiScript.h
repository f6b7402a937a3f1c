// The scripted person in front of the screen. One ordered list holds what a person would do: the steps
// a modal form runs (type, click, choose, close), the answers to message boxes and the choices in the
// folder browser. Whatever asks takes the next entry; an entry of another kind, or an empty list, is
// recorded as a failure and answered at once (the default button, a cancelled browser, a hidden form),
// so that a script that runs dry fails its test instead of waiting.
#pragma once
#include "com/forms.h"

#include <deque>
#include <optional>

namespace com::forms {

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    unsigned style;
    int answer;
};

class UiScript {
  public:
    // The new script is the current one (and answers the message boxes) until it is destroyed.
    UiScript();
    ~UiScript();
    UiScript(const UiScript&) = delete;
    UiScript& operator=(const UiScript&) = delete;

    UiScript& type(std::string control, std::string keys);
    UiScript& key(std::string control, int16_t keyAscii);
    UiScript& replaceText(std::string control, std::string text);
    UiScript& click(std::string control);
    UiScript& choose(std::string control, int index);
    UiScript& closeWindow();
    // Any other step, such as a look at the controls while the form is shown.
    UiScript& run(std::function<void(Form&)> step);
    UiScript& answer(int button);
    UiScript& chooseFolder(std::string path);
    UiScript& cancelFolder();

    size_t remaining() const { return steps_.size(); }
    const std::vector<std::string>& failures() const { return failures_; }
    const std::vector<MessageBoxRecord>& messageBoxes() const { return boxes_; }
    const std::vector<std::string>& browserTitles() const { return browserTitles_; }

    static UiScript* current();
    // For the runtime: a modal form runs its next step (false: none could run, the form hides); a message
    // box and the folder browser take their answers.
    bool runFormStep(Form& form);
    int answerMessageBox(const char* text, const char* caption, unsigned style);
    std::optional<std::string> answerFolderBrowser(std::string_view title);

  private:
    enum class Kind { FormStep, Answer, Folder };
    struct Step {
        Step(Kind k, std::string w, std::function<void(Form&)> a = {})
            : kind(k), what(std::move(w)), action(std::move(a)) {}
        Kind kind;
        std::string what; // for failure texts
        std::function<void(Form&)> action;
        int answer = 0;
        std::optional<std::string> folder;
    };
    UiScript& formStep(std::string what, std::string control, std::function<void(Control&)> action);
    void fail(std::string text);

    std::deque<Step> steps_;
    std::vector<std::string> failures_;
    std::vector<MessageBoxRecord> boxes_;
    std::vector<std::string> browserTitles_;
    UiScript* previous_;
};

} // namespace com::forms
