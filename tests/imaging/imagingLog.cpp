/*
 * Gives the whole test run one trace log in a temporary folder, opened before the first test; at
 * the end the log is reset before the folder that holds its file is deleted.
 */
#include "imagingLog.h"

#include <gtest/gtest.h>
#include <memory>

#include "tempDir.h"
#include "traceLog.h"

namespace cqtest {
namespace {

class ImagingLog : public ::testing::Environment {
  public:
    void SetUp() override {
        dir = std::make_unique<TempDir>();
        path = dir->file("imaging.log");
        ASSERT_EQ(cqLogFile(path.c_str(), 1 << 24), 1);
    }
    void TearDown() override {
        logResetForTest();
        dir.reset();
    }
    std::unique_ptr<TempDir> dir;
    std::string path;
};

ImagingLog* const environment = static_cast<ImagingLog*>(::testing::AddGlobalTestEnvironment(new ImagingLog));

} // namespace

std::string imagingLogText() {
    return readFile(environment->path);
}

} // namespace cqtest
