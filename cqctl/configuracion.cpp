/*
 * Reads and writes the component's settings in Config.ini, which lies in the component's folder
 * unless another folder was set. Loading turns the file into a collection of texts and 16-bit
 * numbers and tolerates missing or bad values with a warning. Saving is strict: it checks every
 * value first and then writes them together, or raises an error. The folder override and the log
 * folder are process-wide state without locking.
 */
#include "configuracion.h"

#include "com/shell.h"
#include "com/vb.h"
#include "plat/ini.h"
#include "plat/module.h"
#include "plat/path.h"
#include "trace.h"

#include <filesystem>

namespace cqctl {
namespace {

// The size of the reading buffer: a value keeps 127 characters.
constexpr long kValueCharacters = 127;

// Grosor is missing here because LeeConfiguracion adds it ahead of this list. A key added for
// reading must be added to kGrabadas too if it is to be saved.
const char* const kLeidas[] = {"Ancho",         "Alto",           "OffsetA",
                               "OffsetR",       "BrilloA",        "ContrasteA",
                               "BrilloR",       "ContrasteR",     "ResolucionAR",
                               "TipoImagenAR",  "TextoImpresion", "OnLineDisplay",
                               "Cut",           "ModoLectura",    "DirectorioImg",
                               "BinarizMetodo", "BinarizTV",      "BinarizRTV",
                               "BinarizDTV",    "TipoImagenAUX",  "CompresionImagenAUX"};

// TipoImagenAUX and CompresionImagenAUX are read but not written, so saving passes over them. Each
// key here must be present in the collection, or the save is refused.
const char* const kGrabadas[] = {"Ancho",        "Alto",         "OffsetA",        "OffsetR",
                                 "BrilloA",      "ContrasteA",   "BrilloR",        "ContrasteR",
                                 "ResolucionAR", "TipoImagenAR", "TextoImpresion", "OnLineDisplay",
                                 "Cut",          "ModoLectura",  "DirectorioImg",  "BinarizMetodo",
                                 "BinarizTV",    "BinarizRTV",   "BinarizDTV",     "Grosor"};

// Keys not named here are converted to 16-bit numbers on reading, so a new text setting must be
// added or its content is lost.
bool esTexto(std::string_view key) {
    return key == "TextoImpresion" || key == "DirectorioImg";
}

std::string& folderOverride() {
    // Empty means no override, in which case componentFolder asks the platform.
    static std::string folder;
    return folder;
}

std::string valor(const plat::ini::File& ini, std::string_view section, std::string_view key) {
    // A missing key reads as empty text, the same as a key without a value.
    std::optional<std::string> v = ini.find(section, key);
    if (!v) return {};
    std::string cut = com::vb::left(*v, kValueCharacters);
    if (cut.size() != v->size())
        trace('W', "LeeIni", std::string(key) + " is longer than 127 characters and reads cut to them");
    return cut;
}

// A value that one line of the file can hold: a line break would add lines of its own.
bool cabeEnUnaLinea(const char* caller, std::string_view key, std::string_view value) {
    if (value.find_first_of("\r\n") == std::string_view::npos) return true;
    trace('E', caller, std::string(key) + " holds a line break; nothing is written");
    return false;
}

int16_t entero(const std::string& key, const std::string& text) {
    try {
        // A number that does not fit raises an error, which becomes 0 here: "40000" gives a
        // warning and 0, so one bad value does not stop the others from loading.
        return com::vb::roundInteger(com::vb::val(text));
    } catch (const com::Error&) {
        trace('W', "LeeConfiguracion", key + "=" + text + " lies outside -32768 to 32767 and reads as 0");
        return 0;
    }
}

} // namespace

std::string componentFolder() {
    if (!folderOverride().empty()) return folderOverride();
    std::string f = plat::ownFolder();
    // Trailing slashes go because configFile adds its own: "/opt/x//" becomes "/opt/x". A lone "/"
    // is kept, as cutting it would turn the root into an empty path.
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    // An unknown folder falls back to the current one, which makes the file "./Config.ini".
    return f.empty() ? "." : f;
}

void setComponentFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Setting an empty folder removes the override.
    folderOverride() = std::move(folder);
}

std::string configFile() {
    return componentFolder() + "/Config.ini";
}

std::string LeeIni(std::string_view section, std::string_view key, const std::string& file) {
    // Loads the file again on each call, so a change on disk shows at the next read.
    return valor(plat::ini::File::load(file), section, key);
}

bool EscribeIni(std::string_view section, std::string_view key, std::string_view value,
                const std::string& file) {
    // The line break check comes first and stops the write, so false can mean a refused value as
    // well as a failed write.
    return cabeEnUnaLinea("EscribeIni", key, value) &&
           plat::ini::writeString(section, key, std::string(value).c_str(), file);
}

com::ComPtr<com::Collection> LeeConfiguracion() {
    std::error_code ec;
    // This is just a warning; loading goes on and yields a full collection of zeros and empty
    // texts.
    if (!std::filesystem::is_regular_file(configFile(), ec))
        trace('W', "LeeConfiguracion",
              configFile() + " is missing or no file; every setting reads as 0 or empty");
    plat::ini::ReadResult read = plat::ini::ReadResult::Read;
    // The file is loaded once for all keys, so the settings come from a single state of it.
    plat::ini::File ini = plat::ini::File::load(configFile(), &read);
    if (read == plat::ini::ReadResult::TooLarge)
        trace('W', "LeeConfiguracion", configFile() + " is larger than 4 MiB; every setting reads as 0 or empty");
    auto col = com::Collection::create();
    auto add = [&](const char* key) {
        std::string text = valor(ini, kSeccion, key);
        if (esTexto(key))
            col->add(com::Variant(text), std::string_view(key));
        else
            col->add(com::Variant(entero(key, text)), std::string_view(key));
    };
    // Added first, so it takes the first position for clients that walk the collection by index.
    add("Grosor");
    for (const char* key : kLeidas)
        add(key);
    return col;
}

void GrabaConfiguracion(com::Collection& colConfig) {
    std::vector<plat::ini::Change> changes;
    // This loop collects and checks without touching the file, so a missing key or a line break in
    // the last value still leaves all the old settings in place.
    for (const char* key : kGrabadas) {
        if (!colConfig.contains(key)) {
            trace('E', "GrabaConfiguracion",
                  std::string("the settings lack ") + key + "; nothing is written");
            com::raise(com::kErrInvalidCall);
        }
        std::string text = colConfig.item(std::string_view(key)).toString();
        if (!cabeEnUnaLinea("GrabaConfiguracion", key, text)) com::raise(com::kErrInvalidCall);
        changes.push_back({kSeccion, key, text});
    }
    // All changes go out in one write, which avoids a file with a mix of old and new settings.
    if (!plat::ini::writeChanges(changes, configFile())) {
        trace('E', "GrabaConfiguracion", configFile() + " cannot be written; it is left as it was");
        com::raise(com::kErrFileAccess);
    }
}

std::string RutaCorta(std::string_view path) {
    return com::shell::shortPathName(path);
}

std::string& strDirLog() {
    // Shared by all objects in the process: Comunica sets it at each reader start, so the latest
    // start decides the folder.
    static std::string folder;
    return folder;
}

bool existeDirectorio(std::string_view folder) {
    // The error code overload makes an unreadable path answer false instead of throwing; an empty
    // name is false without asking the file system.
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_directory(plat::path::fromOutside(folder), ec);
}

} // namespace cqctl
