// frmConfigKardeno, the component's form. Hidden, it hosts the outside scanner control CQS, pushes the
// settings to it and turns its events into the form's three events; shown modally, it is the dialog in
// which the settings of Config.ini are edited. Each Comunica object has a form of its own.
#pragma once
#include "com/collection.h"
#include "com/events.h"
#include "com/forms.h"

#include <string>

namespace cqctl {

// The form's events, as Comunica receives them.
class FormEvents {
  public:
    virtual void PantallaConfig_LectoraDatos(com::ComPtr<com::Collection> Dato) = 0;
    virtual void PantallaConfig_LectoraError(int32_t Error, const std::string& Descripcion) = 0;
    virtual void PantallaConfig_LectoraActiva(bool OnOff) = 0;

  protected:
    ~FormEvents() = default;
};

class frmConfigKardeno final : public com::forms::Form {
  public:
    static constexpr const char* kCaption = "Configuración de la Lectora de Cheques con Imágenes Multitalón";
    static constexpr const char* kErrorNoDatos =
        "Error: 99 - No se ha recogido ningún dato del documento. Vuelva a pasar el talón.";

    // owner: the object that the form's events keep alive while they run.
    frmConfigKardeno(FormEvents& events, com::Unknown& owner);
    ~frmConfigKardeno() override;

    bool blnActivo = false;
    void Inicializar();
    void ConfiguraLectora(com::Collection& colConfig);
    void ConfigurarDefecto();
    // ConfigurarDefecto, where a failed push is traced for the routine and never stops it.
    void empujaConfiguracion(const char* rutina);
    void Lstop();
    com::ComPtr<com::Collection> RecogeDatos(const std::string& Dato);
    com::Variant BorraImagenError();
    bool EsLectoraKESMAR();
    com::Variant LinLog(const std::string& strDato);
    bool NoPermiteAlfabetico(int16_t& KeyAscii);
    // The dialog ended with nobody to work it: as Cancelar, without a question, so that reading resumes.
    void Abandonado();

    // The hosted scanner control; the first use loads the form.
    com::Dispatch* CQS();
    // The current document's data.
    const com::ComPtr<com::Collection>& colDatos() const { return colDatos_; }

  private:
    void onLoad() override;
    void onQueryUnload(bool& cancel) override;
    void onUnload(bool& cancel) override;
    void creaControles();

    // Dialog handlers.
    void marcaCambio();
    void cboTipoAR_Click();
    void cmdGuardar_Click();
    void cmdOK_Click();
    void cmdSelDirectorio_Click();
    void reanudaLectura();
    void guarda();

    // Control events.
    void CQS_CodeLineRead(const std::string& text);
    void CQS_DocumentComplete();
    void CQS_ReaderError(int32_t code);
    void CQS_ReaderOn();
    void CQS_ReaderOff();
    void onControlEvent(com::DispId id, std::span<com::Variant> args);

    FormEvents& events_;
    com::Unknown& owner_;
    com::ComPtr<com::Dispatch> cqs_;
    com::ComPtr<com::EventSink> sink_;
    com::Connection connection_;

    bool blnCambios = false;
    bool blnCargando = false;
    bool blnError = false;
    com::ComPtr<com::Collection> colDatos_;
    bool entregado_ = false; // colDatos_ went to the client with LectoraDatos
    std::string strDirImagenes;
    // BinarizMetodo as Config.ini held it when the dialog was filled: saved again when it selects no
    // option button.
    int16_t metodoLeido_ = 0;
};

} // namespace cqctl
