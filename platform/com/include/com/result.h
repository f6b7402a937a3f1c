// Result codes of the component runtime: 0 and 1 succeed, negative values fail.
#pragma once
#include <cstdint>

namespace com {

using HResult = int32_t;

constexpr HResult kOk = 0;
// Counts as success: succeeded() holds for it, so a yes-or-no answer such as DllCanUnloadNow's has
// to be compared with kOk itself.
constexpr HResult kFalse = 1;
// The literal is too large for int32_t and so is unsigned; the cast keeps its 32 bits and sets the
// sign that failed() tests: 0x80004001 becomes -2147467263.
constexpr HResult kNotImplemented = int32_t(0x80004001);
constexpr HResult kNoInterface = int32_t(0x80004002);
constexpr HResult kPointer = int32_t(0x80004003);
constexpr HResult kFail = int32_t(0x80004005);
constexpr HResult kUnexpected = int32_t(0x8000FFFF);
constexpr HResult kOutOfMemory = int32_t(0x8007000E);
constexpr HResult kInvalidArg = int32_t(0x80070057);
constexpr HResult kMemberNotFound = int32_t(0x80020003);
constexpr HResult kTypeMismatch = int32_t(0x80020005);
constexpr HResult kUnknownName = int32_t(0x80020006);
// The code alone does not tell the cause: guardInvoke returns it with the Error's details in
// *error.
constexpr HResult kException = int32_t(0x80020009);
constexpr HResult kBadParamCount = int32_t(0x8002000E);
constexpr HResult kNoAggregation = int32_t(0x80040110);
constexpr HResult kClassNotAvailable = int32_t(0x80040111);
constexpr HResult kClassNotRegistered = int32_t(0x80040154);
constexpr HResult kNoConnection = int32_t(0x80040200);
constexpr HResult kCannotConnect = int32_t(0x80040202);
constexpr HResult kRegistrationFailed = int32_t(0x80040201);

constexpr bool succeeded(HResult hr) {
    return hr >= 0;
}
constexpr bool failed(HResult hr) {
    return hr < 0;
}

} // namespace com
