// The cheque-reader component as its clients see it: the class Comunica, its default interface
// _Comunica (dual: these methods or late-bound calls by the identifiers below) and its events __Comunica.
#pragma once
#include "com/variant.h"

namespace cqctl {

inline constexpr const char* kProgId = "cqctl.Comunica";
inline constexpr com::Guid kLibraryId{
    0xdf4206d2, 0x75b0, 0x41dc, {0xba, 0x51, 0x46, 0xed, 0x89, 0xd6, 0xdc, 0xe6}};
inline constexpr com::Guid kClassId{
    0x5ba00180, 0x280c, 0x4861, {0x8d, 0x08, 0x43, 0x99, 0xe4, 0x4e, 0x08, 0xd6}};
inline constexpr com::Guid kEventsIid{
    0xc8077ffd, 0xe6f5, 0x438f, {0x9e, 0xce, 0x31, 0x6a, 0x3b, 0x12, 0x78, 0x15}};

namespace dispid {
enum : com::DispId { Terminate = 1610809347, MostrarConfiguracion = 1610809348, LectoraONOFF = 1610809349 };
}

// Events: LectoraDatos(Dato As Collection), LectoraError(Error As Long, Descripcion As String),
// LectoraActiva(OnOff As Boolean).
namespace event {
enum : com::DispId { LectoraDatos = 1, LectoraError = 2, LectoraActiva = 3 };
}

// _Comunica.
struct ComunicaInterface : com::Dispatch {
    using Base = com::Dispatch;
    static constexpr com::Guid iid{
        0xf6f21ec7, 0xa1b0, 0x4eda, {0x89, 0xc3, 0x65, 0x04, 0xa0, 0x25, 0x2b, 0x88}};
    virtual com::HResult Terminate() = 0;
    virtual com::HResult MostrarConfiguracion(com::Variant* result) = 0;
    virtual com::HResult LectoraONOFF(bool* result) = 0;
};

} // namespace cqctl
