// What the front library keeps of the application's registrations, to hand them to every device library
// it binds: five callbacks, the code-line callback and the last trace-log name.
#pragma once
#include "cqcallbacks.h"

#include <string>

namespace cqapi {

enum class KeptCallback { DocumentDone, FeederEmpty, Error, AllDone, DocStarted };

void keepCallback(KeptCallback which, void* fn);
void keepCodeLineCallback(CqCodeLineFn fn);
CqCodeLineFn keptCodeLineCallback();

// The last name and value given to cqLogFile; no name until one was given.
void keepLogFile(const char* name, int value);
bool keptLogFile(std::string& name, int& value);

// Passes the kept callbacks to the bound library, then the code-line wrapper.
void reRegisterCallbacks();
void forgetRegistrations();

} // namespace cqapi
