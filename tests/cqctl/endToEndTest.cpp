// The component end to end: a client of Comunica, the scanner control over the front library, the device
// library and a simulated scanner with a stack of cheques.
#include "com/messageLoop.h"
#include "componentFixture.h"
#include "frontLibraryFixture.h"
#include "plat/ini.h"
#include "plat/msgbox.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace cqctltest;

namespace {

// A cheque's code line in the bank's layout, document number n.
std::string codeLine(int n) {
    char number[8];
    std::snprintf(number, sizeof number, "%07d", n);
    return std::string("+") + number + "#0049+1234#5678901234-1234>000012345+311299>";
}

std::string cheque(int doc, int n, const std::string& extra = "") {
    return "[Doc" + std::to_string(doc) + "]\nCodeLine=" + codeLine(n) + "\n" + extra;
}

const char* const kDevice = "[Device]\nPreset=micr\n[Defaults]\nFont=CMC7\n";

class EndToEnd : public cqtest::FrontLibraryFixture, public Component {
  protected:
    std::string stackText() override { return {}; }
    void SetUp() override {
        FrontLibraryFixture::SetUp();
        if (HasFatalFailure()) return;
        client = std::this_thread::get_id();
        // The control itself, as the component's installation registers it.
        ASSERT_EQ(callEntry(tellerLibrary(), "DllRegisterServer"), com::kOk);
    }
    void TearDown() override {
        if (reader) release(reader);
        closeConnections();
        expectScriptDone(ui);
        FrontLibraryFixture::TearDown();
    }

    void load(const std::string& docs) { ASSERT_TRUE(sim().loadStackText(kDevice + docs)); }
    void start() {
        reader = createComunica();
        ASSERT_TRUE(reader);
    }

    // Runs the client's message loop until n events of that kind have come; every event is checked to
    // arrive on this thread.
    bool until(com::DispId id, size_t n, int timeoutMs = 60000) {
        return com::runMessageLoop(
            [&] {
                for (auto it = events.begin() + long(checked); it != events.end(); ++it, ++checked)
                    EXPECT_EQ(std::this_thread::get_id(), client) << "an event on another thread";
                return count(id) >= n;
            },
            timeoutMs);
    }
    size_t count(com::DispId id) const {
        size_t n = 0;
        for (const ClientEvent& e : events)
            n += e.id == id;
        return n;
    }
    // The collections of the LectoraDatos events, in order.
    std::vector<com::ComPtr<com::Dispatch>> datos() const {
        std::vector<com::ComPtr<com::Dispatch>> out;
        for (const ClientEvent& e : events)
            if (e.id == cqctl::event::LectoraDatos) out.push_back(e.args[0].toObject());
        return out;
    }
    static std::string field(const com::ComPtr<com::Dispatch>& d, const char* key) {
        return com::call(d.get(), com::kDispIdValue, {key}).toString();
    }
    std::string image(const std::string& name) const { return images() + "/" + name; }
    // What happened, for a failure's message: the client's events, the feeder and the logs' ends.
    std::string story() {
        std::string s = "events:";
        for (const ClientEvent& e : events)
            s += " " + std::to_string(e.id);
        s += "\nfeeder: " + std::to_string(sim().feederCount()) + "\n";
        for (const std::string& log : {Component::dir.file("cqctl.log"), Component::dir.file("KESMAR.LOG")})
            if (cqtest::fileExists(log)) {
                std::string t = cqtest::readFile(log);
                s += "--- " + log + "\n" + t.substr(t.size() > 6000 ? t.size() - 6000 : 0);
            }
        return s;
    }

    com::forms::UiScript ui;
    com::ComPtr<com::Dispatch> reader;
    std::thread::id client;
    size_t checked = 0;
};

} // namespace

TEST_F(EndToEnd, FiveChequesGiveFiveDataEventsWithTheirFieldsAndImages) {
    load(cheque(1, 1) + cheque(2, 2) + cheque(3, 3) + cheque(4, 4) + cheque(5, 5));
    start();
    ASSERT_TRUE(until(cqctl::event::LectoraDatos, 5)) << story();
    ASSERT_EQ(events.front().id, cqctl::event::LectoraActiva) << "the reader switched on first";
    EXPECT_TRUE(events.front().args[0].toBool());
    auto data = datos();
    ASSERT_EQ(data.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const auto& d = data[size_t(i)];
        char number[8];
        std::snprintf(number, sizeof number, "%07d", i + 1);
        EXPECT_EQ(field(d, "NumDoc"), number);
        EXPECT_EQ(field(d, "Entidad"), "0049");
        EXPECT_EQ(field(d, "Oficina"), "1234");
        EXPECT_EQ(field(d, "Cuenta"), "5678901234");
        EXPECT_EQ(field(d, "Importe"), "123.45");
        EXPECT_EQ(field(d, "TipoDoc"), "1234");
        EXPECT_EQ(field(d, "FechaVto"), "31/12/1999");
        // Config.ini asks TIFF G4 at 200 dpi for both sides.
        for (const char* side : {"ANV", "REV"}) {
            std::string file = image(std::string(side) + "0049" + number + ".TIF");
            ASSERT_TRUE(cqtest::fileExists(file)) << file;
            EXPECT_EQ(cqtest::identify(file, "%C %x"), "Group4 200") << file;
        }
    }
    EXPECT_EQ(count(cqctl::event::LectoraError), 0u);
    EXPECT_EQ(sim().feederCount(), 0);
}

TEST_F(EndToEnd, AnUnreadableCodeLineGivesTheErrorCollectionAndItsErrorImages) {
    // The second cheque's line has a reject the PC cannot mend: a stroke of its waveform is missing.
    std::string bad = codeLine(2);
    std::string withReject = bad.substr(0, 3) + "?" + bad.substr(4);
    load(cheque(1, 1) + cheque(2, 2, "DeviceCodeLine=" + withReject + "\nWaveform.Fault=missing@3\n") +
         cheque(3, 3));
    start();
    ASSERT_TRUE(until(cqctl::event::LectoraDatos, 2)) << story();
    auto data = datos();
    EXPECT_EQ(field(data[0], "NumDoc"), "0000001");
    EXPECT_EQ(field(data[1], "IDERR"), "1");
    EXPECT_EQ(field(data[1], "Error"),
              "Error: 99 - No se ha recogido ningún dato del documento. Vuelva a pasar el talón.");
    // The control stores them as error images; the client was told of them, so they stay.
    for (const char* name : {"ERRANV1.TIF", "ERRREV1.TIF"})
        EXPECT_EQ(cqtest::identify(image(name), "%C"), "Group4") << name;

    // Reading is held back until the settings dialog closes; then the third cheque comes.
    EXPECT_EQ(sim().feederCount(), 1);
    ui.click("cmdOK");
    EXPECT_TRUE(com::call(reader.get(), cqctl::dispid::MostrarConfiguracion).isEmpty());
    ASSERT_TRUE(until(cqctl::event::LectoraDatos, 3)) << story();
    EXPECT_EQ(field(datos()[2], "NumDoc"), "0000003");
    EXPECT_TRUE(cqtest::fileExists(image("ANV00490000003.TIF")));
}

TEST_F(EndToEnd, AJamIsShownTheReaderRecoversAndTheNextChequesArrive) {
    load(cheque(1, 1) + cheque(2, 2, "Jam=track@350\n") + cheque(3, 3) + cheque(4, 4));
    ui.answer(plat::IDOK);
    start();
    ASSERT_TRUE(until(cqctl::event::LectoraDatos, 3)) << story();
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(ui.messageBoxes()[0].text, "Error: 1024 - Atasco en zona de transmisión. Inténtelo de nuevo.");
    EXPECT_EQ(ui.messageBoxes()[0].caption, "Lectora de Cheques");
    EXPECT_EQ(ui.messageBoxes()[0].style, unsigned(plat::MB_ICONWARNING | plat::MB_OK));
    std::vector<std::string> numbers;
    for (const auto& d : datos())
        numbers.push_back(field(d, "NumDoc"));
    EXPECT_EQ(numbers, (std::vector<std::string>{"0000001", "0000003", "0000004"}));
    EXPECT_EQ(count(cqctl::event::LectoraError), 0u) << "a jam is handled by the component";
    EXPECT_EQ(sim().counters().jams, 1u);
    EXPECT_TRUE(cqtest::fileExists(image("ANV00490000004.TIF")));
}

TEST_F(EndToEnd, ASettingChangedInTheDialogShapesTheNextChequesImages) {
    load(cheque(1, 1));
    start();
    ASSERT_TRUE(until(cqctl::event::LectoraDatos, 1)) << story();
    EXPECT_EQ(cqtest::identify(image("ANV00490000001.TIF"), "%C %x"), "Group4 200");

    // JPEG at 100 dpi, saved with Aceptar and its question answered Yes.
    ui.choose("cboTipoAR", 5).choose("cboResolucionAR", 0).click("cmdGuardar").answer(plat::IDYES);
    com::call(reader.get(), cqctl::dispid::MostrarConfiguracion);
    plat::ini::File saved = plat::ini::File::load(configPath());
    EXPECT_EQ(saved.find("Kardeno", "TipoImagenAR"), "5");
    EXPECT_EQ(saved.find("Kardeno", "ResolucionAR"), "100");

    ASSERT_TRUE(sim().addDocuments(cheque(1, 2)));
    ASSERT_TRUE(until(cqctl::event::LectoraDatos, 2)) << story();
    for (const char* side : {"ANV", "REV"}) {
        std::string file = image(std::string(side) + "00490000002.JPG");
        EXPECT_EQ(cqtest::identify(file, "%m %x"), "JPEG 100") << file << cqtest::runCommand("ls -l " + images()).output << traceText();
    }
}

TEST_F(EndToEnd, TheReaderGoesOffWhenTheScannerLeavesTheBusAndOnWhenItReturns) {
    load(cheque(1, 1));
    start();
    ASSERT_TRUE(until(cqctl::event::LectoraDatos, 1)) << story();
    sim().leaveBus(-1);
    ASSERT_TRUE(until(cqctl::event::LectoraActiva, 2)) << story();
    EXPECT_FALSE(events.back().args[0].toBool());
    // The transport's failure reached the client as an error it handles itself.
    ASSERT_EQ(count(cqctl::event::LectoraError), 1u) << story();
    for (const ClientEvent& e : events)
        if (e.id == cqctl::event::LectoraError) {
            EXPECT_GE(e.args[0].toLong(), 8192) << e.args[1].toString();
            EXPECT_LT(e.args[0].toLong(), 8192 + 256) << e.args[1].toString();
        }
    EXPECT_FALSE(com::call(reader.get(), cqctl::dispid::LectoraONOFF).toBool());
    sim().returnToBus();
    ASSERT_TRUE(until(cqctl::event::LectoraActiva, 3)) << story();
    EXPECT_TRUE(events.back().args[0].toBool());
    EXPECT_TRUE(com::call(reader.get(), cqctl::dispid::LectoraONOFF).toBool());
    // The control's own lines reach the component's trace, written before each event was posted.
    const std::string trace = traceText();
    EXPECT_NE(trace.find("W\tReader\tthe scanner does not answer: it is off"), std::string::npos) << trace;
    EXPECT_NE(trace.find("I\tReader\tthe scanner answers again: it is on"), std::string::npos) << trace;
    // After the error reading waits for the settings dialog; closed, it goes on with the scanner back.
    ui.click("cmdOK");
    com::call(reader.get(), cqctl::dispid::MostrarConfiguracion);
    ASSERT_TRUE(sim().addDocuments(cheque(1, 2)));
    ASSERT_TRUE(until(cqctl::event::LectoraDatos, 2)) << story();
    EXPECT_EQ(field(datos()[1], "NumDoc"), "0000002");
}
