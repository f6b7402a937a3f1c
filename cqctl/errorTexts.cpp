/*
 * Turns an error code of the scanner control into the Spanish text that CQS_ReaderError passes on
 * together with the code.
 */
#include "errorTexts.h"

namespace cqctl {

// Codes 9 and 16384 share one text, as do 4096 and 524288, so only the number tells them apart.
std::string textoError(int32_t code) {
    switch (code) {
    case 2:
        return "El documento no ha podido ser alimentado despues de 3 intentos.";
    case 9:
        return "Error Interno.";
    case 32:
        return "El depósito 0 está lleno.";
    case 64:
        return "El depósito 1 está lleno.";
    case 512:
        return "Time out. Esperando evento Codeline.";
    case 1024:
        return "Atasco en zona de transmisión. Inténtelo de nuevo.";
    case 2048:
        return "La imagen no ha podido ser grabada en el disco. Inténtelo de nuevo.";
    case 4096:
        return "No se ha podido alimentar el documento. Inténtelo de nuevo.";
    case 8192:
        return "Error SCSI.";
    case 16384:
        return "Error Interno.";
    case 32768:
        return "problem in image callback.";
    case 131072:
        return "Allocation Error.";
    case 262144:
        return "No se ha podido generar el formato TIFF G4. Inténtelo de nuevo.";
    case 524288:
        return "No se ha podido alimentar el documento. Inténtelo de nuevo.";
    // Codes are compared whole, not bit by bit: 96, which is 32 + 64, matches no case and ends
    // here.
    default:
        return "Error Desconocido.";
    }
}

} // namespace cqctl
