// The settings dialog, shown by MostrarConfiguracion and worked by a scripted person.
#include "componentFixture.h"
#include "configuracion.h"
#include "frmConfigKardeno.h"
#include "plat/ini.h"
#include "plat/msgbox.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace cqctltest;
using namespace com::forms;

namespace {

// Both the dialog's title and the caption of its message boxes; boxShown checks it on every box it
// looks at.
const char* const kCaption = "Configuración de la Lectora de Cheques con Imágenes Multitalón";
const std::string kSaveQuestion = "Se han realizado cambios en los parámetros de configuración de la "
                                  "lectora.\r¿Está seguro de querer guardar estos cambios?";
const std::string kDiscardQuestion = "Se han realizado cambios en los parámetros de configuración de la "
                                     "lectora.\r¿Está seguro de querer descartar estos cambios?";
// The frame and its contents, which must be enabled or disabled together when the image type
// changes.
const char* const kBinarisation[] = {"Frame7",  "optMetodoFT", "optMetodoA1D", "optMetodoA2D", "Label17",
                                     "Label18", "Label25",     "txtParamT",    "txtParamRT",   "txtParamDT"};

// The dialog is modal, so a test first queues its steps on ui (clicks, typing, answers to message
// boxes, checks on the form) and then calls show(), which plays them and returns when the dialog
// has closed. Each script therefore has to end with a step that closes it. Afterwards the tests
// compare Config.ini, the message boxes and the calls made on the scanner control. Mind the button
// names: cmdGuardar is Aceptar and cmdOK is Cancelar.
class SettingsDialog : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        reader = createComunica();
    }
    void TearDown() override {
        release(reader);
        ComponentTest::TearDown();
    }
    // Shows the dialog; the control's calls meanwhile.
    std::vector<std::string> show() {
        // Taken before the call, so that what is returned starts with this showing and leaves out
        // the calls made when the reader was created.
        size_t from = callCount();
        com::Variant r = com::call(reader.get(), cqctl::dispid::MostrarConfiguracion);
        EXPECT_TRUE(r.isEmpty());
        return callsFrom(from);
    }
    static std::string text(Form& f, const char* box) { return f.control<TextBox>(box).text(); }
    static bool highlighted(Form& f) { return f.control<ButtonX>("cmdGuardar").highlighted(); }
    // Index i counts the boxes of the whole test, not of one showing. A missing box gives false,
    // while a wrong caption fails the test directly. The styles expected are 68 for the save and
    // discard questions, 48 for notices and 52 for the missing folder.
    bool boxShown(size_t i, const std::string& text, unsigned style) {
        if (i >= ui.messageBoxes().size()) return false;
        const auto& b = ui.messageBoxes()[i];
        EXPECT_EQ(b.caption, kCaption);
        return b.text == text && b.style == style;
    }

    com::ComPtr<com::Dispatch> reader;
};

// The two calls, in this order, that end the hold on reading once the dialog closes.
const std::vector<std::string> kResumed = {"ReadingEnabled = True", "StartReading()"};

// The size is compared first because stepping back from end() by more than the list holds would be
// undefined; a list shorter than the tail is simply no match.
bool endsWith(const std::vector<std::string>& calls, const std::vector<std::string>& tail) {
    return calls.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), calls.end() - long(tail.size()));
}

} // namespace

TEST_F(SettingsDialog, IsFilledFromConfigIni) {
    ui.run([&](Form& f) {
        EXPECT_EQ(f.caption(), kCaption);
        const std::pair<const char*, const char*> texts[] = {
            {"txtAncho", "210"},        {"txtAlto", "100"},        {"txtOffsetAnv", "5"},
            {"txtOffsetRev", "6"},      {"txtBrilloAnv", "50"},    {"txtContrasteAnv", "51"},
            {"txtBrilloRev", "52"},     {"txtContrasteRev", "53"}, {"txtResolucionAR", "200"},
            {"txtTipoAR", "TIFF G4"},   {"TxtGrosor", "12"},       {"txtCadenaImpre", "PAGADO"},
            {"txtModoLectura", "CMC7"}, {"txtParamT", "128"},      {"txtParamRT", "40"},
            {"txtParamDT", "20"},
        };
        for (auto [box, value] : texts)
            EXPECT_EQ(text(f, box), value) << box;
        EXPECT_EQ(text(f, "txtDirecImagenes"), images());
        // A list's position and the text shown beside it are separate controls and must agree:
        // position 2 with "200", 4 with "TIFF G4", 1 with "CMC7".
        EXPECT_EQ(f.control<ComboBox>("cboResolucionAR").listIndex(), 2);
        EXPECT_EQ(f.control<ComboBox>("cboTipoAR").listIndex(), 4);
        EXPECT_EQ(f.control<ComboBox>("cboModoLectura").listIndex(), 1);
        EXPECT_EQ(f.control<CheckBox>("chkOnLineDisplay").value(), 1);
        EXPECT_EQ(f.control<CheckBox>("chkCut").value(), 1);
        EXPECT_EQ(f.control<CheckBox>("chkCut").caption, "Cut To  Document Size");
        EXPECT_EQ(f.control<Label>("Label5").caption, "Brilo del Anverso:");
        EXPECT_FALSE(f.control<OptionButton>("optMetodoFT").value());
        EXPECT_TRUE(f.control<OptionButton>("optMetodoA1D").value());
        EXPECT_TRUE(f.find("Frame7")->enabled());
        EXPECT_EQ(f.control<ButtonX>("cmdGuardar").caption(), "&Aceptar");
        EXPECT_FALSE(highlighted(f)) << "filling marks no change";
    });
    // Nothing was changed, so Cancelar closes without asking; the empty list of boxes below
    // confirms it.
    ui.click("cmdOK");
    std::vector<std::string> calls = show();
    EXPECT_EQ(calls.front(), "ReadingEnabled = False") << "reading is held while the dialog is shown";
    EXPECT_TRUE(endsWith(calls, kResumed));
    EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(SettingsDialog, AceptarWithoutChangesDoesNothingAndReopeningMarksNone) {
    std::string before = dir.read("Config.ini");
    // Without changes Aceptar neither saves nor closes, so the script still needs Cancelar to get
    // out. The exact list of calls shows that no setting was sent to the reader either.
    ui.click("cmdGuardar").run([](Form& f) { EXPECT_TRUE(f.visible()); }).click("cmdOK");
    EXPECT_EQ(show(), (std::vector<std::string>{"ReadingEnabled = False", "ReadingEnabled = True",
                                                "StartReading()"}));
    ui.run([](Form& f) { EXPECT_FALSE(highlighted(f)); }).click("cmdGuardar").click("cmdOK");
    show();
    EXPECT_TRUE(ui.messageBoxes().empty());
    EXPECT_EQ(dir.read("Config.ini"), before);
}

TEST_F(SettingsDialog, SavingWritesWhatTheDialogShows) {
    // Typing goes in at the end of the text: three backspaces empty "210" before "215" is typed,
    // and " BIS" is simply added to "PAGADO".
    ui.type("txtAncho", "\b\b\b215")
        .run([](Form& f) { EXPECT_TRUE(highlighted(f)); })
        .choose("cboTipoAR", 3)
        .click("chkCut")
        .click("optMetodoFT")
        .type("txtCadenaImpre", " BIS")
        .click("cmdGuardar")
        .answer(plat::IDYES);
    std::vector<std::string> calls = show();
    EXPECT_TRUE(boxShown(0, kSaveQuestion, 68));
    EXPECT_EQ(ui.messageBoxes().size(), 1u) << "the image folder exists: no question about it";
    // The whole file is compared, so these five keys must change and everything else must stay as
    // it was. Lists are stored by position (3) and the tick and the option as 0.
    EXPECT_EQ(dir.read("Config.ini"), configText({{"Ancho", "215"},
                                                  {"TipoImagenAR", "3"},
                                                  {"Cut", "0"},
                                                  {"BinarizMetodo", "0"},
                                                  {"TextoImpresion", "PAGADO BIS"}}));
    // The saved settings reach the reader before it reads on, so that the next cheque is fed with them.
    std::vector<std::string> pushed = {"SetImageFormat(1, 200, 3, 0)", "SetBinarization(1, 0, ByRef 128)",
                                       "SetScanArea(215, 100, 5, 6)", "SetPrintText(\"PAGADO BIS\")"};
    // Keeps only the reading switches and the four settings changed here, in the order they were
    // made, so other calls in between do not matter but a setting sent after reading resumes does.
    std::vector<std::string> seen;
    for (const std::string& line : calls)
        if (line == "ReadingEnabled = False" || line == "ReadingEnabled = True" || line == "StartReading()" ||
            std::find(pushed.begin(), pushed.end(), line) != pushed.end())
            seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"ReadingEnabled = False", "SetImageFormat(1, 200, 3, 0)",
                                              "SetBinarization(1, 0, ByRef 128)", "SetScanArea(215, 100, 5, 6)",
                                              "SetPrintText(\"PAGADO BIS\")", "ReadingEnabled = True",
                                              "StartReading()"}));
    EXPECT_TRUE(endsWith(calls, kResumed));
}

// No to the save question also closes the dialog, which is why no Cancelar follows in the script.
TEST_F(SettingsDialog, AnsweringNoToTheSaveQuestionDiscardsTheChanges) {
    std::string before = dir.read("Config.ini");
    ui.type("txtAncho", "5").click("cmdGuardar").answer(plat::IDNO);
    std::vector<std::string> calls = show();
    EXPECT_TRUE(boxShown(0, kSaveQuestion, 68));
    EXPECT_EQ(dir.read("Config.ini"), before);
    EXPECT_TRUE(endsWith(calls, kResumed));
}

TEST_F(SettingsDialog, AThicknessItCannotSaveIsReportedAndTheDialogStaysOpen) {
    struct Case {
        const char* typed; // typed after clearing the box, or pasted over it
        bool pasted;
        const char* message;
    };
    // Typing lets only digits through, so the other cases are pasted, which gets round both the
    // digit filter and the length limit. 256 and -1 are numbers outside 0 - 255, "1x" is no
    // number, and 99999 is too big to convert at all, so the range is never looked at. Conversion
    // errors show their number directly before the text, as in "13Type mismatch".
    const Case cases[] = {
        {"256", false, "Grosor debe estar comprendido 0 - 255"},
        {"1x", true, "13Type mismatch"},
        {"99999", true, "6Overflow"},
        {"-1", true, "Grosor debe estar comprendido 0 - 255"},
    };
    std::string before = dir.read("Config.ini");
    for (const Case& c : cases) {
        // The boxes of earlier cases stay in the list, so this case's two are found from here:
        // first the message, then the discard question.
        size_t boxes = ui.messageBoxes().size();
        if (c.pasted)
            ui.replaceText("TxtGrosor", c.typed);
        else
            ui.type("TxtGrosor", std::string("\b\b") + c.typed);
        // The refusal comes before any save question: the first answer is for the message. The
        // change is still pending afterwards, so Cancelar asks about discarding it.
        ui.click("cmdGuardar")
            .answer(plat::IDOK)
            .run([](Form& f) { EXPECT_TRUE(f.visible()); })
            .click("cmdOK")
            .answer(plat::IDYES);
        show();
        EXPECT_TRUE(boxShown(boxes, c.message, 48)) << c.typed;
        EXPECT_TRUE(boxShown(boxes + 1, kDiscardQuestion, 68)) << c.typed;
    }
    EXPECT_EQ(dir.read("Config.ini"), before);
}

TEST_F(SettingsDialog, AnEmptyThicknessIsSavedAs0) {
    // Two backspaces empty the "12" from the file. An empty box does not fail as "1x" does but
    // counts as 0.
    ui.type("TxtGrosor", "\b\b").click("cmdGuardar").answer(plat::IDYES);
    show();
    EXPECT_EQ(dir.read("Config.ini"), configText({{"Grosor", "0"}}));
}

TEST_F(SettingsDialog, OnlyDigitsCanBeTypedIntoTheThickness) {
    // Starting from "12", the a is dropped, the backspace removes the 2, the 9 is added and the x
    // is dropped, leaving "19". Had the a been accepted, the backspace would have removed it
    // instead and left "129".
    ui.type("TxtGrosor", "a\b9x")
        .run([](Form& f) { EXPECT_EQ(text(f, "TxtGrosor"), "19"); })
        .click("cmdOK")
        .answer(plat::IDYES);
    show();
}

TEST_F(SettingsDialog, AFailedWriteIsShownAndNothingCountsAsSaved) {
    std::string before = dir.read("Config.ini");
    // A hook that returns false makes the write fail before the new file replaces the old one, so
    // Config.ini keeps its content.
    plat::ini::setBeforeRenameHook([](const std::string&) { return false; });
    size_t from = callCount();
    // Three boxes come up in turn: the save question, the failure, and the save question again.
    // The last No closes the dialog.
    ui.type("txtAncho", "5")
        .click("cmdGuardar")
        .answer(plat::IDYES)
        .answer(plat::IDOK)
        .run([&](Form& f) {
            EXPECT_TRUE(f.visible());
            EXPECT_FALSE(endsWith(callsFrom(from), kResumed)) << "reading stays held";
        })
        .click("cmdGuardar") // the changes are still pending: it asks again
        .answer(plat::IDNO);
    show();
    // The hook belongs to plat::ini and not to the fixture, so if it were left in place later
    // writes in the same process would fail too.
    plat::ini::setBeforeRenameHook(nullptr);
    EXPECT_TRUE(boxShown(1, "75Path/File access error", 48));
    EXPECT_TRUE(boxShown(2, kSaveQuestion, 68));
    EXPECT_EQ(dir.read("Config.ini"), before);
}

// The save question comes first and the folder question second. The second answer decides only
// whether the folder is made; the setting is written in both rounds.
TEST_F(SettingsDialog, AMissingImageFolderIsMadeOnlyWhenAsked) {
    for (int answer : {plat::IDNO, plat::IDYES}) {
        // The answer is part of the name, so each round starts with a folder that does not exist
        // yet and the question has to come up.
        std::string folder = dir.file("nuevas" + std::to_string(answer));
        ui.replaceText("txtDirecImagenes", folder).click("cmdGuardar").answer(plat::IDYES).answer(answer);
        show();
        EXPECT_TRUE(boxShown(ui.messageBoxes().size() - 1,
                             "No existe el directorio para ubicar las imágenes. ¿Desea crearlo?", 52));
        EXPECT_EQ(std::filesystem::is_directory(folder), answer == plat::IDYES);
        EXPECT_EQ(cqctl::LeeIni("Kardeno", "DirectorioImg", configPath()), folder) << "saved either way";
    }
}

// Positions 3 and 4 open the group, 4 being what the file holds at first; 0, 2 and 5 close it.
// Going from 5 to 3 and on to 0 checks both directions within one showing.
TEST_F(SettingsDialog, TheBinarisationGroupIsOpenForTheTiffTypesOnly) {
    auto groupIs = [](bool on) {
        return [on](Form& f) {
            for (const char* name : kBinarisation)
                EXPECT_EQ(f.find(name)->enabled(), on) << name;
        };
    };
    ui.choose("cboTipoAR", 5).run(groupIs(false)).choose("cboTipoAR", 3).run(groupIs(true));
    ui.choose("cboTipoAR", 0).run(groupIs(false)).click("cmdOK").answer(plat::IDYES);
    show();
    // The same rule has to hold when the dialog is filled from the file, without anyone choosing
    // from the list.
    writeConfig({{"TipoImagenAR", "2"}});
    ui.run(groupIs(false)).click("cmdOK");
    show();
}

TEST_F(SettingsDialog, TheFolderButtonTakesTheChosenFoldersShortForm) {
    std::string chosen = dir.file("elegida");
    std::filesystem::create_directory(chosen);
    // The folder browser is opened twice. Cancelling it must leave both the text and the change
    // mark alone; choosing a folder sets both.
    ui.click("cmdSelDirectorio")
        .cancelFolder()
        .run([&](Form& f) {
            EXPECT_EQ(text(f, "txtDirecImagenes"), images());
            EXPECT_FALSE(highlighted(f));
        })
        .click("cmdSelDirectorio")
        .chooseFolder(chosen)
        .run([&](Form& f) {
            EXPECT_EQ(text(f, "txtDirecImagenes"), cqctl::RutaCorta(chosen));
            EXPECT_TRUE(highlighted(f));
        })
        .click("cmdGuardar")
        .answer(plat::IDYES);
    show();
    EXPECT_EQ(ui.browserTitles(),
              (std::vector<std::string>(2, "Seleccione el directorio donde guardar las imágenes.")));
    // The box shows what RutaCorta makes of the folder, but the key in the file must equal the
    // path as it was chosen.
    EXPECT_EQ(cqctl::LeeIni("Kardeno", "DirectorioImg", configPath()), chosen);
}

// With a stored method of 7 none of the three options is on. Saving another change must not turn
// that into one of the known methods, so 7 has to come back out. The added digit makes "100" into
// "1001" and gives Aceptar something to save.
TEST_F(SettingsDialog, AMethodTheDialogCannotShowIsSavedAsItWas) {
    writeConfig({{"BinarizMetodo", "7"}});
    ui.run([](Form& f) {
          for (const char* o : {"optMetodoFT", "optMetodoA1D", "optMetodoA2D"})
              EXPECT_FALSE(f.control<OptionButton>(o).value()) << o;
      })
        .type("txtAlto", "1")
        .click("cmdGuardar")
        .answer(plat::IDYES);
    show();
    EXPECT_EQ(dir.read("Config.ini"), configText({{"BinarizMetodo", "7"}, {"Alto", "1001"}}));
}

// The error leaves the call itself instead of coming up in a message box. It is raised before
// ReadingEnabled is set to False; otherwise reading would stay held with no dialog left to resume
// it.
TEST_F(SettingsDialog, AStoredPositionOutsideItsListKeepsTheDialogShut) {
    writeConfig({{"TipoImagenAR", "6"}});
    size_t from = callCount();
    try {
        com::call(reader.get(), cqctl::dispid::MostrarConfiguracion);
        FAIL() << "the dialog opened";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.number(), com::kErrInvalidProperty);
    }
    EXPECT_TRUE(callsFrom(from).empty()) << "reading is not held back";
    EXPECT_NE(traceText().find("E\tInicializar\tTipoImagenAR=6 is no position of its list"),
              std::string::npos);
}

// Closing the window differs from Cancelar: the pending change is dropped without a question and
// the form is unloaded together with its scanner control. The reader object survives, and its next
// call has to build both again.
TEST_F(SettingsDialog, ClosingFromTheTitleBarEndsTheReaderUntilTheNextCall) {
    ui.type("txtAncho", "5").closeWindow();
    std::vector<std::string> calls = show();
    EXPECT_EQ(calls.back(), "Destroyed") << "the control goes with the form, reading is not resumed";
    EXPECT_EQ(kesmar().liveControls(), 0u);

    // The next call loads the form again with a new control, started as at creation.
    size_t from = callCount();
    EXPECT_TRUE(com::call(reader.get(), cqctl::dispid::LectoraONOFF).toBool());
    std::vector<std::string> again = callsFrom(from);
    // The range taken below needs at least four entries, so the test stops here if there are
    // fewer.
    ASSERT_GE(again.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(again.begin(), again.begin() + 4),
              (std::vector<std::string>{"Created", "SetLogDirectory(ByRef \"" + dir.path() + "\")",
                                        "InitReader(-3)", "ResetReader(1)"}));
    EXPECT_EQ(again.back(), "ReaderActive");
    EXPECT_TRUE(ui.messageBoxes().empty()) << "a change left by a closed dialog asks nothing";
}

// Each case makes one change in a dialog of its own and checks the mark in two ways: the
// highlighted button, and whether Aceptar asks to save. The boxes that show a list's text
// (txtTipoAR and its like) do not mark a change, although choosing from the list does.
TEST_F(SettingsDialog, TypingAndChoosingMarkAChangeTicksAndOptionsDoNot) {
    struct Case {
        const char* control;
        std::function<void(UiScript&)> act;
        bool marks;
    };
    // The three helpers return steps that run later, so they copy the pointer; the names are
    // string literals and outlive the list of cases.
    auto typed = [](const char* box) { return [box](UiScript& s) { s.type(box, "\b"); }; };
    auto clicked = [](const char* c) { return [c](UiScript& s) { s.click(c); }; };
    auto chosen = [](const char* list) { return [list](UiScript& s) { s.choose(list, 0); }; };
    std::vector<Case> cases;
    for (const char* box : {"TxtGrosor", "txtAncho", "txtAlto", "txtOffsetAnv", "txtOffsetRev",
                            "txtBrilloAnv", "txtContrasteAnv", "txtBrilloRev", "txtContrasteRev", "txtParamT",
                            "txtParamRT", "txtParamDT", "txtDirecImagenes", "txtCadenaImpre"})
        cases.push_back({box, typed(box), true});
    for (const char* list : {"cboTipoAR", "cboResolucionAR", "cboModoLectura"})
        cases.push_back({list, chosen(list), true});
    for (const char* box : {"txtTipoAR", "txtResolucionAR", "txtModoLectura"})
        cases.push_back({box, typed(box), false});
    for (const char* c : {"chkCut", "chkOnLineDisplay", "optMetodoFT", "optMetodoA2D"})
        cases.push_back({c, clicked(c), false});

    std::string before = dir.read("Config.ini");
    for (const Case& c : cases) {
        size_t boxes = ui.messageBoxes().size();
        c.act(ui);
        ui.run([&](Form& f) { EXPECT_EQ(highlighted(f), c.marks) << c.control; }).click("cmdGuardar");
        // A marked change brings up the save question, and No closes the dialog. Without a mark
        // Aceptar does nothing, so Cancelar has to close it, and any question left unanswered here
        // would show in the box count below.
        if (c.marks)
            ui.answer(plat::IDNO); // the save question: discard
        else
            ui.click("cmdOK");
        show();
        EXPECT_EQ(ui.messageBoxes().size(), boxes + (c.marks ? 1 : 0)) << c.control;
        EXPECT_EQ(boxShown(boxes, kSaveQuestion, 68), c.marks) << c.control;
    }
    EXPECT_EQ(dir.read("Config.ini"), before);
}

TEST_F(SettingsDialog, TypingStopsAtEachBoxsLength) {
    const std::pair<const char*, size_t> limits[] = {
        {"TxtGrosor", 3},       {"txtAncho", 4},        {"txtAlto", 4},           {"txtOffsetAnv", 4},
        {"txtOffsetRev", 4},    {"txtBrilloAnv", 3},    {"txtContrasteAnv", 3},   {"txtBrilloRev", 3},
        {"txtContrasteRev", 3}, {"txtParamT", 3},       {"txtParamRT", 3},        {"txtParamDT", 3},
        {"txtTipoAR", 3},       {"txtResolucionAR", 3}, {"txtDirecImagenes", 40}, {"txtCadenaImpre", 40},
    };
    const std::string keys(40, '7');
    // Each box is emptied first, so that its limit is measured on the typed keys alone: of 40
    // sevens, TxtGrosor keeps "777". All boxes are filled in one showing and checked together at
    // the end.
    for (auto [box, limit] : limits)
        ui.replaceText(box, "").type(box, keys);
    ui.run([&](Form& f) {
          for (auto [box, limit] : limits)
              EXPECT_EQ(text(f, box), keys.substr(0, limit)) << box;
      })
        .click("cmdOK")
        .answer(plat::IDYES);
    show();
}

// No means different things in the two questions: here it returns to the dialog with the changes
// kept, while No to the save question drops them and closes.
TEST_F(SettingsDialog, CancelarAsksBeforeDroppingChangesAndNoKeepsThem) {
    std::string before = dir.read("Config.ini");
    size_t from = callCount();
    // Three backspaces empty "100", then "90" is typed.
    ui.type("txtAlto", "\b\b\b90")
        .click("cmdOK")
        .answer(plat::IDNO)
        .run([&](Form& f) {
            EXPECT_TRUE(f.visible());
            EXPECT_EQ(text(f, "txtAlto"), "90");
            EXPECT_TRUE(highlighted(f));
            EXPECT_FALSE(endsWith(callsFrom(from), kResumed)) << "reading stays held";
        })
        .click("cmdOK")
        .answer(plat::IDYES);
    EXPECT_TRUE(endsWith(show(), kResumed));
    EXPECT_TRUE(boxShown(0, kDiscardQuestion, 68));
    EXPECT_TRUE(boxShown(1, kDiscardQuestion, 68));
    EXPECT_EQ(ui.messageBoxes().size(), 2u);
    EXPECT_EQ(dir.read("Config.ini"), before);

    // Discarded means discarded: the next opening shows the file again and Aceptar does nothing.
    ui.run([](Form& f) { EXPECT_EQ(text(f, "txtAlto"), "100"); }).click("cmdGuardar").click("cmdOK");
    show();
    // Still the two boxes from before: neither Aceptar nor Cancelar found a change to ask about in
    // the reopened dialog.
    EXPECT_EQ(ui.messageBoxes().size(), 2u);
}

// The settings are written before the folder is made, so a failure there does not undo the save:
// the key keeps the path of a folder that does not exist, and the change mark is gone. The dialog
// stays open all the same, with reading held until Cancelar.
TEST_F(SettingsDialog, AnImageFolderThatCannotBeMadeIsShownAndTheSavedKeysStay) {
    // The folders above the last one are missing too, which is what makes creating it fail with
    // "Path not found".
    std::string folder = dir.file("no/such/parent");
    size_t from = callCount();
    ui.replaceText("txtDirecImagenes", folder)
        .click("cmdGuardar")
        .answer(plat::IDYES) // save
        .answer(plat::IDYES) // create the folder
        .answer(plat::IDOK)  // the failure
        .run([&](Form& f) {
            EXPECT_TRUE(f.visible());
            EXPECT_FALSE(endsWith(callsFrom(from), kResumed)) << "reading stays held";
        })
        .click("cmdOK"); // saved already: Cancelar asks nothing
    EXPECT_TRUE(endsWith(show(), kResumed));
    ASSERT_EQ(ui.messageBoxes().size(), 3u);
    EXPECT_TRUE(boxShown(2, "76Path not found", 48));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(dir.read("Config.ini"), configText({{"DirectorioImg", folder}}));
    EXPECT_NE(traceText().find("E\tcmdGuardar_Click\tthe folder \"" + folder + "\" cannot be made"),
              std::string::npos);
}
