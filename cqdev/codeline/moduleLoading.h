// Loading of the outside recognition libraries: from the device library's own folder, else through the
// system loader's path; never from the current folder.
#pragma once
#include <string>

// The folder of the device library (with its trailing '/'); 0 when it cannot be found, else 1.
int getModuleDir(std::string& out);
// Loads "name" ("X" or "X.dll" means libX.so); the handle, or null.
void* loadLibraryNearModule(const std::string& name);
