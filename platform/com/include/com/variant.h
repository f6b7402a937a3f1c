// Variants: the values that late-bound calls, events and collections carry.
#pragma once
#include "com/bstr.h"
#include "com/dispatch.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace com {

enum class VarType : uint8_t { Empty, Null, Integer, Long, Double, Date, String, Boolean, Object };

class Variant {
  public:
    Variant() = default;
    Variant(int16_t v) : type_(VarType::Integer), i_(v) {}
    Variant(int32_t v) : type_(VarType::Long), l_(v) {}
    Variant(double v) : type_(VarType::Double), d_(v) {}
    Variant(bool v) : type_(VarType::Boolean), b_(v) {}
    Variant(const char* s) : Variant(std::string_view(s ? s : "")) {}
    Variant(const std::string& s) : Variant(std::string_view(s)) {}
    Variant(std::string_view s) : type_(VarType::String), s_(s) {}
    Variant(Bstr s) : type_(VarType::String), s_(std::move(s)) {}
    Variant(ComPtr<Dispatch> o) : type_(VarType::Object), o_(std::move(o)) {}
    Variant(Dispatch* o) : type_(VarType::Object), o_(o) {}

    static Variant null();
    static Variant date(double serial);
    // An argument passed by reference: the callee reads and writes target through it.
    static Variant byRef(Variant& target);

    Variant(const Variant&) = default;
    Variant(Variant&&) noexcept = default;
    Variant& operator=(const Variant&) = default;
    Variant& operator=(Variant&&) noexcept = default;

    bool isByRef() const { return ref_ != nullptr; }
    // The variant referred to, or this one.
    Variant& target() { return ref_ ? *ref_ : *this; }
    const Variant& value() const { return ref_ ? *ref_ : *this; }
    VarType type() const { return value().type_; }
    bool isEmpty() const { return type() == VarType::Empty; }
    bool isObject() const { return type() == VarType::Object; }

    // The conversions CInt, CLng, CDbl, CBool and CStr: Error 13 when the value does not convert, 6 when it
    // is out of range, 94 for Null.
    int16_t toInteger() const;
    int32_t toLong() const;
    double toDouble() const;
    bool toBool() const;
    std::string toString() const;
    // The object (null for Nothing); Error 13 for a value that is no object.
    ComPtr<Dispatch> toObject() const;

  private:
    VarType type_ = VarType::Empty;
    union {
        double d_ = 0;
        int16_t i_;
        int32_t l_;
        bool b_;
    };
    Variant* ref_ = nullptr;
    Bstr s_;
    ComPtr<Dispatch> o_;
};

} // namespace com
