// What the component's tests share: a component folder of their own with its Config.ini, a private
// registration store in which the stand-in control is registered, the stand-in's harness, a scripted
// person, and a client that records the events of a Comunica object.
#pragma once
#include "com/events.h"
#include "com/uiScript.h"
#include "cqctl/comunica.h"
#include "cqteller/kesmar.h"
#include "tempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern "C" com::HResult DllCanUnloadNow();

namespace cqctltest {

// Keys of Config.ini to change from the defaults; no value leaves the key out.
using Settings = std::map<std::string, std::optional<std::string>>;

struct ClientEvent {
    com::DispId id;
    std::vector<com::Variant> args;
};

// The control's library, registered in the store that CQ_COM_REGISTRY names, with its recording double
// under the control's ProgID.
void* tellerLibrary();
bool selectRecordingControl();
cqteller::Harness& teller();
// Calls a C entry point of a loaded library.
com::HResult callEntry(void* library, const char* name);

// The component in a folder of its own, with a private registration store, and a client of it.
class Component {
  public:
    Component();
    ~Component();

    cqtest::TempDir dir;

    std::string images() const { return dir.file("img"); }
    std::string configPath() const { return dir.file("Config.ini"); }
    // Config.ini with every key of the section; DirectorioImg names images().
    void writeConfig(const Settings& changes = {});
    std::string configText(const Settings& changes = {}) const;
    std::string traceText() const { return dir.read("cqctl.log"); }

    // A new Comunica through the component's class factory, with the events it raises recorded.
    com::ComPtr<com::Dispatch> createComunica();
    com::HResult tryCreate(com::ComPtr<com::Dispatch>& out);
    // Lets an object go as a client does: its events first, then the reference.
    void release(com::ComPtr<com::Dispatch>& object);
    std::vector<ClientEvent> events;
    // Connections closed, the events dropped.
    void closeConnections() { connections_.clear(); }

  private:
    std::vector<std::pair<com::Dispatch*, com::Connection>> connections_;
};

// The component over the recording double, with a scripted person.
class ComponentTest : public ::testing::Test, public Component {
  protected:
    void SetUp() override;
    void TearDown() override;

    com::forms::UiScript ui;

    cqteller::Harness& kesmar() { return teller(); }
    // The control's calls from line `from` of the whole record on.
    std::vector<std::string> callsFrom(size_t from);
    size_t callCount() { return teller().calls().size(); }
};

// The script ran as written: no step failed and none was left over.
void expectScriptDone(const com::forms::UiScript& ui);

// The number of the Error that f raises; 0 when it raises none.
int32_t errorOf(const std::function<void()>& f);

// The lines of the settings push for the default Config.ini to a KESMAR reader.
std::vector<std::string> defaultPush(const std::string& images);

} // namespace cqctltest
