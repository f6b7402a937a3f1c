// The bound device library: DeviceLibState, the DeviceEntryTable and the calls made through it.
#pragma once
#include "deviceEntries.h"

#include <string>

namespace cqapi {

enum DeviceLibState : int {
    kUnbound = 0,
    kStandardTorven = 1, // the standard library, TORVEN model or a failed first initialisation
    kStandard = 2,       // the standard library, another model
    kOtherFamily = 3,    // the other family's library
};

int deviceLibState();
void setDeviceLibState(int state);

// Binds every entry of the named library; true also when one is bound already.
bool deviceLibLoad(const std::string& name);
// Frees the bound library. The state must be kUnbound already: the library is freed only once no call
// into it is running; false (the library stays mapped) when calls are still running after a while.
bool deviceLibUnload();
bool deviceLibLoaded();

// One call through the table: while it lives, the library it found cannot be freed. Empty when no
// library is bound or the entry is missing.
class EntryCall {
  public:
    explicit EntryCall(EntryId id) noexcept;
    ~EntryCall();
    EntryCall(const EntryCall&) = delete;
    EntryCall& operator=(const EntryCall&) = delete;
    explicit operator bool() const { return entry_ != nullptr; }
    template <class Fn> Fn as() const { return reinterpret_cast<Fn>(entry_); }

  private:
    void* entry_ = nullptr;
};

// Calls an entry directly, without trace lines; unbound it answers `unbound`.
template <EntryId Id, class... A>
typename Entry<Id>::Result callEntry(typename Entry<Id>::Result unbound, A... args) {
    EntryCall call(Id);
    if (!call) return unbound;
    return call.template as<typename Entry<Id>::Fn>()(args...);
}

} // namespace cqapi
