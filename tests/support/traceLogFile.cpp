/*
 * Points the trace log at a file in a temporary folder before the first test and removes the
 * folder after the last.
 */
#include "traceLogFile.h"

#include <gtest/gtest.h>
#include <memory>

#include "tempDir.h"
#include "traceLog.h"

namespace cqtest {
namespace {

class TraceLogFile : public ::testing::Environment {
  public:
    void SetUp() override {
        dir = std::make_unique<TempDir>();
        path = dir->file("trace.log");
        ASSERT_EQ(cqLogFile(path.c_str(), 1 << 24), 1);
    }
    void TearDown() override {
        logResetForTest();
        dir.reset();
    }
    std::unique_ptr<TempDir> dir;
    std::string path;
};

// gtest owns the registered object and deletes it, so this pointer holds only while the tests run.
TraceLogFile* const environment = static_cast<TraceLogFile*>(::testing::AddGlobalTestEnvironment(new TraceLogFile));

} // namespace

std::string traceLogText() {
    return readFile(environment->path);
}

} // namespace cqtest
