#include "platform/formats/tiff.h"

#include "graphics/errors.h"
#include "platform/formats/pixels.h"
#include "platform/orientation.h"

#include <QByteArray>
#include <QColorSpace>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace Corvanith::Platform {

namespace {

// libtiff reads the stream this many bytes at a time, so that progress
// follows a long strip as it is read.
constexpr int64_t ChunkBytes = 1 << 16;
// Nothing libtiff allocates at once may exceed the largest surface.
constexpr tmsize_t MostLibtiffAllocates = tmsize_t(MaxDecodedSide) * MaxDecodedSide * 4;
// Rows that cannot be written in place (a turned picture's) are made this
// many pixels at a time and then put in their places.
constexpr int64_t BlockPixels = 1 << 20;
// The most a row of strips or tiles may take whatever the picture's size:
// tiles are often larger than a small picture.
constexpr uint64_t MostBandBytes = uint64_t(64) << 20;
// The most rows a row of tiles may cover beyond that: tiles are rarely this
// tall, and one taller than a band would have the reader hold the picture
// twice over.
constexpr uint32_t MostBandRows = 2048;
// What the data of all strips or tiles counts at most in the least-cost
// rule: far beyond any file, and no product with an expansion overflows.
constexpr uint64_t MostDataCounted = uint64_t(1) << 40;

// Rows of a strip larger than this are read a band of this size at a time.
constexpr uint64_t ScanBandBytes = uint64_t(4) << 20;
// The most the samples of a pixel may take: four times the surface's.
constexpr uint64_t MostBitsPerPixel = 128;

// The most a byte of the scheme's data can decompress to, in rows of
// RowBytes; 0 for no bound: WebP, LERC and JBIG code a flat picture in a
// few bytes whatever its size.
uint64_t MaxExpansion(uint16_t Compression, uint64_t RowBytes)
{
    switch (Compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_LZW: return 4096; // at most 4096 bytes for a code of at least 9 bits
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 2048; // at least one bit for each 8 x 8 block
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032; // 258 bytes for a code of 2 bits
    case COMPRESSION_PIXARLOG: return 2064; // Deflate of 16-bit values, given out as 32-bit ones at most
    case COMPRESSION_PACKBITS: return 64; // at most 128 bytes for 2
    case COMPRESSION_ZSTD: return 32768; // a block of 128 KiB repeating one byte takes 4
    case COMPRESSION_LZMA: return 8192; // a match of 273 bytes takes 14 decisions of at least 0.022 bits
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return 8 * RowBytes; // at least one bit for each row
    case COMPRESSION_NEXT: return RowBytes; // at least one byte for each row
    case COMPRESSION_THUNDERSCAN: return 32; // a byte repeats a 4-bit pixel at most 63 times
    case COMPRESSION_SGILOG: return 256; // runs of at most 129 in each byte plane of a pixel
    case COMPRESSION_SGILOG24: return 4; // 3 bytes for a pixel of at most 12
    default: return 0;
    }
}

// Schemes libtiff decodes a whole strip or tile at a time into a buffer of
// its own, whatever is asked of it (those without a bound, and PixarLog), or
// not a row at a time (old-style JPEG's subsampled data).
bool DecodesWholePieces(uint16_t Compression)
{
    return Compression == COMPRESSION_PIXARLOG || Compression == COMPRESSION_OJPEG ||
           MaxExpansion(Compression, 1) == 0;
}

// libjbig allocates for the size the JBIG data's own header states, or a
// NEWLEN marker after it (0xFF 0x05 and the height; coded data never holds
// those two bytes): both must be the picture's, one plane from the lowest
// layer on. libtiff reads JBIG as one strip.
bool JbigSizeAgrees(TIFF* Tiff, uint64_t Bytes, uint32_t Width, uint32_t Height)
{
    if (TIFFIsTiled(Tiff) || TIFFNumberOfStrips(Tiff) != 1 || Bytes < 20)
        return false;
    std::vector<uint8_t> data(Bytes);
    if (TIFFReadRawStrip(Tiff, 0, data.data(), tmsize_t(Bytes)) != tmsize_t(Bytes))
        return false;
    // libtiff reverses the bits of data whose fill order is the handle's own.
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_FILLORDER, &fillOrder);
    if ((fillOrder == FILLORDER_MSB2LSB) == (TIFFIsMSB2LSB(Tiff) != 0))
        TIFFReverseBits(data.data(), tmsize_t(Bytes));
    const auto at = [&](size_t I) {
        return uint32_t(data[I]) << 24 | uint32_t(data[I + 1]) << 16 | uint32_t(data[I + 2]) << 8 | data[I + 3];
    };
    if (data[0] != 0 || data[2] != 1 || at(4) != Width || at(8) != Height)
        return false;
    for (size_t i = 20; i + 6 <= data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] == 0x05 && at(i + 2) != Height)
            return false;
    return true;
}

std::string Printed(const char* Format, va_list Arguments)
{
    char text[1024];
    std::vsnprintf(text, sizeof(text), Format, Arguments);
    return text;
}

// A block of decoded samples: the first sample of its top-left pixel in each
// plane read, the bytes from one row to the next, where it lies in the
// picture, and the width of the strip or tile whose left edge it starts at.
struct TBlock {
    std::array<uint8_t*, 5> Planes{};
    int64_t RowBytes = 0;
    uint32_t Left = 0;
    uint32_t Top = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t PieceWidth = 0;
};

// Turns blocks of samples into straight ARGB pixels.
class TPixelMaker {
public:
    virtual ~TPixelMaker() = default;

    // The planes a block takes its samples from, from the first on: 1 when
    // a pixel's samples lie side by side.
    virtual int Planes() const = 0;
    // Block's pixels into To, ToStep pixels from one row to the next.
    virtual void Make(const TBlock& Block, uint32_t* To, int64_t ToStep) = 0;
    // Every pixel made so far is opaque.
    bool Opaque() const { return FOpaque; }

protected:
    bool FOpaque = true;
};

enum class TAlpha : uint8_t { None, Straight, Associated };

// What the colour samples of a pixel stand for.
enum class TColours : uint8_t { Grey, GreyFromWhite, Rgb, Palette, Cmyk, Lab };

// Samples of 8, 16 and 32 bits lie in the machine's byte order once libtiff
// has decoded them; samples of other depths are packed from the high bit of
// each row's first byte on. Each depth reads sample Index of a row, and
// widens it to 16 bits as ImageMagick scales samples to its own depth.
struct TEightBits {
    static uint32_t At(const uint8_t* Row, size_t Index) { return Row[Index]; }
    uint32_t Wide(uint32_t Value) const { return Value * 257; }
};

struct TSixteenBits {
    static uint32_t At(const uint8_t* Row, size_t Index) { return reinterpret_cast<const uint16_t*>(Row)[Index]; }
    uint32_t Wide(uint32_t Value) const { return Value; }
};

// ImageMagick drops what lies below 16 bits of a 32-bit sample.
struct TThirtyTwoBits {
    static uint32_t At(const uint8_t* Row, size_t Index) { return reinterpret_cast<const uint32_t*>(Row)[Index]; }
    uint32_t Wide(uint32_t Value) const { return Value / 65537; }
};

class TPackedBits {
public:
    explicit TPackedBits(int Bits) : FBits(Bits), FWide(size_t(1) << Bits)
    {
        const double max = double(FWide.size() - 1);
        for (size_t v = 0; v < FWide.size(); ++v)
            FWide[v] = uint16_t(65535.0 * double(v) / max + 0.5);
    }

    // Reads only the bytes the sample lies in: a row's last sample may end
    // its buffer.
    uint32_t At(const uint8_t* Row, size_t Index) const
    {
        const size_t bit = Index * size_t(FBits);
        const uint8_t* at = Row + bit / 8;
        uint32_t value = *at;
        int held = 8 - int(bit % 8);
        while (held < FBits) {
            value = value << 8 | *++at;
            held += 8;
        }
        return value >> (held - FBits) & ((1u << FBits) - 1);
    }
    uint32_t Wide(uint32_t Value) const { return FWide[Value]; }

private:
    int FBits;
    std::vector<uint16_t> FWide;
};

// A 16-bit value rounded to 8 bits.
uint32_t Eight(uint32_t Wide) { return (Wide * 255 + 32767) / 65535; }

// CIE L*a*b* relative to D65, as ImageMagick reads it, to sRGB.
class TLabToRgb {
public:
    uint32_t operator()(double L, double A, double B) const
    {
        const auto inverse = [](double T) {
            constexpr double Epsilon = 216.0 / 24389.0, Kappa = 24389.0 / 27.0;
            return T * T * T > Epsilon ? T * T * T : (116.0 * T - 16.0) / Kappa;
        };
        const double fy = (L + 16.0) / 116.0;
        const double x = 0.950456 * inverse(fy + A / 500.0);
        const double y = inverse(fy);
        const double z = 1.088754 * inverse(fy - B / 200.0);
        const double linear[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
                                  -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
                                  0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
        uint32_t rgb = 0;
        for (const double c : linear)
            rgb = rgb << 8 | Encoded()[size_t(std::lround(std::clamp(c, 0.0, 1.0) * (EncodedSteps - 1)))];
        return rgb;
    }

private:
    static constexpr size_t EncodedSteps = 1 << 16;

    // sRGB's transfer curve over linear light in EncodedSteps steps.
    static const std::vector<uint8_t>& Encoded()
    {
        static const std::vector<uint8_t> encoded = [] {
            std::vector<uint8_t> curve(EncodedSteps);
            for (size_t i = 0; i < curve.size(); ++i) {
                const double linear = double(i) / double(EncodedSteps - 1);
                const double shown = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
                curve[i] = uint8_t(std::lround(shown * 255));
            }
            return curve;
        }();
        return encoded;
    }
};

// Unsigned samples of 1 to 16 or 32 bits that this reader turns into pixels
// itself: grey, RGB, palette indices, CMYK ink and CIE L*a*b*, with an alpha
// sample or without, as ImageMagick shows them. Samples are widened to 16
// bits first; associated alpha is divided out there, grey stored from white
// is turned, and the colours are then rounded to 8 bits.
class TStoredSamples final : public TPixelMaker {
public:
    // Palette: the picture's colour map, 1 << Bits entries a channel.
    TStoredSamples(int Bits, TColours Colours, TAlpha Alpha, bool SideBySide, int SamplesPerPixel,
                   const std::array<const uint16_t*, 3>& Palette)
        : FBits(Bits), FColours(Colours), FChannels(ChannelsOf(Colours)), FAlpha(Alpha), FSideBySide(SideBySide),
          FSamplesPerPixel(SamplesPerPixel),
          FPacked(Bits == 8 || Bits == 16 || Bits == 32 ? nullptr : std::make_unique<TPackedBits>(Bits))
    {
        if (Colours == TColours::Palette)
            FPalette = PaletteColours(Palette, size_t(1) << Bits);
    }

    static int ChannelsOf(TColours Colours)
    {
        switch (Colours) {
        case TColours::Rgb:
        case TColours::Lab: return 3;
        case TColours::Cmyk: return 4;
        default: return 1;
        }
    }

    int Planes() const override { return FSideBySide ? 1 : FChannels + (FAlpha != TAlpha::None ? 1 : 0); }

    void Make(const TBlock& Block, uint32_t* To, int64_t ToStep) override
    {
        switch (FBits) {
        case 8: MakeRows(TEightBits(), Block, To, ToStep); break;
        case 16: MakeRows(TSixteenBits(), Block, To, ToStep); break;
        case 32: MakeRows(TThirtyTwoBits(), Block, To, ToStep); break;
        default: MakeRows(*FPacked, Block, To, ToStep);
        }
    }

private:
    // A colour map of 8-bit entries where every entry fits 8 bits, as
    // libtiff and ImageMagick take it; of 16-bit ones otherwise.
    static std::vector<uint32_t> PaletteColours(const std::array<const uint16_t*, 3>& Map, size_t Entries)
    {
        bool narrow = true;
        for (const uint16_t* channel : Map)
            narrow = narrow && std::all_of(channel, channel + Entries, [](uint16_t V) { return V < 256; });
        std::vector<uint32_t> colours(Entries);
        for (size_t i = 0; i < Entries; ++i)
            for (const uint16_t* channel : Map)
                colours[i] = colours[i] << 8 | (narrow ? channel[i] : Eight(channel[i]));
        return colours;
    }

    template <typename TDepth> void MakeRows(const TDepth& Depth, const TBlock& Block, uint32_t* To, int64_t ToStep)
    {
        const size_t step = FSideBySide ? size_t(FSamplesPerPixel) : 1;
        const bool associated = FAlpha == TAlpha::Associated && FColours != TColours::Palette;
        uint32_t opaque = 0xFF;
        for (uint32_t y = 0; y < Block.Height; ++y) {
            // Sample k of pixel x lies at index x * step + first[k] of row k.
            std::array<const uint8_t*, 5> rows{};
            std::array<size_t, 5> first{};
            for (size_t k = 0; k < rows.size(); ++k) {
                const uint8_t* plane = Block.Planes[FSideBySide ? 0 : k];
                if (plane != nullptr)
                    rows[k] = plane + int64_t(y) * Block.RowBytes;
                first[k] = FSideBySide ? k : 0;
            }
            uint32_t* to = To + int64_t(y) * ToStep;
            for (uint32_t x = 0; x < Block.Width; ++x) {
                const size_t i = x * step;
                const size_t a = size_t(FChannels);
                const uint32_t alpha = FAlpha == TAlpha::None ? 65535 : Depth.Wide(Depth.At(rows[a], i + first[a]));
                std::array<uint32_t, 4> colour{};
                for (size_t c = 0; c < a; ++c) {
                    const uint32_t v = Depth.At(rows[c], i + first[c]);
                    colour[c] = FColours == TColours::Palette ? v : Depth.Wide(v);
                }
                if (FColours == TColours::GreyFromWhite)
                    colour[0] = 65535 - colour[0];
                if (associated)
                    for (size_t c = 0; c < a; ++c)
                        colour[c] = alpha == 0 ? 0
                                               : uint32_t(std::min<uint64_t>(
                                                     65535, (uint64_t(colour[c]) * 65535 + alpha / 2) / alpha));
                const uint32_t a8 = Eight(alpha);
                opaque &= a8;
                to[x] = a8 << 24 | Colour(colour);
            }
        }
        FOpaque = FOpaque && opaque == 0xFF;
    }

    // Red, green and blue of a pixel's colour samples, widened to 16 bits
    // but for palette indices.
    uint32_t Colour(const std::array<uint32_t, 4>& Samples) const
    {
        switch (FColours) {
        case TColours::Rgb: return Eight(Samples[0]) << 16 | Eight(Samples[1]) << 8 | Eight(Samples[2]);
        case TColours::Palette: return FPalette[Samples[0]];
        case TColours::Cmyk: {
            // Ink as ImageMagick takes it: (1 - C) (1 - K), rounded at 16 bits.
            uint32_t rgb = 0;
            for (size_t c = 0; c < 3; ++c)
                rgb = rgb << 8 | Eight(uint32_t((uint64_t(65535 - Samples[c]) * (65535 - Samples[3]) + 32767) / 65535));
            return rgb;
        }
        case TColours::Lab: {
            // a* and b* as ImageMagick writes and reads them: the upper half
            // of the range stands for -127.5 up to 0, so that a stored 255
            // is 0 and not the -1 of its two's complement.
            const auto signedOf = [](uint32_t Wide) {
                return 255.0 * (Wide >= 32768 ? int32_t(Wide) - 65535 : int32_t(Wide)) / 65535;
            };
            return FLab(100.0 * Samples[0] / 65535, signedOf(Samples[1]), signedOf(Samples[2]));
        }
        default: {
            const uint32_t grey = Eight(Samples[0]);
            return grey << 16 | grey << 8 | grey;
        }
        }
    }

    int FBits;
    TColours FColours;
    int FChannels;
    TAlpha FAlpha;
    bool FSideBySide;
    int FSamplesPerPixel;
    std::unique_ptr<TPackedBits> FPacked;
    std::vector<uint32_t> FPalette;
    TLabToRgb FLab;
};

// The reader of the picture's samples when this reader makes its pixels
// itself, null otherwise. Alpha is the first extra sample: associated where
// ExtraSamples says so, straight otherwise, as the writers that leave its
// kind unspecified (or the tag out) mean it.
std::unique_ptr<TPixelMaker> StoredSamples(TIFF* Tiff, uint16_t Photometric, uint16_t Bits, uint16_t Samples,
                                           int ColourSamples, uint16_t SampleFormat, uint16_t FirstExtra,
                                           bool SideBySide)
{
    if ((Bits == 0 || Bits > 16) && Bits != 32)
        return nullptr;
    if (SampleFormat != SAMPLEFORMAT_UINT && SampleFormat != SAMPLEFORMAT_VOID)
        return nullptr;
    uint16_t inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_INKSET, &inkSet);
    std::array<const uint16_t*, 3> palette{};
    TColours colours = TColours::Grey;
    switch (Photometric) {
    case PHOTOMETRIC_MINISBLACK: colours = TColours::Grey; break;
    case PHOTOMETRIC_MINISWHITE: colours = TColours::GreyFromWhite; break;
    case PHOTOMETRIC_RGB: colours = TColours::Rgb; break;
    case PHOTOMETRIC_PALETTE:
        if (Bits > 16 || !TIFFGetField(Tiff, TIFFTAG_COLORMAP, &palette[0], &palette[1], &palette[2]))
            return nullptr;
        colours = TColours::Palette;
        break;
    case PHOTOMETRIC_SEPARATED:
        if (inkSet != INKSET_CMYK)
            return nullptr;
        colours = TColours::Cmyk;
        break;
    case PHOTOMETRIC_CIELAB:
        if (Bits != 8 && Bits != 16)
            return nullptr;
        colours = TColours::Lab;
        break;
    default: return nullptr;
    }
    const int channels = TStoredSamples::ChannelsOf(colours);
    if (ColourSamples < channels)
        return nullptr;
    const TAlpha alpha = Samples <= channels                   ? TAlpha::None
                         : FirstExtra == EXTRASAMPLE_ASSOCALPHA ? TAlpha::Associated
                                                                : TAlpha::Straight;
    return std::make_unique<TStoredSamples>(Bits, colours, alpha, SideBySide, Samples, palette);
}

// Everything else libtiff's RGBA interface turns into pixels: YCbCr (JPEG's
// too), LogLuv, signed samples and the rest. Its put routines are handed the
// samples this reader decoded, laid out as its own readers lay them; what
// they premultiply is divided out again.
class TRgbaSamples final : public TPixelMaker {
public:
    // Null, with libtiff's reason in Reason, when the RGBA interface does
    // not take the picture.
    static std::unique_ptr<TRgbaSamples> Begin(TIFF* Tiff, std::string& Reason)
    {
        auto samples = std::unique_ptr<TRgbaSamples>(new TRgbaSamples);
        char message[1024] = "";
        if (!TIFFRGBAImageOK(Tiff, message) || !TIFFRGBAImageBegin(&samples->FImage, Tiff, 1, message)) {
            Reason = message;
            return nullptr;
        }
        samples->FBegun = true;
        return samples;
    }

    ~TRgbaSamples() override
    {
        if (FBegun)
            TIFFRGBAImageEnd(&FImage);
    }
    TRgbaSamples(const TRgbaSamples&) = delete;
    TRgbaSamples& operator=(const TRgbaSamples&) = delete;

    // Separate planes as libtiff reads them: one of grey or palette indices,
    // or three of colour, and then one of alpha (or of black, for CMYK).
    int Planes() const override { return FImage.isContig ? 1 : (Grey() ? 1 : 3) + (FImage.alpha != 0 ? 1 : 0); }

    void Make(const TBlock& Block, uint32_t* To, int64_t ToStep) override
    {
        const auto fromSkew = int32_t(Block.PieceWidth - Block.Width);
        const auto toSkew = int32_t(ToStep - int64_t(Block.Width));
        if (FImage.isContig) {
            FImage.put.contig(&FImage, To, Block.Left, Block.Top, Block.Width, Block.Height, fromSkew, toSkew,
                              Block.Planes[0]);
        } else {
            uint8_t* first = Block.Planes[0];
            uint8_t* alpha = FImage.alpha != 0 ? Block.Planes[Grey() ? 1 : 3] : nullptr;
            FImage.put.separate(&FImage, To, Block.Left, Block.Top, Block.Width, Block.Height, fromSkew, toSkew,
                                first, Grey() ? first : Block.Planes[1], Grey() ? first : Block.Planes[2], alpha);
        }
        // libtiff packs red in the low byte, and alpha premultiplied.
        uint32_t opaque = 0xFF;
        for (uint32_t y = 0; y < Block.Height; ++y) {
            uint32_t* row = To + int64_t(y) * ToStep;
            for (uint32_t x = 0; x < Block.Width; ++x) {
                const uint32_t packed = row[x];
                const uint32_t a = packed >> 24;
                std::array<uint32_t, 3> colour = {packed & 0xFF, packed >> 8 & 0xFF, packed >> 16 & 0xFF};
                if (a < 255)
                    for (uint32_t& c : colour)
                        c = a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a);
                opaque &= a;
                row[x] = a << 24 | colour[0] << 16 | colour[1] << 8 | colour[2];
            }
        }
        FOpaque = FOpaque && opaque == 0xFF;
    }

private:
    TRgbaSamples() = default;

    bool Grey() const
    {
        return FImage.photometric == PHOTOMETRIC_MINISWHITE || FImage.photometric == PHOTOMETRIC_MINISBLACK ||
               FImage.photometric == PHOTOMETRIC_PALETTE;
    }

    TIFFRGBAImage FImage{};
    bool FBegun = false;
};

} // namespace

// libtiff's handle on the picture in the stream: libtiff reads it through
// the procedures below, at offsets from the picture's start. Its first error
// since ForgetErrors is kept; nothing it reports reaches the terminal.
class TTiffReader::TFile {
public:
    explicit TFile(IStream& Stream) : FStream(Stream)
    {
        TStatStg status{};
        if (!Succeeded(FStream.Seek(0, 1, &FBase)) || !Succeeded(FStream.Stat(&status, 0)) ||
            FBase > uint64_t(std::numeric_limits<int64_t>::max())) {
            FFirstError = "The stream cannot be read";
            return;
        }
        FSize = status.cbSize > FBase ? int64_t(status.cbSize - FBase) : 0;
        Open();
    }
    // A second handle on First's picture, to read one plane on beside
    // First's; First keeps its errors.
    explicit TFile(TFile& First)
        : FStream(First.FStream), FBase(First.FBase), FSize(First.FSize), FStreamAt(First.FStreamAt),
          FErrors(&First)
    {
        Open();
    }
    ~TFile()
    {
        if (FTiff != nullptr)
            TIFFClose(FTiff);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    // Null when libtiff did not take the file.
    TIFF* Handle() const { return FTiff; }
    // Bytes from the picture's start to the end of the stream.
    int64_t Size() const { return FSize; }
    const std::string& FirstError() const { return FFirstError; }
    // libtiff's first error, or Otherwise where it gave none.
    std::string FirstErrorOr(std::string Otherwise) const
    {
        return FFirstError.empty() ? std::move(Otherwise) : FFirstError;
    }
    void ForgetErrors() { FFirstError.clear(); }

private:
    static TFile& Self(thandle_t Handle) { return *static_cast<TFile*>(Handle); }

    void Open()
    {
        const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                                       TIFFOpenOptionsFree);
        if (!options)
            throw EOutOfMemory("Out of memory opening a TIFF picture");
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MostLibtiffAllocates);
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, FErrors);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
        FTiff = TIFFClientOpenExt("picture", "rm", this, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                  UnmapProc, options.get());
    }

    static int KeepError(TIFF*, void* User, const char*, const char* Format, va_list Arguments)
    {
        auto& self = *static_cast<TFile*>(User);
        if (self.FFirstError.empty()) {
            try {
                self.FFirstError = Printed(Format, Arguments);
            } catch (const std::bad_alloc&) {
                // The failure itself is still reported, without its words.
            }
        }
        return 1;
    }
    static int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

    static tmsize_t ReadProc(thandle_t Handle, void* Data, tmsize_t Size) { return Self(Handle).ReadAt(Data, Size); }
    static tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
    static toff_t SeekProc(thandle_t Handle, toff_t Offset, int Whence) { return Self(Handle).SeekTo(Offset, Whence); }
    static int CloseProc(thandle_t) { return 0; }
    static toff_t SizeProc(thandle_t Handle) { return toff_t(Self(Handle).FSize); }
    static int MapProc(thandle_t, void**, toff_t*) { return 0; }
    static void UnmapProc(thandle_t, void*, toff_t) {}

    // Up to Size bytes from the position on, in chunks; the count read, or -1
    // when the stream fails. The stream is moved only when it does not stand
    // where the read starts.
    tmsize_t ReadAt(void* Data, tmsize_t Size)
    {
        if (Size < 0)
            return -1;
        auto* to = static_cast<uint8_t*>(Data);
        int64_t& streamAt = *FStreamAt;
        tmsize_t done = 0;
        while (done < Size) {
            if (streamAt != FAt) {
                if (!Succeeded(FStream.Seek(int64_t(FBase) + FAt, 0, nullptr))) {
                    streamAt = -1;
                    return -1;
                }
                streamAt = FAt;
            }
            const auto asked = uint32_t(std::min<int64_t>(Size - done, ChunkBytes));
            uint32_t got = 0;
            if (!Succeeded(FStream.Read(to + done, asked, &got))) {
                streamAt = -1;
                return -1;
            }
            got = std::min(got, asked);
            FAt += got;
            streamAt += got;
            done += got;
            if (got < asked)
                break;
        }
        return done;
    }

    // Only the position moves; the stream follows at the next read.
    toff_t SeekTo(toff_t Offset, int Whence)
    {
        const auto offset = int64_t(Offset);
        int64_t target = 0;
        bool overflow = false;
        switch (Whence) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: overflow = __builtin_add_overflow(FAt, offset, &target); break;
        case SEEK_END: overflow = __builtin_add_overflow(FSize, offset, &target); break;
        default: return toff_t(-1);
        }
        if (overflow || target < 0 || target > std::numeric_limits<int64_t>::max() - int64_t(FBase))
            return toff_t(-1);
        FAt = target;
        return toff_t(target);
    }

    IStream& FStream;
    uint64_t FBase = 0;
    int64_t FSize = 0;
    // Where libtiff reads next, and where the stream stands (-1: unknown),
    // both from the picture's start; every handle on the stream shares the
    // latter.
    int64_t FAt = 0;
    std::shared_ptr<int64_t> FStreamAt = std::make_shared<int64_t>(0);
    TFile* FErrors = this;
    std::string FFirstError;
    TIFF* FTiff = nullptr;
};

// How the picture's samples lie in the file, in strips or tiles and in one
// plane or several, and how they become pixels.
class TTiffReader::TLayout {
public:
    // The stored size, before the orientation turns it.
    uint32_t Width = 0;
    uint32_t Height = 0;
    TOrientation Orientation = TOrientation::Upright;
    bool Tiled = false;
    // A strip is a piece as wide as the picture.
    uint32_t PieceWidth = 0;
    uint32_t PieceHeight = 0;
    uint32_t Across = 0;
    uint32_t Down = 0;
    // The decoded bytes of a whole piece in one plane, and of one of its rows.
    uint64_t PieceBytes = 0;
    int64_t RowBytes = 0;
    // Strips too large for a band are read by rows, a band at a time.
    bool Scanned = false;
    std::unique_ptr<TPixelMaker> Pixels;
    QColorSpace ColourSpace;

    // The strip or tile of the plane that holds pixel (X, Y).
    uint32_t Piece(TIFF* Tiff, uint32_t X, uint32_t Y, int Plane) const
    {
        return Tiled ? TIFFComputeTile(Tiff, X, Y, 0, uint16_t(Plane)) : TIFFComputeStrip(Tiff, Y, uint16_t(Plane));
    }

    // A band of rows at a time, each band a row of pieces or, of strips
    // too large for one, a band of their rows: each piece is decoded once,
    // and its rows are written straight into Bits where they keep their
    // order, or else a block at a time into their turned places.
    bool Read(TFile& File, uint8_t* Bits, int32_t Stride) const
    {
        TIFF* tiff = File.Handle();
        TOrientedRows rows(Orientation, int32_t(Width), int32_t(Height), Bits, Stride);
        uint32_t* const first = Stride % 4 == 0 ? rows.DirectRow(0) : nullptr;
        const int64_t step = first != nullptr && Height > 1 ? rows.DirectRow(1) - first : int64_t(Width);
        // Blocks start at multiples of 4 rows in a piece: at the rows where
        // a piece of subsampled YCbCr starts a row of its blocks.
        const auto blockRows = uint32_t(std::max<int64_t>(4, BlockPixels / Width / 4 * 4));
        const int planes = Pixels->Planes();
        const uint32_t bandRows = Scanned ? ScanRows(planes) : PieceHeight;
        // Each piece's samples aligned for 16-bit reads.
        const uint64_t slotBytes = Scanned ? uint64_t(RowBytes) * bandRows : PieceBytes;
        const size_t slotStride = (size_t(slotBytes) + 7) / 8 * 8;
        std::vector<uint8_t> samples(slotStride * Across * size_t(planes));
        std::vector<uint32_t> block(first != nullptr ? 0 : size_t(blockRows) * Width);
        // Each plane's strips are read on by a handle of their own.
        std::vector<std::unique_ptr<TFile>> planeFiles;
        for (int plane = 1; Scanned && plane < planes; ++plane) {
            planeFiles.push_back(std::make_unique<TFile>(File));
            if (planeFiles.back()->Handle() == nullptr)
                return false;
        }
        for (uint32_t top = 0; top < Height; top += bandRows) {
            const uint32_t rowsHere = std::min(bandRows, Height - top);
            for (uint32_t across = 0; across < Across; ++across)
                for (int plane = 0; plane < planes; ++plane) {
                    uint8_t* to = samples.data() + (size_t(across) * size_t(planes) + size_t(plane)) * slotStride;
                    File.ForgetErrors();
                    if (Scanned) {
                        TIFF* handle = plane == 0 ? tiff : planeFiles[size_t(plane) - 1]->Handle();
                        for (uint32_t y = 0; y < rowsHere; ++y)
                            if (TIFFReadScanline(handle, to + int64_t(y) * RowBytes, top + y, uint16_t(plane)) < 0)
                                return false;
                        continue;
                    }
                    const uint32_t piece = Piece(tiff, across * PieceWidth, top, plane);
                    const tmsize_t decoded = Tiled ? TIFFReadEncodedTile(tiff, piece, to, tmsize_t(PieceBytes))
                                                   : TIFFReadEncodedStrip(tiff, piece, to, tmsize_t(PieceBytes));
                    if (decoded < 0)
                        return false;
                }
            for (uint32_t y = 0; y < rowsHere; y += blockRows) {
                TBlock part;
                part.RowBytes = RowBytes;
                part.Top = top + y;
                part.Height = std::min(blockRows, rowsHere - y);
                part.PieceWidth = PieceWidth;
                const uint64_t skipped = Tiled ? TIFFVTileSize64(tiff, y) : TIFFVStripSize64(tiff, y);
                uint32_t* const to = first != nullptr ? rows.DirectRow(int32_t(part.Top)) : block.data();
                for (uint32_t across = 0; across < Across; ++across) {
                    part.Left = across * PieceWidth;
                    part.Width = std::min(PieceWidth, Width - part.Left);
                    for (int plane = 0; plane < planes; ++plane)
                        part.Planes[size_t(plane)] = samples.data() +
                                                     (size_t(across) * size_t(planes) + size_t(plane)) * slotStride +
                                                     skipped;
                    Pixels->Make(part, to + part.Left, first != nullptr ? step : int64_t(Width));
                }
                if (first == nullptr)
                    rows.Put(int32_t(part.Top), int32_t(part.Height), block.data(), Width);
            }
        }
        return true;
    }

private:
    // Rows of a band of scanned strips: a multiple of 4, as blocks are.
    uint32_t ScanRows(int Planes) const
    {
        const uint64_t rows = ScanBandBytes / (uint64_t(RowBytes) * uint64_t(Planes)) / 4 * 4;
        return uint32_t(std::max<uint64_t>(rows, 4));
    }
};

TTiffReader::TTiffReader(IStream& Stream) : FFile(std::make_unique<TFile>(Stream)), FLayout(Judge())
{
    if (FLayout) {
        const auto [width, height] =
            OrientedSize(FLayout->Orientation, int32_t(FLayout->Width), int32_t(FLayout->Height));
        FWidth = width;
        FHeight = height;
    }
}

TTiffReader::~TTiffReader() = default;

bool TTiffReader::Matches(TSignature Head)
{
    static constexpr std::array<std::array<uint8_t, 4>, 4> Signatures = {{
        {'I', 'I', 42, 0},
        {'M', 'M', 0, 42},
        {'I', 'I', 43, 0},
        {'M', 'M', 0, 43},
    }};
    return Head.size() >= 4 && std::any_of(Signatures.begin(), Signatures.end(), [&](const auto& Signature) {
               return std::equal(Signature.begin(), Signature.end(), Head.begin());
           });
}

std::unique_ptr<TTiffReader::TLayout> TTiffReader::Judge()
{
    const auto refuse = [this](std::string Reason) {
        FFailure = std::move(Reason);
        return nullptr;
    };
    TIFF* tiff = FFile->Handle();
    if (tiff == nullptr)
        return refuse(FFile->FirstErrorOr("Not a TIFF file"));
    auto layout = std::make_unique<TLayout>();
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout->Width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout->Height);
    const uint32_t width = layout->Width, height = layout->Height;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (!DecodedSizeAllowed(width, height))
        return refuse("A picture of " + size + " pixels is not taken");
    uint16_t orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE, bits = 1, samples = 1;
    uint16_t planarConfig = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT, extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    layout->Orientation = OrientationOf(orientation);
    if (!TIFFIsCODECConfigured(compression))
        return refuse("Compression scheme " + std::to_string(compression) + " is not supported");
    // Decoded rows far beyond the surface's would cost far more than it.
    if (uint64_t(bits) * samples > MostBitsPerPixel)
        return refuse("Pixels of " + std::to_string(samples) + " samples of " + std::to_string(bits) +
                      " bits are not taken");
    const bool separate = planarConfig == PLANARCONFIG_SEPARATE;

    // Without the tag, the kind follows from the colour samples, as
    // libtiff's RGBA interface takes it.
    const int colourSamples = int(samples) - int(extraCount);
    uint16_t photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
        const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                         compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
        photometric = colourSamples == 3   ? PHOTOMETRIC_RGB
                      : colourSamples != 1 ? std::numeric_limits<uint16_t>::max()
                      : fax                ? PHOTOMETRIC_MINISWHITE
                                           : PHOTOMETRIC_MINISBLACK;
    }
    layout->Pixels = StoredSamples(tiff, photometric, bits, samples, colourSamples, sampleFormat,
                                   extraCount > 0 ? extra[0] : EXTRASAMPLE_UNSPECIFIED, !separate);
    if (!layout->Pixels) {
        std::string reason;
        layout->Pixels = TRgbaSamples::Begin(tiff, reason);
        if (!layout->Pixels)
            return refuse(reason.empty() ? FFile->FirstError() : reason);
    }
    const int planes = layout->Pixels->Planes();

    // Sizes are taken after the RGBA interface is set up: JPEG's YCbCr is
    // then decoded to RGB.
    layout->Tiled = TIFFIsTiled(tiff) != 0;
    if (layout->Tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout->PieceWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout->PieceHeight);
        layout->PieceBytes = TIFFTileSize64(tiff);
        layout->RowBytes = int64_t(TIFFTileRowSize64(tiff));
    } else {
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        layout->PieceWidth = width;
        layout->PieceHeight = std::min(rowsPerStrip, height);
        layout->PieceBytes = TIFFStripSize64(tiff);
        layout->RowBytes = int64_t(TIFFScanlineSize64(tiff));
    }
    const std::string pieceName = layout->Tiled ? "Tile " : "Strip ";
    if (layout->PieceWidth == 0 || layout->PieceHeight == 0 || layout->PieceBytes == 0 || layout->RowBytes <= 0 ||
        layout->PieceBytes > uint64_t(std::numeric_limits<tmsize_t>::max()))
        return refuse(FFile->FirstErrorOr(pieceName + "size is not valid"));
    layout->Across = uint32_t((uint64_t(width) + layout->PieceWidth - 1) / layout->PieceWidth);
    layout->Down = uint32_t((uint64_t(height) + layout->PieceHeight - 1) / layout->PieceHeight);

    // What the picture's samples take decoded, a row of them in each plane
    // read and all of them; of YCbCr, which may store its chroma subsampled,
    // only the luma is sure.
    const bool luma = photometric == PHOTOMETRIC_YCBCR;
    const uint64_t pixelSamples = luma || separate ? 1 : samples;
    const uint64_t rowBytes = (uint64_t(width) * bits * pixelSamples + 7) / 8;
    const uint64_t needed = rowBytes * height * uint64_t(luma ? 1 : planes);
    const uint64_t ratio = MaxExpansion(compression, rowBytes);
    // The reader holds a row of pieces: a row of tiles may take twice the
    // surface's rows it covers, of at most a band's height, and a scheme
    // libtiff decodes whole pieces of holds one more.
    uint64_t held = 0;
    if (__builtin_mul_overflow(layout->PieceBytes, uint64_t(layout->Across) * uint64_t(planes), &held))
        held = std::numeric_limits<uint64_t>::max();
    const uint64_t surfaceRows = uint64_t(width) * 4 * std::min({layout->PieceHeight, height, MostBandRows});
    if (layout->Tiled && held > std::max(MostBandBytes, 2 * surfaceRows))
        return refuse(pieceName + "size is far larger than a band of the picture");
    // libtiff's PixarLog buffer holds the rows of a strip as the tag gives
    // them, two bytes a sample.
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const uint64_t ownBuffer = compression == COMPRESSION_PIXARLOG
                                   ? 2 * uint64_t(separate ? 1 : samples) * width * rowsPerStrip
                                   : layout->PieceBytes;
    if (DecodesWholePieces(compression) && (held > MostBandBytes || ownBuffer > MostBandBytes))
        return refuse(pieceName + "size is too large for compression scheme " + std::to_string(compression));
    layout->Scanned = !layout->Tiled && !DecodesWholePieces(compression) && held > ScanBandBytes;

    // Every piece read lies in the file. libtiff reads the rows of one
    // stored as it is, whatever its byte count says, and the whole byte
    // count of one compressed.
    const auto fileSize = uint64_t(FFile->Size());
    const uint32_t pieces = layout->Tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t data = 0;
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t down = 0; down < layout->Down; ++down)
            for (uint32_t across = 0; across < layout->Across; ++across) {
                const uint32_t top = down * layout->PieceHeight;
                const uint32_t piece = layout->Piece(tiff, across * layout->PieceWidth, top, plane);
                const auto named = [&](const char* What) { return pieceName + std::to_string(piece) + What; };
                if (piece >= pieces)
                    return refuse(named(" is missing"));
                const uint64_t offset = TIFFGetStrileOffset(tiff, piece);
                const uint64_t inFile = offset <= fileSize ? fileSize - offset : 0;
                const uint64_t bytes = compression != COMPRESSION_NONE ? TIFFGetStrileByteCount(tiff, piece)
                                       : layout->Tiled
                                           ? layout->PieceBytes
                                           : TIFFVStripSize64(tiff, std::min(layout->PieceHeight, height - top));
                if (offset > fileSize || bytes > inFile)
                    return refuse(named(" runs past the end of the file"));
                data = std::min(MostDataCounted, data + bytes);
            }
    // Pieces may share their bytes (a piece of zeros, say), but each is read
    // and decoded anew: all of them together may not take more than the
    // file and the picture's samples.
    if (data > fileSize + needed)
        return refuse(std::string(layout->Tiled ? "The tiles" : "The strips") + " claim more data than the file holds");

    // Decompressed at the most a byte can give, the data must reach the
    // picture's bytes.
    if (compression != COMPRESSION_NONE && ratio != 0 && data * ratio < needed)
        return refuse("The file holds too little data for a picture of " + size + " pixels");
    if (compression == COMPRESSION_JBIG && !JbigSizeAgrees(tiff, TIFFGetStrileByteCount(tiff, 0), width, height))
        return refuse("The JBIG data's own size is not the picture's");

    uint32_t profileSize = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile != nullptr)
        layout->ColourSpace =
            QColorSpace::fromIccProfile(QByteArray(static_cast<const char*>(profile), qsizetype(profileSize)));
    return layout;
}

bool TTiffReader::Read(uint8_t* Bits, int32_t Stride)
{
    if (!FLayout)
        return false;
    bool read = false;
    try {
        read = FLayout->Read(*FFile, Bits, Stride);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory decoding a " + std::to_string(FWidth) + " x " + std::to_string(FHeight) +
                           " TIFF picture");
    }
    if (!read) {
        FFailure = FFile->FirstErrorOr("The picture's data does not decode");
        return false;
    }
    FOpaque = FLayout->Pixels->Opaque();
    MatchColoursInBuffer(FLayout->ColourSpace, Bits, FWidth, FHeight, Stride, FOpaque);
    return true;
}

} // namespace Corvanith::Platform
