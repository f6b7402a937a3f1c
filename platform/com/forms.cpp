/*
 * Models forms and their controls in memory, to be worked by a screen or by a script. Input to a
 * control changes its state and calls its callbacks before returning. showModal loads the form if
 * needed and stays until it is hidden or unloaded; unload asks two handlers, either of which may
 * refuse, and then destroys the controls. Control pointers from find, controls or forEachOption
 * are therefore good only until the form unloads.
 */
#include "com/forms.h"

#include "com/formsScreen.h"
#include "com/uiScript.h"
#include "com/vb.h"
#include "plat/msgbox.h"

namespace com::forms {
namespace {

// Byte length of the last UTF-8 character of a text.
size_t lastCharacterSize(const std::string& t) {
    // Steps back over continuation bytes: a text ending in C3 A9 gives 2. Empty text gives 1, so
    // the caller must test for it first.
    size_t n = 1;
    while (n < t.size() && (static_cast<unsigned char>(t[t.size() - n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

} // namespace

// The input methods of the base raise an error; a control that accepts such input supplies its
// own.
void Control::click() {
    raise(kErrNoSuchMember);
}
void Control::type(std::string_view) {
    raise(kErrNoSuchMember);
}
void Control::choose(int) {
    raise(kErrNoSuchMember);
}
void Control::replaceText(std::string_view) {
    raise(kErrNoSuchMember);
}

void TextBox::setText(std::string_view t) {
    // Setting the same text again fires no change event. Otherwise the text is stored first, so
    // the handler reads the new one.
    if (t == text_) return;
    text_ = std::string(t);
    if (onChange) onChange();
}

void TextBox::key(int16_t keyAscii) {
    std::string typed;
    if (keyAscii > 0 && keyAscii < 128) typed = std::string(1, char(keyAscii));
    int16_t k = keyAscii;
    // The handler may alter the key: 0 swallows it, and 65 in place of 97 enters "A" instead of
    // "a".
    if (onKeyPress) onKeyPress(k);
    if (k == 0) return;
    if (k != keyAscii) typed = k > 0 && k < 128 ? std::string(1, char(k)) : std::string();
    // Backspace comes before the length test, so it still works in a full box.
    if (k == 8) {
        if (!text_.empty())
            setText(std::string_view(text_).substr(0, text_.size() - lastCharacterSize(text_)));
        return;
    }
    if (k == 10 || k == 13) return;
    // A maxLength of 0 sets no limit.
    if (typed.empty() || (maxLength && vb::length(text_) >= maxLength)) return;
    setText(text_ + typed);
}

void TextBox::type(std::string_view keys) {
    for (size_t i = 0; i < keys.size();) {
        unsigned char b = static_cast<unsigned char>(keys[i]);
        if (b < 0x80) {
            key(int16_t(b));
            ++i;
            continue;
        }
        // A character beyond ASCII goes in whole; KeyPress sees it as key 255.
        size_t n = 1;
        while (i + n < keys.size() && (static_cast<unsigned char>(keys[i + n]) & 0xC0) == 0x80)
            ++n;
        int16_t k = 255;
        if (onKeyPress) onKeyPress(k);
        // Only 0 stops the character here; any other value the handler leaves still enters the
        // original one, unlike in key.
        if (k != 0 && (!maxLength || vb::length(text_) < maxLength))
            setText(text_ + std::string(keys.substr(i, n)));
        i += n;
    }
}

void ComboBox::setListIndex(int index) {
    if (index < -1 || index >= int(items_.size())) raise(kErrInvalidProperty);
    index_ = index;
    // The item's text is copied, so it remains when the selection is later cleared with -1.
    if (index >= 0) text_ = items_[size_t(index)];
    // Fires even when the index has not changed.
    if (onClick) onClick();
}

std::string ComboBox::text() const {
    return index_ >= 0 ? items_[size_t(index_)] : text_;
}

void ComboBox::setText(std::string_view t) {
    // Text equal to an item selects it, the first one if there are duplicates, and so fires a
    // click.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == t) {
            setListIndex(int(i));
            return;
        }
    // Stored before the selection is cleared, so the click handler already reads the new text.
    text_ = std::string(t);
    if (index_ != -1) setListIndex(-1);
}

void ComboBox::choose(int index) {
    // Unlike setListIndex, this does not accept -1.
    if (index < 0 || index >= int(items_.size())) raise(kErrInvalidProperty);
    setListIndex(index);
}

void CheckBox::setValue(int value) {
    if (value < 0 || value > 2) raise(kErrInvalidProperty);
    if (value == value_) return;
    value_ = value;
    if (onClick) onClick();
}

void OptionButton::setValue(bool on) {
    // Switching off fires no click.
    if (!on) {
        value_ = false;
        return;
    }
    // The rest of the group is cleared silently and before this button is set, so the click
    // handler finds only this one on.
    form().forEachOption(group, [this](OptionButton& o) {
        if (&o != this) o.value_ = false;
    });
    value_ = true;
    if (onClick) onClick();
}

// The button's late-bound side. It owns the caption and highlight, so what a caller puts through
// object() is what the ButtonX getters return.
class ButtonX::Impl final : public com::Object<Dispatch> {
  public:
    std::string caption;
    bool highlighted = false;

    HResult idOfName(std::string_view name, DispId* id) override { return table().idOfName(name, id); }
    HResult invoke(DispId id, unsigned kind, std::span<Variant> args, Variant* result,
                   ErrorInfo* error) override {
        const Member* m = nullptr;
        if (HResult hr = table().check(id, kind, args.size(), &m); failed(hr)) return hr;
        return guardInvoke(error, [&] {
            bool putting = kind & kPut;
            Variant r;
            // Only two ids pass the check, so one that is not kCaption is kHighlighted.
            if (id == kCaption) {
                if (putting)
                    caption = args[0].toString();
                else
                    r = caption;
            } else {
                if (putting)
                    highlighted = args[0].toBool();
                else
                    r = highlighted;
            }
            if (result) *result = std::move(r);
        });
    }

  private:
    static MemberTable table() {
        static const Member members[] = {{kCaption, "Caption", kGet | kPut},
                                         {kHighlighted, "Highlighted", kGet | kPut}};
        return MemberTable(members);
    }
};

ButtonX::ButtonX(Form& form, std::string name) : Control(form, std::move(name)), object_(make<Impl>()) {}
ButtonX::~ButtonX() = default;

Dispatch* ButtonX::object() const {
    return object_.get();
}
bool ButtonX::highlighted() const {
    return object_->highlighted;
}
std::string ButtonX::caption() const {
    return object_->caption;
}

void Form::load() {
    if (loaded_) return;
    // Set before onLoad runs, so a load() from inside it returns at once instead of starting over.
    loaded_ = true;
    try {
        onLoad();
    } catch (...) {
        // A failed load drops the controls made so far, and the next load starts afresh.
        loaded_ = false;
        controls_.clear();
        throw;
    }
}

bool Form::showModal() {
    load();
    if (visible_) raise(400, "Form already displayed; can't show modally");
    visible_ = true;
    // A current script takes precedence over the screen.
    if (!UiScript::current() && screen::available()) {
        screen::showModal(*this);
        return true;
    }
    while (visible_ && loaded_) {
        // Fetched anew for each step, since the current script may change between steps.
        UiScript* script = UiScript::current();
        // With nobody to act the loop would never end, so the form hides and the caller gets
        // false.
        if (!script || !script->runFormStep(*this)) {
            std::string line = "W\tshowModal\tnobody acts on \"" + caption_ + "\": it hides";
            plat::trace(line.c_str());
            hide();
            return false;
        }
    }
    return true;
}

bool Form::unload() {
    if (!loaded_) return true;
    bool cancel = false;
    // A refusal by either handler leaves the form loaded and its controls intact; onUnload is not
    // asked once onQueryUnload has refused.
    onQueryUnload(cancel);
    if (cancel) return false;
    onUnload(cancel);
    if (cancel) return false;
    visible_ = false;
    loaded_ = false;
    controls_.clear();
    return true;
}

Control* Form::find(std::string_view name) const {
    // Names must match exactly, including case.
    for (const auto& c : controls_)
        if (c->name() == name) return c.get();
    return nullptr;
}

std::vector<Control*> Form::controls() const {
    std::vector<Control*> out;
    for (const auto& c : controls_)
        out.push_back(c.get());
    return out;
}

void Form::forEachOption(const std::string& group, const std::function<void(OptionButton&)>& f) {
    for (const auto& c : controls_)
        if (auto* o = dynamic_cast<OptionButton*>(c.get()); o && o->group == group) f(*o);
}

} // namespace com::forms
