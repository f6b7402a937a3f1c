// Comunica: starting the reader, its methods, its events and what it does with scanner errors.
#include "com/server.h"
#include "componentFixture.h"
#include "errorTexts.h"
#include "plat/msgbox.h"

#include <gtest/gtest.h>

using namespace cqctltest;

namespace {

// A readable line: bank 0049, nine digits of amount that become 123.45, and the date 31/12/1999.
const char* const kLine = "+1234567#0049+1234#5678901234-1234>000012345+311299>";
const char* const kTitle = "Lectora de Cheques";

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ComunicaTest : public ComponentTest {
  protected:
    void SetUp() override {
        // The base must register the control before an object can be created.
        ComponentTest::SetUp();
        reader = createComunica();
        ASSERT_TRUE(reader);
        // Taken right after the creation, while the newest control is the one that belongs to
        // reader.
        cqs = kesmar().newest();
    }
    void TearDown() override {
        // Goes before the base teardown, which expects no live control. A test may have released
        // reader already; then this does nothing.
        release(reader);
        ComponentTest::TearDown();
    }
    // Returns only the calls made while f runs. The record is shared, so calls of other live
    // controls would show up as well.
    std::vector<std::string> during(const std::function<void()>& f) {
        size_t from = callCount();
        f();
        return callsFrom(from);
    }
    std::vector<std::string> startOf(const std::string& logFolder) {
        // The start sends a fixed image folder first and the settings push then names the
        // configured one, so WorkMode and SetImageDirectory each appear twice, and the second
        // folder is the one that stays.
        return concat({"Created", "SetLogDirectory(ByRef \"" + logFolder + "\")", "InitReader(-3)",
                       "ResetReader(1)", "WorkMode = 1", "SetImageDirectory(15, \"c:\\Imatges\")"},
                      defaultPush(images()));
    }

    com::ComPtr<com::Dispatch> reader;
    // Not owned here: it belongs to the control behind reader, so it must not be used once reader
    // is released.
    cqteller::ControlHandle* cqs = nullptr;
};

} // namespace

TEST_F(ComunicaTest, StartsTheReaderAndSendsItTheSettings) {
    EXPECT_EQ(kesmar().calls(), startOf(dir.path()));
    EXPECT_TRUE(events.empty());
}

TEST_F(ComunicaTest, AReaderThatIsNotThereIsLeftUnconfigured) {
    // The object from SetUp has already started its reader, so a second one is made after the
    // answer is changed. With InitReader answering 0 the start ends after ResetReader, and no
    // settings are sent.
    release(reader);
    kesmar().answers().initReader = 0;
    size_t from = callCount();
    reader = createComunica();
    EXPECT_EQ(callsFrom(from),
              (std::vector<std::string>{"Created", "SetLogDirectory(ByRef \"" + dir.path() + "\")",
                                        "InitReader(-3)", "ResetReader(1)"}));
    EXPECT_NE(traceText().find("W\tClass_Initialize\tInitReader answered 0: no reader"), std::string::npos);
}

TEST_F(ComunicaTest, TheLogFolderIsTheOneOfConfigIniWhenItExists) {
    cqtest::writeFile(dir.file("a-file"), "");
    // An empty, missing or nonexistent folder falls back to the component's own. Blanks around the
    // name are cut off, and a plain file passes too, since the name only has to exist.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"", dir.path()},
        {std::nullopt, dir.path()},
        {dir.file("nowhere"), dir.path()},
        {"   " + images() + "  ", images()},
        {dir.file("a-file"), dir.file("a-file")},
    };
    for (const auto& [setting, used] : cases) {
        // The setting is read when an object starts, so each case writes Config.ini between the
        // release and the new object.
        release(reader);
        writeConfig({{"DirectorioLog", setting}});
        size_t from = callCount();
        reader = createComunica();
        std::vector<std::string> calls = callsFrom(from);
        ASSERT_GE(calls.size(), 2u);
        // The first call is "Created"; the log folder comes straight after it, before InitReader.
        EXPECT_EQ(calls[1], "SetLogDirectory(ByRef \"" + used + "\")") << setting.value_or("(missing)");
    }
}

TEST_F(ComunicaTest, HandledErrorsShowAMessageAndTheReaderRecovers) {
    for (int32_t code : {1024, 4096, 2048, 1, 2, 262144, 524288}) {
        size_t boxes = ui.messageBoxes().size();
        // The answer must be queued beforehand, because the message box opens and closes inside
        // readerError.
        ui.answer(plat::IDOK);
        bool reset = code == 1024 || code == 4096;
        std::vector<std::string> expected = {"ReadingEnabled = False", "StopReading()"};
        // Only 1024 and 4096 also reset the reader and clear the track. All seven codes stop
        // reading, send the whole settings again and finish the document.
        if (reset) expected = concat(expected, {"ResetReader(1)", "ClearTrack()"});
        expected = concat(concat(expected, defaultPush(images())), {"FinishDocument()"});
        EXPECT_EQ(during([&] { cqs->readerError(code); }), expected) << code;
        ASSERT_EQ(ui.messageBoxes().size(), boxes + 1);
        const auto& box = ui.messageBoxes().back();
        EXPECT_EQ(box.text, "Error: " + std::to_string(code) + " - " + cqctl::textoError(code));
        EXPECT_EQ(box.caption, kTitle);
        EXPECT_EQ(box.style, 48u);
    }
    EXPECT_TRUE(events.empty()) << "errors shown to the person are not passed to the client";
}

TEST_F(ComunicaTest, AHandledErrorDeletesTheErrorImagesOfTheChequeItInterrupted) {
    // Counts how many of the three error images of cheque n exist, from 0 to 3.
    auto stored = [&](int n) {
        std::string k = std::to_string(n);
        int count = 0;
        for (const std::string& f : {"ERRANV" + k + ".TIF", "ERRREV" + k + ".TIF", "ERRANV" + k + ".JPG"})
            count += cqtest::fileExists(dir.file("img/" + f));
        return count;
    };
    // An unreadable cheque reported to the client keeps its images when the next one fails.
    kesmar().answers().storeImages = true;
    cqs->codeLineRead("+1?#");
    // Completing the cheque ends it, so the error that follows interrupts nothing and its images
    // stay.
    cqs->documentComplete();
    ASSERT_EQ(stored(1), 3);
    ui.answer(plat::IDOK);
    cqs->readerError(2048);
    EXPECT_EQ(stored(1), 3);

    // The images of an unreadable cheque that an error interrupts go.
    cqs->codeLineRead("+2?#");
    // This cheque never reaches documentComplete, so the test puts its images in place itself. It
    // is the second one read, hence the number 2 in the names.
    for (const char* f : {"ERRANV2.TIF", "ERRREV2.TIF", "ERRANV2.JPG"})
        cqtest::writeFile(dir.file(std::string("img/") + f), "stored before the jam");
    ui.answer(plat::IDOK);
    cqs->readerError(1024);
    EXPECT_EQ(stored(2), 0);
    EXPECT_EQ(stored(1), 3);
}

TEST_F(ComunicaTest, Error99ShowsItsOwnTextAndKeepsTheImages) {
    kesmar().answers().storeImages = true;
    cqs->codeLineRead("?");
    cqs->documentComplete();
    ui.answer(plat::IDOK);
    // The settings are sent again as for the other errors shown to the person, but without
    // ResetReader and ClearTrack.
    EXPECT_EQ(during([&] { cqs->readerError(99); }),
              concat(concat({"ReadingEnabled = False", "StopReading()"}, defaultPush(images())),
                     {"FinishDocument()"}));
    EXPECT_EQ(ui.messageBoxes().back().text,
              "Error: 99 - No se ha recogido ningún dato del documento. Vuelva a pasar el talón.");
    EXPECT_TRUE(cqtest::fileExists(dir.file("img/ERRANV1.TIF")));
}

TEST_F(ComunicaTest, OtherErrorsGoToTheClient) {
    // For these codes reading stops and the document is finished, but no settings are sent and no
    // box opens; the client gets the code as a Long together with its text.
    for (int32_t code : {512, 65536, 32, 9}) {
        events.clear();
        EXPECT_EQ(during([&] { cqs->readerError(code); }),
                  (std::vector<std::string>{"ReadingEnabled = False", "StopReading()", "FinishDocument()"}));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, cqctl::event::LectoraError);
        ASSERT_EQ(events[0].args.size(), 2u);
        EXPECT_EQ(events[0].args[0].type(), com::VarType::Long);
        EXPECT_EQ(events[0].args[0].toLong(), code);
        EXPECT_EQ(events[0].args[1].toString(), cqctl::textoError(code));
    }
    EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(ComunicaTest, EachChequesDataReachesTheClient) {
    cqs->codeLineRead(kLine);
    EXPECT_EQ(during([&] { cqs->documentComplete(); }), std::vector<std::string>{"FinishDocument()"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, cqctl::event::LectoraDatos);
    com::ComPtr<com::Dispatch> dato = events[0].args.at(0).toObject();
    ASSERT_TRUE(dato);
    EXPECT_EQ(com::call(dato.get(), com::kDispIdValue, {com::Variant("Entidad")}).toString(), "0049");
    // The key is in lower case on purpose: the lookup ignores case and still finds Importe.
    EXPECT_EQ(com::call(dato.get(), com::kDispIdValue, {com::Variant("importe")}).toDouble(), 123.45);
    EXPECT_EQ(com::call(dato.get(), com::kDispIdValue, {com::Variant("FechaVto")}).type(),
              com::VarType::Date);

    cqs->readerOn();
    cqs->readerOff();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].id, cqctl::event::LectoraActiva);
    EXPECT_EQ(events[1].args.at(0).type(), com::VarType::Boolean);
    EXPECT_TRUE(events[1].args.at(0).toBool());
    EXPECT_FALSE(events[2].args.at(0).toBool());
}

// The same methods are called by dispatch id, looked up by name without regard to case, and
// reached through the interface. A failure takes two forms: the interface method returns it as a
// result code, while com::call throws an Error with number and description.
TEST_F(ComunicaTest, TheMethodsReachTheControlLateOrEarlyBound) {
    EXPECT_EQ(during([&] { com::call(reader.get(), cqctl::dispid::Terminate); }),
              std::vector<std::string>{"FinishDocument()"});
    kesmar().answers().readerActive = false;
    com::Variant on = com::call(reader.get(), cqctl::dispid::LectoraONOFF);
    EXPECT_EQ(on.type(), com::VarType::Boolean);
    EXPECT_FALSE(on.toBool());

    com::DispId id = 0;
    EXPECT_EQ(reader->idOfName("lectoraonoff", &id), com::kOk);
    EXPECT_EQ(id, cqctl::dispid::LectoraONOFF);
    EXPECT_EQ(reader->idOfName("InfoLectora", &id), com::kUnknownName) << "private members stay private";

    auto early = reader.query<cqctl::ComunicaInterface>();
    ASSERT_TRUE(early);
    kesmar().answers().readerActive = true;
    bool active = false;
    EXPECT_EQ(early->LectoraONOFF(&active), com::kOk);
    EXPECT_TRUE(active);
    // Stays set until the end of the test; releasing the object does not call FinishDocument, so
    // the teardown is not affected.
    kesmar().answers().failingMember = cqteller::dispid::FinishDocument;
    EXPECT_EQ(early->Terminate(), com::hresultOf(31001)) << "a failure is the method's result";
    try {
        com::call(reader.get(), cqctl::dispid::Terminate);
        // Reached only when the call does not throw.
        FAIL();
    } catch (const com::Error& e) {
        EXPECT_EQ(e.number(), 31001);
        EXPECT_EQ(e.description(), "Simulated failure of FinishDocument");
    }
}

TEST_F(ComunicaTest, LettingGoOfTheObjectHoldsReadingAndEndsTheControl) {
    size_t from = callCount();
    release(reader);
    // Reading is switched off while the control still exists; its end comes last.
    EXPECT_EQ(callsFrom(from), (std::vector<std::string>{"ReadingEnabled = False", "Destroyed"}));
    EXPECT_EQ(DllCanUnloadNow(), com::kOk);
}

TEST_F(ComunicaTest, EachObjectHasAReaderOfItsOwn) {
    com::ComPtr<com::Dispatch> second = createComunica();
    ASSERT_EQ(kesmar().liveControls(), 2u);
    cqteller::ControlHandle* other = kesmar().newest();
    ASSERT_NE(other, cqs);
    // Reads the other control's own record, since the shared one would also hold the calls of the
    // failing reader.
    size_t before = other->calls().size();
    // One answer for one box: a message from the second object as well would find no step in the
    // script.
    ui.answer(plat::IDOK);
    cqs->readerError(1024);
    EXPECT_EQ(ui.messageBoxes().size(), 1u) << "one message, from the object whose reader failed";
    EXPECT_EQ(other->calls().size(), before);

    release(reader);
    ASSERT_EQ(kesmar().liveControls(), 1u);
    // With the first control gone, newest() falls back to the one that is left.
    EXPECT_EQ(kesmar().newest(), other);
    EXPECT_TRUE(com::call(second.get(), cqctl::dispid::LectoraONOFF).toBool());
    // The fixture releases only reader, so this object must go here, before the teardown counts
    // the live controls.
    release(second);
}

TEST_F(ComunicaTest, AClientMayLetGoOfTheObjectDuringAnEvent) {
    com::Connection own;
    auto sink = com::EventSink::create(cqctl::kEventsIid, [&](com::DispId, std::span<com::Variant>) {
        // This connection was opened outside the fixture, so release() does not know it and the
        // handler closes it itself. The last reference then goes while the object is still raising
        // the event, so the object has to outlast the handler.
        own.close();
        release(reader);
    });
    ASSERT_EQ(com::Connection::open(reader.get(), cqctl::kEventsIid, sink.get(), own), com::kOk);
    cqs->codeLineRead(kLine);
    cqs->documentComplete();
    EXPECT_FALSE(reader);
    EXPECT_EQ(kesmar().liveControls(), 0u);
    std::vector<std::string> calls = kesmar().calls();
    // FinishDocument comes before the two calls of the ending, so the object completed the cheque
    // before it went.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"FinishDocument()", "ReadingEnabled = False", "Destroyed"}));
}

TEST_F(ComunicaTest, WithoutTheControlTheObjectCannotBeMade) {
    release(reader);
    // Done after the release, so no living object depends on the registration that is removed. The
    // next SetUp registers the control again.
    ASSERT_EQ(callEntry(tellerLibrary(), "DllUnregisterServer"), com::kOk);
    com::ComPtr<com::Dispatch> none;
    EXPECT_EQ(tryCreate(none), com::hresultOf(com::kErrCannotCreate));
    EXPECT_FALSE(none);
    // A start that fails halfway must give back all it had taken, or the component could not be
    // unloaded.
    EXPECT_EQ(DllCanUnloadNow(), com::kOk) << "nothing of the failed object lives on";
    EXPECT_NE(traceText().find("E\tcreateObject\tCQTELLER.KESMAR"), std::string::npos);
}
