// The form's side that drives the scanner control: the settings push and the control's events.
#include "componentFixture.h"
#include "frmConfigKardeno.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

using namespace cqctltest;
using cqctl::frmConfigKardeno;

namespace {

// Comunica's place: it receives the form's events.
class Host final : public com::Object<com::Dispatch>, public cqctl::FormEvents {
  public:
    // Events as text in order of arrival; tests compare the whole list, so an extra event fails
    // them as well.
    std::vector<std::string> heard;
    // The collection of the latest data event, held by reference and not copied, so a test can
    // check that it is the form's own object.
    com::ComPtr<com::Collection> datos;

    void PantallaConfig_LectoraDatos(com::ComPtr<com::Collection> Dato) override {
        heard.push_back("LectoraDatos");
        datos = Dato;
    }
    void PantallaConfig_LectoraError(int32_t Error, const std::string& Descripcion) override {
        heard.push_back("LectoraError " + std::to_string(Error) + " " + Descripcion);
    }
    void PantallaConfig_LectoraActiva(bool OnOff) override {
        heard.push_back(OnOff ? "LectoraActiva True" : "LectoraActiva False");
    }
    // The form needs a Dispatch to be built, but the events under test arrive through the
    // FormEvents overrides above, so name lookup and invoke just refuse.
    com::HResult idOfName(std::string_view, com::DispId*) override { return com::kUnknownName; }
    com::HResult invoke(com::DispId, unsigned, std::span<com::Variant>, com::Variant*,
                        com::ErrorInfo*) override {
        return com::kMemberNotFound;
    }
};

// A readable cheque. The document number 1234567 stands between + and the first #, and the bank
// 0049 follows it; together they give the image name ANV00491234567.
const char* const kLine = "+1234567#0049+1234#5678901234-1234>000012345+311299>";

// Gives each test a loaded form wired to a Host that records its events. Tests play the scanner
// control through cqs() and then look at two things: the calls the form made on the control, and
// the events the host heard.
class ReaderControl : public ComponentTest {
  protected:
    // The base set-up comes first and its tear-down last, so the form lives wholly inside the
    // environment they provide.
    void SetUp() override {
        ComponentTest::SetUp();
        host = com::make<Host>();
        form = std::make_unique<frmConfigKardeno>(*host, *static_cast<com::Dispatch*>(host.get()));
        form->load();
    }
    void TearDown() override {
        // The form was built on references to the host, so it must go before the host does.
        form.reset();
        host.reset();
        ComponentTest::TearDown();
    }
    cqteller::ControlHandle& cqs() { return *kesmar().newest(); }
    // The control's calls during f.
    std::vector<std::string> during(const std::function<void()>& f) {
        // Remembers how many calls are recorded so far and returns those added by f, so calls made
        // while the form loaded do not count.
        size_t from = callCount();
        f();
        return callsFrom(from);
    }
    // The calls of a code line after its settings push.
    std::vector<std::string> afterPush(const std::string& line) {
        // A code line makes the form push its settings again before it names the images. The push
        // is cut off by its length alone, without comparing it; if there are no calls beyond that
        // length, the whole list comes back so that the failure message shows what did happen.
        auto calls = during([&] { cqs().codeLineRead(line); });
        size_t push = defaultPush(images()).size();
        return calls.size() > push ? std::vector<std::string>(calls.begin() + long(push), calls.end())
                                   : calls;
    }
    void touch(const std::string& name) { cqtest::writeFile(dir.file("img/" + name), "x"); }

    com::ComPtr<Host> host;
    std::unique_ptr<frmConfigKardeno> form;
};

} // namespace

TEST_F(ReaderControl, PushesEverySettingInItsOrder) {
    EXPECT_EQ(during([&] { form->ConfigurarDefecto(); }), defaultPush(images()));
}

// A case lists only its differences from the default push, and the expected calls are built by
// applying them. Lines not named in a case must come through unchanged and in their place.
TEST_F(ReaderControl, WhatThePushSendsFollowsTheSettingsAndTheReader) {
    struct Case {
        const char* what;
        Settings settings;
        const char* model;
        std::map<std::string, std::string>
            replaced; // a line of the default push and what stands instead ("" for nothing)
    };
    // A folder the test never creates. Without it the push still sends the directory, but drops
    // the image formats, binarization, compression and even the question for the reader's model.
    const std::string nada = dir.file("nada");
    // In the first three cases the method goes out as the second argument and selects the third: 0
    // sends 128, 2 sends 20 and the unknown 7 sends 0, against 40 for the default method 1. In the
    // later ones, Cut 0 turns the final 256 into 0, auxiliary format 4 needs no compression, and a
    // model outside the first family gets no settings for image 2.
    const Case cases[] = {
        {"fixed threshold",
         {{"BinarizMetodo", "0"}},
         "KESMAR TX-2",
         {{"SetBinarization(1, 1, ByRef 40)", "SetBinarization(1, 0, ByRef 128)"},
          {"SetBinarization(4, 1, ByRef 40)", "SetBinarization(4, 0, ByRef 128)"}}},
        {"difference threshold",
         {{"BinarizMetodo", "2"}},
         "KESMAR TX-2",
         {{"SetBinarization(1, 1, ByRef 40)", "SetBinarization(1, 2, ByRef 20)"},
          {"SetBinarization(4, 1, ByRef 40)", "SetBinarization(4, 2, ByRef 20)"}}},
        {"no such method",
         {{"BinarizMetodo", "7"}},
         "KESMAR TX-2",
         {{"SetBinarization(1, 1, ByRef 40)", "SetBinarization(1, 7, ByRef 0)"},
          {"SetBinarization(4, 1, ByRef 40)", "SetBinarization(4, 7, ByRef 0)"}}},
        {"no cut",
         {{"Cut", "0"}},
         "KESMAR TX-2",
         {{"SetImageFormat(1, 200, 4, 256)", "SetImageFormat(1, 200, 4, 0)"},
          {"SetImageFormat(4, 200, 4, 256)", "SetImageFormat(4, 200, 4, 0)"}}},
        {"auxiliary format 4",
         {{"TipoImagenAUX", "4"}},
         "  Lyrax 300 ",
         {{"SetImageFormat(2, 100, 5, 256)", "SetImageFormat(2, 100, 4, 256)"},
          {"SetCompression(2, 75)", ""}}},
        {"another family",
         {},
         "kesmar",
         {{"SetImageFormat(2, 100, 5, 256)", ""}, {"SetCompression(2, 75)", ""}}},
        {"no image folder",
         {{"DirectorioImg", nada}},
         "KESMAR TX-2",
         {{"SetImageDirectory(15, \"" + images() + "\")", "SetImageDirectory(15, \"" + nada + "\")"},
          {"SetImageFormat(1, 200, 4, 256)", ""},
          {"SetBinarization(1, 1, ByRef 40)", ""},
          {"SetImageFormat(4, 200, 4, 256)", ""},
          {"SetBinarization(4, 1, ByRef 40)", ""},
          {"ReaderModel", ""},
          {"SetImageFormat(2, 100, 5, 256)", ""},
          {"SetCompression(2, 75)", ""}}},
    };
    for (const Case& c : cases) {
        // The form was loaded in SetUp, before these changes, so the push has to read settings and
        // model anew. No case may inherit the settings of the one before: "no cut" again expects
        // the default binarization.
        writeConfig(c.settings);
        kesmar().answers().readerModel = c.model;
        std::vector<std::string> expected;
        for (const std::string& line : defaultPush(images())) {
            auto it = c.replaced.find(line);
            // A line missing from the map stays, a mapped one is replaced, and one mapped to empty
            // text is left out.
            if (it == c.replaced.end())
                expected.push_back(line);
            else if (!it->second.empty())
                expected.push_back(it->second);
        }
        EXPECT_EQ(during([&] { form->ConfigurarDefecto(); }), expected) << c.what;
    }
}

TEST_F(ReaderControl, TheControlsChangeOfTheThresholdIsNotKept) {
    // The threshold travels by reference, so the control can write 0 into it during the call for
    // side 1. If the form passed the same variable on to side 4, that call would show ByRef 0
    // instead of 40.
    kesmar().answers().thresholdReplacement = 0;
    auto calls = during([&] { form->ConfigurarDefecto(); });
    EXPECT_EQ(calls[6], "SetBinarization(4, 1, ByRef 40)")
        << "the rear side gets the threshold of the settings";
}

TEST_F(ReaderControl, TheFirstFamilyIsKnownByItsModelText) {
    // KESMAR may stand anywhere in the text, with blanks around it, but case counts: "kesmar"
    // fails, and so does "LYRAX" although "Lyrax 2" passes.
    const std::pair<const char*, bool> cases[] = {
        {"  KESMAR 1 ", true}, {"TX KESMAR", true}, {"Lyrax 2", true}, {"kesmar", false},
        {"LYRAX", false},      {"", false},         {"BRIVAN", false},
    };
    for (auto [model, first] : cases) {
        // The model changes between calls on the same form, so the answer must come from the
        // reader each time and not from a value kept at load.
        kesmar().answers().readerModel = model;
        EXPECT_EQ(form->EsLectoraKESMAR(), first) << model;
    }
}

TEST_F(ReaderControl, ImagesAreNamedAfterTheBankAndTheDocument) {
    struct Case {
        const char* line;
        const char* front;
        const char* rear;
    };
    // The name is the prefix, the bank and the document number; a blank number leaves just the
    // bank. In the third case the two dots, the slash and the backslash each become an underscore,
    // so "../x\y" gives "___x_y".
    const Case cases[] = {
        {kLine, "ANV00491234567", "REV00491234567"},
        {"+  #0049+1234#5678901234-1234>", "ANV0049", "REV0049"},
        // A code line never names a file outside the image folder.
        {"+../x\\y#0049+1234#5678901234-1234>", "ANV0049___x_y", "REV0049___x_y"},
    };
    for (const Case& c : cases) {
        // Images 1 and 2 carry the front name and image 4 the rear one. Reading stops after the
        // naming, but unlike with an unreadable cheque it is not disabled.
        EXPECT_EQ(afterPush(c.line), (std::vector<std::string>{
                                         "SetImageName(1, \"" + std::string(c.front) + "\")",
                                         "SetImageName(4, \"" + std::string(c.rear) + "\")",
                                         "SetImageName(2, \"" + std::string(c.front) + "\")",
                                         "StopReading()",
                                     }))
            << c.line;
    }
    // Only the file name is cleaned up; the collection keeps the characters that were read.
    EXPECT_EQ(form->colDatos()->item("NumDoc").toString(), "../x\\y") << "the data stays as read";
    EXPECT_TRUE(cqs().readingEnabled());
}

TEST_F(ReaderControl, AnUnreadableChequeIsNamedAsTheNextErrorImageAndReportedAsData) {
    // Front images 1 and 2 are taken, so the next number is 3. The rear image 3 does not count:
    // the number comes from the front names, and the rear reuses it.
    touch("ERRANV1.TIF");
    touch("ERRANV2.TIF");
    touch("ERRREV3.TIF");
    EXPECT_EQ(afterPush("+1234567#0049+12?4#5678901234-1234>"), (std::vector<std::string>{
                                                                    "SetImageName(1, \"ERRANV3\")",
                                                                    "SetImageName(4, \"ERRREV3\")",
                                                                    "SetImageName(2, \"ERRANV3\")",
                                                                    "ReadingEnabled = False",
                                                                    "StopReading()",
                                                                }));
    // The data goes out when the document is complete, not when its code line is read. The
    // unreadable cheque arrives as ordinary data, with the number of its error image under IDERR,
    // and raises no LectoraError.
    EXPECT_EQ(during([&] { cqs().documentComplete(); }), std::vector<std::string>{"FinishDocument()"});
    ASSERT_EQ(host->heard, std::vector<std::string>{"LectoraDatos"});
    ASSERT_TRUE(host->datos);
    EXPECT_EQ(host->datos->keys(), (std::vector<std::string>{"IDERR", "Error"}));
    EXPECT_EQ(host->datos->item("IDERR").type(), com::VarType::Integer);
    EXPECT_EQ(host->datos->item("IDERR").toInteger(), 3);
    EXPECT_EQ(host->datos->item("Error").toString(),
              "Error: 99 - No se ha recogido ningún dato del documento. Vuelva a pasar el talón.");
    EXPECT_EQ(host->datos.get(), form->colDatos().get()) << "the client gets the form's own collection";
}

// What matters is whether the error falls between a code line and the end of its document. There
// it costs the cheque its data; before the code line it is reported and then forgotten.
TEST_F(ReaderControl, AnErrorAfterTheCodeLineWithholdsThatChequesData) {
    cqs().codeLineRead(kLine);
    EXPECT_EQ(during([&] { cqs().readerError(512); }),
              (std::vector<std::string>{"ReadingEnabled = False", "StopReading()"}));
    // After such an error the end of the document makes no call on the control, not even
    // FinishDocument.
    EXPECT_TRUE(during([&] { cqs().documentComplete(); }).empty());
    EXPECT_EQ(host->heard, std::vector<std::string>{"LectoraError 512 Time out. Esperando evento Codeline."});

    // An error before the code line does not.
    host->heard.clear();
    // The earlier error must not stick: the new code line starts a fresh document whose data is
    // delivered.
    cqs().readerError(2);
    cqs().codeLineRead(kLine);
    cqs().documentComplete();
    EXPECT_EQ(host->heard,
              (std::vector<std::string>{
                  "LectoraError 2 El documento no ha podido ser alimentado despues de 3 intentos.",
                  "LectoraDatos"}));
    EXPECT_EQ(host->datos->item("Entidad").toString(), "0049");
}

TEST_F(ReaderControl, ErrorCodesHaveTheirSpanishTexts) {
    // The number is passed on unchanged next to its text. A code without a text of its own, such
    // as 7, gets "Error Desconocido.", the same as 65536.
    const std::pair<int32_t, const char*> cases[] = {
        {9, "Error Interno."},
        {32, "El depósito 0 está lleno."},
        {1024, "Atasco en zona de transmisión. Inténtelo de nuevo."},
        {32768, "problem in image callback."},
        {65536, "Error Desconocido."},
        {131072, "Allocation Error."},
        {524288, "No se ha podido alimentar el documento. Inténtelo de nuevo."},
        {7, "Error Desconocido."},
    };
    for (auto [code, text] : cases) {
        host->heard.clear();
        cqs().readerError(code);
        EXPECT_EQ(host->heard, std::vector<std::string>{"LectoraError " + std::to_string(code) + " " + text});
    }
}

// The first cheque leaves its data in the form. If the failed push ended the handling of the
// second code line, the next end of document could send that old data again; so the failure is
// only traced, and the new line is still read and its images named.
TEST_F(ReaderControl, AFailedSettingsPushNeverDeliversTheLastChequesDataAgain) {
    cqs().codeLineRead(kLine);
    cqs().documentComplete();
    kesmar().answers().failingMember = cqteller::dispid::SetScanArea;
    writeConfig({{"Ancho", "40000"}});
    auto calls = during([&] { cqs().codeLineRead("+7654321#2100+0001#0000000001-0002>"); });
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetImageName(1, \"ANV21007654321\")"), calls.end());
    cqs().documentComplete();
    ASSERT_EQ(host->heard, (std::vector<std::string>{"LectoraDatos", "LectoraDatos"}));
    // Two events alone would not prove it; the number shows that the second one carries the second
    // cheque.
    EXPECT_EQ(host->datos->item("NumDoc").toString(), "7654321");
    EXPECT_NE(traceText().find(
                  "E\tCQS_CodeLineRead\tthe settings push failed: 31001 Simulated failure of SetScanArea"),
              std::string::npos);
}

TEST_F(ReaderControl, AnOverflowingOptionTotalFailsThePush) {
    // 32767 is the top of the 16-bit range, so adding a further positive part overflows the total.
    // Called directly, ConfigurarDefecto lets the error out, whereas the code line event in the
    // test above catches and traces it.
    kesmar().answers().optionPartA = 32767;
    try {
        form->ConfigurarDefecto();
        FAIL();
    } catch (const com::Error& e) {
        EXPECT_EQ(e.number(), com::kErrOverflow);
    }
}

// Three documents in turn: a readable one, an unreadable one that is reported, and an unreadable
// one broken off by an error. BorraImagenError runs after each and may remove the images of the
// last alone, because the client has been told of the other two.
TEST_F(ReaderControl, OnlyTheErrorImagesOfAnInterruptedUnreadableChequeAreDeleted) {
    auto exists = [&](const char* f) { return cqtest::fileExists(dir.file(std::string("img/") + f)); };
    kesmar().answers().storeImages = true;
    cqs().codeLineRead(kLine);
    cqs().documentComplete();
    form->BorraImagenError();
    EXPECT_TRUE(exists("ANV00491234567.TIF"));
    EXPECT_TRUE(exists("ANV00491234567.JPG"));

    // Reported to the client: its images stay.
    cqs().codeLineRead("?");
    cqs().documentComplete();
    form->BorraImagenError();
    for (const char* f : {"ERRANV1.TIF", "ERRREV1.TIF", "ERRANV1.JPG"})
        EXPECT_TRUE(exists(f)) << f;

    // Interrupted by an error: its images go.
    cqs().codeLineRead("?");
    // The error falls between the code line and the end of the document, which withholds the data
    // and leaves the images without a recipient.
    cqs().readerError(1024);
    cqs().documentComplete();
    // Shows that the file was there, since the checks for its absence would otherwise pass even if
    // it had never been written.
    ASSERT_TRUE(exists("ERRANV2.TIF"));
    form->BorraImagenError();
    for (const char* f : {"ERRANV2.TIF", "ERRREV2.TIF", "ERRANV2.JPG"})
        EXPECT_FALSE(exists(f)) << f;
    EXPECT_TRUE(exists("ERRANV1.TIF"));
    EXPECT_TRUE(exists("REV00491234567.TIF"));
}

TEST_F(ReaderControl, TheReaderGoingOnAndOffIsPassedOn) {
    cqs().readerOn();
    cqs().readerOff();
    EXPECT_EQ(host->heard, (std::vector<std::string>{"LectoraActiva True", "LectoraActiva False"}));
}

TEST_F(ReaderControl, OnlyDigitsAndBackspacePassTheThicknessKeys) {
    // The codes of 0 and 9 and the backspace; the refused list below starts with 47 and 58, the
    // direct neighbours of the digits.
    for (int16_t k : {48, 57, 8}) {
        int16_t key = k;
        EXPECT_TRUE(form->NoPermiteAlfabetico(key));
        EXPECT_EQ(key, k);
    }
    for (int16_t k : {47, 58, 65, 97, 13, 0}) {
        int16_t key = k;
        // A refused key is also set to 0 through the reference, so the caller sees it swallowed.
        // Enter (13) is refused as well.
        EXPECT_FALSE(form->NoPermiteAlfabetico(key));
        EXPECT_EQ(key, 0);
    }
}

TEST_F(ReaderControl, LinLogAppendsADatedLineToTheReadersLog) {
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    // TMPDIR points to the test's folder during both calls, so the log lands where the test can
    // read it.
    form->LinLog("primera");
    form->LinLog("segunda");
    ::unsetenv("TMPDIR");
    std::string log = dir.read("Lectora.log");
    // regex_match must cover the whole file, so exactly two lines in this order pass; a second
    // call that overwrote the first would fail.
    std::regex line(
        R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : primera\n\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : segunda\n)");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
}

// A code line pays for one delivery. An end of document without one still finishes the document on
// the control, but raises no event and leaves a warning in the trace.
TEST_F(ReaderControl, ADocumentWithoutACodeLineOfItsOwnDeliversNothing) {
    const std::vector<std::string> finished = {"FinishDocument()"};
    EXPECT_EQ(during([&] { cqs().documentComplete(); }), finished) << "before any code line";
    cqs().codeLineRead(kLine);
    cqs().documentComplete();
    EXPECT_EQ(during([&] { cqs().documentComplete(); }), finished) << "a second one for the same code line";
    EXPECT_EQ(host->heard, std::vector<std::string>{"LectoraDatos"});
    EXPECT_NE(traceText().find("W\tCQS_DocumentComplete\ta document without a code line of its own"),
              std::string::npos);

    // The surplus ends above must not block later documents: a new code line delivers again, with
    // its own data.
    cqs().codeLineRead("+7654321#2100+0001#0000000001-0002>");
    cqs().documentComplete();
    ASSERT_EQ(host->heard, (std::vector<std::string>{"LectoraDatos", "LectoraDatos"}));
    EXPECT_EQ(host->datos->item("Entidad").toString(), "2100");
}
