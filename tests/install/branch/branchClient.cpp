// A bank-branch client of an integrator, built against an installed tree only: the component runtime
// through its pkg-config file, the component by its ProgID. It prints each cheque's document number and
// bank; exit status 0 once the number of cheques given came.
#include "com/events.h"
#include "com/invoke.h"
#include "com/messageLoop.h"
#include "com/registry.h"
#include "cqctl/comunica.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const size_t wanted = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
    size_t cheques = 0;
    try {
        com::ComPtr<com::Dispatch> reader = com::createObject(cqctl::kProgId);
        auto sink = com::EventSink::create(cqctl::kEventsIid, [&](com::DispId id, std::span<com::Variant> args) {
            if (id == cqctl::event::LectoraActiva) std::printf("reader %s\n", args[0].toBool() ? "on" : "off");
            if (id == cqctl::event::LectoraError)
                std::printf("error %d %s\n", args[0].toLong(), args[1].toString().c_str());
            if (id != cqctl::event::LectoraDatos) return;
            com::ComPtr<com::Dispatch> dato = args[0].toObject();
            ++cheques;
            std::printf("cheque %s %s\n", com::call(dato.get(), "Item", {"NumDoc"}).toString().c_str(),
                        com::call(dato.get(), com::kDispIdValue, {"Entidad"}).toString().c_str());
            std::fflush(stdout);
        });
        com::Connection events;
        if (com::failed(com::Connection::open(reader.get(), cqctl::kEventsIid, sink.get(), events))) return 2;
        com::runMessageLoop([&] { return cheques >= wanted; }, 60000);
        events.close();
    } catch (const com::Error& e) {
        std::fprintf(stderr, "branchClient: %d %s\n", e.number(), e.description().c_str());
        return 2;
    }
    return cheques >= wanted ? 0 : 1;
}
