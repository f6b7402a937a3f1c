// The settings dialog: its controls, filling it from Config.ini, change tracking and its buttons.
#include "frmConfigKardeno.h"

#include "com/registry.h"
#include "com/shell.h"
#include "com/vb.h"
#include "configuracion.h"
#include "cqteller/kesmar.h"
#include "global.h"
#include "plat/module.h"
#include "plat/msgbox.h"
#include "plat/path.h"
#include "trace.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace cqctl {
namespace {

using com::forms::ButtonX;
using com::forms::CheckBox;
using com::forms::ComboBox;
using com::forms::CommandButton;
using com::forms::Frame;
using com::forms::Label;
using com::forms::OptionButton;
using com::forms::TextBox;
namespace kesmar = cqteller::dispid;

constexpr unsigned kAviso = plat::MB_ICONWARNING | plat::MB_OK;           // 48
constexpr unsigned kPregunta = plat::MB_ICONINFORMATION | plat::MB_YESNO; // 68
constexpr unsigned kAvisoSiNo = plat::MB_ICONWARNING | plat::MB_YESNO;    // 52

// Opens both questions of the dialog, on saving and on discarding; each adds a line break and its
// own question.
const char* const kCambios = "Se han realizado cambios en los parámetros de configuración de la lectora.";

// The text boxes with their labels, and the setting each one edits.
struct Campo {
    const char* box;
    size_t maxLength;
    const char* label;
    const char* caption;
    const char* setting;
};
const Campo kCampos[] = {
    {"TxtGrosor", 3, "Label11", "Grosor", "Grosor"},
    {"txtAncho", 4, "Label1", "Ancho (mm):", "Ancho"},
    {"txtAlto", 4, "Label2", "Alto (mm):", "Alto"},
    {"txtOffsetAnv", 4, "Label3", "Offset Anverso (mm):", "OffsetA"},
    {"txtOffsetRev", 4, "Label4", "Offset Reverso (mm):", "OffsetR"},
    {"txtBrilloAnv", 3, "Label5", "Brilo del Anverso:", "BrilloA"},
    {"txtContrasteAnv", 3, "Label6", "Contraste del Anverso:", "ContrasteA"},
    {"txtBrilloRev", 3, "Label7", "Brillo del Reverso:", "BrilloR"},
    {"txtContrasteRev", 3, "Label8", "Contraste del Reverso:", "ContrasteR"},
    {"txtParamT", 3, "Label17", "Threshold(0 - 255)", "BinarizTV"},
    {"txtParamRT", 3, "Label18", "Relative Threshold(0 - 100)", "BinarizRTV"},
    {"txtParamDT", 3, "Label25", "Diff. Threshold(0 - 100)", "BinarizDTV"},
    {"txtDirecImagenes", 0, "Label22", "Directorio Imágenes:", "DirectorioImg"},
    {"txtCadenaImpre", 0, "Label26", "Cadena de Impresión:", "TextoImpresion"},
};

// The eight scanner fields, in the order they are filled and saved.
const char* const kDatosScanner[][2] = {
    {"txtAncho", "Ancho"},       {"txtAlto", "Alto"},
    {"txtOffsetAnv", "OffsetA"}, {"txtOffsetRev", "OffsetR"},
    {"txtBrilloAnv", "BrilloA"}, {"txtContrasteAnv", "ContrasteA"},
    {"txtBrilloRev", "BrilloR"}, {"txtContrasteRev", "ContrasteR"},
};

// The position here is the number stored as BinarizMetodo, so the order is fixed: for 0
// ConfiguraLectora takes its threshold from BinarizTV, for 1 from BinarizRTV and for 2 from
// BinarizDTV.
const char* const kMetodos[] = {"optMetodoFT", "optMetodoA1D", "optMetodoA2D"};

// The binarisation group, enabled for the TIFF list positions.
const char* const kGrupoBinarizacion[] = {"Frame7",     "optMetodoFT", "optMetodoA1D", "optMetodoA2D",
                                          "Label17",    "Label18",     "Label25",      "txtParamT",
                                          "txtParamRT", "txtParamDT"};

// Where each control stands on the screen: the frame it lies in, and its rectangle there in pixels.
struct Sitio {
    const char* control;
    // Empty for a control that stands on the form itself.
    const char* in;
    int left, top, width, height;
};
// The constructor makes the form 660 by 482. The last button ends at 540 + 110 = 650 and 442 + 30
// = 472, which leaves a margin of 10; anything placed further out needs a larger form.
const Sitio kSitios[] = {
    {"Frame1", "", 10, 8, 310, 300},
    {"Label11", "Frame1", 12, 24, 200, 22},         {"TxtGrosor", "Frame1", 220, 24, 70, 24},
    {"Label1", "Frame1", 12, 53, 200, 22},          {"txtAncho", "Frame1", 220, 53, 70, 24},
    {"Label2", "Frame1", 12, 82, 200, 22},          {"txtAlto", "Frame1", 220, 82, 70, 24},
    {"Label3", "Frame1", 12, 111, 200, 22},         {"txtOffsetAnv", "Frame1", 220, 111, 70, 24},
    {"Label4", "Frame1", 12, 140, 200, 22},         {"txtOffsetRev", "Frame1", 220, 140, 70, 24},
    {"Label5", "Frame1", 12, 169, 200, 22},         {"txtBrilloAnv", "Frame1", 220, 169, 70, 24},
    {"Label6", "Frame1", 12, 198, 200, 22},         {"txtContrasteAnv", "Frame1", 220, 198, 70, 24},
    {"Label7", "Frame1", 12, 227, 200, 22},         {"txtBrilloRev", "Frame1", 220, 227, 70, 24},
    {"Label8", "Frame1", 12, 256, 200, 22},         {"txtContrasteRev", "Frame1", 220, 256, 70, 24},
    {"Frame2", "", 330, 8, 320, 300},
    {"Frame5", "Frame2", 8, 20, 304, 84},
    {"Label10", "Frame5", 10, 20, 130, 22},         {"cboTipoAR", "Frame5", 150, 20, 140, 24},
    {"txtTipoAR", "Frame5", 150, 20, 140, 24},      {"Label9", "Frame5", 10, 50, 130, 22},
    {"cboResolucionAR", "Frame5", 150, 50, 140, 24}, {"txtResolucionAR", "Frame5", 150, 50, 140, 24},
    {"Frame7", "Frame2", 8, 110, 304, 182},
    {"optMetodoFT", "Frame7", 10, 20, 220, 22},     {"optMetodoA1D", "Frame7", 10, 44, 220, 22},
    {"optMetodoA2D", "Frame7", 10, 68, 220, 22},
    {"Label17", "Frame7", 10, 98, 200, 22},         {"txtParamT", "Frame7", 220, 98, 60, 24},
    {"Label18", "Frame7", 10, 126, 200, 22},        {"txtParamRT", "Frame7", 220, 126, 60, 24},
    {"Label25", "Frame7", 10, 154, 200, 22},        {"txtParamDT", "Frame7", 220, 154, 60, 24},
    {"Frame6", "", 10, 314, 640, 120},
    {"Label20", "Frame6", 12, 22, 130, 22},         {"cboModoLectura", "Frame6", 150, 22, 140, 24},
    {"txtModoLectura", "Frame6", 150, 22, 140, 24}, {"chkOnLineDisplay", "Frame6", 310, 22, 130, 22},
    {"chkCut", "Frame6", 440, 22, 195, 22},
    {"Label22", "Frame6", 12, 54, 160, 22},         {"txtDirecImagenes", "Frame6", 175, 54, 410, 24},
    {"cmdSelDirectorio", "Frame6", 592, 54, 34, 24},
    {"Label26", "Frame6", 12, 84, 160, 22},         {"txtCadenaImpre", "Frame6", 175, 84, 451, 24},
    {"cmdGuardar", "", 420, 442, 110, 30},          {"cmdOK", "", 540, 442, 110, 30},
};
// The boxes that lie on the lists' rectangles take the lists' texts; the lists are what is shown.
const char* const kOcultos[] = {"txtTipoAR", "txtResolucionAR", "txtModoLectura"};

} // namespace

// Keeps the references and sets the size; the controls and the scanner control are made in onLoad.
// Both events and owner are held by reference, so they must outlive the form.
frmConfigKardeno::frmConfigKardeno(FormEvents& events, com::Unknown& owner)
    : Form(kCaption), events_(events), owner_(owner) {
    width = 660;
    height = 482;
}

// Unloads here, while the onUnload of this class can still be reached and its members exist; from
// the base destructor the virtual call would no longer arrive at it.
frmConfigKardeno::~frmConfigKardeno() {
    unload();
}

// Makes the controls under the names by which the tables above and the other methods look them up,
// so a control renamed here must be renamed there too.
void frmConfigKardeno::creaControles() {
    add<Frame>("Frame1").caption = "Datos del Scanner";
    add<Frame>("Frame2").caption = "Datos de las Imágenes";
    add<Frame>("Frame5").caption = "Anverso Reverso Filtro Rojo";
    add<Frame>("Frame7").caption = "Binarización";
    add<Frame>("Frame6").caption = "Datos Auxiliares";
    for (const Campo& c : kCampos) {
        auto& box = add<TextBox>(c.box);
        box.maxLength = c.maxLength;
        // Runs for a change made by the program as well; marcaCambio tells the two apart by
        // blnCargando.
        box.onChange = [this] { marcaCambio(); };
        add<Label>(c.label).caption = c.caption;
    }
    // The thickness box is the only one that filters keys. The filter sees single keys, not the
    // finished number, so guarda still checks the range.
    control<TextBox>("TxtGrosor").onKeyPress = [this](int16_t& k) { NoPermiteAlfabetico(k); };

    auto& tipo = add<ComboBox>("cboTipoAR");
    // The list position is what Config.ini stores as TipoImagenAR: "None" is 0 and "JPEG" is 5. A
    // new entry in the middle would shift the meaning of saved files and the TIFF positions in
    // cboTipoAR_Click.
    for (const char* item : {"None", "Raw", "BMP", "TIFF(gray)", "TIFF G4", "JPEG"})
        tipo.addItem(item);
    tipo.onClick = [this] { cboTipoAR_Click(); };
    add<Label>("Label10").caption = "Tipo:";
    auto& resolucion = add<ComboBox>("cboResolucionAR");
    // Here the text is stored, not the position: choosing the third entry saves 200, and
    // ConfiguraLectora passes that number on as the resolution.
    for (const char* item : {"100", "127", "200", "254"})
        resolucion.addItem(item);
    resolucion.onClick = [this] { marcaCambio(); };
    add<Label>("Label9").caption = "Resolución (dpi):";
    add<TextBox>("txtTipoAR").maxLength = 3;
    add<TextBox>("txtResolucionAR").maxLength = 3;

    const char* const metodos[] = {"Fixed Threshold", "Adaptive 1-D", "Adaptive 2-D"};
    for (int i = 0; i < 3; ++i) {
        auto& o = add<OptionButton>(kMetodos[i]);
        o.caption = metodos[i];
        o.group = "Frame7";
    }

    auto& modo = add<ComboBox>("cboModoLectura");
    // Stored by position as ModoLectura, so "CMC7" is 1 and the order must stay.
    for (const char* item : {"None", "CMC7", "E13B", "OCR-A", "OCR-B", "CMC70E13B"})
        modo.addItem(item);
    modo.toolTip = "Modos de lectura";
    modo.onClick = [this] { marcaCambio(); };
    add<Label>("Label20").caption = "Modo de Lectura:";
    add<TextBox>("txtModoLectura");
    add<CheckBox>("chkOnLineDisplay").caption = "Online Display";
    add<CheckBox>("chkCut").caption = "Cut To  Document Size";
    auto& carpeta = add<CommandButton>("cmdSelDirectorio");
    carpeta.caption = "...";
    carpeta.onClick = [this] { cmdSelDirectorio_Click(); };

    auto& guardar = add<ButtonX>("cmdGuardar");
    com::put(guardar.object(), ButtonX::kCaption, "&Aceptar");
    guardar.onClick = [this] { cmdGuardar_Click(); };
    auto& salir = add<ButtonX>("cmdOK");
    com::put(salir.object(), ButtonX::kCaption, "&Cancelar");
    salir.onClick = [this] { cmdOK_Click(); };

    // Placed last, once the controls exist, since each is found by its name.
    for (const Sitio& s : kSitios)
        if (com::forms::Control* c = find(s.control)) c->place = {s.left, s.top, s.width, s.height, s.in};
    for (const char* name : kOcultos)
        find(name)->visible = false;
}

void frmConfigKardeno::onLoad() {
    creaControles();
    // Stays set until Inicializar has filled the dialog, so nothing that happens to the controls
    // before then counts as a change by the user.
    blnCargando = true;
    cqs_ = com::createObject(cqteller::kProgId);
    // The sink's handler holds a bare pointer to the form, which is why onUnload must detach it
    // before the form goes.
    sink_ =
        com::EventSink::create(cqteller::kEventsIid, [this](com::DispId id, std::span<com::Variant> args) {
            onControlEvent(id, args);
        });
    // Without its events the scanner control is of no use to the form: it is released and loading
    // ends with an error instead of leaving a reader that never reports a cheque.
    if (com::failed(com::Connection::open(cqs_.get(), cqteller::kEventsIid, sink_.get(), connection_))) {
        trace('E', "Form_Load", std::string(cqteller::kProgId) + " raises no events the form can receive");
        cqs_.reset();
        com::raise(com::kErrNoSuchMember);
    }
}

// Leaves cancel as it came, so the form itself never refuses to unload.
void frmConfigKardeno::onQueryUnload(bool&) {}

// The order matters: first the connection is closed and the sink detached, so that no event
// reaches a form being taken down, and then the control is released. The sink is null when the
// form was never loaded.
void frmConfigKardeno::onUnload(bool&) {
    connection_.close();
    if (sink_) sink_->detach();
    sink_.reset();
    cqs_.reset();
}

// The pointer is borrowed: the form keeps the reference, and unloading releases it.
com::Dispatch* frmConfigKardeno::CQS() {
    load();
    return cqs_.get();
}

// Fills the dialog from Config.ini. Setting a control can run its change handler, so blnCargando
// is raised first and lowered last; otherwise the filling itself would count as a change and
// Cancelar would ask about it.
void frmConfigKardeno::Inicializar() {
    blnCargando = true;
    com::ComPtr<com::Collection> col = LeeConfiguracion();
    auto texto = [&](const char* key) { return col->item(std::string_view(key)).toString(); };
    auto entero = [&](const char* key) { return col->item(std::string_view(key)).toInteger(); };
    // Selects a list entry by its stored position. A file that holds TipoImagenAR=9, where the
    // list ends at 5, leaves a trace line with key and number, and the error goes on to the
    // caller.
    auto posicion = [&](const char* list, const char* key) {
        int16_t at = entero(key);
        try {
            control<ComboBox>(list).setListIndex(at);
        } catch (const com::Error&) {
            trace('E', "Inicializar",
                  std::string(key) + "=" + std::to_string(at) + " is no position of its list");
            throw;
        }
    };

    for (const auto& [box, key] : kDatosScanner)
        control<TextBox>(box).setText(texto(key));
    auto& resolucion = control<ComboBox>("cboResolucionAR");
    resolucion.setText(texto("ResolucionAR"));
    control<TextBox>("txtResolucionAR").setText(resolucion.text());
    posicion("cboTipoAR", "TipoImagenAR");
    control<TextBox>("txtTipoAR").setText(control<ComboBox>("cboTipoAR").text());
    control<TextBox>("TxtGrosor").setText(texto("Grosor"));
    control<TextBox>("txtCadenaImpre").setText(texto("TextoImpresion"));
    posicion("cboModoLectura", "ModoLectura");
    control<TextBox>("txtModoLectura").setText(control<ComboBox>("cboModoLectura").text());
    control<TextBox>("txtDirecImagenes").setText(texto("DirectorioImg"));
    // Only 1 ticks the box: a stored 2 is shown unticked, and the next save writes 0.
    control<CheckBox>("chkOnLineDisplay").setValue(entero("OnLineDisplay") == 1 ? 1 : 0);
    control<CheckBox>("chkCut").setValue(entero("Cut") == 1 ? 1 : 0);
    metodoLeido_ = entero("BinarizMetodo");
    for (int i = 0; i < 3; ++i)
        control<OptionButton>(kMetodos[i]).setValue(metodoLeido_ == i);
    control<TextBox>("txtParamT").setText(texto("BinarizTV"));
    control<TextBox>("txtParamRT").setText(texto("BinarizRTV"));
    control<TextBox>("txtParamDT").setText(texto("BinarizDTV"));
    // Freshly filled: no change is pending, whatever an earlier showing left marked.
    blnCambios = false;
    com::put(control<ButtonX>("cmdGuardar").object(), ButtonX::kHighlighted, false);
    blnCargando = false;
}

// Marks a change by the user and highlights the Aceptar button. The mark decides what the buttons
// do: without it Aceptar does nothing and Cancelar closes without a question.
void frmConfigKardeno::marcaCambio() {
    if (blnCargando) return;
    blnCambios = true;
    com::put(control<ButtonX>("cmdGuardar").object(), ButtonX::kHighlighted, true);
}

void frmConfigKardeno::cboTipoAR_Click() {
    int at = control<ComboBox>("cboTipoAR").listIndex();
    // Positions 3 and 4 of the list are "TIFF(gray)" and "TIFF G4". Any other choice disables the
    // binarisation group, but guarda still saves the values it holds.
    bool tiff = at == 3 || at == 4;
    for (const char* name : kGrupoBinarizacion)
        find(name)->setEnabled(tiff);
    marcaCambio();
}

// Lets through the digits, codes 48 to 57, and backspace, code 8. The key is passed by reference,
// and setting it to 0 swallows it: '7' (55) stays as it is, '-' (45) becomes 0.
bool frmConfigKardeno::NoPermiteAlfabetico(int16_t& KeyAscii) {
    if ((KeyAscii >= 48 && KeyAscii <= 57) || KeyAscii == 8) return true;
    KeyAscii = 0;
    return false;
}

// Undoes the stop that follows a reader error or an unreadable cheque, which clears
// ReadingEnabled: the property is set again before reading starts. It uses cqs_ directly, so the
// form must already be loaded.
void frmConfigKardeno::reanudaLectura() {
    com::put(cqs_.get(), kesmar::ReadingEnabled, true);
    com::call(cqs_.get(), kesmar::StartReading);
}

void frmConfigKardeno::cmdGuardar_Click() {
    if (!blnCambios) return;
    // An error raised in guarda skips its hide(), so the dialog stays open behind the message and
    // the user can correct the values.
    try {
        guarda();
    } catch (const com::Error& e) {
        trace('E', "cmdGuardar_Click", std::to_string(e.number()) + " " + e.description());
        com::shell::messageBox(std::to_string(e.number()) + e.description(), kCaption, kAviso);
    }
}

// Checks the thickness, asks, writes Config.ini, offers to make the image folder, pushes the
// settings to the reader and resumes reading. Errors are left to cmdGuardar_Click.
void frmConfigKardeno::guarda() {
    auto& grosor = control<TextBox>("TxtGrosor");
    // An empty box counts as 0, so the conversion below has a number to read.
    if (com::vb::isBlank(grosor.text())) grosor.setText("0");
    int16_t g = com::Variant(grosor.text()).toInteger();
    // Three characters allow up to 999, so the range is checked here: 255 passes, 256 brings the
    // message and leaves the dialog open with its changes pending.
    if (g < 0 || g > 255) {
        com::shell::messageBox("Grosor debe estar comprendido 0 - 255", kCaption, kAviso);
        return;
    }
    std::string pregunta = std::string(kCambios) + "\r" + "¿Está seguro de querer guardar estos cambios?";
    // Any answer but yes drops the changes and closes the dialog as Cancelar does; Config.ini is
    // not touched.
    if (com::shell::messageBox(pregunta, kCaption, kPregunta) != plat::IDYES) {
        blnCambios = false;
        reanudaLectura();
        hide();
        return;
    }

    // Gathers the eight scanner fields and twelve more, the 20 settings GrabaConfiguracion
    // requires; leaving one out makes the whole save fail. TipoImagenAUX and CompresionImagenAUX,
    // which ConfiguraLectora also reads, have no control here and are not among them.
    auto col = com::Collection::create();
    auto texto = [&](const char* box) { return com::Variant(control<TextBox>(box).text()); };
    for (const auto& [box, key] : kDatosScanner)
        col->add(texto(box), std::string_view(key));
    col->add(com::Variant(control<ComboBox>("cboResolucionAR").text()), "ResolucionAR");
    col->add(com::Variant(int16_t(control<ComboBox>("cboTipoAR").listIndex())), "TipoImagenAR");
    col->add(texto("txtCadenaImpre"), "TextoImpresion");
    col->add(com::Variant(int16_t(control<CheckBox>("chkOnLineDisplay").value() == 1 ? 1 : 0)),
             "OnLineDisplay");
    col->add(com::Variant(int16_t(control<CheckBox>("chkCut").value() == 1 ? 1 : 0)), "Cut");
    col->add(com::Variant(int16_t(control<ComboBox>("cboModoLectura").listIndex())), "ModoLectura");
    col->add(texto("txtDirecImagenes"), "DirectorioImg");
    // Starts from the number read from the file, so a value without a button, such as 7, is saved
    // as 7 and not turned into 0.
    int16_t metodo = metodoLeido_;
    for (int i = 0; i < 3; ++i)
        if (control<OptionButton>(kMetodos[i]).value()) metodo = int16_t(i);
    col->add(com::Variant(metodo), "BinarizMetodo");
    col->add(texto("txtParamT"), "BinarizTV");
    col->add(texto("txtParamRT"), "BinarizRTV");
    col->add(texto("txtParamDT"), "BinarizDTV");
    col->add(texto("TxtGrosor"), "Grosor");
    GrabaConfiguracion(*col);
    // Cleared only after the file is written: when the write fails, the changes stay pending and
    // Aceptar can be tried again.
    blnCambios = false;

    std::string carpeta = com::vb::trim(control<TextBox>("txtDirecImagenes").text());
    // Asks only when the folder is missing. After a no the save goes on, but ConfiguraLectora then
    // skips the image formats and binarisation, which it sets only for an existing folder.
    if (!existeDirectorio(carpeta) &&
        com::shell::messageBox("No existe el directorio para ubicar las imágenes. ¿Desea crearlo?", kCaption,
                         kAvisoSiNo) == plat::IDYES) {
        std::error_code ec;
        // Makes the last level only: for "a/b" the folder "a" must exist. The error code keeps the
        // library from throwing its own exception type, which cmdGuardar_Click does not catch.
        if (carpeta.empty() || !std::filesystem::create_directory(plat::path::fromOutside(carpeta), ec)) {
            trace('E', "cmdGuardar_Click", "the folder \"" + carpeta + "\" cannot be made: " + ec.message());
            // Config.ini is already written at this point; the error skips the push to the reader
            // and leaves the dialog open.
            com::raise(com::kErrPathNotFound);
        }
    }
    // The saved settings go to the reader before it reads on: a cheque's images are shaped when it is
    // fed, before its code line brings the next push.
    empujaConfiguracion("cmdGuardar_Click");
    reanudaLectura();
    hide();
}

// Despite its name this is the Cancelar button. Discarding changes only clears the mark; the
// controls keep their texts until Inicializar fills them again.
void frmConfigKardeno::cmdOK_Click() {
    if (blnCambios) {
        std::string pregunta =
            std::string(kCambios) + "\r" + "¿Está seguro de querer descartar estos cambios?";
        if (com::shell::messageBox(pregunta, kCaption, kPregunta) != plat::IDYES) return;
        blnCambios = false;
    }
    reanudaLectura();
    hide();
}

void frmConfigKardeno::Abandonado() {
    trace('W', "MostrarConfiguracion",
          "nobody works the dialog: its changes are dropped and reading resumes");
    blnCambios = false;
    reanudaLectura();
}

void frmConfigKardeno::cmdSelDirectorio_Click() {
    std::string carpeta = SeleccionaDirectorio();
    // A cancelled browser gives the empty text, and the folder entered before is kept.
    if (!carpeta.empty()) control<TextBox>("txtDirecImagenes").setText(RutaCorta(carpeta));
}

// Adds one line with local date and time to Lectora.log in the temporary folder, creating the file
// for its owner alone. A failure raises an error to the caller; success returns an empty Variant.
com::Variant frmConfigKardeno::LinLog(const std::string& strDato) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp takes 19 characters and the closing zero, well within 32.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &local);
    std::string line = std::string(stamp) + " : " + strDato + "\n";
    // The temporary folder is shared: the log is never reached through a link.
    int fd = ::open((plat::tempFolder() + "Lectora.log").c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) com::raise(com::kErrFileAccess);
    // The line goes out in a single append, so that it lands at the end of the file in one piece;
    // a partial write counts as a failure. The file is closed before the error is raised, so the
    // descriptor is not lost.
    bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    if (!ok) com::raise(com::kErrFileAccess);
    return {};
}

} // namespace cqctl
