// The forms: a form holds named controls (labels, frames, text boxes, combo lists, check boxes, option
// buttons, command buttons and the outside push button) with their properties, places and events. The
// model is the truth; a modal display runs the steps of the current UI script (uiScript.h) when there is
// one, else shows the form on the screen with real widgets when a display is reachable (formsScreen.h),
// else hides it at once: without a script and a screen nothing waits for a person.
#pragma once
#include "com/invoke.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace com::forms {

class Form;

class Control {
  public:
    Control(Form& form, std::string name) : form_(form), name_(std::move(name)) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    Form& form() const { return form_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    std::string toolTip;
    // Where it stands, in pixels, within the frame named `in` (the form itself when empty).
    struct Place {
        int left = 0, top = 0, width = 0, height = 0;
        std::string in;
    } place;
    // A control that is part of the model but not shown (a box that lies on a list's rectangle).
    bool visible = true;

    // What a person does to the control. A control that takes no such action raises Error 438.
    virtual void click();
    virtual void type(std::string_view keys);
    virtual void choose(int index);
    virtual void replaceText(std::string_view text);

  private:
    Form& form_;
    std::string name_;
    bool enabled_ = true;
};

class Label : public Control {
  public:
    using Control::Control;
    std::string caption;
};

class Frame : public Control {
  public:
    using Control::Control;
    std::string caption;
};

class TextBox : public Control {
  public:
    using Control::Control;
    std::function<void()> onChange;
    // May change the key or set it to 0, which swallows it.
    std::function<void(int16_t& keyAscii)> onKeyPress;
    size_t maxLength = 0; // characters a person may type; 0 for no limit

    const std::string& text() const { return text_; }
    // Set by the code: raises Change when the text differs.
    void setText(std::string_view text);
    // Key by key through KeyPress: Backspace (8) removes the last character, a line end adds nothing (the
    // box has one line), any other key is added while the text is shorter than maxLength.
    void type(std::string_view keys) override;
    void key(int16_t keyAscii);
    // A paste over the whole text, up to its first line end: Change, no KeyPress, no length limit.
    void replaceText(std::string_view text) override { setText(text.substr(0, text.find_first_of("\r\n"))); }

  private:
    std::string text_;
};

class ComboBox : public Control {
  public:
    using Control::Control;
    std::function<void()> onClick;

    void addItem(std::string item) { items_.push_back(std::move(item)); }
    const std::vector<std::string>& items() const { return items_; }
    int listIndex() const { return index_; }
    // Error 380 outside -1 to the last item; raises Click.
    void setListIndex(int index);
    // The chosen item's text, or the text set while none is chosen.
    std::string text() const;
    // Chooses the item of that text (raising Click); a text that is no item shows with none chosen.
    void setText(std::string_view text);
    void choose(int index) override;
    void replaceText(std::string_view text) override { setText(text); }

  private:
    std::vector<std::string> items_;
    int index_ = -1;
    std::string text_;
};

class CheckBox : public Control {
  public:
    using Control::Control;
    std::string caption;
    std::function<void()> onClick;
    int value() const { return value_; }
    void setValue(int value); // 0 clear, 1 ticked; Click when it changes
    void click() override { setValue(value_ == 1 ? 0 : 1); }

  private:
    int value_ = 0;
};

// Option buttons of one group exclude one another.
class OptionButton : public Control {
  public:
    using Control::Control;
    std::string caption;
    std::string group;
    std::function<void()> onClick;
    bool value() const { return value_; }
    // Selecting one clears the others of its group and raises Click.
    void setValue(bool on);
    void click() override { setValue(true); }

  private:
    bool value_ = false;
};

class CommandButton : public Control {
  public:
    using Control::Control;
    std::string caption;
    std::function<void()> onClick;
    void click() override {
        if (onClick) onClick();
    }
};

// The outside push button: a late-bound object with a caption and a Boolean mark the form sets to draw
// attention to it; its click is the form's event.
class ButtonX : public Control {
  public:
    static constexpr DispId kCaption = 1745027072;
    static constexpr DispId kHighlighted = 1745027092;

    ButtonX(Form& form, std::string name);
    ~ButtonX() override;
    std::function<void()> onClick;
    Dispatch* object() const;
    bool highlighted() const;
    std::string caption() const;
    void click() override {
        if (onClick) onClick();
    }

  private:
    class Impl;
    ComPtr<Impl> object_;
};

class Form {
  public:
    explicit Form(std::string caption) : caption_(std::move(caption)) {}
    virtual ~Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& caption() const { return caption_; }
    // Its inside, in pixels, on the screen.
    int width = 0, height = 0;
    bool loaded() const { return loaded_; }
    bool visible() const { return visible_; }

    // Loads the form when it is not: onLoad makes its controls.
    void load();
    // Shows it modally and returns when it hides or unloads: true when the form did so itself, false
    // when nobody acted on it and it was hidden for that. Error 400 when it is shown already.
    bool showModal();
    void hide() { visible_ = false; }
    // Unloads it unless QueryUnload or Unload cancels: the controls go. Whether it unloaded.
    bool unload();
    // The close box of the title bar.
    bool closeFromTitleBar() { return unload(); }

    template <class C, class... Args> C& add(std::string name, Args&&... args) {
        auto c = std::make_unique<C>(*this, std::move(name), std::forward<Args>(args)...);
        C& ref = *c;
        controls_.push_back(std::move(c));
        return ref;
    }
    // The control of that name, or null.
    Control* find(std::string_view name) const;
    // The control of that name and kind; Error 91 when there is none.
    template <class C> C& control(std::string_view name) const {
        C* c = dynamic_cast<C*>(find(name));
        if (!c) raise(kErrObjectNotSet);
        return *c;
    }
    void forEachOption(const std::string& group, const std::function<void(OptionButton&)>& f);
    // The controls in the order they were added.
    std::vector<Control*> controls() const;

  protected:
    virtual void onLoad() {}
    virtual void onQueryUnload(bool& cancel) {}
    virtual void onUnload(bool& cancel) {}

  private:
    std::string caption_;
    bool loaded_ = false;
    bool visible_ = false;
    std::vector<std::unique_ptr<Control>> controls_;
};

} // namespace com::forms
