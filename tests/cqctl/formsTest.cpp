// The headless forms and the scripted person.
#include "com/shell.h"
#include "com/uiScript.h"
#include "plat/msgbox.h"

#include <gtest/gtest.h>

using namespace com::forms;

namespace {

// A form that builds its controls in onLoad and counts what they raise, so the tests can read the
// effects from outside. A load after an unload builds the controls again, since an unload takes
// them away.
class Sample final : public Form {
  public:
    Sample() : Form("Muestra") {}
    int changes = 0;
    int clicks = 0;
    bool cancelUnload = false;
    int unloads = 0;

  protected:
    void onLoad() override {
        auto& t = add<TextBox>("txt");
        // Limits typed keys. Text put in by replaceText may be longer, as the paste of "9876"
        // further down shows.
        t.maxLength = 3;
        t.onChange = [this] { ++changes; };
        // The key arrives by reference before it is inserted: 0 swallows it, another value takes
        // its place.
        t.onKeyPress = [](int16_t& k) {
            if (k == 'x') k = 0;
            if (k == 'a') k = 'A';
        };
        auto& c = add<ComboBox>("cbo");
        for (const char* item : {"None", "Raw", "BMP"})
            c.addItem(item);
        c.onClick = [this] { ++clicks; };
        for (const char* name : {"o1", "o2"})
            add<OptionButton>(name).group = "A";
        add<OptionButton>("o3").group = "B";
        auto& ok = add<CommandButton>("ok");
        // Answering No leaves the form open, so a script has to click ok again to end a modal run.
        ok.onClick = [this] {
            if (com::shell::messageBox("¿Seguro?", caption(), plat::MB_YESNO) == plat::IDYES) hide();
        };
        add<Label>("lbl").setEnabled(false);
    }
    // Counts cancelled attempts too, so unloads can be higher than the number of times the form
    // really went.
    void onUnload(bool& cancel) override {
        ++unloads;
        cancel = cancelUnload;
    }
};

} // namespace

TEST(Forms, TypingGoesKeyByKeyThroughKeyPressAndTheLengthLimit) {
    Sample f;
    f.load();
    auto& t = f.control<TextBox>("txt");
    // Key by key: 1 gives "1", x becomes 0 and is dropped, 2 gives "12", a turns into A for "12A",
    // and 3 finds the box full. That makes three changes.
    t.type("1x2a3");
    EXPECT_EQ(t.text(), "12A") << "x swallowed, a changed, the limit of 3 reached";
    EXPECT_EQ(f.changes, 3);
    // Backspace removes the A and raises the fourth Change, the last one counted below.
    t.key(8);
    EXPECT_EQ(t.text(), "12");
    t.key(13);
    EXPECT_EQ(t.text(), "12") << "a one-line box takes no line end";
    t.setText("12");
    EXPECT_EQ(f.changes, 4) << "setting the same text raises no Change";
    t.replaceText("9876\r\nsecond line");
    EXPECT_EQ(t.text(), "9876") << "a paste keeps its first line and is not limited";
}

TEST(Forms, ListsTakePositionsInRangeAndRaiseClick) {
    Sample f;
    f.load();
    auto& c = f.control<ComboBox>("cbo");
    // Positions count from zero, so 2 is the third item.
    c.setListIndex(2);
    EXPECT_EQ(c.text(), "BMP");
    EXPECT_EQ(f.clicks, 1);
    try {
        c.setListIndex(3);
        FAIL();
    } catch (const com::Error& e) {
        EXPECT_EQ(e.number(), com::kErrInvalidProperty);
    }
    EXPECT_EQ(c.listIndex(), 2);
    // Text equal to an item selects it; text that matches none is kept with position -1.
    c.setText("Raw");
    EXPECT_EQ(c.listIndex(), 1);
    c.setText("300");
    EXPECT_EQ(c.listIndex(), -1);
    EXPECT_EQ(c.text(), "300");
}

TEST(Forms, OptionButtonsExcludeOnlyWithinTheirGroup) {
    Sample f;
    f.load();
    f.control<OptionButton>("o1").setValue(true);
    f.control<OptionButton>("o3").setValue(true);
    f.control<OptionButton>("o2").click();
    EXPECT_FALSE(f.control<OptionButton>("o1").value());
    EXPECT_TRUE(f.control<OptionButton>("o2").value());
    EXPECT_TRUE(f.control<OptionButton>("o3").value());
}

TEST(Forms, AModalFormRunsTheScriptUntilItHides) {
    UiScript ui;
    // The steps are queued before showModal, which plays them. The No keeps the form open, hence
    // the second click.
    ui.type("txt", "12").click("ok").answer(plat::IDNO).click("ok").answer(plat::IDYES);
    Sample f;
    EXPECT_TRUE(f.showModal());
    EXPECT_FALSE(f.visible());
    // Hiding does not unload, so the typed text can still be read.
    EXPECT_TRUE(f.loaded());
    EXPECT_EQ(f.control<TextBox>("txt").text(), "12");
    ASSERT_EQ(ui.messageBoxes().size(), 2u);
    EXPECT_EQ(ui.messageBoxes()[0].text, "¿Seguro?");
    EXPECT_EQ(ui.messageBoxes()[0].caption, "Muestra");
    EXPECT_EQ(ui.messageBoxes()[0].style, unsigned(plat::MB_YESNO));
    EXPECT_TRUE(ui.failures().empty());
}

TEST(Forms, AScriptThatRunsDryOrOutOfStepFailsInsteadOfWaiting) {
    UiScript ui;
    ui.click("lbl").click("nothing").click("ok").click("txt");
    Sample f;
    EXPECT_TRUE(f.showModal()); // the message box took the default button, which hides the form
    EXPECT_FALSE(f.visible());
    // The message box came up while "click txt" was next; that step stays queued for the second
    // showModal.
    EXPECT_EQ(ui.remaining(), 1u);
    EXPECT_FALSE(
        f.showModal()); // a click the text box cannot take ends that step only; then the script is dry
    EXPECT_FALSE(f.visible());
    ASSERT_EQ(ui.failures().size(), 4u);
    EXPECT_NE(ui.failures()[0].find("disabled"), std::string::npos);
    EXPECT_NE(ui.failures()[1].find("no control nothing"), std::string::npos);
    EXPECT_NE(ui.failures()[2].find("came where the script says: click txt"), std::string::npos);
    EXPECT_NE(ui.failures()[3].find("ran dry"), std::string::npos);
    EXPECT_EQ(ui.messageBoxes()[0].answer, plat::IDYES) << "the default button";
}

TEST(Forms, TheTitleBarCloseUnloadsUnlessTheFormCancels) {
    UiScript ui;
    Sample f;
    f.load();
    f.cancelUnload = true;
    // The cancelled close leaves the modal run going, so a further step must hide the form to end
    // it.
    ui.closeWindow().run([](Form& form) { form.hide(); });
    f.showModal();
    EXPECT_TRUE(f.loaded());
    f.cancelUnload = false;
    ui.closeWindow();
    f.showModal();
    EXPECT_FALSE(f.loaded());
    EXPECT_EQ(f.find("txt"), nullptr) << "its controls went with it";
    EXPECT_EQ(f.unloads, 2);
}
