/*
 * Gives the component's tests their surroundings and acts as the component's client. The
 * constructor of Component names a private registration store and writes Config.ini; only then may
 * SetUp register the control's library and the recording class, and clear the record of calls.
 * Objects are made through the class factory, and their events are collected until the test ends.
 * TearDown closes the connections and then checks that the UI script is used up and no control is
 * left. The library is loaded once and its harness serves every test of the process.
 */
#include "componentFixture.h"

#include "com/registry.h"
#include "com/server.h"
#include "configuracion.h"
#include "plat/module.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

extern "C" com::HResult DllGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** out);

namespace cqctltest {
namespace {

// A null value stands for the image folder, which is known only once a Component has its own
// folder.
const std::pair<const char*, const char*> kDefaults[] = {
    {"DirectorioLog", ""},  {"Ancho", "210"},
    {"Alto", "100"},        {"OffsetA", "5"},
    {"OffsetR", "6"},       {"BrilloA", "50"},
    {"ContrasteA", "51"},   {"BrilloR", "52"},
    {"ContrasteR", "53"},   {"ResolucionAR", "200"},
    {"TipoImagenAR", "4"},  {"TextoImpresion", "PAGADO"},
    {"OnLineDisplay", "1"}, {"Cut", "1"},
    {"ModoLectura", "1"},   {"DirectorioImg", nullptr},
    {"BinarizMetodo", "1"}, {"BinarizTV", "128"},
    {"BinarizRTV", "40"},   {"BinarizDTV", "20"},
    {"TipoImagenAUX", "5"}, {"CompresionImagenAUX", "75"},
    {"Grosor", "12"},
};

} // namespace

void* tellerLibrary() {
    // The static keeps the first outcome: later calls get the same handle, or the same null after
    // a failed load, and the failure is reported once.
    static void* library = [] {
        std::string path = plat::ownFolder() + "libcqteller.so";
        void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) ADD_FAILURE() << "cannot load " << path << ": " << ::dlerror();
        return h;
    }();
    return library;
}

bool selectRecordingControl() {
    return com::registry::registerClass(cqteller::kRecordingClassId, cqteller::kProgId, "recording double",
                                        plat::ownFolder() + "libcqteller.so");
}

cqteller::Harness& teller() {
    using Entry = cqteller::Harness* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(tellerLibrary(), "cqtellerHarness"));
    return *entry();
}

com::HResult callEntry(void* library, const char* name) {
    auto entry = reinterpret_cast<com::HResult (*)()>(::dlsym(library, name));
    // A missing entry point comes back as a failure code, so the caller's assertion reports it.
    return entry ? entry() : com::kFail;
}

Component::Component() {
    ::setenv("CQ_COM_REGISTRY", dir.file("registry.ini").c_str(), 1);
    cqctl::setComponentFolder(dir.path());
    std::filesystem::create_directory(images());
    writeConfig();
}

Component::~Component() {
    ::unsetenv("CQ_COM_REGISTRY");
}

void ComponentTest::SetUp() {
    ASSERT_EQ(callEntry(tellerLibrary(), "DllRegisterServer"), com::kOk);
    // Comes after the library's own registration, so that the ProgID leads to the recording class.
    ASSERT_TRUE(selectRecordingControl());
    teller().reset();
}

void expectScriptDone(const com::forms::UiScript& ui) {
    std::string failures;
    for (const std::string& f : ui.failures())
        failures += f + "\n";
    EXPECT_TRUE(ui.failures().empty()) << failures;
    EXPECT_EQ(ui.remaining(), 0u) << "steps of the UI script were left over";
}

void ComponentTest::TearDown() {
    // The sinks hold a pointer to this fixture, so the connections must go before it does.
    closeConnections();
    expectScriptDone(ui);
    EXPECT_EQ(teller().liveControls(), 0u) << "a control outlived its test";
}

void Component::writeConfig(const Settings& changes) {
    dir.write("Config.ini", configText(changes));
}

std::string Component::configText(const Settings& changes) const {
    std::string text = "; settings of the cheque reader\r\n[Kardeno]\r\n";
    for (auto [key, value] : kDefaults) {
        std::optional<std::string> v = value ? std::optional<std::string>(value) : images();
        // A change replaces the default, and a change without a value drops the line: "" for
        // DirectorioLog writes "DirectorioLog=", std::nullopt writes nothing. A changed key that
        // kDefaults lacks has no effect.
        if (auto it = changes.find(key); it != changes.end()) v = it->second;
        if (v) text += std::string(key) + "=" + *v + "\r\n";
    }
    return text;
}

std::vector<std::string> ComponentTest::callsFrom(size_t from) {
    std::vector<std::string> all = teller().calls();
    // A start at or past the end gives an empty list, not an invalid range.
    return from < all.size() ? std::vector<std::string>(all.begin() + long(from), all.end())
                             : std::vector<std::string>{};
}

com::HResult Component::tryCreate(com::ComPtr<com::Dispatch>& out) {
    // Emptied first, so out stays null when the factory or the creation fails. When only the
    // connection fails, out holds the object and the result tells of the failure.
    out.reset();
    void* raw = nullptr;
    com::HResult hr = DllGetClassObject(&cqctl::kClassId, &com::ClassFactory::iid, &raw);
    if (com::failed(hr)) return hr;
    auto factory = com::ComPtr<com::ClassFactory>::adopt(raw);
    hr = factory->createInstance(nullptr, com::Dispatch::iid, &raw);
    if (com::failed(hr)) return hr;
    out = com::ComPtr<com::Dispatch>::adopt(raw);
    auto sink =
        com::EventSink::create(cqctl::kEventsIid, [this](com::DispId id, std::span<com::Variant> args) {
            // The span does not own its arguments, so they are copied for checks made after the
            // event.
            events.push_back(ClientEvent{id, std::vector<com::Variant>(args.begin(), args.end())});
        });
    com::Connection c;
    hr = com::Connection::open(out.get(), cqctl::kEventsIid, sink.get(), c);
    connections_.emplace_back(out.get(), std::move(c));
    return hr;
}

void Component::release(com::ComPtr<com::Dispatch>& object) {
    // The stored pointer is only compared, never followed. Closed entries stay in the list until
    // closeConnections, and an empty object matches none of them.
    for (auto& [who, connection] : connections_)
        if (who == object.get()) connection.close();
    object.reset();
}

com::ComPtr<com::Dispatch> Component::createComunica() {
    com::ComPtr<com::Dispatch> c;
    com::HResult hr = tryCreate(c);
    EXPECT_EQ(hr, com::kOk);
    return c;
}

int32_t errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const com::Error& e) {
        return e.number();
    }
    return 0;
}

// These lines follow from kDefaults and must change with it: brightness and contrast, for example,
// go out as BrilloA 50, BrilloR 52, ContrasteA 51, ContrasteR 53.
std::vector<std::string> defaultPush(const std::string& images) {
    return {
        "WorkMode = 1",
        "SetImageDirectory(15, \"" + images + "\")",
        "SetBrightnessContrast(50, 52, 51, 53)",
        "SetImageFormat(1, 200, 4, 256)",
        "SetBinarization(1, 1, ByRef 40)",
        "SetImageFormat(4, 200, 4, 256)",
        "SetBinarization(4, 1, ByRef 40)",
        "ReaderModel",
        "SetImageFormat(2, 100, 5, 256)",
        "SetCompression(2, 75)",
        "SetScanArea(210, 100, 5, 6)",
        "OptionPartA",
        "OptionPartB",
        "OptionPartC",
        "OptionTotal = 7",
        "SetPrintText(\"PAGADO\")",
        "DocThickness = 12",
    };
}

} // namespace cqctltest
