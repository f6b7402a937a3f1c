// The component as a client meets it: the shared library in a folder of its own, registered in the
// store and created by its ProgID.
#include "com/registry.h"
#include "componentFixture.h"
#include "plat/ini.h"
#include "plat/module.h"

#include "processes.h"

#include <algorithm>
#include <dlfcn.h>
#include <sstream>
#include <filesystem>
#include <gtest/gtest.h>

using namespace cqctltest;

namespace {

// Each test works on its own copy of the library in the fixture's folder, because the checks
// compare registered paths, the log directory and the trace against that folder, not the build
// folder.
class SharedLibrary : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        library = dir.file("libcqctl.so");
        // copy_file throws if the target already exists, so the folder must be fresh for each
        // test.
        std::filesystem::copy_file(plat::ownFolder() + "libcqctl.so", library);
        // RTLD_NOW resolves function symbols at load time, so a missing one fails here and not in
        // the middle of a test. RTLD_LOCAL keeps the library's symbols out of the lookup for
        // libraries loaded later.
        handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        // Needs the handle from the load above. The tests read the store entries this call writes,
        // and createInstance by ProgID depends on them.
        ASSERT_EQ(callEntry(handle, "DllRegisterServer"), com::kOk);
    }
    std::string library;
    void* handle = nullptr; // kept loaded: the store's loader holds it as well
};

} // namespace

TEST_F(SharedLibrary, RegistersItselfAndServesAClientByProgId) {
    plat::ini::File store = plat::ini::File::load(dir.file("registry.ini"));
    std::string cls = "CLSID\\" + com::toString(cqctl::kClassId);
    EXPECT_EQ(store.find(cls, "InprocServer32"), library);
    EXPECT_EQ(store.find(cls, "ProgID"), "cqctl.Comunica");
    EXPECT_EQ(store.find("ProgID\\cqctl.Comunica", "CLSID"), com::toString(cqctl::kClassId));
    std::string lib = "TypeLib\\" + com::toString(cqctl::kLibraryId);
    EXPECT_EQ(store.find(lib, "1.0"), "cqctl");
    EXPECT_EQ(store.find(lib, "1.0\\Locale"), "1033");

    // Written before the object is created, as the checks below look at what creation made of it.
    // The width 40000 is refused as out of range: the trace names the value, and the expected
    // SetScanArea call does not carry it.
    writeConfig({{"Ancho", "40000"}});
    void* raw = nullptr;
    ASSERT_EQ(com::createInstance(cqctl::kProgId, com::Dispatch::iid, &raw), com::kOk);
    // The pointer takes over the reference that createInstance handed out, so the reset at the end
    // of the test gives back the last one.
    auto reader = com::ComPtr<com::Dispatch>::adopt(raw);
    std::vector<std::string> calls = kesmar().calls();
    // Fatal on purpose: calls[1] is read next and would lie outside a shorter list.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], "SetLogDirectory(ByRef \"" + dir.path() + "\")") << "the library's own folder";
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetScanArea(0, 100, 5, 6)"), calls.end());
    EXPECT_NE(traceText().find("Ancho=40000 lies outside"), std::string::npos) << "its trace beside it";

    std::vector<std::string> heard;
    // The event's single argument is itself an object. Its fields are fetched by name through the
    // default member, and id and fields are joined into one string, so one comparison checks them
    // all.
    auto sink = com::EventSink::create(cqctl::kEventsIid, [&](com::DispId id, std::span<com::Variant> args) {
        com::ComPtr<com::Dispatch> dato = args[0].toObject();
        heard.push_back(std::to_string(id) + " " +
                        com::call(dato.get(), com::kDispIdValue, {"NumDoc"}).toString() + " " +
                        com::call(dato.get(), com::kDispIdValue, {"Entidad"}).toString());
    });
    com::Connection events;
    ASSERT_EQ(com::Connection::open(reader.get(), cqctl::kEventsIid, sink.get(), events), com::kOk);
    // From this code line the digits between the first + and # become NumDoc 1234567 and the four
    // after the # become Entidad 0049. The line and the completed document together raise one
    // event, not two.
    kesmar().newest()->codeLineRead("+1234567#0049+1234#5678901234-1234>000012345+311299>");
    kesmar().newest()->documentComplete();
    EXPECT_EQ(heard, std::vector<std::string>{"1 1234567 0049"});
    EXPECT_TRUE(com::call(reader.get(), cqctl::dispid::LectoraONOFF).toBool());

    // The library's dialog is worked by this process's person: the runtime is one per process.
    ui.click("cmdOK");
    // Marks where the call list stands, so that the comparison below covers just what the dialog
    // caused: reading switched off, switched on again and started.
    size_t from = callCount();
    EXPECT_TRUE(com::call(reader.get(), cqctl::dispid::MostrarConfiguracion).isEmpty());
    EXPECT_EQ(callsFrom(from), (std::vector<std::string>{"ReadingEnabled = False", "ReadingEnabled = True",
                                                         "StartReading()"}));

    // The answer must be kFalse while a client still holds the reader and its event connection.
    // Both are given up below before kOk is expected, so a leaked reference shows up there.
    auto unload = reinterpret_cast<com::HResult (*)()>(::dlsym(handle, "DllCanUnloadNow"));
    EXPECT_EQ(unload(), com::kFalse);
    events.close();
    reader.reset();
    EXPECT_EQ(unload(), com::kOk);
}

TEST_F(SharedLibrary, ExportsOnlyTheFourEntryPointsAndNoneOfThemThrows) {
    // dlsym on a handle also searches the libraries this one depends on, so a null result means
    // that none of them offers the name either.
    for (const char* name : {"LFOpen", "LFWrite", "cqInit", "cqtellerHarness"})
        EXPECT_EQ(::dlsym(handle, name), nullptr) << name;
    using GetClassObject = com::HResult (*)(const com::Guid*, const com::Guid*, void**);
    auto get = reinterpret_cast<GetClassObject>(::dlsym(handle, "DllGetClassObject"));
    ASSERT_NE(get, nullptr);
    // Starts as a non-null value, so that finding nullptr after the failed call with no class id
    // proves the call cleared it.
    void* raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(get(&cqctl::kClassId, &com::ClassFactory::iid, nullptr), com::kPointer);
    EXPECT_EQ(get(nullptr, &com::ClassFactory::iid, &raw), com::kPointer);
    EXPECT_EQ(raw, nullptr);
    // A valid class id, but of another component: this library must refuse it and not hand out its
    // own factory.
    EXPECT_EQ(get(&cqteller::kClassId, &com::ClassFactory::iid, &raw), com::kClassNotAvailable);
    ASSERT_EQ(get(&cqctl::kClassId, &com::ClassFactory::iid, &raw), com::kOk);
    auto factory = com::ComPtr<com::ClassFactory>::adopt(raw);
    // Any non-null outer object will do to ask for aggregation, so the factory passes itself.
    EXPECT_EQ(
        factory->createInstance(reinterpret_cast<com::Unknown*>(factory.get()), com::Dispatch::iid, &raw),
        com::kNoAggregation);

    // A broken Config.ini (a directory where the file should be) still makes an object.
    std::filesystem::remove(configPath());
    // The file has to be removed first, since a directory cannot be created over it.
    std::filesystem::create_directory(configPath());
    EXPECT_EQ(factory->createInstance(nullptr, com::Dispatch::iid, &raw), com::kOk);
    // The temporary pointer releases the object at once. With the factory reset as well, this test
    // holds no object when the library is unregistered.
    com::ComPtr<com::Dispatch>::adopt(raw);
    factory.reset();

    // The library stays loaded through the handle, so the failure that follows comes from the
    // missing store entries, not from a missing library.
    ASSERT_EQ(callEntry(handle, "DllUnregisterServer"), com::kOk);
    EXPECT_EQ(com::createInstance(cqctl::kProgId, com::Dispatch::iid, &raw), com::kClassNotRegistered);
}

// What each library offers a client: the control's library its class library's entry points and the
// double's harness; the runtime its interface, and nothing of the platform code it is built on.
TEST(Exports, TheControlsLibraryExportsItsEntryPointsAndTheRuntimeOnlyItsInterface) {
    auto defined = [](const std::string& library) {
        // Each nm line starts with 16 address digits, a blank, the type letter and a blank, 19
        // characters in all, so the name begins in column 20. The -C option turns C++ names into
        // readable ones.
        cqtest::CommandRun r =
            cqtest::runCommand("nm -D --defined-only -C '" + plat::ownFolder() + library + "' | cut -c20-");
        std::vector<std::string> names;
        std::istringstream in(r.output);
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) names.push_back(l);
        // Sorted by byte value, so capitals come before small letters and the expected list has to
        // keep that order.
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(defined("libcqteller.so"), (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject",
                                                                   "DllRegisterServer", "DllUnregisterServer",
                                                                   "cqtellerHarness"}));
    std::vector<std::string> runtime = defined("libcqcom.so");
    // Without this lower limit an empty list, such as from a failed nm, would pass the loop below
    // unnoticed.
    EXPECT_GT(runtime.size(), 50u);
    // The text may stand anywhere in the name, so vtables and standard templates instantiated with
    // com types pass too.
    for (const std::string& name : runtime)
        EXPECT_NE(name.find("com::"), std::string::npos) << name;
    EXPECT_NE(std::find(runtime.begin(), runtime.end(),
                        "com::runMessageLoop(std::function<bool ()> const&, int)"),
              runtime.end());
}
