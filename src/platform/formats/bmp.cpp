#include "platform/formats/bmp.h"

#include "platform/streamcursor.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

namespace Corvanith::Platform {

namespace {

// Whether the RLE data from Start on ends the picture before the file ends,
// walked as Qt's reader walks it: a run is cut where it would pass the end of
// the bottom row in the reader's image (so later rows run on into the rows
// below them), only the pixels kept are read, and a move stops at the last
// row and column.
bool RunsEndInFile(TStreamCursor& File, int64_t Start, int64_t Width, int64_t Height, int Bits)
{
    const int64_t rowBytes = (Width + 3) & ~int64_t(3);
    int64_t x = 0, y = 0;
    File.Seek(Start);
    while (y < Height) {
        const int count = File.Next();
        const int code = File.Next();
        if (code < 0)
            return false;
        const int64_t kept = std::min<int64_t>(count == 0 ? code : count, Width + y * rowBytes - x);
        if (count != 0) {
            x += kept;
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            return true;
        } else if (code == 2) {
            const int dx = File.Next();
            const int dy = File.Next();
            if (dy < 0)
                return false;
            x = std::min<int64_t>(x + dx, Width - 1);
            y = std::min<int64_t>(y + dy, Height - 1);
        } else {
            // Pixels as they stand, padded to a 16-bit boundary.
            const int64_t bytes = Bits == 8 ? kept : (kept + 1) / 2;
            File.Skip(bytes + (bytes & 1));
            if (File.Position() > File.Size())
                return false;
            x += kept;
        }
    }
    return true;
}

// BMP, read as Qt's reader reads it: a header of 40, 52, 56, 64, 108 or 124
// bytes has 32-bit sizes, any other the 16-bit ones of the oldest header. Rows
// start at the pixel offset or, when that lies within the headers, right
// after the masks and the palette; uncompressed rows are padded to four
// bytes and must all lie in the file, the last one padded too. RLE data
// must end the picture before the file ends. Headers of 52 and 56 bytes are
// the first part of the 108-byte one, masks included; Qt's reader takes
// them for the oldest header, so only their pixels of 16 to 32 bits, which
// our own code reads, open. Those pixels' layout goes to Direct.
//
// Some writers store fewer colours than the header implies and point the
// pixel offset into the palette: Qt's reader still reads the whole palette
// and then rows that run past the file's end by at most what the palette
// took beyond the offset. Such a file opens as Qt shows it, the bytes it
// lacks taking the first colour, when its palette is whole and it lacks no
// more than that; EndsEarly tells so.
bool ProbeBmp(TStreamCursor& File, std::optional<TBmpDirectRows>& Direct, bool& EndsEarly)
{
    uint8_t head[70] = {};
    const size_t got = size_t(std::min<int64_t>(File.Size(), int64_t(sizeof(head))));
    if (got < 26 || !File.Read(head, got))
        return true;
    const uint32_t headerSize = LittleEndian32(head + 14);
    const bool partOfV4 = headerSize == 52 || headerSize == 56;
    const bool info = partOfV4 || headerSize == 40 || headerSize == 64 || headerSize == 108 || headerSize == 124;
    if (info && got < 14 + std::min<size_t>(headerSize, 56))
        return !partOfV4;
    constexpr uint32_t Uncompressed = 0, Rle8 = 1, Rle4 = 2, BitFields = 3;
    const int64_t width = info ? int32_t(LittleEndian32(head + 18)) : int16_t(LittleEndian16(head + 18));
    const int64_t height = info ? int32_t(LittleEndian32(head + 22)) : int16_t(LittleEndian16(head + 20));
    const int planes = info ? LittleEndian16(head + 26) : LittleEndian16(head + 22);
    const int bits = info ? LittleEndian16(head + 28) : LittleEndian16(head + 24);
    const uint32_t compression = info ? LittleEndian32(head + 30) : Uncompressed;
    // Only an info header has a sign, and only uncompressed rows may run
    // top-down: the format keeps compressed ones bottom-up, so a top-down
    // RLE file is damaged.
    const uint32_t storedCompression = LittleEndian32(head + 30);
    if (height < 0 && (headerSize < 40 || (storedCompression != Uncompressed && storedCompression != BitFields)))
        return false;
    const bool runs = (compression == Rle8 && bits == 8) || (compression == Rle4 && bits == 4);
    const bool fields = compression == BitFields && (bits == 16 || bits == 32);
    const bool direct = bits == 16 || bits == 24 || bits == 32;
    if (width <= 0 || height == 0 || planes != 1 ||
        (bits != 1 && bits != 4 && bits != 8 && !direct) || (compression != Uncompressed && !runs && !fields))
        return !partOfV4; // the reader refuses it from its header
    if (partOfV4 && !direct)
        return false;
    int64_t headers = 14 + int64_t(headerSize);
    TBmpDirectRows rows;
    if (fields && (partOfV4 || headerSize >= 108)) {
        rows.Masks = {LittleEndian32(head + 54), LittleEndian32(head + 58), LittleEndian32(head + 62),
                      headerSize == 52 ? 0 : LittleEndian32(head + 66)};
    } else if (fields) {
        // A shorter header has its colour masks just after it, and no alpha.
        uint8_t masks[12];
        File.Seek(headers);
        if (!File.Read(masks, sizeof(masks)))
            return false;
        rows.Masks = {LittleEndian32(masks), LittleEndian32(masks + 4), LittleEndian32(masks + 8), 0};
        headers += 12;
    } else if (bits == 16) {
        rows.Masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else {
        rows.Masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    }
    const int64_t paletteAt = headers;
    if (bits <= 8) {
        const uint32_t colours = info ? LittleEndian32(head + 46) : 0;
        const int64_t entries = colours != 0 ? colours : int64_t(1) << bits;
        if (entries > 256)
            return false; // more colours than the reader takes
        headers += entries * (headerSize == 12 ? 3 : 4);
    }
    const int64_t offset = LittleEndian32(head + 10);
    const int64_t start = std::max(offset, headers);
    const int64_t count = height < 0 ? -height : height;
    if (runs)
        return RunsEndInFile(File, start, width, count, bits);
    const int64_t stride = (width * bits + 31) / 32 * 4;
    if (start <= File.Size() && count <= (File.Size() - start) / stride) {
        if (direct) {
            rows.Width = width;
            rows.Height = count;
            rows.Start = start;
            rows.Stride = stride;
            rows.Bits = bits;
            rows.TopDown = height < 0;
            Direct = rows;
        }
        return true;
    }
    EndsEarly = offset >= paletteAt && offset < start && start <= File.Size() &&
                count * stride - (File.Size() - start) <= start - offset;
    return EndsEarly;
}

// BMP rows run bottom-up unless the height is negative. Qt's reader reads
// either, but reports the negative height as the size; which files may run
// top-down the probe has judged.
QSize BmpSize(const QSize& Reported)
{
    if (Reported.height() >= 0 || Reported.height() == INT_MIN)
        return Reported;
    return {Reported.width(), -Reported.height()};
}

// One colour field of a pixel scaled to 8 bits: a field narrower than that
// stretched to the full range, v * 255 / max rounded, so 5-bit white is 255
// and a 2-bit alpha 0, 85, 170 or 255; a wider field keeps its top 8 bits.
class TBmpField {
public:
    explicit TBmpField(uint32_t Mask) : FMask(Mask), FShift(Mask == 0 ? 0 : std::countr_zero(Mask))
    {
        const uint32_t max = Mask >> FShift;
        const int width = std::bit_width(max);
        FDrop = std::max(width - 8, 0);
        for (uint32_t v = 0; v < 256 && max != 0; ++v)
            FScaled[v] = uint8_t(width > 8 ? v : (std::min(v, max) * 255 + max / 2) / max);
    }

    uint8_t operator()(uint32_t Pixel) const { return FScaled[(Pixel & FMask) >> FShift >> FDrop]; }

private:
    uint32_t FMask;
    int FShift;
    int FDrop = 0;
    std::array<uint8_t, 256> FScaled{};
};

} // namespace

TBmpReader::TBmpReader(IStream& Stream, IStream& Checks) : TQtFormatReader(Stream), FStream(Stream)
{
    FStream.Seek(0, 1, &FStart);
    bool plausible = false;
    bool endsEarly = false;
    {
        TStreamCursor file(Checks, 4096);
        plausible = ProbeBmp(file, FDirect, endsEarly);
    }
    if (!plausible)
        return;
    if (FDirect) {
        if (DecodedSizeAllowed(FDirect->Width, FDirect->Height)) {
            FWidth = int32_t(FDirect->Width);
            FHeight = int32_t(FDirect->Height);
        }
        return;
    }
    // Qt's reader asks for exactly the bytes the file must hold.
    TOptions options("bmp");
    options.ExactReads = true;
    options.MayEndEarly = endsEarly;
    Accept(BmpSize(Open(options)));
}

bool TBmpReader::Matches(TSignature Head) { return Head.size() >= 2 && Head[0] == 'B' && Head[1] == 'M'; }

bool TBmpReader::Read(uint8_t* Bits, int32_t Stride)
{
    return FDirect ? ReadDirect(Bits, Stride) : TQtFormatReader::Read(Bits, Stride);
}

bool TBmpReader::ReadDirect(uint8_t* Bits, int32_t Stride)
{
    const TBmpDirectRows& rows = *FDirect;
    const TBmpField red(rows.Masks[0]), green(rows.Masks[1]), blue(rows.Masks[2]), alpha(rows.Masks[3]);
    const bool hasAlpha = rows.Masks[3] != 0;
    const int bytes = rows.Bits / 8;
    std::vector<uint8_t> row(size_t(std::max<int64_t>(rows.Stride, 4096)));
    const auto read = [this, &row](int64_t Count) {
        uint32_t got = 0;
        return Succeeded(FStream.Read(row.data(), uint32_t(Count), &got)) && got == Count;
    };
    // The file is read from its start, headers and all, as Qt's reader reads
    // the other kinds: progress follows the decode's reads, up to the last row.
    if (!Succeeded(FStream.Seek(int64_t(FStart), 0, nullptr)))
        return false;
    for (int64_t left = rows.Start; left > 0; left -= int64_t(row.size()))
        if (!read(std::min(left, int64_t(row.size()))))
            return false;
    for (int32_t i = 0; i < FHeight; ++i) {
        if (!read(rows.Stride))
            return false;
        uint8_t* out = Bits + int64_t(Stride) * (rows.TopDown ? i : FHeight - 1 - i);
        const uint8_t* in = row.data();
        for (int32_t x = 0; x < FWidth; ++x, in += bytes, out += 4) {
            uint32_t pixel = 0;
            for (int b = bytes - 1; b >= 0; --b)
                pixel = pixel << 8 | in[b];
            out[0] = blue(pixel);
            out[1] = green(pixel);
            out[2] = red(pixel);
            out[3] = hasAlpha ? alpha(pixel) : 255;
        }
    }
    FOpaque = !hasAlpha;
    return true;
}

} // namespace Corvanith::Platform
