// Config.ini: reading it into the settings collection and writing the dialog's settings back.
#include "com/vb.h"
#include "processes.h"
#include "componentFixture.h"
#include "configuracion.h"
#include "plat/ini.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace cqctltest;
using cqctl::GrabaConfiguracion;
using cqctl::LeeConfiguracion;

namespace {

using ConfigIni = ComponentTest;

// The settings as read, with some of them changed: what the dialog would hand over.
com::ComPtr<com::Collection> changed(const std::map<std::string, com::Variant>& changes,
                                     const char* without = "") {
    // Starts from a fresh read, so an untouched key carries the value Config.ini holds now. A key
    // in changes that the reading does not give is passed over, since the loop runs over the keys
    // read.
    auto read = LeeConfiguracion();
    auto out = com::Collection::create();
    for (const std::string& key : read->keys()) {
        // Leaving a key out makes the incomplete collection that a save has to refuse.
        if (key == without) continue;
        auto it = changes.find(key);
        out->add(it != changes.end() ? it->second : read->item(key), key);
    }
    return out;
}

// What Python's configparser reads in the section, as "key=value" lines in the file's order.
std::string readByConfigparser(const std::string& path) {
    // optionxform=str keeps the case of the keys, which configparser would lower, and
    // interpolation=None leaves a % alone. The line break after each pair is unescaped three
    // times: C++ turns the four backslashes into two, the shell's double quotes turn two into one,
    // and Python reads the rest as a newline. The path stands in single quotes, so it must hold
    // none itself.
    std::string command = "python3 -c \"import configparser,sys\n"
                          "c=configparser.ConfigParser(interpolation=None)\n"
                          "c.optionxform=str\n"
                          "c.read(sys.argv[1],encoding='utf-8')\n"
                          "print(''.join(k+'='+v+'\\\\n' for k,v in c['Kardeno'].items()),end='')\" '" +
                          path + "' 2>&1";
    const cqtest::CommandRun r = cqtest::runCommand(command);
    // The marker goes before the output of a run that ended with an error, stderr included, so the
    // caller can tell it from a parsed section.
    return r.status == 0 ? r.output : "<no python3> " + r.output;
}

} // namespace

TEST_F(ConfigIni, NumbersReadAsTheirLeadingNumberRoundedToAnInteger) {
    // Halves round to the even neighbour: 2.5 gives 2 but 3.5 gives 4. nullopt stands for a key
    // missing from the file. 32767 and -32768 are the ends of a 16-bit Integer, and 40000 lies
    // past them.
    const std::pair<std::optional<std::string>, int> cases[] = {
        {"12abc", 12}, {"2.5", 2},       {"3.5", 4},         {"", 0},       {std::nullopt, 0}, {" 7", 7},
        {"-3", -3},    {"32767", 32767}, {"-32768", -32768}, {"1e3", 1000}, {"abc", 0},        {"40000", 0},
    };
    for (const auto& [text, value] : cases) {
        writeConfig({{"Ancho", text}});
        auto col = LeeConfiguracion();
        // The type is checked apart, because a value left as text could still convert to the right
        // number.
        EXPECT_EQ(col->item("Ancho").type(), com::VarType::Integer);
        EXPECT_EQ(col->item("Ancho").toInteger(), value) << text.value_or("(missing)");
    }
    EXPECT_NE(
        traceText().find("W\tLeeConfiguracion\tAncho=40000 lies outside -32768 to 32767 and reads as 0"),
        std::string::npos)
        << "one bad number reads as 0 with a warning; the rest of the file still reads";
}

TEST_F(ConfigIni, TextsAreCutTo127Characters) {
    writeConfig({{"TextoImpresion", std::string(200, 'x')}});
    EXPECT_EQ(LeeConfiguracion()->item("TextoImpresion").toString(), std::string(127, 'x'));
    std::string enye;
    // ñ takes two bytes in UTF-8, so these 130 letters are 260 bytes. A cut at 127 bytes would
    // leave 63 letters and half of another.
    for (int i = 0; i < 130; ++i)
        enye += "ñ";
    writeConfig({{"TextoImpresion", enye}});
    EXPECT_EQ(com::vb::length(LeeConfiguracion()->item("TextoImpresion").toString()), 127u)
        << "characters, not bytes";
    // LeeIni returns the text already cut: 127 letters of two bytes make 254.
    EXPECT_EQ(cqctl::LeeIni("Kardeno", "TextoImpresion", configPath()).size(), 254u);
    EXPECT_EQ(cqctl::LeeIni("Kardeno", "Nada", configPath()), "");
}

TEST_F(ConfigIni, AMissingFileReadsAsACompleteCollectionOfZerosAndEmptyTexts) {
    std::remove(configPath().c_str());
    auto col = LeeConfiguracion();
    // The vectors are compared whole, so the order of the keys counts as well as their presence.
    // Of these 22, the two AUX keys at the end are read but are not among the twenty that a save
    // writes.
    const std::vector<std::string> keys = {"Grosor",        "Ancho",
                                           "Alto",          "OffsetA",
                                           "OffsetR",       "BrilloA",
                                           "ContrasteA",    "BrilloR",
                                           "ContrasteR",    "ResolucionAR",
                                           "TipoImagenAR",  "TextoImpresion",
                                           "OnLineDisplay", "Cut",
                                           "ModoLectura",   "DirectorioImg",
                                           "BinarizMetodo", "BinarizTV",
                                           "BinarizRTV",    "BinarizDTV",
                                           "TipoImagenAUX", "CompresionImagenAUX"};
    EXPECT_EQ(col->keys(), keys);
    for (const std::string& k : keys)
        EXPECT_EQ(col->item(k).toString(), k == "TextoImpresion" || k == "DirectorioImg" ? "" : "0") << k;
    EXPECT_NE(traceText().find("W\tLeeConfiguracion\t" + configPath() + " is missing"), std::string::npos);
}

TEST_F(ConfigIni, SavingWritesTheTwentyKeysAndKeepsTheRest) {
    // Numbers may come as text or as an Integer, and both have to land in the file. The change to
    // TipoImagenAUX is there to be ignored: the expected text below does not mention it.
    GrabaConfiguracion(*changed({{"Ancho", com::Variant("215")},
                                 {"TextoImpresion", com::Variant("Pagado en ventanilla ñ")},
                                 {"TipoImagenAR", com::Variant(int16_t(3))},
                                 {"TipoImagenAUX", com::Variant(int16_t(1))}}));
    // The keys the dialog does not edit (DirectorioLog, TipoImagenAUX, CompresionImagenAUX) keep their
    // values, and the file its comment, order and line ends.
    EXPECT_EQ(
        dir.read("Config.ini"),
        configText({{"Ancho", "215"}, {"TextoImpresion", "Pagado en ventanilla ñ"}, {"TipoImagenAR", "3"}}));

    std::string parsed = readByConfigparser(configPath());
    // The skip ends the test here, but the comparison of the whole file above has already counted.
    if (parsed.rfind("<no python3>", 0) == 0) GTEST_SKIP() << parsed;
    std::string expected;
    plat::ini::File ini = plat::ini::File::load(configPath());
    // The file's first section has to be Kardeno, the one configparser was asked for.
    for (const auto& e : ini.sections()[0].entries)
        expected += e.key + "=" + e.value + "\n";
    EXPECT_EQ(parsed, expected);
    EXPECT_NE(parsed.find("TextoImpresion=Pagado en ventanilla ñ\n"), std::string::npos);
}

TEST_F(ConfigIni, ASaveThatCannotBeCompleteChangesNothing) {
    std::string before = dir.read("Config.ini");
    EXPECT_EQ(errorOf([] { GrabaConfiguracion(*changed({}, "BinarizMetodo")); }), com::kErrInvalidCall);
    EXPECT_EQ(errorOf([] {
                  // Written as it stands, this text would end its own line and add a second one,
                  // Ancho=1.
                  GrabaConfiguracion(*changed({{"TextoImpresion", com::Variant("a\r\nAncho=1")}}));
              }),
              com::kErrInvalidCall);
    // These settings are complete, so the failure comes from the hook, whose false refuses the
    // write before the rename. The result is kept and the hook cleared before anything is checked,
    // or later saves would be refused too.
    plat::ini::setBeforeRenameHook([](const std::string&) { return false; });
    int32_t failure = errorOf([] { GrabaConfiguracion(*changed({{"Ancho", com::Variant("1")}})); });
    plat::ini::setBeforeRenameHook(nullptr);
    EXPECT_EQ(failure, com::kErrFileAccess) << "a failed write is reported, never taken as saved";
    EXPECT_EQ(dir.read("Config.ini"), before);
    std::string trace = traceText();
    EXPECT_NE(trace.find("E\tGrabaConfiguracion\tthe settings lack BinarizMetodo; nothing is written"),
              std::string::npos);
    EXPECT_NE(trace.find("E\tGrabaConfiguracion\tTextoImpresion holds a line break"), std::string::npos);
    EXPECT_NE(trace.find("cannot be written; it is left as it was"), std::string::npos);
}

TEST_F(ConfigIni, ShortPathsAreThePathsThemselves) {
    EXPECT_EQ(cqctl::RutaCorta(images()), images());
    EXPECT_EQ(cqctl::RutaCorta(dir.file("nada")), "");
    EXPECT_TRUE(cqctl::EscribeIni("Kardeno", "DirectorioLog", "/x", configPath()));
    // Section and key are found whatever their case, here in lower case after being written with
    // capitals.
    EXPECT_EQ(cqctl::LeeIni("kardeno", "directoriolog", configPath()), "/x");
}

TEST_F(ConfigIni, OneValueIsWrittenOnOneLineOrNotAtAll) {
    // The blanks around the value do not come back, while the inner ones, the equals sign and the
    // semicolon are kept as text.
    EXPECT_TRUE(cqctl::EscribeIni("Kardeno", "TextoImpresion", "  a = b ; c  ", configPath()));
    EXPECT_EQ(cqctl::LeeIni("Kardeno", "TextoImpresion", configPath()), "a = b ; c");
    std::string before = dir.read("Config.ini");
    // A lone \r or \n counts as a line break just as the pair does.
    for (const char* value : {"x\r\nDirectorioLog=/", "x\nGrosor=255", "x\r[Otra]"})
        EXPECT_FALSE(cqctl::EscribeIni("Kardeno", "TextoImpresion", value, configPath())) << value;
    EXPECT_EQ(dir.read("Config.ini"), before);
    EXPECT_NE(traceText().find("E\tEscribeIni\tTextoImpresion holds a line break; nothing is written"),
              std::string::npos);
    // The folder does not exist, so the write fails, and the caller learns it from the returned
    // false.
    EXPECT_FALSE(cqctl::EscribeIni("Kardeno", "Ancho", "1", dir.file("no/such/Config.ini")));
}
