// Config.ini, the component's settings file in its own folder: one section, Kardeno, read into a keyed
// collection and written back from one; with the INI and short-path helpers and the log folder.
#pragma once
#include "com/collection.h"

#include <string>

namespace cqctl {

inline constexpr const char* kSeccion = "Kardeno";

// The folder of the component's library, without a trailing '/'. Tests put it elsewhere.
std::string componentFolder();
void setComponentFolder(std::string folder);
std::string configFile(); // componentFolder() + "/Config.ini"

// One value, cut to 127 characters; the empty text when the key is missing.
std::string LeeIni(std::string_view section, std::string_view key, const std::string& file);
// False, with nothing written, for a value that holds a line break or a file that cannot be written.
bool EscribeIni(std::string_view section, std::string_view key, std::string_view value,
                const std::string& file);

// The 22 settings (Grosor first, then Ancho to CompresionImagenAUX): Integers, and texts for
// TextoImpresion and DirectorioImg. A missing file or key reads as 0 or the empty text; a number outside
// the Integer range reads as 0 with a warning line.
com::ComPtr<com::Collection> LeeConfiguracion();
// Writes the 20 settings that the dialog edits in one replacement of the file. Error 5 when one is
// missing or holds a line break, Error 75 when the file cannot be written: either way nothing changes.
void GrabaConfiguracion(com::Collection& colConfig);

std::string RutaCorta(std::string_view path);

// The log folder chosen when the class starts.
std::string& strDirLog();

// Whether a folder of that name (a path from the settings) exists.
bool existeDirectorio(std::string_view folder);

} // namespace cqctl
