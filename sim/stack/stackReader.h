// Reads a document stack file (an INI text):
//   [Stack]     Count, Repeat (passes through the list, default 1), Seed
//   [Device]    any configuration [Device] key      [Timing]  any [Timing] key
//   [Defaults]  any document key; a document falls back here, then to the built-in default
//   [Doc1] ...  one section per document; without Count, Doc1, Doc2, ... until one is missing
// Every key is parsed; an unknown section or key, or a bad value (which keeps the default), is a load
// warning in the result. A text that cannot be read as INI at all does not exist: every text reads.
#pragma once
#include "stack/stackContents.h"

#include <string>

namespace cqsim {

// Picture files named with a relative path are looked for in folder (the stack file's own, for a file).
StackContents readStackText(const std::string& text, const std::string& folder = "");
// false when the file cannot be read (error says why).
bool readStackFile(const std::string& path, StackContents& out, std::string& error);

} // namespace cqsim
