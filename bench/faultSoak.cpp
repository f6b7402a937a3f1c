// The fault soak: 10,000 cheques through the front library against the simulator (a program of its
// own, so that the resident memory measured here is the application's and the libraries'), a fault
// drawn every hundred or so. Prints the cheques fed, delivered, reported and lost (which must be 0), the
// documents per second against the simulated scanner's feed rate, and the resident memory after the
// first 1,000 cheques and at the end (which must not grow).
//
//   fault_soak_bench [--documents N] [--fault-every N] [--seed N] [--time-scale N] [--faults K,K...]
//                    [--quiet]
// --faults draws only from the kinds named (as the report names them, for example "jam,bus leave").
#include "faultSoak.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    cqtest::SoakOptions o;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        auto number = [&](int& out) {
            if (i + 1 >= argc) return false;
            out = std::atoi(argv[++i]);
            return true;
        };
        int seed = 0;
        const std::string a = argv[i];
        bool ok = true;
        if (a == "--documents")
            ok = number(o.documents) && o.documents > 0;
        else if (a == "--fault-every")
            ok = number(o.faultEvery) && o.faultEvery >= 3;
        else if (a == "--seed")
            ok = number(seed), o.seed = uint32_t(seed);
        else if (a == "--time-scale")
            ok = number(o.timeScale) && o.timeScale >= 1;
        else if (a == "--faults" && i + 1 < argc) {
            std::string list = argv[++i];
            for (size_t from = 0, comma; from <= list.size(); from = comma + 1) {
                comma = list.find(',', from);
                if (comma == std::string::npos) comma = list.size();
                o.faultKinds.push_back(list.substr(from, comma - from));
            }
        } else if (a == "--quiet")
            quiet = true;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr,
                         "usage: %s [--documents N] [--fault-every N] [--seed N] [--time-scale N] [--faults K,K...] "
                         "[--quiet]\n",
                         argv[0]);
            std::string kinds;
            for (const auto& k : cqtest::faultKindNames()) kinds += (kinds.empty() ? "" : ", ") + k;
            std::fprintf(stderr, "kinds of fault: %s\n", kinds.c_str());
            return 2;
        }
    }
    if (!quiet) o.progress = [](const std::string& line) { std::printf("%s\n", line.c_str()), std::fflush(stdout); };
    const cqtest::SoakReport r = cqtest::runFaultSoak(o);
    std::printf("%s\n", r.text().c_str());
    // The reference: a scanner feeding 200 cheques a minute, at the time scale of the run.
    std::printf("feed rate docs/s %.1f\n", 200.0 / 60.0 * o.timeScale);
    if (r.rssKbAt1000 > 0)
        std::printf("RSS growth after 1000 %+.1f %%\n", 100.0 * double(r.rssKbEnd - r.rssKbAt1000) / double(r.rssKbAt1000));
    return r.clean() ? 0 : 1;
}
