/*
 * Opens the shell's folder browser and turns a missing choice into empty text.
 */
#include "global.h"

#include "com/shell.h"

namespace cqctl {

std::string SeleccionaDirectorio() {
    return com::shell::browseForFolder("Seleccione el directorio donde guardar las imágenes.").value_or("");
}

} // namespace cqctl
