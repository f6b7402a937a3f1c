// Rows of bar and space widths: 16-bit widths, the first a bar, ended by 0; 65535 cuts a list into pieces.
// The symbol decoders and the strip reader share these helpers.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t kCutMark = 65535;

// A piece of a width list as the decoders see it.
class WidthRow {
  public:
    WidthRow(const uint16_t* widths, int limit) : w_(widths), n_(0) {
        while (w_ && n_ < limit && w_[n_] != 0 && w_[n_] != kCutMark)
            ++n_;
    }
    int count() const { return n_; }
    unsigned operator[](int i) const { return i >= 0 && i < n_ ? w_[i] : 0; }
    // Sum of n widths from first, step apart.
    unsigned sum(int first, int n, int step = 1) const {
        unsigned s = 0;
        for (int k = 0; k < n; ++k)
            s += (*this)[first + k * step];
        return s;
    }

  private:
    const uint16_t* w_;
    int n_;
};

// Entries before the terminator, at most limit.
int countWidths(const uint16_t* list, int limit);
// The four largest of count entries taken step apart, ascending, with their positions (index / step).
struct LargestWidths {
    unsigned value[4];
    int position[4];
};
LargestWidths largestWidths(const uint16_t* list, int count, int step);
LargestWidths largestWidths(const WidthRow& row, int first, int count, int step);
// Up to n characters '0'/'1' as a base-2 number, the first most significant.
unsigned bitsToInt(const char* text, int n);
void reverseBytes(char* start, char* end);
// Copies source into target (capacity entries) in reverse order, ended by 0; a list of an even count (one
// that ends with a space) loses its last width, so that the copy also begins with a bar.
void reverseWidths(uint16_t* target, int capacity, const uint16_t* source);
// The first cut mark becomes 0 and the position after it is returned; at the end, the terminator's.
uint16_t* nextStripPiece(uint16_t* list, int limit);
