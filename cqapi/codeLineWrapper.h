// The code-line callback the front library registers with every device library: it calls the
// application's, then holds the calling thread until the application has set its image name patterns
// (two cqsImageNameFormat calls) or a second has passed.
#pragma once

namespace cqapi {

void codeLineWrapper(char* codeLine);
void countNameFormatCall();
void resetNameFormatCount();

} // namespace cqapi
