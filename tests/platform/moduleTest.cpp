/*
 * Module names are mapped to library files, loaded, searched for symbols and refused when they
 * point outside the program's own folder. The loading tests need libcqtestmod.so to lie beside the
 * test program.
 */
#include "plat/module.h"
#include "tempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(Module, FileNameMapping) {
    // A .dll ending is dropped in any case, while the rest of the name keeps its case; a name that
    // is already a .so file stays as it is.
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"cqdevstd", "libcqdevstd.so"},   {"cqdevstd.dll", "libcqdevstd.so"},
        {"RE13B.DLL", "libRE13B.so"},     {"setupapi", "libsetupapi.so"},
        {"libtcl8.6.so", "libtcl8.6.so"}, {"glyphdec.Dll", "libglyphdec.so"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::moduleFileName(c.name), c.file) << c.name;
}

TEST(Module, LoadsFromItsOwnFolderAndFindsSymbols) {
    void* m = plat::loadModule("cqtestmod.dll");
    ASSERT_NE(m, nullptr) << plat::lastModuleError();
    auto fn = reinterpret_cast<int (*)()>(plat::moduleSymbol(m, "testModuleAnswer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(plat::moduleSymbol(m, "noSuchSymbol"), nullptr);
    // The module is freed last because fn points into its code.
    plat::freeModule(m);
}

TEST(Module, NeverFromTheCurrentFolderNorWithAFolderInTheName) {
    cqtest::TempDir dir;
    std::string own = plat::ownFolder();
    ASSERT_FALSE(own.empty());
    // This is a copy of a module that loads under its own name, so the refusals below come from
    // where it lies or how it is named.
    std::filesystem::copy_file(own + "libcqtestmod.so", dir.file("libcwdonly.so"));
    std::string before = plat::currentFolder();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(plat::loadModule("cwdonly"), nullptr);
    EXPECT_EQ(plat::loadModule("./libcwdonly.so"), nullptr);
    EXPECT_EQ(plat::loadModule(dir.file("libcwdonly.so")), nullptr);
    EXPECT_EQ(plat::loadModule("..\\cwdonly"), nullptr);
    // The current folder belongs to the whole process, so later tests would inherit the temporary
    // one.
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_EQ(plat::loadModule(""), nullptr);
}

TEST(Module, Folders) {
    EXPECT_EQ(plat::tempFolder().back(), '/');
    EXPECT_EQ(plat::ownFolder().back(), '/');
    EXPECT_NE(plat::ownModulePath().find("platform_tests"), std::string::npos);
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(plat::tempFolder(), "/var/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(plat::tempFolder(), "/tmp/");
}

} // namespace
