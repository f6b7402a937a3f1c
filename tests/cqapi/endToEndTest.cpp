// The application's view: the front library finds the simulated scanner, binds the real device library
// and forwards the calls to it.
#include "frontLibraryFixture.h"

#include "cqstatus.h"
#include "plat/module.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {

class EndToEnd : public cqtest::FrontLibraryFixture {
  protected:
    void SetUp() override {
        FrontLibraryFixture::SetUp();
        if (HasFatalFailure()) return;
        front = plat::loadModule("cqapi");
        ASSERT_NE(front, nullptr) << plat::lastModuleError();
    }
    template <class F>
    F entry(const char* name) {
        auto f = reinterpret_cast<F>(plat::moduleSymbol(front, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    void* front = nullptr;
};

// The names whose binding failed, as the front library's log reports them.
std::set<std::string> bindingMisses(const std::string& log) {
    std::set<std::string> names;
    std::istringstream in(log);
    const std::string mark = "Error API     GetProcAddress(";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        const size_t from = at + mark.size(), to = line.find(')', from);
        names.insert(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
    return names;
}

TEST_F(EndToEnd, InitInquiryAndStatusThroughTheFrontLibrary) {
    auto cqInit = entry<int (*)(int)>("cqInit");
    auto cqInquiry = entry<int (*)(char*)>("cqInquiry");
    auto cqGetStatus = entry<int (*)(DeviceStatus*)>("cqGetStatus");
    ASSERT_EQ(cqInit(-1), 1);
    // The binding misses only what the device library lacks. (It exports cqIsCodelineBadge under its
    // plain name: there are no decorated names here, so that entry is found.)
    EXPECT_EQ(bindingMisses(cqtest::readFile(root() + "/CQAPI.LOG")),
              (std::set<std::string>{"cqGetImageLengthMM", "cqOnBinaryImage", "cqOnRawImage", "cqOnReadyToStart",
                                     "dyn_cqPerformances", "dyn_cqSetDocumentCounter", "dyn_cqsWhiteTop"}));
    char text[1024] = {};
    ASSERT_EQ(cqInquiry(text), 1);
    EXPECT_NE(std::string(text).find("BRIVAN Revision HW: 01.00 - SW: 02.05"), std::string::npos) << text;
    sim().setStatusOverride(DOC_IN_FEEDER, 0);
    DeviceStatus s{};
    EXPECT_EQ(cqGetStatus(&s), DOC_IN_FEEDER);
    std::string frontLog = cqtest::readFile(root() + "/CQAPI.LOG");
    EXPECT_NE(frontLog.find("cqInquiry"), std::string::npos) << frontLog;
    std::string deviceLog = cqtest::readFile(root() + "/default.log");
    EXPECT_NE(deviceLog.find("cqInit"), std::string::npos);
    EXPECT_NE(deviceLog.find("Lib: LYRAX - BRIVAN USB API-32 V2.35 (08-09-2008)"), std::string::npos);
}

} // namespace
