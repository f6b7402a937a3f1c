// What the scan and processing threads record of the run for the getters of the API.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct RunRecords {
    std::atomic<int> lastImageSaved{-1};     // document number with its side code in the top byte
    std::atomic<uint32_t> lastFinished{0};   // the last finished document
    std::atomic<int> touchAndGoMarks[2] = {0, 0};
    std::atomic<int> defaultReadMode{0};     // the read mode as the application gave it
    std::atomic<int> barcodeFlag{0};         // 67 with read mode bit 0x80
    std::atomic<int> re13bDecoding{0};
    std::atomic<int> restartMode{5};
    std::atomic<int> binarizeMethod{1};
    std::atomic<int> binarizeParameter{30};
    std::atomic<int> documentWidthMM{0};     // set by cqsScanDimensionsMM when nothing was clamped

    void setCodeLine(const std::string& line);
    std::string codeLine();

  private:
    std::mutex m_;
    std::string codeLine_; // the current document's code line
};

RunRecords& runRecords();
