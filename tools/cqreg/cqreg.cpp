// cqreg: registers the classes of component libraries in the registration store, removes them again, and
// lists what the store holds.
#include "com/guid.h"
#include "com/registry.h"
#include "com/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when the arguments were
// wrong.
void usage(FILE* out) {
    std::fprintf(out,
                 "usage: cqreg [--store FILE] register LIBRARY...\n"
                 "       cqreg [--store FILE] unregister LIBRARY...\n"
                 "       cqreg [--store FILE] list\n"
                 "Registers the classes a component library serves (its DllRegisterServer), removes them (its\n"
                 "DllUnregisterServer), or lists the registered classes: ProgID, class identifier, library.\n\n"
                 "  --store FILE   the registration store (default: the setting CQ_COM_REGISTRY, else\n"
                 "                 cqscan/com-registry.ini in the user's configuration folder)\n"
                 "  --help         this text\n\n"
                 "Exit status: 0 done, 1 a library failed, 2 bad arguments.\n");
}

// Passes on only the trace lines that begin with 'E' and drops the others; a null line is ignored.
void traceToStderr(const char* line) {
    if (line && line[0] == 'E') std::fprintf(stderr, "cqreg: %s\n", line);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--help") {
        usage(stdout);
        return 0;
    }
    // The option counts only ahead of the verb, and is cut off so that the verb is always args[0]
    // below. The setting has to be in place before the first registry call, and replaces a value
    // inherited from the environment.
    if (args.size() >= 2 && args[0] == "--store") {
        ::setenv("CQ_COM_REGISTRY", args[1].c_str(), 1);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        usage(stderr);
        return 2;
    }
    com::setTraceSink(&traceToStderr);
    const std::string verb = args[0];
    if (verb == "list" && args.size() == 1) {
        for (const auto& c : com::registry::registeredClasses())
            std::printf("%s\t%s\t%s\n", c.progId.c_str(), com::toString(c.clsid).c_str(), c.server.c_str());
        return 0;
    }
    // A list with extra arguments also ends up here, because the branch above takes it only when
    // it stands alone.
    if ((verb != "register" && verb != "unregister") || args.size() < 2) {
        usage(stderr);
        return 2;
    }
    // One failure does not end the loop: with A B C where B fails, C is still handled and the exit
    // status is 1.
    int status = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        com::HResult hr = verb == "register" ? com::registry::registerLibrary(args[i])
                                             : com::registry::unregisterLibrary(args[i]);
        if (com::failed(hr)) {
            std::fprintf(stderr, "cqreg: %s %s failed (0x%08X)\n", verb.c_str(), args[i].c_str(), unsigned(hr));
            status = 1;
        } else {
            // The verb is completed by its ending: "register" prints as "registered", "unregister"
            // as "unregistered".
            std::printf("%sed %s\n", verb.c_str(), args[i].c_str());
        }
    }
    std::printf("store %s\n", com::registry::storePath().c_str());
    return status;
}
