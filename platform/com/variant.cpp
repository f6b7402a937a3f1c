/*
 * Converts a Variant to plain types by Visual Basic's rules, raising an error when the value has
 * no such form. Each conversion first gets the actual value through value(), returns a stored
 * value of its own type directly, and leaves the harder cases to numberOf and to the rounding and
 * formatting functions of vb.
 */
#include "com/variant.h"

#include "com/error.h"
#include "com/vb.h"

#include <strings.h>

namespace com {
namespace {

double numberOf(const Variant& v) {
    switch (v.type()) {
    case VarType::Empty:
        return 0;
    case VarType::Null:
        raise(kErrInvalidUseOfNull);
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double:
    case VarType::Date:
    case VarType::Boolean:
        return v.toDouble();
    case VarType::String: {
        std::string s = v.toString();
        // A number is tried first, then the two words in any case: " 12 " gives 12, "true" gives
        // -1, and "12 km" raises a type mismatch.
        if (auto n = vb::parseNumber(s)) return *n;
        if (strcasecmp(vb::trim(s).c_str(), "True") == 0) return -1;
        if (strcasecmp(vb::trim(s).c_str(), "False") == 0) return 0;
        raise(kErrTypeMismatch);
    }
    case VarType::Object:
        break;
    }
    raise(kErrTypeMismatch);
}

} // namespace

Variant Variant::null() {
    Variant v;
    v.type_ = VarType::Null;
    return v;
}

Variant Variant::date(double serial) {
    Variant v(serial);
    v.type_ = VarType::Date;
    return v;
}

Variant Variant::byRef(Variant& target) {
    Variant v;
    // Only an address is kept, so the target must outlive the returned Variant.
    v.ref_ = &target.target();
    return v;
}

int16_t Variant::toInteger() const {
    const Variant& v = value();
    switch (v.type_) {
    case VarType::Integer:
        return v.i_;
    case VarType::Boolean:
        return v.b_ ? -1 : 0;
    default:
        // A Long takes this way too: 40000 raises an overflow. A Double of 2.5 gives 2.
        return vb::roundInteger(numberOf(v));
    }
}

int32_t Variant::toLong() const {
    const Variant& v = value();
    switch (v.type_) {
    case VarType::Integer:
        return v.i_;
    case VarType::Long:
        return v.l_;
    case VarType::Boolean:
        return v.b_ ? -1 : 0;
    default:
        return vb::roundLong(numberOf(v));
    }
}

double Variant::toDouble() const {
    const Variant& v = value();
    switch (v.type_) {
    case VarType::Integer:
        return v.i_;
    case VarType::Long:
        return v.l_;
    case VarType::Double:
    case VarType::Date:
        return v.d_;
    case VarType::Boolean:
        return v.b_ ? -1 : 0;
    default:
        // numberOf calls back here for the numeric types, Date and Boolean, so those must keep
        // their cases above; one that fell through to the default would recurse without end.
        return numberOf(v);
    }
}

bool Variant::toBool() const {
    const Variant& v = value();
    if (v.type_ == VarType::Boolean) return v.b_;
    // Nothing is rounded first, so 0.4 is True.
    return numberOf(v) != 0;
}

std::string Variant::toString() const {
    const Variant& v = value();
    switch (v.type_) {
    case VarType::Empty:
        return {};
    case VarType::Null:
        raise(kErrInvalidUseOfNull);
    case VarType::Integer:
        return std::to_string(v.i_);
    case VarType::Long:
        return std::to_string(v.l_);
    case VarType::Double:
        return vb::formatNumber(v.d_);
    case VarType::Date:
        return vb::formatDate(v.d_);
    case VarType::String:
        return v.s_.utf8();
    case VarType::Boolean:
        return v.b_ ? "True" : "False";
    case VarType::Object:
        break;
    }
    raise(kErrTypeMismatch);
}

ComPtr<Dispatch> Variant::toObject() const {
    const Variant& v = value();
    if (v.type_ != VarType::Object) raise(kErrTypeMismatch);
    return v.o_;
}

} // namespace com
