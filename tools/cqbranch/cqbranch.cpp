// cqbranch: reads the cheques in the scanner's feeder through the cheque-reader component, as a
// bank-branch client does: it registers the component and its scanner control in a private store,
// creates cqctl.Comunica, and prints each cheque's fields and image files, each error and how the
// component handled it.
#include "com/collection.h"
#include "com/events.h"
#include "com/messageLoop.h"
#include "com/registry.h"
#include "com/shell.h"
#include "com/trace.h"
#include "cqctl/comunica.h"
#include "cqsim/privateScanner.h"
#include "plat/ini.h"
#include "plat/module.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// parse fills this in and prepareFolder then replaces folder with its full path; Client keeps a
// reference, so both must be done first.
struct Options {
    std::string folder; // the component's folder; empty: a new one
    std::string stack;  // a stack file for the simulated scanner; empty: the branch sample
    bool settings = false;
    bool simulate = true;
    bool resume = true;
    int count = -1;       // cheques to read; -1: the simulated stack's, or until the time-out
    int timeoutMs = 30000; // longest wait for the next cheque
};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: cqbranch [options]\n"
                 "Reads the cheques in the scanner's feeder through the cheque-reader component (cqctl.Comunica)\n"
                 "as a bank-branch client does, and prints each cheque's fields and image files, each error and\n"
                 "how the component handled it.\n\n"
                 "  --folder DIR     the component's folder: its copy of the component, Config.ini (made with\n"
                 "                   defaults when missing), its trace, the private registration store and the\n"
                 "                   images (default: a new folder under $TMPDIR, kept and printed)\n"
                 "  --settings       open the component's settings form before reading (on the screen when\n"
                 "                   there is one)\n"
                 "  --stack FILE     with no scanner on the bus, the simulated scanner's document stack\n"
                 "                   (default: five cheques with the bank's code lines)\n"
                 "  --count N        stop after N cheques (default: every cheque of the simulated stack, or\n"
                 "                   until --timeout passes without one)\n"
                 "  --timeout MS     longest wait for the next cheque (default 30000)\n"
                 "  --no-resume      leave reading held back after an error (the component resumes it only\n"
                 "                   when its settings form closes; by default cqbranch opens the form then)\n"
                 "  --no-simulator   with no scanner on the bus, fail instead of reading a simulated stack\n"
                 "  --help           this text\n\n"
                 "Exit status: 0 every cheque was read, 1 a cheque gave an error, 2 no reader or bad options.\n");
}

// False stands for an unknown option, a missing value or a bad number; main then prints the usage
// and ends with status 2.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Taking the value moves i on, so the loop does not see it as an option of its own. At the
        // end of the line it gives null.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](int& out) {
            const char* v = value();
            if (!v) return false;
            char* end = nullptr;
            long n = std::strtol(v, &end, 10);
            // An empty text, trailing characters as in 12x, and negative numbers are refused, so
            // -1 keeps its meaning of "not given". The upper limit makes the cast to int fit and
            // also catches values that strtol has clamped.
            if (!*v || *end || n < 0 || n > 100000000) return false;
            out = int(n);
            return true;
        };
        if (a == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--folder" || a == "--stack") {
            const char* v = value();
            if (!v) return false;
            (a == "--folder" ? o.folder : o.stack) = v;
        } else if (a == "--settings") {
            o.settings = true;
        } else if (a == "--no-resume") {
            o.resume = false;
        } else if (a == "--no-simulator") {
            o.simulate = false;
        } else if (a == "--count") {
            if (!number(o.count)) return false;
        } else if (a == "--timeout") {
            if (!number(o.timeoutMs)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Five cheques in the bank's layout: document number, bank, branch, account, type, amount, due date.
std::string branchSample() {
    std::string text = "[Stack]\nCount=5\n[Device]\nPreset=micr\n"
                       "[Defaults]\nFont=CMC7\nWidthMM=180\nHeightMM=80\nPattern=cheque\n";
    // One amount for each document, taken as amounts[d - 1]; the array, the loop and Count=5 above
    // must change together.
    const char* const amounts[] = {"000012345", "000250000", "000000750", "000099999", "001500000"};
    for (int d = 1; d <= 5; ++d) {
        char section[160];
        // For d = 1 the line becomes
        // CodeLine=+0004001#0049+1001#0123456781-0010>000012345+311226>.
        std::snprintf(section, sizeof section, "[Doc%d]\nCodeLine=+%07d#0049+%04d#%010d-0010>%s+311226>\n", d,
                      4000 + d, 1000 + d, 123456780 + d, amounts[d - 1]);
        text += section;
    }
    return text;
}

// The images path goes in as DirectorioImg, the key that imageFolder reads back, so the two must
// keep the same section and key names.
std::string defaultConfig(const std::string& images) {
    return "; settings of the cheque reader\n[Kardeno]\nDirectorioLog=\nAncho=210\nAlto=100\nOffsetA=0\nOffsetR=0\n"
           "BrilloA=8\nContrasteA=128\nBrilloR=8\nContrasteR=128\nResolucionAR=200\nTipoImagenAR=5\n"
           "TextoImpresion=PAGADO\nOnLineDisplay=0\nCut=1\nModoLectura=1\nDirectorioImg=" +
           images + "\nBinarizMetodo=1\nBinarizTV=128\nBinarizRTV=40\nBinarizDTV=20\nTipoImagenAUX=5\n"
                    "CompresionImagenAUX=75\nGrosor=0\n";
}

#ifndef CQ_BIN_TO_LIB
// The way from the tool's folder to the library folder; a build with another layout can define its
// own.
#define CQ_BIN_TO_LIB "../lib"
#endif

// A library of the installation: beside the tool (the build tree), or in the installed library folder.
std::string library(const std::string& name) {
    std::error_code ec;
    // The tool's own folder is tried first, so a build tree uses its own libraries even when
    // installed ones exist. The second entry relies on ownFolder ending in a slash.
    for (const std::string& folder : {plat::ownFolder(), plat::ownFolder() + CQ_BIN_TO_LIB "/"}) {
        fs::path p = fs::path(folder) / name;
        // The canonical path lets main notice when the component already lies in the chosen
        // folder. An empty result means that neither folder has the file.
        if (fs::is_regular_file(p, ec)) return fs::canonical(p, ec).string();
    }
    return {};
}

void runtimeLine(const char* line) {
    // Lines that start with E go to the error output; the rest of the runtime's trace is dropped.
    if (line && line[0] == 'E') std::fprintf(stderr, "cqbranch: %s\n", line);
}

const char* buttonName(int b) {
    static const char* const names[] = {"?", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
    // The button number is the index, so 4 gives Retry; numbers outside 0 to 7 give a question
    // mark.
    return b >= 0 && b <= 7 ? names[b] : "?";
}

// The errors after which the component reads on by itself (its recovery resets the reader).
bool readsOnAfter(int32_t code) {
    return code == 1024 || code == 4096;
}

// The image folder that Config.ini names now (the settings form may change it).
std::string imageFolder(const std::string& folder) {
    // A missing file or key becomes an empty text and ends in the default folder below.
    std::string dir = plat::ini::File::load((fs::path(folder) / "Config.ini").string()).find("Kardeno", "DirectorioImg").value_or("");
    dir.erase(0, dir.find_first_not_of(' '));
    // For a text of blanks alone the line above has removed everything; find_last_not_of then
    // gives npos, and npos + 1 is 0, so erase still gets a valid position.
    dir.erase(dir.find_last_not_of(' ') + 1);
    return dir.empty() ? (fs::path(folder) / "images").string() : dir;
}

bool isImage(const fs::path& p) {
    std::string e = p.extension().string();
    for (char& c : e)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return e == ".TIF" || e == ".JPG" || e == ".BMP" || e == ".RAW";
}

// Drives one reader object and keeps score. The component's events and message boxes arrive as
// callbacks while read() runs the message loop; they print, count outcomes and may ask for a
// resume, and read() decides from those counts whether to wait on. The order is start, optionally
// settings, read, then stop.
class Client {
  public:
    // Images already in the folder are noted before the reader exists, so files() does not list
    // them as belonging to the first cheque.
    Client(const Options& o) : o_(o) { remember(); }

    bool start() {
        try {
            reader_ = com::createObject(cqctl::kProgId);
        } catch (const com::Error& e) {
            std::fprintf(stderr, "cqbranch: %s cannot be made: %d %s\n", cqctl::kProgId, e.number(),
                         e.description().c_str());
            return false;
        }
        // The callback holds this, as does the message box observer below, so the client must not
        // move and must call stop() before it goes away.
        sink_ = com::EventSink::create(cqctl::kEventsIid,
                                       [this](com::DispId id, std::span<com::Variant> args) { event(id, args); });
        if (com::failed(com::Connection::open(reader_.get(), cqctl::kEventsIid, sink_.get(), events_))) {
            std::fprintf(stderr, "cqbranch: %s raises no events\n", cqctl::kProgId);
            return false;
        }
        com::shell::observeMessageBoxes([this](std::string_view text, std::string_view caption, unsigned, int b) {
            box(text, caption, b);
        });
        return true;
    }

    void settings() {
        std::printf("settings form\n");
        // The output is flushed first so that the line is visible while the form is open.
        std::fflush(stdout);
        com::call(reader_.get(), cqctl::dispid::MostrarConfiguracion);
        std::printf("settings form closed\n");
    }

    // Runs the client's messages until the cheques have come or none comes in time.
    bool read(int expected) {
        for (;;) {
            // Each turn remembers the count so that one new outcome ends the wait. The time-out
            // therefore runs anew for each cheque and does not cover the whole stack.
            size_t before = outcomes_;
            bool done = com::runMessageLoop(
                [&] { return (expected >= 0 && outcomes_ >= size_t(expected)) || outcomes_ != before || resumeDue_; },
                o_.timeoutMs);
            // This comes before the count check, so an error on the last expected cheque still
            // gets its resume before read() returns.
            if (resumeDue_) {
                // Cleared before the form opens: an error raised while it is open sets the flag
                // again and is dealt with on the next turn.
                resumeDue_ = false;
                std::printf("reading is held back: the settings form resumes it\n");
                settings();
                continue;
            }
            if (expected >= 0 && outcomes_ >= size_t(expected)) return true;
            // The loop ended by time-out. Without an expected count that is the normal end and
            // counts as success; with one, cheques are missing and main returns 1.
            if (!done) {
                std::printf("no cheque within %d ms\n", o_.timeoutMs);
                return expected < 0;
            }
        }
    }

    void stop() {
        // The callbacks are cut off before the reader is released, so nothing it does while going
        // away can reach this object.
        com::shell::observeMessageBoxes(nullptr);
        events_.close();
        if (sink_) sink_->detach();
        reader_.reset();
    }

    size_t cheques() const { return cheques_; }
    size_t errors() const { return errors_; }

  private:
    void event(com::DispId id, std::span<com::Variant> args) {
        switch (id) {
        case cqctl::event::LectoraActiva:
            // An event without its argument counts as off.
            std::printf("reader %s\n", !args.empty() && args[0].toBool() ? "on" : "off");
            break;
        case cqctl::event::LectoraDatos:
            if (!args.empty()) datos(args[0].toObject());
            break;
        case cqctl::event::LectoraError: {
            int32_t code = args.size() > 0 ? args[0].toLong() : 0;
            std::string text = args.size() > 1 ? args[1].toString() : "";
            std::printf("LectoraError %d: %s\n  handled by the client: the component finished the document\n", code,
                        text.c_str());
            files();
            outcome(true);
            // This event always leaves reading held back, whatever its code, unlike the boxes
            // below, where the code decides.
            resumeDue_ = o_.resume;
            break;
        }
        }
        std::fflush(stdout);
    }

    void datos(const com::ComPtr<com::Dispatch>& d) {
        // Calls the object's default member with the key, the way a script would write
        // d("Importe").
        auto item = [&](const char* key) { return com::call(d.get(), com::kDispIdValue, {key}).toString(); };
        // The key is looked for on the collection itself, because contains is not part of the
        // dispatch interface. An object of another class gives null here and is treated as
        // readable.
        const auto* fields = dynamic_cast<const com::Collection*>(d.get());
        const bool unreadable = fields && fields->contains("IDERR");
        // Counted before the code line is judged, so an unreadable cheque adds to both the cheques
        // and the errors. LectoraError and message boxes add to the errors alone.
        ++cheques_;
        if (unreadable) {
            std::printf("cheque %zu: unreadable code line, error images %s\n  %s\n", cheques_, item("IDERR").c_str(),
                        item("Error").c_str());
            files();
            outcome(true);
            resumeDue_ = o_.resume;
            return;
        }
        std::printf("cheque %zu:", cheques_);
        for (const char* key : {"NumDoc", "Entidad", "Oficina", "Cuenta", "Importe", "TipoDoc", "FechaVto"})
            std::printf(" %s=%s", key, item(key).c_str());
        std::printf("\n");
        files();
        outcome(false);
    }

    void box(std::string_view text, std::string_view caption, int button) {
        // A string_view need not end in a zero, which sscanf needs, and the line breaks have to be
        // replaced in a copy.
        std::string t(text);
        for (char& c : t)
            if (c == '\r' || c == '\n') c = ' ';
        std::printf("message box [%.*s] %s -> %s\n", int(caption.size()), caption.data(), t.c_str(), buttonName(button));
        // The errors the component shows and recovers from itself.
        int32_t code = 0;
        // Only a box with this caption and a leading error number counts as an outcome; others are
        // just printed. "Error: 1024" counts as an error and reading goes on, while "Error: 7"
        // also makes a resume due.
        if (caption == "Lectora de Cheques" && std::sscanf(t.c_str(), "Error: %d", &code) == 1) {
            std::printf("  handled by the component: %s\n",
                        readsOnAfter(code) ? "the reader reset, the track cleared, reading goes on"
                                           : "error images removed, the settings sent again");
            files();
            outcome(true);
            if (!readsOnAfter(code)) resumeDue_ = o_.resume;
        }
        std::fflush(stdout);
    }

    void outcome(bool error) {
        // read() compares this count with its earlier value, so each handler that finishes a
        // document must come through here once, or the wait runs on to its time-out.
        ++outcomes_;
        if (error) ++errors_;
    }

    // The image files that appeared since the last cheque.
    void files() {
        std::error_code ec;
        std::vector<std::string> added;
        // The folder is looked up anew because the settings form may have changed it. insert
        // reports whether the path is new, so a file is listed once; a folder that cannot be read
        // gives an empty listing.
        for (const auto& e : fs::directory_iterator(imageFolder(o_.folder), ec))
            if (e.is_regular_file(ec) && isImage(e.path()) && seen_.insert(e.path().string()).second)
                added.push_back(e.path().string());
        // Directory order is unspecified; sorting keeps the output steady.
        std::sort(added.begin(), added.end());
        for (const std::string& f : added)
            std::printf("  image %s\n", f.c_str());
    }

    void remember() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(imageFolder(o_.folder), ec))
            seen_.insert(e.path().string());
    }

    // A reference, so the options must outlive the client; main declares them first.
    const Options& o_;
    std::set<std::string> seen_;
    com::ComPtr<com::Dispatch> reader_;
    com::ComPtr<com::EventSink> sink_;
    com::Connection events_;
    // outcomes_ counts everything that ends a wait, including errors that came without a cheque
    // object, so it can be larger than cheques_.
    size_t outcomes_ = 0, cheques_ = 0, errors_ = 0;
    // The handlers only set this; read() opens the form later, outside the component's own
    // callback.
    bool resumeDue_ = false;
};

bool prepareFolder(Options& o) {
    std::error_code ec;
    if (o.folder.empty()) {
        std::string pattern = plat::tempFolder() + "cqbranch-XXXXXX";
        // mkdtemp writes the chosen name over the six X characters, so pattern holds the real
        // folder afterwards.
        if (!::mkdtemp(pattern.data())) return false;
        o.folder = pattern;
    }
    fs::create_directories(o.folder, ec);
    // canonical needs an existing folder, so it follows the creation and its error also reveals a
    // creation that failed. The full path then goes into Config.ini and the registration store.
    o.folder = fs::canonical(o.folder, ec).string();
    if (ec) return false;
    fs::path config = fs::path(o.folder) / "Config.ini";
    // An existing Config.ini is kept, with its own image folder; the defaults are written only
    // when there is none.
    if (!fs::exists(config, ec)) {
        std::ofstream(config) << defaultConfig((fs::path(o.folder) / "images").string());
    }
    // Must follow the writing of Config.ini, because the image folder is read from it.
    fs::create_directories(imageFolder(o.folder), ec);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage(stderr);
        return 2;
    }
    std::string stack = branchSample();
    // The file replaces the sample as a whole and is read before anything starts, so a bad path
    // ends the run without leaving a new folder behind.
    if (!o.stack.empty()) {
        std::ifstream in(o.stack, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cqbranch: cannot read %s\n", o.stack.c_str());
            return 2;
        }
        std::ostringstream s;
        s << in.rdbuf();
        stack = s.str();
    }
    // Outlives the libraries' threads, which end at exit.
    static cqsim::PrivateScanner simulated;
    int expected = o.count;
    // With a scanner on the bus the stack text is not used, and without --count the reading then
    // goes on until a time-out.
    if (o.simulate && !cqsim::scannerPresent()) {
        std::fprintf(stderr, "cqbranch: no scanner on the bus; reading a stack on a simulated scanner\n");
        std::string why;
        if (!simulated.start("cqbranch", stack, why)) {
            std::fprintf(stderr, "cqbranch: the simulated scanner did not start: %s\n", why.c_str());
            return 2;
        }
        // A count given on the command line wins over the size of the simulated stack.
        if (expected < 0) expected = simulated.simulator().feederCount();
    }

    if (!prepareFolder(o)) {
        std::fprintf(stderr, "cqbranch: cannot prepare the folder %s\n", o.folder.c_str());
        return 2;
    }
    std::printf("folder %s\n", o.folder.c_str());

    // The component in its own folder (its Config.ini and trace beside it), the control where it was
    // installed, both registered in a store of this folder.
    std::string component = library("libcqctl.so"), control = library("libcqteller.so");
    if (component.empty() || control.empty()) {
        std::fprintf(stderr, "cqbranch: libcqctl.so and libcqteller.so are not installed beside cqbranch\n");
        return 2;
    }
    std::error_code ec;
    fs::path copy = fs::path(o.folder) / "libcqctl.so";
    // When the chosen folder is the component's own, copying would put the file onto itself and
    // fail. Otherwise an older copy is overwritten, so a reused folder gets the current component.
    if (copy != fs::path(component)) fs::copy_file(component, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "cqbranch: cannot copy the component into %s: %s\n", o.folder.c_str(), ec.message().c_str());
        return 2;
    }
    ::setenv("CQ_COM_REGISTRY", (fs::path(o.folder) / "registry.ini").c_str(), 1);
    // Set before the registration so that its error lines are shown as well.
    com::setTraceSink(&runtimeLine);
    // The store's path has to be in the environment by now, since registration writes to it. The
    // component is registered from its copy, the control from its installed place.
    for (const std::string& lib : {copy.string(), control})
        if (com::failed(com::registry::registerLibrary(lib))) {
            std::fprintf(stderr, "cqbranch: %s does not register\n", lib.c_str());
            return 2;
        }

    // Made only after prepareFolder, because the constructor already lists the image folder.
    Client client(o);
    if (!client.start()) return 2;
    if (o.settings) client.settings();
    bool all = client.read(expected);
    client.stop();
    std::printf("%zu cheques, %zu with errors\n", client.cheques(), client.errors());
    std::fflush(stdout);
    // Nothing came at all, neither a cheque nor an error, which is reported as having no reader.
    if (client.cheques() == 0 && client.errors() == 0) return 2;
    // Four good cheques out of five expected give 1, because read() timed out; three good ones
    // with no expected count give 0.
    return !all || client.errors() ? 1 : 0;
}
