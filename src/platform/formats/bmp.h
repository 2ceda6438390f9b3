#pragma once
// BMP: the file's structure checked as Qt's reader will read it. Palette and
// run-length pixels are decoded by that reader; pixels of 16, 24 and 32 bits
// by our own code, which scales every colour field to 8 bits whatever its
// width, where Qt's reader widens narrow fields wrongly and turns fields
// wider than 8 bits black.
#include "platform/formats/qtformat.h"

#include <array>
#include <optional>

namespace Corvanith::Platform {

// Where a BMP's pixels of 16, 24 or 32 bits lie and how they are read.
struct TBmpDirectRows {
    int64_t Width = 0;
    int64_t Height = 0;
    // The first stored row, from the picture's start, and the bytes of
    // each row with its padding.
    int64_t Start = 0;
    int64_t Stride = 0;
    int Bits = 0;
    bool TopDown = false;
    // Red, green, blue and alpha; an alpha mask of 0 means opaque.
    std::array<uint32_t, 4> Masks{};
};

class TBmpReader final : public TQtFormatReader {
public:
    TBmpReader(IStream& Stream, IStream& Checks);

    static bool Matches(TSignature Head);

    bool Read(uint8_t* Bits, int32_t Stride) override;

private:
    bool ReadDirect(uint8_t* Bits, int32_t Stride);

    IStream& FStream;
    uint64_t FStart = 0;
    std::optional<TBmpDirectRows> FDirect;
};

} // namespace Corvanith::Platform
