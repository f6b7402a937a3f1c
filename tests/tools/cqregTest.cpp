// cqreg: the component libraries registered in a store, listed, and removed again, as a user runs it.
#include "processes.h"
#include "tempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string bin(const std::string& name) {
    return cqtest::programPath(name);
}

// The store file is the only link between the runs: each is a process of its own, so list shows
// what register left in the file.
TEST(Cqreg, RegistersListsAndUnregistersTheComponentLibraries) {
    cqtest::TempDir dir;
    const std::string store = dir.file("store.ini");
    std::string out;
    ASSERT_EQ(cqtest::runProgram({bin("cqreg"), "--store", store, "register", bin("libcqctl.so"),
                                  bin("libcqteller.so")},
                                 out),
              0)
        << out;
    ASSERT_EQ(cqtest::runProgram({bin("cqreg"), "--store", store, "list"}, out), 0) << out;
    // A listed line holds the name, the class id and the library's path, separated by tabs.
    EXPECT_NE(out.find("cqctl.Comunica\t{5BA00180-280C-4861-8D08-4399E44E08D6}\t" + bin("libcqctl.so")),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("CQTELLER.KESMAR\t"), std::string::npos) << out;

    // Only one of the two libraries is removed, so the list must lose its entry and keep the
    // other's.
    ASSERT_EQ(cqtest::runProgram({bin("cqreg"), "--store", store, "unregister", bin("libcqteller.so")}, out), 0);
    ASSERT_EQ(cqtest::runProgram({bin("cqreg"), "--store", store, "list"}, out), 0);
    EXPECT_EQ(out.find("CQTELLER.KESMAR"), std::string::npos) << out;
    EXPECT_NE(out.find("cqctl.Comunica"), std::string::npos) << out;
}

TEST(Cqreg, ALibraryThatIsNoComponentFailsAndTheStoreKeepsWhatItHad) {
    cqtest::TempDir dir;
    const std::string store = dir.file("store.ini");
    dir.write("notalibrary.so", "text");
    std::string out;
    ASSERT_EQ(cqtest::runProgram({bin("cqreg"), "--store", store, "register", bin("libcqctl.so")}, out), 0);
    std::string before = dir.read("store.ini");
    // Three different failures: a text file, a path with no file, and a built library that is no
    // component.
    for (const std::string& library : {dir.file("notalibrary.so"), dir.file("absent.so"), bin("libsetupapi.so")})
        EXPECT_EQ(cqtest::runProgram({bin("cqreg"), "--store", store, "register", library}, out), 1)
            << library << ": " << out;
    // Compares the whole text, so a failed registration may not even reorder the entries.
    EXPECT_EQ(dir.read("store.ini"), before);
    // Status 2 marks an unknown command, as distinct from 1 for a registration that failed.
    EXPECT_EQ(cqtest::runProgram({bin("cqreg"), "--store", store, "frobnicate"}, out), 2);
}

} // namespace
