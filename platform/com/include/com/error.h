// Run-time errors of the component runtime: a number and a description, thrown as Error by the code and
// carried across a late-bound call as the HResult 0x800A0000 + number with an ErrorInfo.
#pragma once
#include "com/result.h"

#include <cstdint>
#include <exception>
#include <string>

namespace com {

enum : int32_t {
    kErrInvalidCall = 5,
    kErrOverflow = 6,
    kErrSubscript = 9,
    kErrTypeMismatch = 13,
    kErrFileAccess = 75,
    kErrPathNotFound = 76,
    kErrObjectNotSet = 91,
    kErrInvalidUseOfNull = 94,
    kErrInvalidProperty = 380,
    kErrCannotCreate = 429,
    kErrNoSuchMember = 438,
    kErrWrongArguments = 450,
    kErrDuplicateKey = 457,
};

struct ErrorInfo {
    int32_t number = 0;
    std::string source;
    std::string description;
};

class Error : public std::exception {
  public:
    explicit Error(int32_t number); // with the standard description of the number
    Error(int32_t number, std::string description, std::string source = {});
    int32_t number() const { return number_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    int32_t number_;
    std::string description_;
    std::string source_;
};

[[noreturn]] void raise(int32_t number);
[[noreturn]] void raise(int32_t number, std::string description);
std::string standardDescription(int32_t number);

// The HResult that carries an error number across a call, and back.
HResult hresultOf(int32_t number);
int32_t errorNumberOf(HResult hr);

} // namespace com
