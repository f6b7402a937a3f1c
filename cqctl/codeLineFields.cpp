/*
 * Cuts a cheque's code line into named fields by walking its separators from left to right. Each
 * step takes a field and shortens the remaining text, so the order of the cuts matters. The
 * collection is built after every check has passed, so a rejected text yields null and no partial
 * result.
 */
#include "codeLineFields.h"

#include "com/vb.h"

namespace cqctl {
namespace {

using namespace com::vb;

// A blank field is the empty text.
com::Variant texto(const std::string& s) {
    return com::Variant(isBlank(s) ? std::string() : s);
}

// The text after the first c, or all of it when it holds none.
std::string despuesDe(const std::string& rest, char c) {
    // Positions count from 1, and 0 means not found. A missing separator therefore does not reject
    // the text; the next field is cut from the same place.
    size_t at = inStr(rest, c);
    return at ? mid(rest, long(at) + 1) : rest;
}

com::ComPtr<com::Collection> campos(const std::string& Dato) {
    if (Dato.empty() || inStr(Dato, '?')) return nullptr;
    long p = long(inStr(Dato, '+'));
    long h = long(inStr(Dato, '#'));
    std::string NumDoc;
    // Without a "+" p is 0 and the number starts at the first character.
    if (!isBlank(Dato)) NumDoc = mid(Dato, p + 1, h - p - 1); // Error 5 for a "#" before the first "+"
    if (h < 3) return nullptr;
    std::string rest = mid(Dato, h + 1);

    // Four characters must stand before the "+", so "2100+0001" passes and "210+0001" is refused.
    if (inStr(rest, '+') != 5) return nullptr;
    std::string Entidad = left(rest, 4);
    rest = mid(rest, 6);
    std::string Oficina = left(ltrim(rest), 4);
    rest = despuesDe(rest, '#');
    std::string Cuenta = left(ltrim(rest), 10);
    rest = despuesDe(rest, '-');
    std::string TipoDoc = left(ltrim(rest), 4);
    rest = despuesDe(rest, '>');

    double Importe = 0;
    long w = long(inStr(rest, '+'));
    if (w >= 2) {
        std::string amount = left(rest, w - 1);
        std::optional<double> v = parseNumber(amount);
        if (!v) return nullptr;
        // Nine or more characters count as hundredths: "000012345" becomes 123.45, while "123"
        // stays 123.
        Importe = w - 1 >= 9 ? *v / 100 : *v;
        rest = mid(rest, w + 1);
    }
    com::Variant FechaVto{std::string()};
    if (length(rest) >= 7) {
        // The last character is dropped before parsing. Fewer than 7 characters leave the date
        // empty instead of rejecting the text.
        std::optional<double> d = parseDate(left(rest, long(length(rest)) - 1));
        if (!d) return nullptr;
        FechaVto = com::Variant::date(*d);
    }

    auto col = com::Collection::create();
    col->add(texto(NumDoc), "NumDoc");
    col->add(texto(Entidad), "Entidad");
    col->add(texto(Oficina), "Oficina");
    col->add(texto(Cuenta), "Cuenta");
    col->add(Importe == 0 ? com::Variant(std::string()) : com::Variant(Importe), "Importe");
    col->add(texto(TipoDoc), "TipoDoc");
    col->add(FechaVto, "FechaVto");
    return col;
}

} // namespace

com::ComPtr<com::Collection> RecogeDatos(std::string Dato) {
    try {
        return campos(Dato);
    } catch (const com::Error&) {
        return nullptr; // a cut of negative length
    }
}

} // namespace cqctl
