/*
 * Connects a client to a cheque reader that is driven through a control on a settings form.
 * Creating the object loads the form and starts the reader; later calls reach the control through
 * PantallaConfig, which repeats both steps if the form is no longer loaded. The form's events come
 * back here: data and activity go on to the client, while errors are either shown and recovered
 * from or passed on. Early-bound methods and invoke share the same private workers and differ in
 * how they report failures.
 */
#include "comunica.h"

#include "com/shell.h"
#include "com/vb.h"
#include "configuracion.h"
#include "cqteller/kesmar.h"
#include "plat/msgbox.h"
#include "plat/path.h"
#include "trace.h"

#include <filesystem>

namespace cqctl {
namespace {

namespace kesmar = cqteller::dispid;
using com::Variant;

// Shared by idOfName and invoke, so a new member needs an entry here as well as a case in invoke.
// The two members with a result can be called as a method or read as a property.
const com::Member kMembers[] = {
    {dispid::Terminate, "Terminate", com::kMethod},
    {dispid::MostrarConfiguracion, "MostrarConfiguracion", com::kMethod | com::kGet},
    {dispid::LectoraONOFF, "LectoraONOFF", com::kMethod | com::kGet},
};

const char* const kTitulo = "Lectora de Cheques";
constexpr unsigned kAviso = plat::MB_ICONWARNING | plat::MB_OK; // 48

// The errors the class shows itself, then recovers from.
bool seMuestra(int32_t code) {
    // A code listed here is kept from the client: PantallaConfig_LectoraError shows a box and
    // recovers. Any other code except 99 is raised as an event.
    switch (code) {
    case 1:
    case 2:
    case 1024:
    case 4096:
    case 2048:
    case 262144:
    case 524288:
        return true;
    default:
        return false;
    }
}

// An early-bound method's failure as its result.
template <class F> com::HResult guarded(F&& f) noexcept {
    com::ErrorInfo info;
    com::HResult hr = com::guardInvoke(&info, std::forward<F>(f));
    // An early-bound caller gets no ErrorInfo, so the general exception code is replaced by one
    // made from the error number.
    return hr == com::kException ? com::hresultOf(info.number) : hr;
}

} // namespace

Comunica::Comunica() : events_(*static_cast<ComunicaInterface*>(this), kEventsIid) {}

com::ComPtr<com::Unknown> Comunica::create() {
    traceRuntime();
    com::ComPtr<Comunica> c(new Comunica);
    // The form is made after the constructor because it takes references to the finished object.
    // The object owns the form, so these references stay valid for the form's life.
    c->form_ = std::make_unique<frmConfigKardeno>(static_cast<FormEvents&>(*c),
                                                  *static_cast<ComunicaInterface*>(c.get()));
    // An error while starting leaves through here, and the smart pointer then releases the
    // half-started object.
    c->PantallaConfig();
    return com::ComPtr<com::Unknown>(static_cast<ComunicaInterface*>(c.get()));
}

frmConfigKardeno& Comunica::PantallaConfig() {
    // The form must count as loaded before iniciaLectora runs: that calls AplicaConfiguracion,
    // which comes back here and would otherwise start the reader again without end.
    if (!form_->loaded()) {
        form_->load();
        iniciaLectora();
    }
    return *form_;
}

void Comunica::iniciaLectora() {
    frmConfigKardeno& form = *form_;
    std::string dir = com::vb::trim(LeeIni(kSeccion, "DirectorioLog", configFile()));
    std::error_code ec;
    // An empty or nonexistent log folder is replaced by the component's own folder. The error code
    // overload keeps a failing check from throwing.
    if (dir.empty() || !std::filesystem::exists(plat::path::fromOutside(dir), ec)) dir = componentFolder();
    strDirLog() = dir;

    com::Dispatch* cqs = form.CQS();
    // The folder is passed by reference, so it needs a named Variant that lives until the call
    // returns.
    Variant folder(strDirLog());
    com::call(cqs, kesmar::SetLogDirectory, {Variant::byRef(folder)});
    int16_t lectora = com::call(cqs, kesmar::InitReader, {int16_t(-3)}).toInteger();
    // The reset is sent before the answer is examined, so it also happens when no reader was
    // found.
    com::call(cqs, kesmar::ResetReader, {int16_t(1)});
    // An answer below 1 is no error for the client: the object is still created, marked inactive,
    // and its settings are not applied.
    if (lectora < 1) {
        form.blnActivo = false;
        trace('W', "Class_Initialize", "InitReader answered " + std::to_string(lectora) + ": no reader");
        return;
    }
    form.blnActivo = true;
    com::put(cqs, kesmar::WorkMode, int16_t(1));
    com::call(cqs, kesmar::SetImageDirectory, {int16_t(15), "c:\\Imatges"});
    AplicaConfiguracion();
}

void Comunica::finalRelease() {
    // Events are cut off first, so shutting down the reader cannot call into a client that has let
    // go of the object.
    events_.clear();
    if (form_ && form_->loaded()) {
        try {
            // A failure to disable reading is logged and not passed on, because the form must
            // still be unloaded and destroyed.
            DeshabilitaLectura();
        } catch (const com::Error& e) {
            trace('W', "Class_Terminate",
                  "ReadingEnabled: " + std::to_string(e.number()) + " " + e.description());
        }
        form_->unload();
    }
    form_.reset();
}

void Comunica::FinalizaDocumento() {
    com::call(PantallaConfig().CQS(), kesmar::FinishDocument);
}

int16_t Comunica::InfoLectora() {
    return com::call(PantallaConfig().CQS(), kesmar::ReaderInfo).toInteger();
}

void Comunica::AplicaConfiguracion() {
    PantallaConfig().ConfigurarDefecto();
}

void Comunica::DeshabilitaLectura() {
    // Uses form_ directly, so the form must already be loaded. Going through PantallaConfig would
    // restart the reader during finalRelease.
    com::put(form_->CQS(), kesmar::ReadingEnabled, false);
}

void Comunica::terminate() {
    // Finishes the current document and nothing more; the form stays loaded and the object usable.
    FinalizaDocumento();
}

Variant Comunica::mostrarConfiguracion() {
    frmConfigKardeno& form = PantallaConfig();
    form.Inicializar();
    // Reading is turned off before the modal form opens. A false answer from showModal leads to
    // Abandonado.
    DeshabilitaLectura();
    if (!form.showModal()) form.Abandonado();
    return {};
}

bool Comunica::lectoraOnOff() {
    return com::call(PantallaConfig().CQS(), kesmar::ReaderActive).toBool();
}

com::HResult Comunica::Terminate() {
    // The extra reference keeps the object alive if the client drops its last one while the call
    // is running; the other entry points do the same.
    com::ComPtr<Comunica> hold(this);
    return guarded([&] { terminate(); });
}

com::HResult Comunica::MostrarConfiguracion(Variant* result) {
    com::ComPtr<Comunica> hold(this);
    return guarded([&] {
        Variant r = mostrarConfiguracion();
        // The result is optional and is written after the work has succeeded, so a failed call
        // leaves it untouched.
        if (result) *result = r;
    });
}

com::HResult Comunica::LectoraONOFF(bool* result) {
    com::ComPtr<Comunica> hold(this);
    return guarded([&] {
        bool r = lectoraOnOff();
        if (result) *result = r;
    });
}

com::HResult Comunica::idOfName(std::string_view name, com::DispId* id) {
    return com::MemberTable(kMembers).idOfName(name, id);
}

com::HResult Comunica::invoke(com::DispId id, unsigned kind, std::span<Variant> args, Variant* result,
                              com::ErrorInfo* error) {
    const com::Member* m = nullptr;
    // Unknown ids, wrong kinds and wrong argument counts are turned away here, so the switch below
    // needs no default case.
    if (com::HResult hr = com::MemberTable(kMembers).check(id, kind, args.size(), &m); com::failed(hr))
        return hr;
    com::ComPtr<Comunica> hold(this);
    return com::guardInvoke(error, [&] {
        Variant r;
        switch (id) {
        case dispid::Terminate:
            terminate();
            break;
        case dispid::MostrarConfiguracion:
            r = mostrarConfiguracion();
            break;
        case dispid::LectoraONOFF:
            r = lectoraOnOff();
            break;
        }
        if (result) *result = std::move(r);
    });
}

com::HResult Comunica::findConnectionPoint(const com::Guid& eventIid, com::ConnectionPoint** out) {
    return events_.find(eventIid, out);
}

void Comunica::PantallaConfig_LectoraDatos(com::ComPtr<com::Collection> Dato) {
    events_.fire(event::LectoraDatos, {Variant(com::ComPtr<com::Dispatch>(std::move(Dato)))});
}

void Comunica::PantallaConfig_LectoraActiva(bool OnOff) {
    events_.fire(event::LectoraActiva, {Variant(OnOff)});
}

void Comunica::PantallaConfig_LectoraError(int32_t Error, const std::string& Descripcion) {
    // Code 99 has a fixed message and leaves the image alone. For 2048 the box appears, the image
    // is cleared, the settings are applied again and the document is finished; the client gets no
    // event.
    if (seMuestra(Error) || Error == 99) {
        std::string texto = Error == 99 ? std::string(frmConfigKardeno::kErrorNoDatos)
                                        : "Error: " + std::to_string(Error) + " - " + Descripcion;
        com::shell::messageBox(texto, kTitulo, kAviso);
        if (Error != 99) PantallaConfig().BorraImagenError();
        // These two codes also need the reader reset and the track cleared, before the settings
        // are applied again.
        if (Error == 1024 || Error == 4096) {
            com::call(PantallaConfig().CQS(), kesmar::ResetReader, {int16_t(1)});
            com::call(PantallaConfig().CQS(), kesmar::ClearTrack);
        }
        AplicaConfiguracion();
        FinalizaDocumento();
        return;
    }
    events_.fire(event::LectoraError, {Variant(Error), Variant(Descripcion)});
    // The document is finished after the client's handlers were told, so it is still open while
    // they run.
    FinalizaDocumento();
}

} // namespace cqctl
