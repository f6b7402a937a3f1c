// The control socket's verbs, one text command per message and one reply, "OK ..." or "ERR reason":
//   load-stack F | add-docs TEXT | set KEY=VALUE | status-override S SUB | status-clear | fault RULE |
//   clear-faults | faults-pending | counters | log since=N [op=N] | packet | documents |
//   wait COND [timeout=MS] | leave-bus MS | return [loader] | empty-pocket P | clear-track | pause |
//   resume | arm-band TOTAL | serial-queue TEXT | serial-sent | serial-mode M | bystander ID... |
//   dump-flash F | interface | quit
// Conditions of wait: idle, feeder-empty, pocketed N, command OP [N], status MASK VALUE, on-bus,
// off-bus, loader, fault ID. A wait that times out answers "ERR timeout".
#pragma once
#include <string>

namespace cqsim {

class Engine;

class ControlVerbs {
  public:
    explicit ControlVerbs(Engine& engine) : engine_(engine) {}
    // Serves one message (engine thread): the reply, or deferred when it goes back later through the
    // engine's sendControlReply (a wait, a file job).
    std::string handle(int connectionId, const std::string& text, bool& deferred);

  private:
    std::string run(int connectionId, const std::string& verb, const std::string& rest, bool& deferred);
    Engine& engine_;
};

} // namespace cqsim
