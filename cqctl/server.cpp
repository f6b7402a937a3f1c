// The component library's entry points.
#include "com/server.h"
#include "comunica.h"

namespace {

// One row per served class; the entry-point macro below receives the array, so a further class
// needs its row here.
const com::ServedClass kClasses[] = {
    {cqctl::kClassId, cqctl::kProgId, "Lectora de cheques", &cqctl::Comunica::create},
};
const com::ServedTypeLibrary kTypeLibrary{cqctl::kLibraryId, "1.0", "cqctl", 1033};

} // namespace

COM_SERVER_ENTRY_POINTS(kClasses, &kTypeLibrary)
