// Modules loaded by name, and the folders the system knows by name.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// "X" or "X.dll" (any case of the extension) becomes "libX.so"; a name that already ends in ".so" stays.
std::string moduleFileName(std::string_view name);
// Loads a module by name: first from the folder of the library that holds this code, then through the
// system loader's path. Never from the current folder, and never a name with a folder in it.
void* loadModule(std::string_view name);
void* moduleSymbol(void* module, const char* symbol);
void freeModule(void* module);
std::string lastModuleError();

// Path of the library (or program) that holds this code, and its folder with a trailing '/'.
std::string ownModulePath();
std::string ownFolder();
// $TMPDIR or /tmp, with a trailing '/'.
std::string tempFolder();
std::string currentFolder();

} // namespace plat
