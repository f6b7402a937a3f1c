// The folder browser of the settings dialog.
#pragma once
#include <string>

namespace cqctl {

// The folder a person chose for the images, or the empty text when the browser was cancelled.
std::string SeleccionaDirectorio();

} // namespace cqctl
