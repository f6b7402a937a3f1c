// Comunica, the component's one public class: it starts the reader through its own settings form,
// passes the form's events on to the client, and handles most scanner errors itself.
#pragma once
#include "com/events.h"
#include "cqctl/comunica.h"
#include "frmConfigKardeno.h"

#include <memory>

namespace cqctl {

class Comunica final : public com::Object<ComunicaInterface, com::ConnectionPointContainer>,
                       private FormEvents {
  public:
    // A new object with its reader started; an Error of the start fails the creation.
    static com::ComPtr<com::Unknown> create();

    com::HResult Terminate() override;
    com::HResult MostrarConfiguracion(com::Variant* result) override;
    com::HResult LectoraONOFF(bool* result) override;

    com::HResult idOfName(std::string_view name, com::DispId* id) override;
    com::HResult invoke(com::DispId id, unsigned kind, std::span<com::Variant> args, com::Variant* result,
                        com::ErrorInfo* error) override;
    com::HResult findConnectionPoint(const com::Guid& eventIid, com::ConnectionPoint** out) override;

  private:
    Comunica();
    void finalRelease() override;

    // The form, loaded and the reader started again when it was closed from its title bar.
    frmConfigKardeno& PantallaConfig();
    void iniciaLectora();
    void terminate();
    com::Variant mostrarConfiguracion();
    bool lectoraOnOff();

    void FinalizaDocumento();
    int16_t InfoLectora();
    void AplicaConfiguracion();
    void DeshabilitaLectura();

    void PantallaConfig_LectoraDatos(com::ComPtr<com::Collection> Dato) override;
    void PantallaConfig_LectoraError(int32_t Error, const std::string& Descripcion) override;
    void PantallaConfig_LectoraActiva(bool OnOff) override;

    com::EventPoint events_;
    std::unique_ptr<frmConfigKardeno> form_;
};

} // namespace cqctl
