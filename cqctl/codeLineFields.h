// A cheque's code line split into its bank fields.
#pragma once
#include "com/collection.h"

#include <string>

namespace cqctl {

// NumDoc, Entidad, Oficina, Cuenta, Importe (a Double, or the empty text for 0), TipoDoc and FechaVto
// (a Date, or the empty text), in this order; no collection (null) for a text that is empty, holds a
// '?' or does not have the layout.
com::ComPtr<com::Collection> RecogeDatos(std::string Dato);

} // namespace cqctl
