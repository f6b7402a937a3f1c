/*
 * Tests how cqInit looks for a scanner among the hardware ids of the present devices. The ids are
 * supplied by a fake setup library, chosen through CQ_SETUPAPI_NAME, and each result is read from
 * cqInit's answer and from the log. Several tests call cqInit again after a failure, since a
 * failed call must neither use up the list of ids nor prevent a later success.
 */
#include "frontExports.h"
#include "frontFixture.h"
#include "frontInit.h"

#include "plat/settings.h"

namespace {

using cqtest::contains;
using cqtest::indexOf;

class Detection : public cqtest::FrontTest {};

// Builds count devices with one id each, numbered from 1000: a count of 2 gives
// USB\VID_1234&PID_1000|USB\VID_1234&PID_1001.
std::string otherVendors(int count) {
    std::string given;
    for (int i = 0; i < count; ++i)
        given += (i ? "|" : "") + std::string("USB\\VID_1234&PID_") + std::to_string(1000 + i);
    return given;
}

TEST_F(Detection, WhichIdsCount) {
    const struct {
        const char* what;
        std::string ids;
        int result;
    } cases[] = {
        {"no device", "", 0},
        {"another vendor", cqtest::kOtherVendorIds, 0},
        {"a supported vendor", cqtest::kScannerIds, 1},
        {"in lower case", "usb\\vid_f0c1&pid_0001&rev_0100", 1},
        {"the last vendor of the table", "USB\\VID_F0C6&PID_0002", 1},
        {"an id of exactly 12 characters", "USB\\Vid_f0c1", 0},
        {"not a USB id", "HID\\VID_F0C1&PID_0001", 0},
        {"only the first id of a device", "USB\\VID_1234&PID_0001,USB\\VID_F0C1&PID_0001", 0},
        {"the 20th USB id", otherVendors(19) + "|" + cqtest::kScannerIds, 1},
        {"the 21st USB id", otherVendors(20) + "|" + cqtest::kScannerIds, 0},
        {"after 20 other devices", "HID\\X|" + otherVendors(19) + "|" + cqtest::kScannerIds, 1},
    };
    // The reset makes each case start unbound, so a scanner found in one case cannot answer for
    // the next. The limit counts USB ids only: 19 others leave the scanner in 20th place, where it
    // is found, and 20 others push it to the 21st, where it is not. A HID device in front of them
    // takes no place.
    for (const auto& c : cases) {
        cqapi::frontReset();
        setHardwareIds(c.ids);
        EXPECT_EQ(cqInit(0), c.result) << c.what;
    }
}

TEST_F(Detection, TracesTheEnumeration) {
    setHardwareIds(std::string(cqtest::kOtherVendorIds) + "|ACPI\\PNP0A03");
    EXPECT_EQ(cqInit(0), 0);
    auto lines = logTexts();
    // The FOUND SCANNER line follows the USB id even though its vendor is not supported and the
    // call answers 0. In this log it marks a USB id, and the last line tells the outcome.
    std::vector<std::string> expected = {"CC cqInit",
                                         "PC targ 0",
                                         "Enum Device INIT",
                                         "Enum Device DONE!",
                                         "USB\\VID_1234&PID_5678&REV_0100",
                                         ">>>>>>>>>>>>>> FOUND SCANNER!",
                                         "ACPI\\PNP0A03",
                                         "EC cqInit 0"};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(deviceCalls().empty());
}

// After a failed call the setup library stays loaded, and the next call lists the devices again.
TEST_F(Detection, EveryCallListsTheDevicesAgain) {
    setHardwareIds(cqtest::kOtherVendorIds);
    EXPECT_EQ(cqInit(0), 0);
    // Without this the INIT line of the first call would still be in the log and the check below
    // would fail.
    clearRecords();
    EXPECT_EQ(cqInit(0), 0);
    auto lines = logTexts();
    EXPECT_FALSE(contains(lines, "Enum Device INIT"));
    EXPECT_TRUE(contains(lines, "USB\\VID_1234&PID_5678&REV_0100"));
}

// Ids recorded by failed calls do not fill the list for later ones.
TEST_F(Detection, AScannerPluggedInAfterFailedCallsIsFound) {
    setHardwareIds(otherVendors(3));
    // Eight calls with three ids each make 24, more than the 20 that count. If they added up, the
    // scanner would come too late in the list to be found.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(cqInit(0), 0);
    setHardwareIds(otherVendors(3) + "|" + cqtest::kScannerIds);
    EXPECT_EQ(cqInit(0), 1);
}

TEST_F(Detection, ASetupLibraryMissingAnEntryPointIsTriedAgain) {
    plat::setSetting("CQ_SETUPAPI_NAME", "cqtestsetupnoenum");
    EXPECT_EQ(cqInit(0), 0);
    auto lines = logTexts();
    EXPECT_TRUE(contains(lines, "Enum Device INIT"));
    EXPECT_TRUE(contains(lines, "Error API     GetProcAddress(SetupDiEnumDeviceInfo)"));
    EXPECT_TRUE(contains(lines, "Enum Device KO!"));
    EXPECT_FALSE(contains(lines, "Enum Device DONE!"));
    // The name now points to a complete library, so the second call succeeds only if the failed
    // load was not kept as final.
    plat::setSetting("CQ_SETUPAPI_NAME", "cqtestsetup");
    clearRecords();
    EXPECT_EQ(cqInit(0), 1);
    EXPECT_TRUE(contains(logTexts(), "Enum Device DONE!"));
}

TEST_F(Detection, NoSetupLibraryAtAll) {
    plat::setSetting("CQ_SETUPAPI_NAME", "cqnosuchsetup");
    EXPECT_EQ(cqInit(0), 0);
    auto lines = logTexts();
    EXPECT_TRUE(contains(lines, "Error API     LoadLibrary(cqnosuchsetup)"));
    EXPECT_TRUE(contains(lines, "Enum Device KO!"));
    EXPECT_GE(indexOf(lines, "EC cqInit 0"), 0);
}

} // namespace
