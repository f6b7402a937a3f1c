/*
 * Gives error numbers their standard texts, throws them as Error and converts them to and from
 * HRESULTs. A number from 1 to 0xFFFF travels in the low half of a control-facility HRESULT and
 * comes back unchanged. A negative number is taken to be an HRESULT already and passes through.
 */
#include "com/error.h"

namespace com {
namespace {
constexpr uint32_t kControlFacility = 0x800A0000u;
}

std::string standardDescription(int32_t number) {
    switch (number) {
    case kErrInvalidCall:
        return "Invalid procedure call or argument";
    case kErrOverflow:
        return "Overflow";
    case 7:
        return "Out of memory";
    case kErrSubscript:
        return "Subscript out of range";
    case 11:
        return "Division by zero";
    case kErrTypeMismatch:
        return "Type mismatch";
    case 53:
        return "File not found";
    case 70:
        return "Permission denied";
    case kErrFileAccess:
        return "Path/File access error";
    case kErrPathNotFound:
        return "Path not found";
    case kErrObjectNotSet:
        return "Object variable or With block variable not set";
    case kErrInvalidUseOfNull:
        return "Invalid use of Null";
    case kErrInvalidProperty:
        return "Invalid property value";
    case 424:
        return "Object required";
    case kErrCannotCreate:
        return "Component can't create object";
    case kErrNoSuchMember:
        return "Object doesn't support this property or method";
    case kErrWrongArguments:
        return "Wrong number of arguments or invalid property assignment";
    case kErrDuplicateKey:
        return "This key is already associated with an element of this collection";
    default:
        // Numbers without a text of their own share this one.
        return "Application-defined or object-defined error";
    }
}

Error::Error(int32_t number) : Error(number, standardDescription(number)) {}

Error::Error(int32_t number, std::string description, std::string source)
    : number_(number), description_(std::move(description)), source_(std::move(source)) {}

void raise(int32_t number) {
    throw Error(number);
}

// The caller's description takes the place of the standard text; the number stays.
void raise(int32_t number, std::string description) {
    throw Error(number, std::move(description));
}

HResult hresultOf(int32_t number) {
    // Type mismatch, 13, becomes 0x800A000D.
    if (number > 0 && number <= 0xFFFF) return HResult(kControlFacility | uint32_t(number));
    // Zero and numbers above 0xFFFF do not fit and become kFail, so the number is lost.
    return number < 0 ? number : kFail;
}

int32_t errorNumberOf(HResult hr) {
    // 0x800A000D gives 13 again. Any other code is returned whole, so the result can be negative.
    if ((uint32_t(hr) & 0xFFFF0000u) == kControlFacility) return int32_t(uint32_t(hr) & 0xFFFFu);
    return hr;
}

} // namespace com
