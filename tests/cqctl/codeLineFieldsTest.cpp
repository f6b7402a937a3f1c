// Code lines split into bank fields.
#include "codeLineFields.h"
#include "com/vb.h"

#include <gtest/gtest.h>

#include <optional>

using cqctl::RecogeDatos;

namespace {

const char* const kKeys[] = {"NumDoc", "Entidad", "Oficina", "Cuenta", "Importe", "TipoDoc", "FechaVto"};

// The seven items as texts: a Double as CStr writes it, a Date as DD/MM/YYYY, prefixed "#".
std::vector<std::string> fieldsOf(const std::string& line) {
    auto col = RecogeDatos(line);
    if (!col) return {};
    EXPECT_EQ(col->count(), 7);
    std::vector<std::string> out;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(col->keys()[size_t(i)], kKeys[i]);
        const com::Variant& v = col->item(i + 1);
        std::string prefix = v.type() == com::VarType::Double ? "$"
                             : v.type() == com::VarType::Date ? "#"
                                                              : "";
        out.push_back(prefix + v.toString());
    }
    return out;
}

} // namespace

TEST(RecogeDatos, SplitsACodeLineIntoItsFields) {
    struct Case {
        const char* line;
        std::vector<std::string> fields; // empty: no collection
    };
    const Case cases[] = {
        {"+1234567#0049+1234#5678901234-1234>000012345+311299>",
         {"1234567", "0049", "1234", "5678901234", "$123.45", "1234", "#31/12/1999"}},
        // Eight characters of amount are not divided; the due date loses its last character.
        {"+1234567#0049+1234#5678901234-1234>00012345+31/12/99<",
         {"1234567", "0049", "1234", "5678901234", "$12345", "1234", "#31/12/1999"}},
        // Blanks before full-width fields are skipped; the cuts still count from the untrimmed rest.
        {"+   #0049+  1234#  5678901234-  1234>0+311299>",
         {"", "0049", "1234", "5678901234", "", "1234", "#31/12/1999"}},
        // A field shorter than its width takes what follows it.
        {"+7#0049+ 12#5678901234-1234>", {"7", "0049", "12#5", "5678901234", "", "1234", ""}},
        // Without a "+" in the rest there is no amount, and the rest is the date.
        {"+7#0049+1234#5678901234-1234>311299>",
         {"7", "0049", "1234", "5678901234", "", "1234", "#31/12/1999"}},
        // Six characters after the amount: no due date; an amount of 0 is the empty text.
        {"+7#0049+1234#5678901234-1234>0+31129>", {"7", "0049", "1234", "5678901234", "", "1234", ""}},
        // No separators after the bank code: each cut keeps the whole rest.
        {"+7#0049+ABCD", {"7", "0049", "ABCD", "ABCD", "", "ABCD", ""}},
        {"", {}},
        {"+1234567#0049+12?4#5678901234-1234>", {}},
        {"+#0049+1234#", {}},                                   // "#" at position 2
        {"#0049+1234#", {}},                                    // "#" at position 1
        {"1234#567+0049+1234#", {}},                            // "#" before the first "+"
        {"1234567#0049+1234#5678901234-1234>", {}},             // the same: the first "+" follows the "#"
        {"+7#049+1234#", {}},                                   // "+" at position 4 of the rest
        {"+7#00490+1234#", {}},                                 // at position 6
        {"+7#0049-1234#", {}},                                  // none at all
        {"+7#0049+1234#5678901234-1234>00A012345+311299>", {}}, // an amount that is no number
        {"+7#0049+1234#5678901234-1234>000012345+999999>", {}}, // a date that is none
        {"     ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fieldsOf(c.line), c.fields) << c.line;
}

TEST(RecogeDatos, KeepsTheTypesOfTheAmountAndTheDate) {
    auto col = RecogeDatos("+1#0049+1234#5678901234-1234>000012345+010203>");
    ASSERT_TRUE(col);
    EXPECT_EQ(col->item("Importe").type(), com::VarType::Double);
    EXPECT_DOUBLE_EQ(col->item("Importe").toDouble(), 123.45);
    EXPECT_EQ(col->item("FechaVto").type(), com::VarType::Date);
    EXPECT_EQ(col->item("FechaVto").toDouble(), com::vb::dateSerial(2003, 2, 1));
    EXPECT_EQ(col->item("NumDoc").type(), com::VarType::String);
}
