// The form's side that drives the scanner control: the settings push, the control's events for each
// cheque, the image names, and the error images of unreadable cheques.
#include "codeLineFields.h"
#include "com/vb.h"
#include "configuracion.h"
#include "cqteller/kesmar.h"
#include "errorTexts.h"
#include "frmConfigKardeno.h"
#include "plat/path.h"
#include "trace.h"

#include <filesystem>

namespace cqctl {
namespace {

namespace kesmar = cqteller::dispid;
using com::Variant;

// The largest number of error images (IDERR is an Integer).
constexpr int kMaxImagenesError = 32767;

// A part of an image name made from the code line: letters, digits and blanks stay, anything else (a
// separator, a dot, a control character) becomes '_', so that the name never leaves the image folder.
std::string parteDeNombre(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
        if (!ok) c = '_';
    }
    return out;
}

bool existe(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Runs one of the form's events in Comunica: a failure there ends that handler only.
template <class F> void eleva(const char* evento, F&& f) {
    try {
        f();
    } catch (const com::Error& e) {
        trace('W', evento, "the handler failed: " + std::to_string(e.number()) + " " + e.description());
    }
}

} // namespace

void frmConfigKardeno::ConfiguraLectora(com::Collection& colConfig) {
    com::Dispatch* cqs = CQS();
    auto entero = [&](const char* key) { return Variant(colConfig.item(std::string_view(key)).toInteger()); };
    auto texto = [&](const char* key) { return colConfig.item(std::string_view(key)).toString(); };

    com::put(cqs, kesmar::WorkMode, int16_t(1));
    com::call(cqs, kesmar::SetImageDirectory, {int16_t(15), texto("DirectorioImg")});
    com::call(cqs, kesmar::SetBrightnessContrast,
              {entero("BrilloA"), entero("BrilloR"), entero("ContrasteA"), entero("ContrasteR")});
    strDirImagenes = texto("DirectorioImg");

    int16_t metodo = colConfig.item("BinarizMetodo").toInteger();
    int16_t umbral = metodo == 0   ? colConfig.item("BinarizTV").toInteger()
                     : metodo == 1 ? colConfig.item("BinarizRTV").toInteger()
                     : metodo == 2 ? colConfig.item("BinarizDTV").toInteger()
                                   : int16_t(0);
    if (existeDirectorio(strDirImagenes)) {
        int16_t flags = colConfig.item("Cut").toInteger() != 0 ? 256 : 0;
        for (int16_t side : {int16_t(1), int16_t(4)}) {
            com::call(cqs, kesmar::SetImageFormat,
                      {side, entero("ResolucionAR"), entero("TipoImagenAR"), flags});
            Variant threshold(umbral); // the control may change it; the change is not kept
            com::call(cqs, kesmar::SetBinarization, {side, Variant(metodo), Variant::byRef(threshold)});
        }
        if (EsLectoraKESMAR()) {
            int16_t aux = colConfig.item("TipoImagenAUX").toInteger();
            com::call(cqs, kesmar::SetImageFormat, {int16_t(2), int16_t(100), aux, int16_t(256)});
            if (aux == 5) com::call(cqs, kesmar::SetCompression, {int16_t(2), entero("CompresionImagenAUX")});
        }
    }
    com::call(cqs, kesmar::SetScanArea,
              {entero("Ancho"), entero("Alto"), entero("OffsetA"), entero("OffsetR")});
    int32_t total = com::call(cqs, kesmar::OptionPartA).toInteger();
    total += com::call(cqs, kesmar::OptionPartB).toInteger();
    total += com::call(cqs, kesmar::OptionPartC).toInteger();
    com::put(cqs, kesmar::OptionTotal, com::vb::roundInteger(total));
    com::call(cqs, kesmar::SetPrintText, {Variant(texto("TextoImpresion"))});
    com::put(cqs, kesmar::DocThickness, entero("Grosor"));
}

void frmConfigKardeno::ConfigurarDefecto() {
    ConfiguraLectora(*LeeConfiguracion());
}

void frmConfigKardeno::Lstop() {
    com::call(CQS(), kesmar::StopReading);
}

com::ComPtr<com::Collection> frmConfigKardeno::RecogeDatos(const std::string& Dato) {
    return cqctl::RecogeDatos(Dato);
}

bool frmConfigKardeno::EsLectoraKESMAR() {
    std::string modelo = com::vb::trim(com::call(CQS(), kesmar::ReaderModel).toString());
    return modelo.find("KESMAR") != std::string::npos || modelo.find("Lyrax") != std::string::npos;
}

void frmConfigKardeno::onControlEvent(com::DispId id, std::span<Variant> args) {
    com::ComPtr<com::Unknown> hold(&owner_); // the event may release the last reference to the class
    auto argumento = [&]() -> const Variant& {
        if (args.empty()) com::raise(com::kErrWrongArguments);
        return args[0];
    };
    switch (id) {
    case cqteller::event::CodeLineRead:
        CQS_CodeLineRead(argumento().toString());
        break;
    case cqteller::event::ReaderError:
        CQS_ReaderError(argumento().toLong());
        break;
    case cqteller::event::DocumentComplete:
        CQS_DocumentComplete();
        break;
    case cqteller::event::ReaderOn:
        CQS_ReaderOn();
        break;
    case cqteller::event::ReaderOff:
        CQS_ReaderOff();
        break;
    default:
        break;
    }
}

void frmConfigKardeno::empujaConfiguracion(const char* rutina) {
    try {
        ConfigurarDefecto();
    } catch (const com::Error& e) {
        trace('E', rutina, "the settings push failed: " + std::to_string(e.number()) + " " + e.description());
    }
}

void frmConfigKardeno::CQS_CodeLineRead(const std::string& text) {
    // A settings push that fails never keeps the cheque from being read and named: the control keeps
    // the settings that reached it.
    empujaConfiguracion("CQS_CodeLineRead");
    colDatos_ = RecogeDatos(text);
    entregado_ = false;
    blnError = false;
    com::Dispatch* cqs = CQS();
    if (colDatos_) {
        std::string nombre =
            parteDeNombre(colDatos_->item("Entidad").toString() + colDatos_->item("NumDoc").toString());
        com::call(cqs, kesmar::SetImageName, {int16_t(1), "ANV" + nombre});
        com::call(cqs, kesmar::SetImageName, {int16_t(4), "REV" + nombre});
        com::call(cqs, kesmar::SetImageName, {int16_t(2), "ANV" + nombre});
        com::call(cqs, kesmar::StopReading);
        return;
    }
    int n = 1;
    while (n < kMaxImagenesError &&
           existe(plat::path::join(strDirImagenes, "ERRANV" + std::to_string(n) + ".TIF")))
        ++n;
    colDatos_ = com::Collection::create();
    colDatos_->add(Variant(int16_t(n)), "IDERR");
    colDatos_->add(Variant(kErrorNoDatos), "Error");
    std::string numero = std::to_string(n);
    com::call(cqs, kesmar::SetImageName, {int16_t(1), "ERRANV" + numero});
    com::call(cqs, kesmar::SetImageName, {int16_t(4), "ERRREV" + numero});
    com::call(cqs, kesmar::SetImageName, {int16_t(2), "ERRANV" + numero});
    com::put(cqs, kesmar::ReadingEnabled, false);
    com::call(cqs, kesmar::StopReading);
}

void frmConfigKardeno::CQS_DocumentComplete() {
    if (blnError) return;
    if (!colDatos_ || entregado_) {
        // No code line came for this document: the last cheque's data is never passed on as its data.
        trace('W', "CQS_DocumentComplete", "a document without a code line of its own: no data to deliver");
    } else {
        entregado_ = true;
        eleva("LectoraDatos", [&] { events_.PantallaConfig_LectoraDatos(colDatos_); });
    }
    com::call(CQS(), kesmar::FinishDocument);
}

void frmConfigKardeno::CQS_ReaderError(int32_t code) {
    blnError = true;
    std::string texto = textoError(code);
    com::put(CQS(), kesmar::ReadingEnabled, false);
    com::call(CQS(), kesmar::StopReading);
    eleva("LectoraError", [&] { events_.PantallaConfig_LectoraError(code, texto); });
}

void frmConfigKardeno::CQS_ReaderOn() {
    eleva("LectoraActiva", [&] { events_.PantallaConfig_LectoraActiva(true); });
}

void frmConfigKardeno::CQS_ReaderOff() {
    eleva("LectoraActiva", [&] { events_.PantallaConfig_LectoraActiva(false); });
}

com::Variant frmConfigKardeno::BorraImagenError() {
    // Only an unreadable cheque has error images, and those of a cheque the client was told of stay.
    if (!colDatos_ || !colDatos_->contains("IDERR") || entregado_ || !existeDirectorio(strDirImagenes))
        return {};
    std::string n = colDatos_->item("IDERR").toString();
    const std::string nombres[] = {"ERRANV" + n + ".TIF", "ERRREV" + n + ".TIF", "ERRANV" + n + ".JPG"};
    for (const std::string& nombre : nombres) {
        std::string path = plat::path::join(strDirImagenes, nombre);
        std::error_code ec;
        if (existe(path) && !std::filesystem::remove(path, ec))
            trace('W', "BorraImagenError", path + " cannot be deleted: " + ec.message());
    }
    return {};
}

} // namespace cqctl
