/*
 * Tests TTiffReader against TIFF data built in four ways: pages that libtiff writes into memory
 * through TMemoryTiff from a TPage description, files assembled tag by tag with TiffFile, files
 * written by Qt's image writer, and fixture files. Each file goes through Decode, which wraps the
 * bytes in a TMemoryStream and TStreamAdapter, takes the reader's size and failure text, and reads
 * into a buffer pre-filled with 0x5A5A5A5A. ExpectPixels then compares every pixel, channel by
 * channel within a tolerance, to a function of (x, y) that each test derives from the same sample
 * functions it wrote with. Other tests bound the reader's resident memory, its stream reads and
 * its stderr output. A final loop feeds mutated seed files and requires each one to be either
 * refused with a reason or decoded.
 */
#include "platform/formats/tiff.h"

#include "platform/formats/formatchecks.h"
#include "platform/formats/mutations.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Corvanith::Platform;
using Corvanith::Tests::Detailed;
using Corvanith::Tests::TiffDataOffset;
using Corvanith::Tests::TiffFile;
using Corvanith::Tests::TTiffTag;

namespace {

using TBytes = std::vector<uint8_t>;

// Copies a Qt byte array into the byte vector that every helper here works on; an empty array
// gives an empty vector.
TBytes Bytes(const QByteArray& Data) { return TBytes(Data.begin(), Data.end()); }

TBytes Fixture(const char* Name)
{
    // Fixtures are looked up by name under the directory named by CORVANITH_FORMAT_FIXTURES.
    QFile file(QString(CORVANITH_FORMAT_FIXTURES) + "/" + Name);
    // A file that cannot be opened records a non-fatal failure naming it, and the test goes on
    // with whatever bytes readAll returns.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Name;
    return Bytes(file.readAll());
}

// What Decode learns from one reader: the size it reports, whether Read succeeded, whether it
// calls the picture opaque, its failure text, and the pixels as 32-bit words with Width words per
// row.
struct TDecoded {
    int32_t Width = 0;
    int32_t Height = 0;
    bool Read = false;
    bool Opaque = false;
    std::string Failure;
    // Left empty when the reader reports no positive size, so At must not be called on a refused
    // file.
    std::vector<uint32_t> Pixels;

    // Row-major: pixel (X, Y) sits at Y * Width + X, worked out in size_t so large pictures do not
    // overflow int32_t. No bounds are checked.
    uint32_t At(int32_t X, int32_t Y) const { return Pixels[size_t(Y) * size_t(Width) + size_t(X)]; }
};

// The picture a reader over File gives, read into a buffer whose pixels
// start out as garbage.
TDecoded Decode(const TBytes& File)
{
    // The reader works through the adapter, which wraps the memory stream; both live until the
    // function returns, and so outlive the reader.
    TMemoryStream stream(File);
    TStreamAdapter adapter(stream);
    TTiffReader reader(adapter);
    TDecoded decoded;
    decoded.Width = reader.Width();
    decoded.Height = reader.Height();
    // Failure is taken right after construction, so a file refused from its directory keeps its
    // reason even though no Read is attempted.
    decoded.Failure = reader.Failure();
    // Only a positive size allocates: a refused file reports 0 x 0, leaving Pixels empty and Read
    // false.
    if (decoded.Width > 0 && decoded.Height > 0) {
        // Every word starts as 0x5A5A5A5A, so a pixel the reader skips shows up as a mismatch
        // rather than as a lucky zero.
        decoded.Pixels.assign(size_t(decoded.Width) * size_t(decoded.Height), 0x5A5A5A5Au);
        // The stride is Width * 4 bytes: one 32-bit pixel per column and no padding between rows.
        decoded.Read = reader.Read(reinterpret_cast<uint8_t*>(decoded.Pixels.data()), decoded.Width * 4);
        decoded.Opaque = reader.Opaque();
        // Read again after Read, so a failure met while decoding replaces what construction
        // reported.
        decoded.Failure = reader.Failure();
    }
    return decoded;
}

// For tests that only need to know whether Read succeeded.
bool Decodes(const TBytes& File) { return Decode(File).Read; }

// Shift picks the byte: 0 is blue, 8 green, 16 red and 24 alpha, matching the layout Argb builds.
// The shift binds tighter than the mask.
int Channel(uint32_t Pixel, int Shift) { return int(Pixel >> Shift & 0xFF); }

// Largest difference of any channel.
int Difference(uint32_t A, uint32_t B)
{
    int worst = 0;
    // Alpha counts as a channel too: for example 0x80C86432 against 0x81C86432 gives 1.
    for (const int shift : {0, 8, 16, 24})
        worst = std::max(worst, std::abs(Channel(A, shift) - Channel(B, shift)));
    return worst;
}

// Every pixel of Decoded within Tolerance of Expected (x, y), the first few
// misses reported.
void ExpectPixels(const TDecoded& Decoded, const std::function<uint32_t(uint32_t, uint32_t)>& Expected,
                  int Tolerance = 0)
{
    // ASSERT returns from this helper only, not from the calling test; a file that failed to read
    // reports its failure text and no pixels are checked.
    ASSERT_TRUE(Decoded.Read) << Decoded.Failure;
    // Every mismatch is counted but only the first three print, so a wholly wrong picture gives
    // three messages and one final count.
    int misses = 0;
    for (int32_t y = 0; y < Decoded.Height; ++y)
        for (int32_t x = 0; x < Decoded.Width; ++x) {
            // Expected is called with unsigned coordinates, matching the sample functions of
            // TPage.
            const uint32_t got = Decoded.At(x, y), expected = Expected(uint32_t(x), uint32_t(y));
            if (Difference(got, expected) > Tolerance && ++misses <= 3)
                ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << got << " instead of " << expected;
        }
    EXPECT_EQ(misses, 0);
}

// Packs channels as 0xAARRGGBB, e.g. Argb(255, 200, 100, 50) = 0xFFC86432. Arguments are not
// masked, so each must already lie in 0..255 or it spills into its neighbour.
uint32_t Argb(uint32_t A, uint32_t R, uint32_t G, uint32_t B) { return A << 24 | R << 16 | G << 8 | B; }

// ---- Files written by libtiff itself ----

// A TIFF that libtiff writes into memory.
class TMemoryTiff {
public:
    // Opens libtiff for writing through the client callbacks below, with this object as the handle
    // they receive, so every write lands in FData.
    TMemoryTiff(bool BigEndian, bool Big)
    {
        // 'w' plus 'b' or 'l' for big- or little-endian, plus '8' for BigTIFF; for example
        // BigEndian and Big give "wb8".
        const std::string mode = std::string("w") + (BigEndian ? "b" : "l") + (Big ? "8" : "");
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        // Errors libtiff raises while writing become test failures; warnings are dropped.
        TIFFOpenOptionsSetErrorHandlerExtR(options, Fail, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, Ignore, nullptr);
        FTiff = TIFFClientOpenExt("fixture", mode.c_str(), this, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                  MapProc, UnmapProc, options);
        TIFFOpenOptionsFree(options);
    }
    // Closes only if Finish has not already done so, since Finish leaves FTiff null.
    ~TMemoryTiff()
    {
        if (FTiff != nullptr)
            TIFFClose(FTiff);
    }
    // Not copyable: a copy would close the same TIFF handle again, and the callbacks hold a
    // pointer to this very object.
    TMemoryTiff(const TMemoryTiff&) = delete;
    TMemoryTiff& operator=(const TMemoryTiff&) = delete;

    // The handle stays owned by this object; callers must not close it themselves.
    TIFF* Tiff() const { return FTiff; }

    // Closing makes libtiff flush what it still holds through WriteProc, so FData is complete only
    // after this. Returns a copy of the bytes and leaves no open handle.
    TBytes Finish()
    {
        TIFFClose(FTiff);
        FTiff = nullptr;
        return FData;
    }

private:
    // Turns the client handle back into the object that was passed to TIFFClientOpenExt.
    static TMemoryTiff& Self(thandle_t Handle) { return *static_cast<TMemoryTiff*>(Handle); }
    // Formats libtiff's message into a fixed 1024-byte buffer, truncating longer ones, and reports
    // it as a non-fatal failure tagged with libtiff's module name.
    static int Fail(TIFF*, void*, const char* Module, const char* Format, va_list Arguments)
    {
        char text[1024];
        std::vsnprintf(text, sizeof(text), Format, Arguments);
        ADD_FAILURE() << "libtiff, writing: " << Module << ": " << text;
        return 1;
    }
    // Warnings fail nothing.
    static int Ignore(TIFF*, void*, const char*, const char*, va_list) { return 1; }
    // Copies from the current position, clamped to the bytes that exist: a position at or past the
    // end gives a count of 0, and the position advances by the count actually copied.
    static tmsize_t ReadProc(thandle_t Handle, void* Data, tmsize_t Size)
    {
        TMemoryTiff& self = Self(Handle);
        // The min keeps the subtraction from underflowing when FAt has been moved beyond the data
        // by a seek.
        const uint64_t left = self.FData.size() - std::min<uint64_t>(self.FAt, self.FData.size());
        const auto count = tmsize_t(std::min<uint64_t>(uint64_t(Size), left));
        if (count > 0)
            std::memcpy(Data, self.FData.data() + self.FAt, size_t(count));
        self.FAt += uint64_t(count);
        return count;
    }
    // A write past the end, including one after a seek beyond it, grows the vector first; resize
    // zero-fills any gap before the copy.
    static tmsize_t WriteProc(thandle_t Handle, void* Data, tmsize_t Size)
    {
        TMemoryTiff& self = Self(Handle);
        if (self.FAt + uint64_t(Size) > self.FData.size())
            self.FData.resize(self.FAt + uint64_t(Size));
        std::memcpy(self.FData.data() + self.FAt, Data, size_t(Size));
        self.FAt += uint64_t(Size);
        return Size;
    }
    // Any whence other than SEEK_SET or SEEK_CUR counts from the end. No bound applies, so the
    // position may lie beyond the data, which ReadProc and WriteProc both handle.
    static toff_t SeekProc(thandle_t Handle, toff_t Offset, int Whence)
    {
        TMemoryTiff& self = Self(Handle);
        self.FAt = Whence == SEEK_SET ? Offset : Whence == SEEK_CUR ? self.FAt + Offset : self.FData.size() + Offset;
        return self.FAt;
    }
    // The bytes live in FData, so closing releases nothing.
    static int CloseProc(thandle_t) { return 0; }
    static toff_t SizeProc(thandle_t Handle) { return Self(Handle).FData.size(); }
    // Returning 0 refuses mapping, so libtiff goes through ReadProc for its reads.
    static int MapProc(thandle_t, void**, toff_t*) { return 0; }
    static void UnmapProc(thandle_t, void*, toff_t) {}

    // The open handle, or null once Finish has run.
    TIFF* FTiff = nullptr;
    // The file's bytes as written so far.
    TBytes FData;
    // The one position shared by reads, writes and seeks.
    uint64_t FAt = 0;
};

// One page of a picture as libtiff writes it: its samples, bit packed as
// the file stores them (8, 16 and 32 bits in the machine's order), in strips
// or tiles, side by side or in planes.
struct TPage {
    // 37 x 23 with strips of 7 rows means neither strips nor 16-pixel tiles divide the picture
    // evenly: the last strip holds 2 rows, and the edge tiles 5 columns or 7 rows.
    uint32_t Width = 37;
    uint32_t Height = 23;
    uint16_t Photometric = PHOTOMETRIC_RGB;
    uint16_t Bits = 8;
    // Counts every sample of a pixel, the extra one included: RGBA is 4.
    uint16_t Samples = 3;
    // The kind of the one extra sample; none when negative.
    int Extra = -1;
    // With PLANARCONFIG_SEPARATE, WritePage writes one plane per sample, each holding a single
    // sample per pixel.
    uint16_t Planar = PLANARCONFIG_CONTIG;
    uint16_t Compression = COMPRESSION_NONE;
    // Tiles of Tile x Tile pixels; strips of RowsPerStrip rows when 0.
    uint32_t Tile = 0;
    // Used only when Tile is 0.
    uint32_t RowsPerStrip = 7;
    uint16_t Orientation = ORIENTATION_TOPLEFT;
    // The stored value of sample S of pixel (X, Y).
    std::function<uint32_t(uint32_t X, uint32_t Y, int S)> Sample;
    // Further tags.
    std::function<void(TIFF*)> Tags;
};

// Sets the layout tags from Page, lets Tags add any others, then encodes each plane's strips or
// tiles, band by band from the top and left to right within a band. Sample must be set. It does
// not write the directory; Written does that after each page.
void WritePage(TIFF* Tiff, const TPage& Page)
{
    TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, Page.Width);
    TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, Page.Height);
    TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, Page.Bits);
    TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, Page.Samples);
    TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, Page.Photometric);
    TIFFSetField(Tiff, TIFFTAG_PLANARCONFIG, Page.Planar);
    TIFFSetField(Tiff, TIFFTAG_COMPRESSION, Page.Compression);
    TIFFSetField(Tiff, TIFFTAG_ORIENTATION, Page.Orientation);
    // At most one extra sample is declared, whatever Samples is; a page with more samples than
    // colours and a negative Extra gets no ExtraSamples tag at all.
    if (Page.Extra >= 0) {
        const auto extra = uint16_t(Page.Extra);
        TIFFSetField(Tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (Page.Tile > 0) {
        TIFFSetField(Tiff, TIFFTAG_TILEWIDTH, Page.Tile);
        TIFFSetField(Tiff, TIFFTAG_TILELENGTH, Page.Tile);
    } else {
        TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, Page.RowsPerStrip);
    }
    // Runs after the layout tags and before any data is encoded, so fields such as the colour map,
    // compression settings or a profile are in place for the first piece.
    if (Page.Tags)
        Page.Tags(Tiff);
    const bool separate = Page.Planar == PLANARCONFIG_SEPARATE;
    // In planes there are Samples planes of one sample per pixel; side by side there is one plane
    // holding all samples of each pixel.
    const int planes = separate ? Page.Samples : 1, perPixel = separate ? 1 : Page.Samples;
    // A strip spans the full width; a tile is Tile pixels wide and high.
    const uint32_t pieceWidth = Page.Tile > 0 ? Page.Tile : Page.Width;
    const uint32_t pieceHeight = Page.Tile > 0 ? Page.Tile : Page.RowsPerStrip;
    // Rows are padded to whole bytes: for example a 37-pixel row of 3 samples at 4 bits takes (444
    // + 7) / 8 = 56 bytes.
    const size_t rowBytes = (size_t(pieceWidth) * size_t(perPixel) * Page.Bits + 7) / 8;
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t top = 0; top < Page.Height; top += pieceHeight)
            for (uint32_t left = 0; left < Page.Width; left += pieceWidth) {
                // Tiles always hold their full height, the part below the picture left zero; the
                // last strip is cut to the rows that remain, e.g. 23 - 21 = 2 for strips of 7.
                const uint32_t rows = Page.Tile > 0 ? pieceHeight : std::min(pieceHeight, Page.Height - top);
                TBytes piece(rows * rowBytes, 0);
                // The bounds on top + y and left + x leave the parts of a tile outside the picture
                // at zero.
                for (uint32_t y = 0; y < rows && top + y < Page.Height; ++y)
                    for (uint32_t x = 0; x < pieceWidth && left + x < Page.Width; ++x)
                        for (int s = 0; s < perPixel; ++s) {
                            // In planes the plane number selects the sample, since each plane
                            // holds one sample per pixel.
                            const uint32_t value = Page.Sample(left + x, top + y, separate ? plane : s);
                            // Bit offset of sample s within its row; at 8 bits and above it is
                            // always a multiple of 8, so the byte copies below start on a byte.
                            const size_t bit = (size_t(x) * size_t(perPixel) + size_t(s)) * Page.Bits;
                            uint8_t* row = piece.data() + y * rowBytes;
                            if (Page.Bits == 32) {
                                std::memcpy(row + bit / 8, &value, 4);
                            } else if (Page.Bits == 16) {
                                const auto v = uint16_t(value);
                                std::memcpy(row + bit / 8, &v, 2);
                            } else {
                                // Depths other than 16 and 32 set bits one by one, most
                                // significant first: value 5 at 3 bits sets the first and third
                                // bits and leaves the middle one clear. Bits above the depth are
                                // ignored.
                                for (size_t b = 0; b < Page.Bits; ++b)
                                    if (value >> (Page.Bits - 1 - b) & 1)
                                        row[(bit + b) / 8] |= uint8_t(0x80 >> (bit + b) % 8);
                            }
                        }
                // TIFFComputeTile and TIFFComputeStrip map the piece's top-left pixel and plane to
                // libtiff's piece number. A negative result from the encoder fails the test, but
                // the loop goes on writing the rest.
                const bool written =
                    Page.Tile > 0 ? TIFFWriteEncodedTile(Tiff, TIFFComputeTile(Tiff, left, top, 0, uint16_t(plane)),
                                                         piece.data(), tmsize_t(piece.size())) >= 0
                                  : TIFFWriteEncodedStrip(Tiff, TIFFComputeStrip(Tiff, top, uint16_t(plane)),
                                                          piece.data(), tmsize_t(piece.size())) >= 0;
                EXPECT_TRUE(written);
            }
}

// Writes each page as its own directory in order, so the first page in the vector is the file's
// first directory.
TBytes Written(const std::vector<TPage>& Pages, bool BigEndian = false, bool Big = false)
{
    TMemoryTiff file(BigEndian, Big);
    for (const TPage& page : Pages) {
        WritePage(file.Tiff(), page);
        TIFFWriteDirectory(file.Tiff());
    }
    return file.Finish();
}

TBytes Written(const TPage& Page, bool BigEndian = false, bool Big = false)
{
    return Written(std::vector<TPage>{Page}, BigEndian, Big);
}

// Samples that differ in every pixel, sample and bit: colour S of pixel
// (X, Y), up to Max.
uint32_t Varied(uint32_t X, uint32_t Y, int S, uint32_t Max)
{
    // Mixes the position, the sample index and X ^ Y, then multiplies so that neighbouring pixels
    // and samples differ; unsigned arithmetic wraps modulo 2^32.
    const uint32_t v = (X * 37 + Y * 91 + uint32_t(S) * 53 + (X ^ Y) * 11) * 2654435761u;
    // Drops the low 8 bits and takes the remainder by Max + 1, giving a value in 0..Max; Max = 1
    // yields bilevel samples. Max must stay below 0xFFFFFFFF so that Max + 1 is not 0.
    return (v >> 8) % (Max + 1);
}

// Alpha of pixel (X, Y): every value, clear and opaque ones among them.
uint32_t VariedAlpha(uint32_t X, uint32_t Y, uint32_t Max)
{
    // Every pixel where X + Y is a multiple of 7 is fully opaque and those where X * Y leaves 3
    // mod 11 are fully clear, so both extremes occur; the opaque test runs first, so a pixel
    // meeting both is opaque.
    if ((X + Y) % 7 == 0)
        return Max;
    if ((X * Y) % 11 == 3)
        return 0;
    // Index 5 lies outside the colour indices 0 to 3, so alpha does not repeat any colour sample
    // of the same pixel.
    return Varied(X, Y, 5, Max);
}

// 16-bit samples become 8 bits as (v * 255 + 32767) / 65535.
uint32_t Eight(uint32_t Value, int Bits) { return Bits == 16 ? (Value * 255 + 32767) / 65535 : Value; }

// ---- Signatures ----

TEST(Tiff, MatchesClassicAndBigTiffInEitherByteOrder)
{
    // Byte order 'II' or 'MM', then 42 for classic or 43 for BigTIFF in that order; each head must
    // match, and its first three bytes alone must not. Streaming head into the message prints only
    // up to its first zero byte.
    for (const char* head : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
        const TBytes bytes(head, head + 4);
        EXPECT_TRUE(TTiffReader::Matches(bytes)) << head;
        EXPECT_FALSE(TTiffReader::Matches(TSignature(bytes).first(3))) << head;
    }
    // Mirrored orders, mixed byte-order letters, a wrong version and another format's head must
    // all be refused.
    for (const char* head : {"II\0*", "MM*\0", "IM*\0", "II,\0", "\x89PNG"}) {
        const TBytes bytes(head, head + 4);
        EXPECT_FALSE(TTiffReader::Matches(bytes)) << head;
    }
}

// ---- Samples read as stored ----

struct TStoredKind {
    const char* Name;
    uint16_t Photometric;
    // The count of colour samples: 1 for grey, 3 for RGB.
    int Channels;
    // Of the alpha sample; none when negative.
    int Alpha;
};

// Entries are also taken by index: StripsLargerThanABandDecodeAsSmallOnes uses entry 7 (RGBA,
// associated alpha) and FuzzSeeds uses entries 4, 6 and 7.
const TStoredKind StoredKinds[] = {
    {"grey", PHOTOMETRIC_MINISBLACK, 1, -1},
    {"grey from white", PHOTOMETRIC_MINISWHITE, 1, -1},
    {"grey, straight alpha", PHOTOMETRIC_MINISBLACK, 1, EXTRASAMPLE_UNASSALPHA},
    {"grey, associated alpha", PHOTOMETRIC_MINISBLACK, 1, EXTRASAMPLE_ASSOCALPHA},
    {"grey from white, associated alpha", PHOTOMETRIC_MINISWHITE, 1, EXTRASAMPLE_ASSOCALPHA},
    {"RGB", PHOTOMETRIC_RGB, 3, -1},
    {"RGBA, straight alpha", PHOTOMETRIC_RGB, 3, EXTRASAMPLE_UNASSALPHA},
    {"RGBA, associated alpha", PHOTOMETRIC_RGB, 3, EXTRASAMPLE_ASSOCALPHA},
};

// A picture of the kind whose straight samples are Varied and VariedAlpha,
// stored premultiplied where the alpha is associated and from white where
// the grey is; and the pixels it must give, within the tolerance returned.
struct TStoredPicture {
    TPage Page;
    std::function<uint32_t(uint32_t, uint32_t)> Expected;
    // 0 for exact matches; StoredPicture sets it.
    int Tolerance = 0;
};

// Builds the page's Sample and the Expected pixel from the same Varied and VariedAlpha values, so
// the test checks the reader's conversion rather than a fixed table.
TStoredPicture StoredPicture(const TStoredKind& Kind, uint16_t Bits)
{
    // Full scale of a sample; only 8 and 16 bits are used here.
    const uint32_t max = Bits == 16 ? 65535 : 255;
    const bool alpha = Kind.Alpha >= 0, associated = Kind.Alpha == EXTRASAMPLE_ASSOCALPHA;
    const bool fromWhite = Kind.Photometric == PHOTOMETRIC_MINISWHITE;
    // Associated alpha stores colour times alpha over full scale, rounded to nearest: at 8 bits,
    // colour 200 under alpha 128 stores (25600 + 127) / 255 = 100. The product is taken in 64 bits
    // because 65535 * 65535 overflows 32.
    const auto premultiplied = [=](uint32_t X, uint32_t Y, int S) {
        const uint32_t c = Varied(X, Y, S, max);
        return associated ? (c * uint64_t(VariedAlpha(X, Y, max)) + max / 2) / max : c;
    };
    TStoredPicture picture;
    picture.Page.Photometric = Kind.Photometric;
    picture.Page.Bits = Bits;
    picture.Page.Samples = uint16_t(Kind.Channels + (alpha ? 1 : 0));
    picture.Page.Extra = Kind.Alpha;
    // Sample index Channels is the alpha, stored straight; colour samples are premultiplied first
    // and inverted afterwards for grey from white.
    picture.Page.Sample = [=](uint32_t X, uint32_t Y, int S) {
        if (S == Kind.Channels)
            return VariedAlpha(X, Y, max);
        const auto c = uint32_t(premultiplied(X, Y, S));
        return fromWhite ? max - c : c;
    };
    // Undoes the writer's steps: straight colours are only scaled to 8 bits, while associated ones
    // are divided by the stored alpha at full depth, capped at 1 and scaled to 255; a clear pixel
    // gives black.
    picture.Expected = [=](uint32_t X, uint32_t Y) {
        const uint32_t a = alpha ? VariedAlpha(X, Y, max) : max;
        uint32_t colour[3];
        for (int c = 0; c < 3; ++c) {
            // Grey has one channel, so all three outputs read sample 0.
            const int s = Kind.Channels == 1 ? 0 : c;
            if (!associated)
                colour[c] = Eight(Varied(X, Y, s, max), Bits);
            else
                colour[c] = a == 0 ? 0 : uint32_t(std::lround(std::min(1.0, double(premultiplied(X, Y, s)) / a) * 255));
        }
        return Argb(Eight(a, Bits), colour[0], colour[1], colour[2]);
    };
    // Dividing out rounds once more; 16 bits are rounded once more.
    picture.Tolerance = associated ? 1 : 0;
    return picture;
}

TEST(Tiff, StoredSamplesInEveryLayoutDepthByteOrderAndCompression)
{
    // Strips of 7 rows and tiles of 16 x 16 that the picture's edges cut,
    // uncompressed tiles among them.
    const uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                     COMPRESSION_PACKBITS};
    // Every stored kind crossed with depth, layout, strips or tiles, four compressions, both byte
    // orders and classic or BigTIFF: 8 * 2 * 2 * 2 * 4 * 2 * 2 = 1024 files.
    for (const TStoredKind& kind : StoredKinds)
        for (const uint16_t bits : {uint16_t(8), uint16_t(16)})
            for (const uint16_t planar : {uint16_t(PLANARCONFIG_CONTIG), uint16_t(PLANARCONFIG_SEPARATE)})
                for (const uint32_t tile : {0u, 16u})
                    for (const uint16_t compression : compressions)
                        for (const bool bigEndian : {false, true})
                            for (const bool big : {false, true}) {
                                // The trace names the combination, so a pixel report says which of
                                // the 1024 files it came from.
                                SCOPED_TRACE(testing::Message()
                                             << kind.Name << ", " << bits << " bits, "
                                             << (planar == PLANARCONFIG_SEPARATE ? "planes" : "side by side") << ", "
                                             << (tile > 0 ? "tiles" : "strips") << ", compression " << compression
                                             << (bigEndian ? ", big-endian" : ", little-endian")
                                             << (big ? ", BigTIFF" : ", classic"));
                                TStoredPicture picture = StoredPicture(kind, bits);
                                picture.Page.Planar = planar;
                                picture.Page.Tile = tile;
                                picture.Page.Compression = compression;
                                // Each page keeps the default 37 x 23, which the asserts check
                                // before any pixel is compared.
                                const TDecoded decoded = Decode(Written(picture.Page, bigEndian, big));
                                ASSERT_EQ(decoded.Width, 37);
                                ASSERT_EQ(decoded.Height, 23);
                                ExpectPixels(decoded, picture.Expected, picture.Tolerance);
                                // Kinds with alpha must be reported as not opaque, since
                                // VariedAlpha includes clear pixels; those without must be opaque.
                                EXPECT_EQ(decoded.Opaque, kind.Alpha < 0);
                            }
}

TEST(Tiff, StraightAlphaKeepsTheColoursUnderIt)
{
    // As Pillow and ImageMagick write RGBA: faint pixels keep their colours.
    TPage page;
    // Two pixels: one at alpha 9 and one fully clear, each with colours unrelated to its alpha.
    page.Width = 2;
    page.Height = 1;
    page.Samples = 4;
    page.Extra = EXTRASAMPLE_UNASSALPHA;
    // Each row is R, G, B, A as stored; the expectations reorder them into Argb's alpha-first
    // order and keep the colours even at alpha 0.
    const uint8_t samples[2][4] = {{2, 13, 14, 9}, {200, 100, 50, 0}};
    page.Sample = [&](uint32_t X, uint32_t, int S) { return uint32_t(samples[X][S]); };
    const TDecoded decoded = Decode(Written(page));
    ASSERT_TRUE(decoded.Read) << decoded.Failure;
    EXPECT_EQ(decoded.At(0, 0), Argb(9, 2, 13, 14));
    EXPECT_EQ(decoded.At(1, 0), Argb(0, 200, 100, 50));
    EXPECT_FALSE(decoded.Opaque);
}

TEST(Tiff, SixteenBitSamplesRoundToEightBits)
{
    // Every high byte, with low bytes either side of the halfway mark.
    TPage page;
    page.Width = 256;
    page.Height = 4;
    page.Photometric = PHOTOMETRIC_MINISBLACK;
    page.Bits = 16;
    page.Samples = 1;
    // Low bytes at both ends and on each side of the halfway mark 0x80, so each high byte is
    // checked where (v * 255 + 32767) / 65535 rounds up and where it rounds down.
    const uint32_t lows[] = {0x00, 0x7F, 0x80, 0xFF};
    page.Sample = [&](uint32_t X, uint32_t Y, int) { return X << 8 | lows[Y]; };
    ExpectPixels(Decode(Written(page)), [&](uint32_t X, uint32_t Y) {
        // For instance 0x807F is 32895, giving (8388225 + 32767) / 65535 = 128.
        const uint32_t v = ((X << 8 | lows[Y]) * 255 + 32767) / 65535;
        return Argb(255, v, v, v);
    });
}

// ---- Kinds read as ImageMagick shows them ----

TEST(Tiff, WritersFilesShowAsImageMagickShowsThem)
{
    // Each a 2 x 1 (4 x 2 for L*a*b*) picture of (200, 100, 50, alpha 128)
    // and (10, 20, 30) or of saturated colours, written by ImageMagick,
    // GraphicsMagick or Pillow; the pixels ImageMagick shows, within 1.
    struct TCase {
        const char* Name;
        std::vector<uint32_t> Shown;
    };
    // The first pixel is (200, 100, 50) at alpha 128 and the second opaque (10, 20, 30), as the
    // comment above describes.
    const std::vector<uint32_t> halfClear = {0x80C86432, 0xFF0A141E};
    const TCase cases[] = {
        {"tiff_rgba_unspecified_alpha.tif", halfClear},
        {"tiff_rgba_graphicsmagick_default.tif", halfClear},
        {"tiff_palette_alpha.tif", {0x80C76432, 0xFF0A141E}},
        {"tiff_cmyk_alpha.tif", halfClear},
        {"tiff_rgb_4bit.tif", {0xFFBB5522, 0xFF001111}},
        {"tiff_lab_8bit.tif",
         {0xFFFD0803, 0xFF00BF07, 0xFF0009FF, 0xFFFBFF10, 0xFF00FFFF, 0x80FB0DFF, 0xFF044051, 0xFF7D8081}},
        {"tiff_lab_16bit.tif",
         {0xFFFF0000, 0xFF00C000, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0x80FF00FF, 0xFF104050, 0xFF808080}},
    };
    // Tolerance 1 absorbs rounding in each file's colour conversion.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded decoded = Decode(Fixture(c.Name));
        // The decoded size must hold exactly as many pixels as the table lists before any of them
        // is compared; Y * Width + X then indexes the table in row order.
        ASSERT_EQ(size_t(decoded.Width) * size_t(decoded.Height), c.Shown.size()) << decoded.Failure;
        ExpectPixels(decoded, [&](uint32_t X, uint32_t Y) { return c.Shown[Y * uint32_t(decoded.Width) + X]; }, 1);
        // Opaque is expected exactly when every listed pixel has alpha 0xFF; the L*a*b* tables
        // include one at 0x80.
        const bool opaque = std::all_of(c.Shown.begin(), c.Shown.end(), [](uint32_t P) { return P >> 24 == 0xFF; });
        EXPECT_EQ(decoded.Opaque, opaque);
    }
}

TEST(Tiff, FewAndOddBitsScaleToEightAsImageMagickShowsThem)
{
    // Grey samples and what ImageMagick shows for them: 65535 v / max,
    // rounded, and that rounded to 8 bits; 32 bits lose their low 16 first.
    struct TCase {
        uint16_t Bits;
        uint32_t Stored;
        uint32_t Shown;
    };
    // For 3 bits and 1: 65535 / 7 = 9362.1 rounds to 9362, and (9362 * 255 + 32767) / 65535 = 36.
    // For 32 bits, 0x80000000 / 65537 = 32767, which gives 127.
    const TCase cases[] = {
        {2, 1, 85},      {3, 1, 36},       {3, 6, 219},      {4, 11, 187},      {5, 17, 140},
        {5, 30, 247},    {10, 3, 1},       {10, 511, 127},   {12, 7, 0},        {12, 2047, 127},
        {12, 2048, 128}, {12, 4000, 249},  {15, 16384, 128}, {32, 0x80000000u, 127},
        {32, 0xFFFFFFFFu, 255},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bits << " bits, " << c.Stored);
        TPage page;
        page.Width = 3;
        page.Height = 1;
        page.Photometric = PHOTOMETRIC_MINISBLACK;
        page.Bits = c.Bits;
        page.Samples = 1;
        // All three pixels store the same value, so the whole picture must show one grey.
        page.Sample = [&](uint32_t, uint32_t, int) { return c.Stored; };
        ExpectPixels(Decode(Written(page)), [&](uint32_t, uint32_t) { return Argb(255, c.Shown, c.Shown, c.Shown); });
    }
}

// A kind of picture this reader makes its pixels of itself, at the depths
// it is written in.
struct TDeepKind {
    const char* Name;
    uint16_t Photometric;
    int Channels;
    // The one extra sample, or none; its kind in ExtraSamples, or no tag.
    bool Alpha;
    int Extra;
    // The bit depths each kind is written at.
    std::vector<uint16_t> Depths;
};

// What ImageMagick shows for a sample of Bits bits: 65535 v / max rounded,
// then rounded to 8 bits; 32 bits lose their low 16 first.
uint32_t ShownEight(uint32_t Value, uint16_t Bits)
{
    // 32 bits divide by 65537 to keep the top 16 bits, since 65537 * 65535 is 0xFFFFFFFF; other
    // depths scale to 16 bits by 65535 / max with rounding. For 12 bits and 2048: 134215680 / 4095
    // = 32775.5 rounds to 32776, and that gives 128.
    const auto wide = Bits == 32 ? Value / 65537 : uint32_t(std::floor(65535.0 * Value / ((1u << Bits) - 1) + 0.5));
    return (wide * 255 + 32767) / 65535;
}

// Entry Index of a colour map channel: 16 bits, none of them repeated.
uint16_t MapEntry(uint32_t Index, int Channel)
{
    // Reduced modulo 65536 so each value fits the colour map's 16-bit entries.
    return uint16_t((Index * 7919 + uint32_t(Channel) * 20011 + 300) % 65536);
}

// The pixel ImageMagick shows for Samples of Kind, within 1 where ink is
// taken or alpha divided out.
uint32_t ShownPixel(const TDeepKind& Kind, uint16_t Bits, const std::vector<uint32_t>& Samples)
{
    // A 32-bit sample's maximum is written out because 1u << 32 would be undefined.
    const double max = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
    // The alpha sample, if any, follows the colour samples at index Channels.
    const uint32_t stored = Kind.Alpha ? Samples[size_t(Kind.Channels)] : 0;
    const uint32_t alpha = Kind.Alpha ? ShownEight(stored, Bits) : 255;
    uint32_t rgb[3];
    for (size_t c = 0; c < 3; ++c) {
        // Grey and palette read sample 0 for all three outputs.
        const uint32_t v = Samples[Kind.Channels == 1 ? 0 : c];
        switch (Kind.Photometric) {
        // Palette: the sample indexes the colour map, whose 16-bit entry is scaled to 8 bits.
        case PHOTOMETRIC_PALETTE: rgb[c] = (MapEntry(v, int(c)) * 255 + 32767) / 65535; break;
        // CMYK: each colour is (1 - ink) times (1 - black), black being sample 3; at 8 bits, ink
        // 51 and black 102 give 0.8 * 0.6 * 255 = 122.4, hence 122. With alpha, the alpha is
        // sample 4.
        case PHOTOMETRIC_SEPARATED: rgb[c] = uint32_t(std::lround((1 - v / max) * (1 - Samples[3] / max) * 255)); break;
        // From white inverts after scaling to 8 bits.
        case PHOTOMETRIC_MINISWHITE: rgb[c] = 255 - ShownEight(v, Bits); break;
        default:
            // Straight alpha, an unspecified extra sample and no extra sample all scale the colour
            // alone; associated alpha divides the stored colour by the stored alpha at full depth,
            // capped at 1.
            if (Kind.Extra != EXTRASAMPLE_ASSOCALPHA)
                rgb[c] = ShownEight(v, Bits);
            else
                rgb[c] = stored == 0 ? 0 : uint32_t(std::lround(std::min(1.0, double(v) / stored) * 255));
        }
    }
    return Argb(alpha, rgb[0], rgb[1], rgb[2]);
}

TEST(Tiff, EveryKindAtEveryDepthShowsAsImageMagickShowsIt)
{
    // An extra sample of no stated kind, or with no ExtraSamples tag, is
    // straight alpha as its writers mean it.
    const std::vector<uint16_t> few = {1, 2, 3, 4, 5, 7, 10, 12, 15};
    const TDeepKind kinds[] = {
        {"grey", PHOTOMETRIC_MINISBLACK, 1, false, -1, {1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 14, 15, 32}},
        {"grey from white", PHOTOMETRIC_MINISWHITE, 1, false, -1, {1, 2, 4, 12}},
        {"grey, straight alpha", PHOTOMETRIC_MINISBLACK, 1, true, EXTRASAMPLE_UNASSALPHA, few},
        {"grey, associated alpha", PHOTOMETRIC_MINISBLACK, 1, true, EXTRASAMPLE_ASSOCALPHA, {4, 12}},
        {"grey, unspecified extra sample", PHOTOMETRIC_MINISBLACK, 1, true, EXTRASAMPLE_UNSPECIFIED, {8, 16}},
        {"grey, extra sample with no tag", PHOTOMETRIC_MINISBLACK, 1, true, -1, {8}},
        {"RGB", PHOTOMETRIC_RGB, 3, false, -1, few},
        {"RGBA, straight alpha", PHOTOMETRIC_RGB, 3, true, EXTRASAMPLE_UNASSALPHA, {1, 2, 4, 12}},
        {"RGBA, associated alpha", PHOTOMETRIC_RGB, 3, true, EXTRASAMPLE_ASSOCALPHA, {4, 12}},
        {"RGBA, unspecified extra sample", PHOTOMETRIC_RGB, 3, true, EXTRASAMPLE_UNSPECIFIED, {8, 16}},
        {"RGBA, extra sample with no tag", PHOTOMETRIC_RGB, 3, true, -1, {8, 16}},
        {"palette", PHOTOMETRIC_PALETTE, 1, false, -1, {1, 2, 3, 4, 8, 12, 16}},
        {"palette, alpha", PHOTOMETRIC_PALETTE, 1, true, EXTRASAMPLE_UNASSALPHA, {1, 2, 4, 8, 16}},
        {"palette, unspecified extra sample", PHOTOMETRIC_PALETTE, 1, true, EXTRASAMPLE_UNSPECIFIED, {8}},
        {"CMYK", PHOTOMETRIC_SEPARATED, 4, false, -1, {4, 8, 16}},
        {"CMYK, alpha", PHOTOMETRIC_SEPARATED, 4, true, EXTRASAMPLE_UNASSALPHA, {8, 16}},
    };
    for (const TDeepKind& kind : kinds)
        for (const uint16_t bits : kind.Depths)
            for (const bool planes : {false, true})
                for (const bool bigEndian : {false, true}) {
                    SCOPED_TRACE(testing::Message() << kind.Name << ", " << bits << " bits"
                                                    << (planes ? ", planes of tiles" : ", strips")
                                                    << (bigEndian ? ", big-endian" : ", little-endian"));
                    // 32-bit samples vary below their top 16 bits too.
                    const uint32_t max = bits == 32 ? 65535 : (1u << bits) - 1;
                    const auto sample = [&](uint32_t X, uint32_t Y, int S) {
                        const uint32_t v = S == kind.Channels ? VariedAlpha(X, Y, max) : Varied(X, Y, S, max);
                        // Each 16-bit value is repeated in both halves, and odd columns add 40000
                        // to the low half, which ShownEight's division by 65537 removes: v = 1000
                        // gives 65537000 + 40000, which divides back to 1000.
                        return bits == 32 ? v * 65537 + X % 2 * 40000 : v;
                    };
                    // 2^bits entries per channel, capped at 2^16 so that 32-bit depths, which no
                    // palette kind uses, do not shift out of range.
                    const size_t entries = size_t(1) << std::min<uint16_t>(bits, 16);
                    std::vector<uint16_t> colormap(3 * entries);
                    for (size_t i = 0; i < entries; ++i)
                        for (int k = 0; k < 3; ++k)
                            colormap[size_t(k) * entries + i] = MapEntry(uint32_t(i), k);
                    TPage page;
                    page.Photometric = kind.Photometric;
                    page.Bits = bits;
                    page.Samples = uint16_t(kind.Channels + (kind.Alpha ? 1 : 0));
                    page.Extra = kind.Extra;
                    page.Planar = planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
                    page.Tile = planes ? 16 : 0;
                    page.Sample = sample;
                    // Only palettes get a colour map; the lambda captures colormap by reference,
                    // and colormap lives until the decode is done.
                    page.Tags = [&](TIFF* Tiff) {
                        if (kind.Photometric == PHOTOMETRIC_PALETTE)
                            TIFFSetField(Tiff, TIFFTAG_COLORMAP, colormap.data(), colormap.data() + entries,
                                         colormap.data() + 2 * entries);
                    };
                    // CMYK and associated alpha allow 1 of error because each multiplies or
                    // divides in floating point; the other kinds must match exactly.
                    const bool rounded =
                        kind.Extra == EXTRASAMPLE_ASSOCALPHA || kind.Photometric == PHOTOMETRIC_SEPARATED;
                    ExpectPixels(
                        Decode(Written(page, bigEndian)),
                        [&](uint32_t X, uint32_t Y) {
                            // The expected pixel is rebuilt from the same sample function the page
                            // was written with, alpha included.
                            std::vector<uint32_t> samples;
                            for (int s = 0; s < page.Samples; ++s)
                                samples.push_back(sample(X, Y, s));
                            return ShownPixel(kind, bits, samples);
                        },
                        rounded ? 1 : 0);
                }
}

TEST(Tiff, JpegCompressedSamplesDecode)
{
    // Grey and RGB as stored, and YCbCr that libjpeg turns into RGB: a
    // smooth picture comes back close.
    struct TCase {
        const char* Name;
        uint16_t Photometric;
        uint16_t Samples;
        uint32_t Tile;
    };
    const TCase cases[] = {
        {"grey in strips", PHOTOMETRIC_MINISBLACK, 1, 0},
        {"RGB in strips", PHOTOMETRIC_RGB, 3, 0},
        {"YCbCr in strips", PHOTOMETRIC_YCBCR, 3, 0},
        {"YCbCr in tiles", PHOTOMETRIC_YCBCR, 3, 16},
    };
    // Red ramps across in steps of 4 and green down in steps of 6, blue stays at 128; for 48 x 32
    // all stay below 256. The grey case stores only the red ramp.
    const auto smooth = [](uint32_t X, uint32_t Y, int S) { return uint32_t(S == 0 ? X * 4 : S == 1 ? Y * 6 : 128); };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPage page;
        page.Width = 48;
        page.Height = 32;
        page.Photometric = c.Photometric;
        page.Samples = c.Samples;
        page.Compression = COMPRESSION_JPEG;
        page.Tile = c.Tile;
        page.RowsPerStrip = 16;
        page.Sample = smooth;
        page.Tags = [&](TIFF* Tiff) {
            // JPEGCOLORMODE_RGB makes libtiff take RGB samples and convert them to YCbCr on
            // writing, so the same smooth function serves every case; the tolerance of 8 covers
            // the lossy round trip at quality 95.
            TIFFSetField(Tiff, TIFFTAG_JPEGQUALITY, 95);
            if (c.Photometric == PHOTOMETRIC_YCBCR)
                TIFFSetField(Tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        };
        const TDecoded decoded = Decode(Written(page));
        ExpectPixels(
            decoded,
            [&](uint32_t X, uint32_t Y) {
                const uint32_t r = smooth(X, Y, 0);
                return c.Samples == 1 ? Argb(255, r, r, r) : Argb(255, r, smooth(X, Y, 1), smooth(X, Y, 2));
            },
            8);
        // None of these pages has alpha.
        EXPECT_TRUE(decoded.Opaque);
    }
}

// ---- Palettes, few bits, fax codes, CMYK and YCbCr ----

TEST(Tiff, PalettesFewBitsFaxCodesAndCmykDecode)
{
    struct TCase {
        const char* Name;
        uint16_t Photometric;
        uint16_t Bits;
        uint16_t Samples;
        uint16_t Compression;
        uint16_t Planar;
    };
    const TCase cases[] = {
        {"palette of 1 bit", PHOTOMETRIC_PALETTE, 1, 1, COMPRESSION_NONE, PLANARCONFIG_CONTIG},
        {"palette of 2 bits", PHOTOMETRIC_PALETTE, 2, 1, COMPRESSION_LZW, PLANARCONFIG_CONTIG},
        {"palette of 4 bits", PHOTOMETRIC_PALETTE, 4, 1, COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG},
        {"palette of 8 bits", PHOTOMETRIC_PALETTE, 8, 1, COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_CONTIG},
        {"bilevel", PHOTOMETRIC_MINISBLACK, 1, 1, COMPRESSION_NONE, PLANARCONFIG_CONTIG},
        {"bilevel from white", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG},
        {"bilevel in fax group 3", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX3, PLANARCONFIG_CONTIG},
        {"bilevel in fax group 4", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4, PLANARCONFIG_CONTIG},
        {"grey of 2 bits", PHOTOMETRIC_MINISBLACK, 2, 1, COMPRESSION_NONE, PLANARCONFIG_CONTIG},
        {"grey of 4 bits from white", PHOTOMETRIC_MINISWHITE, 4, 1, COMPRESSION_LZW, PLANARCONFIG_CONTIG},
        {"CMYK", PHOTOMETRIC_SEPARATED, 8, 4, COMPRESSION_LZW, PLANARCONFIG_CONTIG},
        {"CMYK in planes", PHOTOMETRIC_SEPARATED, 8, 4, COMPRESSION_NONE, PLANARCONFIG_SEPARATE},
    };
    // Each case in strips and in 16-pixel tiles.
    for (const TCase& c : cases)
        for (const uint32_t tile : {0u, 16u}) {
            // Fax codes come in strips only.
            if (tile > 0 && (c.Compression == COMPRESSION_CCITTFAX3 || c.Compression == COMPRESSION_CCITTFAX4))
                continue;
            SCOPED_TRACE(testing::Message() << c.Name << (tile > 0 ? " in tiles" : " in strips"));
            // The sample range for the depth; Varied draws indices or grey levels in 0..max.
            const uint32_t max = (1u << c.Bits) - 1;
            // Palette entries of 16 bits, each an 8-bit value repeated.
            const auto entry = [](uint32_t Index, int Channel) { return (Index * 73 + uint32_t(Channel) * 100) % 256; };
            // 256 entries per channel, enough for every depth here up to 8 bits. Scaling by 257
            // makes each 16-bit entry reduce exactly to its byte, since v * 257 * 255 is v *
            // 65535.
            std::vector<uint16_t> colormap(3 * 256);
            for (uint32_t i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k)
                    colormap[size_t(k) * 256 + i] = uint16_t(entry(i, k) * 257);
            TPage page;
            page.Photometric = c.Photometric;
            page.Bits = c.Bits;
            page.Samples = c.Samples;
            page.Compression = c.Compression;
            page.Planar = c.Planar;
            page.Tile = tile;
            // Varied per sample index: one channel for palette and grey, four for CMYK.
            page.Sample = [&](uint32_t X, uint32_t Y, int S) { return Varied(X, Y, S, max); };
            page.Tags = [&](TIFF* Tiff) {
                if (c.Photometric == PHOTOMETRIC_PALETTE)
                    TIFFSetField(Tiff, TIFFTAG_COLORMAP, colormap.data(), colormap.data() + 256, colormap.data() + 512);
                if (c.Photometric == PHOTOMETRIC_SEPARATED)
                    TIFFSetField(Tiff, TIFFTAG_INKSET, INKSET_CMYK);
            };
            const TDecoded decoded = Decode(Written(page));
            ASSERT_EQ(decoded.Width, 37);
            ExpectPixels(decoded, [&](uint32_t X, uint32_t Y) {
                // Sample 0 is the index, the grey level, or the cyan ink.
                const uint32_t v = Varied(X, Y, 0, max);
                switch (c.Photometric) {
                case PHOTOMETRIC_PALETTE: return Argb(255, entry(v, 0), entry(v, 1), entry(v, 2));
                case PHOTOMETRIC_SEPARATED: {
                    // Ink as ImageMagick shows it: (255 - C) (255 - K) / 255, rounded.
                    const uint32_t k = 255 - Varied(X, Y, 3, max);
                    // With cyan 51 and black 102 at 8 bits, k is 153 and red is (153 * 204 + 127)
                    // / 255 = 122.
                    uint32_t rgb[3];
                    for (int i = 0; i < 3; ++i)
                        rgb[i] = (k * (255 - Varied(X, Y, i, max)) + 127) / 255;
                    return Argb(255, rgb[0], rgb[1], rgb[2]);
                }
                default: {
                    // Grey below 8 bits scales by 255 / max with integer division and no rounding:
                    // 2 bits and 1 gives 85, 4 bits and 7 gives 119.
                    const uint32_t grey = v * 255 / max;
                    const uint32_t shown = c.Photometric == PHOTOMETRIC_MINISWHITE ? 255 - grey : grey;
                    return Argb(255, shown, shown, shown);
                }
                }
            });
            // None of these kinds carries alpha.
            EXPECT_TRUE(decoded.Opaque);
        }
}

// YCbCr stored as it is, each 2 x 2 block as four luma samples and its
// two chroma ones, in strips of Rows rows.
TBytes YCbCrFile(uint32_t Width, uint32_t Height, uint32_t Rows, uint16_t Orientation,
                 const std::function<uint32_t(uint32_t X, uint32_t Y, int S)>& Sample)
{
    // Written straight through libtiff rather than WritePage, because here the samples are laid
    // out in 2 x 2 blocks rather than per pixel.
    TMemoryTiff file(false, false);
    TIFF* tiff = file.Tiff();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, Width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, Height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // One Cb and one Cr for each block of 2 x 2 luma samples.
    TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, Rows);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, Orientation);
    // Luma spans 0 to 255 and chroma is centred on 128.
    const float reference[6] = {0, 255, 128, 255, 128, 255};
    TIFFSetField(tiff, TIFFTAG_REFERENCEBLACKWHITE, reference);
    for (uint32_t top = 0; top < Height; top += Rows) {
        TBytes strip;
        // Rows step by 2 within each strip, so strips must have an even number of rows for blocks
        // to start on a strip; every caller passes an even count.
        for (uint32_t y = top; y < std::min(Height, top + Rows); y += 2)
            for (uint32_t x = 0; x < Width; x += 2) {
                for (const uint32_t dy : {0u, 1u})
                    for (const uint32_t dx : {0u, 1u})
                        strip.push_back(uint8_t(Sample(std::min(x + dx, Width - 1), std::min(y + dy, Height - 1), 0)));
                // Chroma is sampled at the block's top-left pixel, which is where
                // SubsampledYCbCrDecodes reads it too, at (X & ~1, Y & ~1).
                strip.push_back(uint8_t(Sample(x, y, 1)));
                strip.push_back(uint8_t(Sample(x, y, 2)));
            }
        EXPECT_GE(TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, top, 0), strip.data(), tmsize_t(strip.size())), 0);
    }
    // One directory, written once every strip is in.
    TIFFWriteDirectory(tiff);
    return file.Finish();
}

TEST(Tiff, SubsampledYCbCrDecodes)
{
    // Luma varied in every pixel, chroma in every block.
    const auto sample = [](uint32_t X, uint32_t Y, int S) {
        // Luma lies in 20..220 and varies per pixel; chroma lies in 108..147 and varies per block
        // and per channel.
        return S == 0 ? Varied(X, Y, 0, 200) + 20 : 128 + (X / 2 * 7 + Y / 2 * 3 + uint32_t(S) * 5) % 40 - 20;
    };
    const TDecoded decoded = Decode(YCbCrFile(37, 23, 6, ORIENTATION_TOPLEFT, sample));
    ExpectPixels(
        decoded,
        [&](uint32_t X, uint32_t Y) {
            // ITU-R BT.601, as the TIFF standard's default coefficients say.
            const double y = sample(X, Y, 0), cb = sample(X & ~1u, Y & ~1u, 1) - 128.0,
                         cr = sample(X & ~1u, Y & ~1u, 2) - 128.0;
            // Rounds, then clamps to 0..255.
            const auto clamp = [](double V) { return uint32_t(std::clamp(std::lround(V), 0L, 255L)); };
            // Tolerance 2 covers rounding in the YCbCr conversion.
            return Argb(255, clamp(y + 1.402 * cr), clamp(y - 0.344136 * cb - 0.714136 * cr), clamp(y + 1.772 * cb));
        },
        2);
}

// ---- Orientation ----

struct TPlace {
    // A place in the shown picture: U across, V down.
    int32_t U, V;
};

// Where stored pixels (0, 0), (W - 1, 0) and (0, H - 1) are shown, read off
// the words of the Exif standard ("the 0th row is the visual right-hand
// side, the 0th column the visual top" for 6), for a picture stored W x H.
struct TShownCorners {
    uint16_t Value;
    bool Swapped;
    std::function<TPlace(int32_t W, int32_t H)> First, EndOfFirstRow, StartOfLastRow;
};

// One entry per orientation 1 to 8; entries 5 to 8 swap the sides, so their shown places use H - 1
// across and W - 1 down.
const TShownCorners ShownCorners[] = {
    {1, false, [](int32_t, int32_t) { return TPlace{0, 0}; }, [](int32_t W, int32_t) { return TPlace{W - 1, 0}; },
     [](int32_t, int32_t H) { return TPlace{0, H - 1}; }},
    {2, false, [](int32_t W, int32_t) { return TPlace{W - 1, 0}; }, [](int32_t, int32_t) { return TPlace{0, 0}; },
     [](int32_t W, int32_t H) { return TPlace{W - 1, H - 1}; }},
    {3, false, [](int32_t W, int32_t H) { return TPlace{W - 1, H - 1}; },
     [](int32_t, int32_t H) { return TPlace{0, H - 1}; }, [](int32_t W, int32_t) { return TPlace{W - 1, 0}; }},
    {4, false, [](int32_t, int32_t H) { return TPlace{0, H - 1}; },
     [](int32_t W, int32_t H) { return TPlace{W - 1, H - 1}; }, [](int32_t, int32_t) { return TPlace{0, 0}; }},
    {5, true, [](int32_t, int32_t) { return TPlace{0, 0}; }, [](int32_t W, int32_t) { return TPlace{0, W - 1}; },
     [](int32_t, int32_t H) { return TPlace{H - 1, 0}; }},
    {6, true, [](int32_t, int32_t H) { return TPlace{H - 1, 0}; },
     [](int32_t W, int32_t H) { return TPlace{H - 1, W - 1}; }, [](int32_t, int32_t) { return TPlace{0, 0}; }},
    {7, true, [](int32_t W, int32_t H) { return TPlace{H - 1, W - 1}; },
     [](int32_t, int32_t H) { return TPlace{H - 1, 0}; }, [](int32_t W, int32_t) { return TPlace{0, W - 1}; }},
    {8, true, [](int32_t W, int32_t) { return TPlace{0, W - 1}; }, [](int32_t, int32_t) { return TPlace{0, 0}; },
     [](int32_t W, int32_t H) { return TPlace{H - 1, W - 1}; }},
};

// Where stored pixel (X, Y) is shown: a straight map, fixed by the corners.
TPlace ShownAt(const TShownCorners& Corners, int32_t W, int32_t H, int32_t X, int32_t Y)
{
    // The shown place is linear in stored X and Y and is fixed by where three corners go.
    const TPlace first = Corners.First(W, H), right = Corners.EndOfFirstRow(W, H), down = Corners.StartOfLastRow(W, H);
    // Each corner difference is 0 or plus or minus (Length - 1), so the integer division gives a
    // step of -1, 0 or 1; a side of one pixel has no step. For orientation 6 of 37 x 23, corners
    // at (22, 0), (22, 36) and (0, 0) put stored (X, Y) at (22 - Y, X).
    const auto along = [](int32_t From, int32_t To, int32_t At, int32_t Length) {
        return Length > 1 ? (To - From) / (Length - 1) * At : 0;
    };
    return {first.U + along(first.U, right.U, X, W) + along(first.U, down.U, Y, H),
            first.V + along(first.V, right.V, X, W) + along(first.V, down.V, Y, H)};
}

// Every stored pixel of Stored (W x H, decoded as Upright) shows in its place
// in Shown.
void ExpectTurned(const TDecoded& Stored, const TDecoded& Shown, const TShownCorners& Corners)
{
    // Both pictures must read, and the shown one must have its sides swapped exactly when the
    // orientation is 5 to 8.
    ASSERT_TRUE(Stored.Read && Shown.Read) << Shown.Failure;
    const int32_t w = Stored.Width, h = Stored.Height;
    ASSERT_EQ(Shown.Width, Corners.Swapped ? h : w);
    ASSERT_EQ(Shown.Height, Corners.Swapped ? w : h);
    int misses = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const TPlace at = ShownAt(Corners, w, h, x, y);
            // No tolerance: turning moves pixels, it never changes them.
            if (Shown.At(at.U, at.V) != Stored.At(x, y) && ++misses <= 3)
                ADD_FAILURE() << "stored " << x << ", " << y << " is not at " << at.U << ", " << at.V;
        }
    EXPECT_EQ(misses, 0);
}

TEST(Tiff, EveryOrientationShowsThePictureUpright)
{
    // A picture whose every pixel differs, read through the samples as
    // stored and through libtiff's palettes, in strips and in tiles; and a
    // large one that a turned picture's blocks of rows split.
    struct TCase {
        const char* Name;
        TPage Page;
    };
    // Entries scaled by 257, so they come back as exact bytes.
    std::vector<uint16_t> colormap(3 * 256);
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            colormap[size_t(k) * 256 + i] = uint16_t((i * (k + 1) * 37 % 256) * 257);
    std::vector<TCase> cases(5);
    cases[0].Name = "RGB in strips";
    // Red is X and green is Y, both below 256 at 37 x 23, so every pixel differs.
    cases[0].Page.Sample = [](uint32_t X, uint32_t Y, int S) { return S == 0 ? X : S == 1 ? Y : 7u; };
    cases[1] = cases[0];
    cases[1].Name = "RGB in tiles";
    cases[1].Page.Tile = 16;
    cases[2].Name = "palette in strips";
    cases[2].Page.Width = 20;
    cases[2].Page.Height = 12;
    cases[2].Page.Photometric = PHOTOMETRIC_PALETTE;
    cases[2].Page.Samples = 1;
    cases[2].Page.RowsPerStrip = 5;
    // Y * 20 + X is unique for each of the 240 pixels of 20 x 12 and stays within the 256 map
    // entries.
    cases[2].Page.Sample = [](uint32_t X, uint32_t Y, int) { return Y * 20 + X; };
    cases[2].Page.Tags = [&](TIFF* Tiff) {
        TIFFSetField(Tiff, TIFFTAG_COLORMAP, colormap.data(), colormap.data() + 256, colormap.data() + 512);
    };
    // The copy keeps case 2's Tags, whose lambda refers to colormap by reference.
    cases[3] = cases[2];
    cases[3].Name = "palette in tiles";
    cases[3].Page.Tile = 16;
    cases[4].Name = "large RGB in one strip";
    cases[4].Page.Width = 1500;
    cases[4].Page.Height = 1400;
    cases[4].Page.RowsPerStrip = 1400;
    cases[4].Page.Compression = COMPRESSION_LZW;
    // At 1500 x 1400, red and green hold the low bytes of X and Y and blue packs their high bits,
    // X >> 8 in the low nibble and Y >> 8 above, so every pixel still differs.
    cases[4].Page.Sample = [](uint32_t X, uint32_t Y, int S) {
        return S == 0 ? X & 0xFF : S == 1 ? Y & 0xFF : (X >> 8) | (Y >> 8) << 4;
    };
    // By reference, since each orientation is set on the case's own page; the upright picture is
    // decoded first, at the default orientation 1.
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded stored = Decode(Written(c.Page));
        for (const TShownCorners& corners : ShownCorners) {
            SCOPED_TRACE(corners.Value);
            c.Page.Orientation = corners.Value;
            ExpectTurned(stored, Decode(Written(c.Page)), corners);
        }
    }
}

TEST(Tiff, TurnedYCbCrIsSplitAtItsBlocks)
{
    // Strips of subsampled YCbCr taller than a block of turned rows: the
    // blocks start at rows of its 2 x 2 blocks.
    const auto sample = [](uint32_t X, uint32_t Y, int S) {
        return S == 0 ? Varied(X, Y, 0, 255) : 96 + (X / 2 + Y / 2 * 3 + uint32_t(S)) % 64;
    };
    // One strip of 1000 rows holds the whole picture.
    const TDecoded stored = Decode(YCbCrFile(1100, 1000, 1000, ORIENTATION_TOPLEFT, sample));
    for (const TShownCorners& corners : ShownCorners) {
        SCOPED_TRACE(corners.Value);
        ExpectTurned(stored, Decode(YCbCrFile(1100, 1000, 1000, corners.Value, sample)), corners);
    }
}

// ---- The files of the reports ----

TEST(Tiff, DamagedBigTiffIsRefusedBeforeAnyPixel)
{
    // A damaged big-endian BigTIFF of grey and alpha: strip offsets far
    // past its end, byte counts libtiff recomputes, tags out of order and
    // one of type 0. libtiff once wrote past a heap block decoding it.
    const TDecoded decoded = Decode(Fixture("tiff_qt_heap_overflow.tif"));
    // Refused from its directory: the reader reports 0 x 0, so Decode reads nothing, and the
    // reason names strip 0.
    EXPECT_EQ(decoded.Width, 0);
    EXPECT_EQ(decoded.Height, 0);
    EXPECT_EQ(decoded.Failure, "Strip 0 runs past the end of the file");
}

TEST(Tiff, UncompressedTilesDecode)
{
    // Written by tiffcp -t: 37 x 23 in tiles of 16 x 16, side by side, one
    // after the other from byte 8 on. The samples are read off the file.
    struct TCase {
        const char* Name;
        int Samples;
    };
    for (const TCase c : {TCase{"ga8_tile_none.tif", 2}, TCase{"rgb_tile_none.tif", 3}}) {
        SCOPED_TRACE(c.Name);
        const TBytes file = Fixture(c.Name);
        const TDecoded decoded = Decode(file);
        ASSERT_EQ(decoded.Width, 37);
        ASSERT_EQ(decoded.Height, 23);
        ExpectPixels(decoded, [&](uint32_t X, uint32_t Y) {
            // 37 pixels need three tiles across, so tile numbers run three to a row: pixel (20,
            // 18) lies in tile 1 * 3 + 1 = 4.
            const size_t tile = Y / 16 * 3 + X / 16;
            // Each tile holds 16 x 16 pixels of Samples bytes, stored one after another from byte
            // 8, so a pixel lies 8 + tile * 256 * Samples bytes in plus its place within its tile.
            const uint8_t* s = file.data() + 8 + tile * 256 * size_t(c.Samples) +
                               (size_t(Y % 16) * 16 + X % 16) * size_t(c.Samples);
            // Two samples are grey then alpha; three are RGB, opaque.
            return c.Samples == 2 ? Argb(s[1], s[0], s[0], s[0]) : Argb(255, s[0], s[1], s[2]);
        });
    }
}

TEST(Tiff, StripRunningPastTheEndOfTheFileWithItsRowsInItDecodes)
{
    // One strip of 52 x 53 RGBA rows claiming 35 MB: stored as they are,
    // the rows are all libtiff reads; compressed, it reads the 35 MB.
    constexpr uint32_t W = 52, H = 53;
    // The 52 x 53 RGBA pixels, four bytes each, in row order.
    QByteArray rows;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            for (int s = 0; s < 4; ++s)
                rows.append(char(Varied(x, y, s, 255)));
    for (const bool big : {false, true})
        for (const bool bigEndian : {false, true})
            for (const uint64_t compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}) {
                SCOPED_TRACE(testing::Message() << (big ? "BigTIFF" : "classic") << (bigEndian ? ", big-endian" : "")
                                                << ", compression " << compression);
                // Offsets and byte counts are LONG (type 4) in classic files and LONG8 (type 16)
                // in BigTIFF.
                const uint16_t offsetType = big ? 16 : 4;
                // Width, height, four 8-bit samples, compression, photometric RGB (2), one strip
                // offset, 4 samples per pixel, all rows in one strip, a byte count of 35,000,000,
                // and ExtraSamples 2, which is straight alpha.
                const std::vector<TTiffTag> tags = {
                    {256, 4, {W}},           {257, 4, {H}},
                    {258, 3, {8, 8, 8, 8}},  {259, 3, {compression}},
                    {262, 3, {2}},           {273, offsetType, {TiffDataOffset(big)}},
                    {277, 3, {4}},           {278, 4, {H}},
                    {279, offsetType, {35'000'000}}, {338, 3, {2}}};
                const bool stored = compression == COMPRESSION_NONE;
                // qCompress prefixes a 4-byte length before its zlib stream; mid(4) drops it,
                // leaving a stream a Deflate strip can hold.
                const TBytes file = Bytes(TiffFile(tags, stored ? rows : qCompress(rows).mid(4), big, bigEndian));
                // Stored rows are all present, so only the claimed count is false and the pixels
                // must come back; compressed, the reader must refuse the strip with the same
                // reason as the damaged BigTIFF.
                if (stored)
                    ExpectPixels(Decode(file), [](uint32_t X, uint32_t Y) {
                        return Argb(Varied(X, Y, 3, 255), Varied(X, Y, 0, 255), Varied(X, Y, 1, 255),
                                    Varied(X, Y, 2, 255));
                    });
                else
                    EXPECT_EQ(Decode(file).Failure, "Strip 0 runs past the end of the file");
            }
}

// ---- What holds for every file ----

TEST(Tiff, TheFirstPageIsRead)
{
    TPage first;
    first.Sample = [](uint32_t X, uint32_t Y, int S) { return Varied(X, Y, S, 255); };
    // The second page differs in width and holds one value throughout, so a pixel taken from it
    // would show.
    TPage second = first;
    second.Width = 60;
    second.Sample = [](uint32_t, uint32_t, int) { return 9u; };
    ExpectPixels(Decode(Written({first, second})), [](uint32_t X, uint32_t Y) {
        return Argb(255, Varied(X, Y, 0, 255), Varied(X, Y, 1, 255), Varied(X, Y, 2, 255));
    });
}

TEST(Tiff, ColourProfilesAreMatchedToSrgb)
{
    // RGB and grey with an Adobe RGB profile come out as Qt converts them.
    for (const uint16_t photometric : {uint16_t(PHOTOMETRIC_RGB), uint16_t(PHOTOMETRIC_MINISBLACK)}) {
        SCOPED_TRACE(photometric);
        // Qt provides the Adobe RGB profile bytes written into the page.
        const QByteArray profile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        TPage page;
        page.Photometric = photometric;
        page.Samples = photometric == PHOTOMETRIC_RGB ? 3 : 1;
        page.Sample = [](uint32_t X, uint32_t Y, int S) { return Varied(X, Y, S, 255); };
        page.Tags = [&](TIFF* Tiff) {
            TIFFSetField(Tiff, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.constData());
        };
        // The reference is Qt's own conversion of the same samples from Adobe RGB to sRGB,
        // compared within 1.
        QImage expected(int(page.Width), int(page.Height), QImage::Format_RGB32);
        for (uint32_t y = 0; y < page.Height; ++y)
            for (uint32_t x = 0; x < page.Width; ++x) {
                const uint32_t r = Varied(x, y, 0, 255);
                expected.setPixel(int(x), int(y), page.Samples == 1 ? qRgb(int(r), int(r), int(r))
                                                                    : qRgb(int(r), int(Varied(x, y, 1, 255)),
                                                                           int(Varied(x, y, 2, 255))));
            }
        expected.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        expected.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        const TDecoded decoded = Decode(Written(page));
        ExpectPixels(decoded, [&](uint32_t X, uint32_t Y) { return uint32_t(expected.pixel(int(X), int(Y))); }, 1);
        EXPECT_TRUE(decoded.Opaque);
        // Pixel (3, 3) must differ by more than 1 from its raw samples, which shows the profile
        // was applied rather than ignored.
        EXPECT_GT(Difference(decoded.At(3, 3), Argb(255, Varied(3, 3, 0, 255), Varied(3, 3, 1, 255),
                                                     page.Samples == 1 ? Varied(3, 3, 0, 255) : Varied(3, 3, 2, 255))),
                  1);
    }
}

// Counts the reads of a stream and their largest.
class TCountingStream : public TStreamAdapter {
public:
    using TStreamAdapter::TStreamAdapter;
    // Forwards to the adapter, then counts the call, the largest size asked for (not received),
    // and the bytes actually got; the count goes to a local first because pcbRead may be null.
    HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override
    {
        uint32_t got = 0;
        const HRESULT result = TStreamAdapter::Read(pv, cb, &got);
        if (pcbRead != nullptr)
            *pcbRead = got;
        ++Reads;
        Largest = std::max(Largest, cb);
        Total += got;
        return result;
    }
    int Reads = 0;
    uint32_t Largest = 0;
    uint64_t Total = 0;
};

TEST(Tiff, TheStreamIsReadInBoundedPiecesForProgress)
{
    // One strip of 6 MB stored as it is: read a piece at a time, each byte
    // once.
    TPage page;
    // 2000 x 1000 RGB at 8 bits is 6,000,000 bytes in one strip.
    page.Width = 2000;
    page.Height = 1000;
    page.RowsPerStrip = 1000;
    page.Sample = [](uint32_t X, uint32_t Y, int S) { return (X + Y + uint32_t(S)) & 0xFF; };
    TMemoryStream stream(Written(page));
    TCountingStream counting(stream);
    TTiffReader reader(counting);
    ASSERT_EQ(reader.Width(), 2000);
    std::vector<uint32_t> pixels(2000 * 1000);
    ASSERT_TRUE(reader.Read(reinterpret_cast<uint8_t*>(pixels.data()), 2000 * 4));
    // No single request over 1 MiB and at least six of them; with the total below the file's size
    // plus 4 KiB, the pixel data is not fetched twice.
    EXPECT_LE(counting.Largest, 1u << 20);
    EXPECT_GE(counting.Reads, 6);
    EXPECT_LT(counting.Total, uint64_t(stream.Size()) + 4096);
}

TEST(Tiff, APictureInTheMiddleOfAStreamIsReadFromItsStart)
{
    TPage page;
    page.Sample = [](uint32_t X, uint32_t Y, int S) { return Varied(X, Y, S, 255); };
    const TBytes file = Written(page);
    // 100 bytes of filler precede the file, and the stream is left at 100, where the TIFF starts,
    // so the file's offsets must count from there.
    TMemoryStream stream;
    const TBytes before(100, 0xEE);
    stream.WriteBuffer(before.data(), int32_t(before.size()));
    stream.WriteBuffer(file.data(), int32_t(file.size()));
    stream.SetPosition(100);
    TStreamAdapter adapter(stream);
    TTiffReader reader(adapter);
    ASSERT_EQ(reader.Width(), 37);
    std::vector<uint32_t> pixels(37 * 23);
    ASSERT_TRUE(reader.Read(reinterpret_cast<uint8_t*>(pixels.data()), 37 * 4));
    // Pixel (9, 5), in row-major order.
    EXPECT_EQ(pixels[5 * 37 + 9], Argb(255, Varied(9, 5, 0, 255), Varied(9, 5, 1, 255), Varied(9, 5, 2, 255)));
}

TEST(Tiff, ALargePictureTakesItsSurfaceAndABand)
{
    // Resident size under a sanitizer does not show what the reader has freed, so the check cannot
    // run there.
    if (!Corvanith::Testing::ResidentMemoryTells)
        GTEST_SKIP() << "the sanitizer's quarantine hides what the reader keeps";
    // 4000 x 4000 RGB in strips of 16 rows: upright and turned, nothing
    // near a second picture beside the surface.
    constexpr int32_t Side = 4000;
    TPage page;
    page.Width = page.Height = Side;
    page.RowsPerStrip = 16;
    page.Compression = COMPRESSION_LZW;
    page.Sample = [](uint32_t X, uint32_t Y, int S) { return ((X >> 4) + (Y >> 4) + uint32_t(S)) & 0xFF; };
    for (const uint16_t orientation : {uint16_t(ORIENTATION_TOPLEFT), uint16_t(ORIENTATION_RIGHTTOP)}) {
        SCOPED_TRACE(orientation);
        page.Orientation = orientation;
        TMemoryStream stream(Written(page));
        TStreamAdapter adapter(stream);
        // The surface is allocated before the peak is reset, so only what the reader takes counts.
        std::vector<uint32_t> surface(size_t(Side) * Side, 0);
        // The peak is reset before the baseline is taken, so VmHWM after the read minus the
        // baseline is what the reader held at most.
        Corvanith::Testing::ResetResidentPeak();
        const int64_t before = Corvanith::Testing::ResidentBytes();
        TTiffReader reader(adapter);
        ASSERT_TRUE(reader.Read(reinterpret_cast<uint8_t*>(surface.data()), Side * 4));
        // Under 16 MiB beyond a 64 MB surface, both upright and turned (orientation 6).
        EXPECT_LT(Corvanith::Testing::ResidentBytes("VmHWM:") - before, int64_t(16) << 20);
    }
}

TEST(Tiff, NothingReachesTheTerminal)
{
    // libtiff's complaints about damaged files become the reader's failure.
    TBytes cutDirectory = Written([] {
        TPage page;
        page.Sample = [](uint32_t X, uint32_t Y, int S) { return Varied(X, Y, S, 255); };
        return page;
    }());
    // The last 20 bytes of an ordinary written file are cut off.
    cutDirectory.resize(cutDirectory.size() - 20);
    // A 4 x 4 file whose compression tag holds 12345, a scheme libtiff does not have.
    TBytes badCompression = Bytes(TiffFile({{256, 4, {4}}, {257, 4, {4}}, {259, 3, {12345}}, {273, 4, {8}},
                                            {279, 4, {16}}},
                                           QByteArray(16, 'x'), false));
    // stderr is flushed, then descriptor 2 is pointed at a temporary file for the three decodes
    // and restored afterwards; the file must stay empty.
    fflush(stderr);
    const int saved = dup(2);
    char name[] = "/tmp/tiffstderrXXXXXX";
    const int captured = mkstemp(name);
    ASSERT_GE(captured, 0);
    dup2(captured, 2);
    std::vector<std::string> failures;
    for (const TBytes& file : {cutDirectory, badCompression, Fixture("tiff_qt_heap_overflow.tif")}) {
        const TDecoded decoded = Decode(file);
        failures.push_back(decoded.Failure);
        EXPECT_FALSE(decoded.Read);
    }
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // lseek to the end returns the file's size, which must be 0.
    EXPECT_EQ(lseek(captured, 0, SEEK_END), 0);
    close(captured);
    unlink(name);
    for (const std::string& failure : failures)
        EXPECT_FALSE(failure.empty());
    // The second file is the one with the unknown compression scheme.
    EXPECT_EQ(failures[1], "Compression scheme 12345 is not supported");
}

TEST(Tiff, WhatLibtiffCannotDecodeIsRefusedWithItsReason)
{
    struct TCase {
        const char* Name;
        uint64_t Bits;
        uint64_t Format;
        const char* Failure;
    };
    const TCase cases[] = {
        {"16-bit floating-point samples", 16, SAMPLEFORMAT_IEEEFP,
         "Sorry, can not handle images with IEEE floating-point samples"},
        {"24-bit samples", 24, SAMPLEFORMAT_UINT, "Sorry, can not handle images with 24-bit samples"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // 4 x 4 grey, one sample, 64 zero bytes at offset 8; tag 339 is SampleFormat.
        const TDecoded decoded = Decode(Bytes(TiffFile({{256, 4, {4}}, {257, 4, {4}}, {258, 3, {c.Bits}}, {259, 3, {1}},
                                                        {262, 3, {1}}, {273, 4, {8}}, {277, 3, {1}}, {279, 4, {64}},
                                                        {339, 3, {c.Format}}},
                                                       QByteArray(64, '\0'), false)));
        // Both are refused from the directory, with libtiff's own wording as the reason.
        EXPECT_EQ(decoded.Width, 0);
        EXPECT_EQ(decoded.Failure, c.Failure);
    }
}

// ---- Files that cannot hold what they claim ----

// Written by Qt's TIFF writer (libtiff's, with its defaults).
TBytes QtTiff(const QImage& Image, int Compression = 0)
{
    // Encoded through QImageWriter in the "tiff" format; the tests pass 0 for uncompressed and 1
    // for LZW, as their traces name them.
    const QByteArray file =
        Corvanith::Tests::Written(Image, "tiff", [&](QImageWriter& Writer) { Writer.setCompression(Compression); });
    EXPECT_FALSE(file.isEmpty());
    return Bytes(file);
}

void ExpectDecodes(const TBytes& File, const QImage& Source)
{
    const TDecoded decoded = Decode(File);
    ASSERT_EQ(decoded.Width, Source.width());
    ASSERT_EQ(decoded.Height, Source.height());
    // Converting to ARGB32 gives opaque sources alpha 255, matching the reader's output; the
    // comparison is exact.
    const QImage argb = Source.convertToFormat(QImage::Format_ARGB32);
    ExpectPixels(decoded, [&](uint32_t X, uint32_t Y) { return uint32_t(argb.pixel(int(X), int(Y))); });
}

// Sets a tag of the first directory of a little-endian classic TIFF.
void SetTiffTag(TBytes& Tiff, uint16_t Tag, uint32_t Value)
{
    // Only little-endian files are handled: at reads a little-endian value of 1 to 4 bytes by
    // folding from the last byte down.
    ASSERT_EQ(Tiff[0], 'I');
    const auto at = [&](size_t I, int Bytes) {
        uint32_t v = 0;
        for (int k = Bytes - 1; k >= 0; --k)
            v = v << 8 | Tiff[I + size_t(k)];
        return v;
    };
    // The first directory's offset is at byte 4; the directory starts with its count of 12-byte
    // entries.
    const size_t directory = at(4, 4);
    for (uint32_t e = 0; e < at(directory, 2); ++e) {
        const size_t entry = directory + 2 + 12 * size_t(e);
        if (at(entry, 2) != Tag)
            continue;
        // A SHORT (type 3) fills 2 bytes of the entry's 4-byte value field, any other type all 4;
        // the value is written in place, so only a tag with its one value held in the entry can be
        // set.
        const int bytes = at(entry + 2, 2) == 3 ? 2 : 4;
        for (int k = 0; k < bytes; ++k)
            Tiff[entry + 8 + size_t(k)] = uint8_t(Value >> (8 * k));
        return;
    }
    // A missing tag fails the test; FAIL returns from this helper only.
    FAIL() << "no tag " << Tag;
}

TEST(Tiff, QtsTiffsDecode)
{
    for (const int compression : {0, 1}) {
        SCOPED_TRACE(compression == 0 ? "uncompressed" : "LZW");
        ExpectDecodes(QtTiff(Detailed(64, 48), compression), Detailed(64, 48));
        ExpectDecodes(QtTiff(Detailed(1000, 700), compression), Detailed(1000, 700));
    }
    // A single-colour 4000 x 4000 picture, written with LZW.
    QImage flat(4000, 4000, QImage::Format_RGB32);
    flat.fill(0xFF336699u);
    ExpectDecodes(QtTiff(flat, 1), flat);
    // Opaque and translucent pixels, the faintest among them.
    QImage fixture(4, 3, QImage::Format_ARGB32);
    // Twelve colours for 4 x 3 pixels, placed row by row: colour i goes to (i % 4, i / 4).
    const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080,
                                0x80FF0000, 0x00000000, 0x40123456, 0xFFABCDEF, 0x01FFFFFF, 0xFF102030};
    for (int i = 0; i < 12; ++i)
        fixture.setPixel(i % 4, i / 4, colours[i]);
    ExpectDecodes(QtTiff(fixture), fixture);
    // The picture with translucent pixels must not be reported opaque; its RGB32 copy must.
    EXPECT_FALSE(Decode(QtTiff(fixture)).Opaque);
    const QImage opaque = fixture.convertToFormat(QImage::Format_RGB32);
    ExpectDecodes(QtTiff(opaque), opaque);
    EXPECT_TRUE(Decode(QtTiff(opaque)).Opaque);
}

TEST(Tiff, GreyWithAlphaKeepsItsAlpha)
{
    // Grey and alpha samples of 8 or 16 bits, the alpha straight
    // (unassociated) or premultiplied (associated), the grey stored from
    // black or from white, the samples side by side or in planes of their
    // own, in one strip or in tiles that the picture's edges cut.
    constexpr uint32_t W = 40, H = 3, Tile = 32;
    // Grey values wrap in uint8_t: the largest, 39 * 7 + 2 * 40 = 353, stores 97.
    const auto grey = [](uint32_t X, uint32_t Y) { return uint8_t(X * 7 + Y * 40); };
    // Alpha lies in 128..255 and is never 0, so dividing out premultiplied grey never divides by
    // zero.
    const auto alpha = [](uint32_t X, uint32_t Y) { return uint8_t(128 + (X * 5 + Y * 11) % 128); };
    struct TCase {
        const char* Name;
        uint16_t Photometric;
        uint16_t ExtraSample;
        bool Planes;
        uint16_t Bits;
        bool Tiled;
        bool BigEndian;
    };
    // Photometric 1 is grey from black and 0 from white; ExtraSample 2 is straight alpha and 1
    // premultiplied.
    const TCase cases[] = {
        {"straight", 1, 2, false, 8, false, false},
        {"premultiplied", 1, 1, false, 8, false, false},
        {"from white", 0, 2, false, 8, false, false},
        {"premultiplied from white", 0, 1, false, 8, false, false},
        {"in planes", 1, 2, true, 8, false, false},
        {"premultiplied in planes", 1, 1, true, 8, false, false},
        {"from white in planes", 0, 2, true, 8, false, false},
        {"in tiles", 1, 2, false, 8, true, false},
        {"16 bits", 1, 2, false, 16, false, false},
        {"16 bits premultiplied", 1, 1, false, 16, false, false},
        {"16 bits from white", 0, 2, false, 16, false, false},
        {"16 bits big-endian in tiles", 1, 2, false, 16, true, true},
        {"16 bits in planes", 1, 2, true, 16, false, false},
        {"16 bits premultiplied in planes", 1, 1, true, 16, false, false},
        {"16 bits from white in planes", 0, 2, true, 16, false, false},
        {"16 bits big-endian in planes of tiles", 1, 2, true, 16, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The stored sample of each pixel: grey (0) or alpha (1).
        const auto sample = [&](uint32_t X, uint32_t Y, int Which) {
            const uint8_t g = grey(X, Y), a = alpha(X, Y);
            if (Which == 1)
                return a;
            // Premultiplying rounds to nearest: grey 200 under alpha 128 stores (25600 + 127) /
            // 255 = 100.
            const auto stored = uint8_t(c.ExtraSample == 1 ? (g * a + 127) / 255 : g);
            return uint8_t(c.Photometric == 0 ? 255 - stored : stored);
        };
        // A 16-bit sample's low byte differs from its high byte: swapped
        // bytes would show.
        const auto wide = [&](uint8_t Value) { return c.Bits == 8 ? Value : uint32_t(Value << 8 | 0x80); };
        // Appends Bits / 8 bytes, most significant first for big-endian and least first otherwise;
        // 16-bit 0x6480 becomes 64 80 or 80 64.
        const auto put = [&](QByteArray& To, uint8_t Value) {
            const uint32_t v = wide(Value);
            for (int i = c.Bits / 8 - 1; i >= 0; --i)
                To.append(char(v >> (8 * (c.BigEndian ? i : c.Bits / 8 - 1 - i))));
        };
        // Each plane's pieces in turn, and in a piece each of its samples;
        // what a tile holds beyond the picture is zero.
        const uint32_t pieceWidth = c.Tiled ? Tile : W, pieceHeight = c.Tiled ? Tile : H;
        QByteArray data;
        std::vector<uint64_t> offsets, counts;
        // Plane -1 puts both samples of each pixel side by side; 0 and 1 select one sample per
        // plane.
        for (const int plane : c.Planes ? std::vector<int>{0, 1} : std::vector<int>{-1})
            for (uint32_t top = 0; top < H; top += pieceHeight)
                for (uint32_t left = 0; left < W; left += pieceWidth) {
                    // Offsets are absolute, counted from where TiffFile places the data.
                    offsets.push_back(TiffDataOffset(false) + uint64_t(data.size()));
                    for (uint32_t y = top; y < top + pieceHeight; ++y)
                        for (uint32_t x = left; x < left + pieceWidth; ++x)
                            for (const int which : {0, 1})
                                if (plane < 0 || plane == which)
                                    put(data, x < W && y < H ? sample(x, y, which) : 0);
                    // This piece's bytes: where the data ends now, less where the piece started.
                    counts.push_back(TiffDataOffset(false) + uint64_t(data.size()) - offsets.back());
                }
        // Tag 284 is PlanarConfig, 2 for planes; 338 declares the one extra sample's kind.
        std::vector<TTiffTag> tags = {{256, 4, {W}},  {257, 4, {H}},      {258, 3, {c.Bits, c.Bits}}, {259, 3, {1}},
                                      {262, 3, {c.Photometric}},          {277, 3, {2}},
                                      {284, 3, {c.Planes ? 2u : 1u}},     {338, 3, {c.ExtraSample}}};
        // Tiles use tags 322 to 325, width, length, offsets and counts; strips use offsets, rows
        // per strip and counts.
        if (c.Tiled)
            tags.insert(tags.end(), {{322, 3, {Tile}}, {323, 3, {Tile}}, {324, 4, offsets}, {325, 4, counts}});
        else
            tags.insert(tags.end(), {{273, 4, offsets}, {278, 4, {H}}, {279, 4, counts}});
        // TiffFile is told the same byte order that put used for the samples.
        const TDecoded decoded = Decode(Bytes(TiffFile(tags, data, false, c.BigEndian)));
        EXPECT_FALSE(decoded.Opaque);
        // Premultiplied and 16-bit samples come back within one step of
        // what they stand for, premultiplied ones divided out at the depth
        // they are stored in.
        const uint32_t max = c.Bits == 8 ? 255 : 65535;
        ExpectPixels(
            decoded,
            [&](uint32_t X, uint32_t Y) {
                uint32_t g = grey(X, Y);
                if (c.ExtraSample == 1) {
                    const uint32_t stored = wide(sample(X, Y, 0));
                    const double premultiplied = c.Photometric == 0 ? max - stored : stored;
                    // Premultiplied grey is divided out at the stored depth: stored 100 over alpha
                    // 128 gives 199, and from white the stored value is inverted first.
                    g = uint32_t(std::lround(std::min(1.0, premultiplied / wide(alpha(X, Y))) * 255));
                }
                return Argb(alpha(X, Y), g, g, g);
            },
            1);
        // Alpha must match exactly, although the colours get a tolerance of 1.
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                EXPECT_EQ(decoded.At(int32_t(x), int32_t(y)) >> 24, alpha(x, y));
    }
}

// Refused from its directory, before any buffer of its size: the peak
// resident size, set back to the current one, shows that nothing large was
// taken.
void ExpectRefusedBeforeItsPixels(const TBytes& File)
{
    // The peak is reset before the baseline, so VmHWM afterwards measures only what this reader
    // took.
    Corvanith::Testing::ResetResidentPeak();
    const int64_t before = Corvanith::Testing::ResidentBytes();
    TMemoryStream stream(File);
    TStreamAdapter adapter(stream);
    // Only the constructor runs, so the refusal must come from the directory.
    const TTiffReader reader(adapter);
    EXPECT_EQ(reader.Width(), 0);
    EXPECT_EQ(reader.Height(), 0);
    EXPECT_FALSE(reader.Failure().empty());
    // Memory is checked only where resident size shows it; the refusal itself is checked in every
    // build.
    if (Corvanith::Testing::ResidentMemoryTells) {
        EXPECT_LT(Corvanith::Testing::ResidentBytes("VmHWM:") - before, int64_t(16) << 20);
    }
}

TEST(Tiff, FrameLargerThanItsStripsIsRefused)
{
    for (const int compression : {0, 1}) {
        SCOPED_TRACE(compression == 0 ? "uncompressed" : "LZW");
        // A 64 x 64 Qt file whose width and height are then patched to 15000.
        TBytes grown = QtTiff(Detailed(64, 64), compression);
        SetTiffTag(grown, 256, 15000);
        SetTiffTag(grown, 257, 15000);
        // Too few strips for the rows it claims.
        ExpectRefusedBeforeItsPixels(grown);
        // One strip for all rows, far too short for them.
        SetTiffTag(grown, 278, 15000);
        // Refused before any pixels even once a single strip is said to cover every row.
        ExpectRefusedBeforeItsPixels(grown);
        // The one strip of a small picture, moved to run past the end.
        TBytes beyond = QtTiff(Detailed(16, 16), compression);
        // The strip offset is moved to 16 bytes before the end, so the strip runs past it.
        SetTiffTag(beyond, 273, uint32_t(beyond.size() - 16));
        ExpectRefusedBeforeItsPixels(beyond);
    }
}

// The tags of a Width x Height picture of 8-bit grey in strips of Rows
// rows, whose Offsets and Counts are given (none: the tag is left out).
std::vector<TTiffTag> GreyStrips(uint32_t Width, uint32_t Height, uint32_t Rows, uint64_t Compression, bool Big,
                                 std::vector<uint64_t> Offsets, std::vector<uint64_t> Counts)
{
    // Offsets and counts are LONG in classic files and LONG8 in BigTIFF.
    const uint16_t offsetType = Big ? 16 : 4;
    std::vector<TTiffTag> tags = {{256, 4, {Width}}, {257, 4, {Height}}, {258, 3, {8}}, {259, 3, {Compression}},
                                  {262, 3, {1}},     {277, 3, {1}},      {278, 4, {Rows}}};
    // Offsets always go in; an empty Counts leaves tag 279 out, so the file has no byte counts.
    tags.push_back({273, offsetType, std::move(Offsets)});
    if (!Counts.empty())
        tags.push_back({279, offsetType, std::move(Counts)});
    return tags;
}

// A grey picture whose samples the test knows, as the rows of a file.
struct TGreyPicture {
    QImage Image;
    QByteArray Samples;

    TGreyPicture(int Width, int Height) : Image(Width, Height, QImage::Format_RGB32)
    {
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                // Values wrap in uint8_t: at 64 x 48 the largest sum, 63 * 5 + 47 * 3 = 456,
                // stores 200.
                const auto v = uint8_t(x * 5 + y * 3);
                // One byte per pixel in row order, exactly the rows of an uncompressed 8-bit grey
                // strip.
                Samples.append(char(v));
                Image.setPixel(x, y, qRgb(v, v, v));
            }
    }
};

TEST(Tiff, StripsThatCannotBeBoundedAreRefusedBeforeAnySurface)
{
    // 40 bytes of 0x80 are all the pixel data each file holds.
    const QByteArray few(40, '\x80');
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "BigTIFF" : "classic");
        // Where TiffFile places the data, for classic or BigTIFF.
        const uint64_t data = TiffDataOffset(big);
        struct TCase {
            const char* Name;
            uint32_t Side;
            uint64_t Compression;
            std::vector<uint64_t> Counts;
        };
        // Each claims a side of Side pixels from 40 bytes; without byte
        // counts libtiff takes the rest of the file for the one strip.
        const TCase cases[] = {
            {"uncompressed without byte counts", 16000, 1, {}},
            {"LZW without byte counts", 16000, 5, {}},
            {"LZW", 16000, 5, {40}},
            {"a scheme libtiff does not know", 16000, 12345, {40}},
            {"a small picture in a scheme libtiff does not know", 4, 12345, {16}},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            // Compression 1 is none, 5 LZW, and 12345 a scheme libtiff does not have; each file
            // holds one strip of Side rows.
            ExpectRefusedBeforeItsPixels(
                Bytes(TiffFile(GreyStrips(c.Side, c.Side, c.Side, c.Compression, big, {data}, c.Counts), few, big)));
        }
        // Deflate without byte counts: the rest of the file may hold it, but
        // does not.
        EXPECT_FALSE(Decodes(Bytes(TiffFile(GreyStrips(100, 100, 100, 8, big, {data}, {}), few, big))));
        // Rows stored as they are need no counts while they lie in the
        // file: libtiff works them out from the picture's size.
        const TGreyPicture grey(64, 48);
        // Uncompressed 64 x 48 lying wholly in the file must decode with no counts.
        ExpectDecodes(Bytes(TiffFile(GreyStrips(64, 48, 48, 1, big, {data}, {}), grey.Samples, big)), grey.Image);
        // The strip moved on by more than the directory after it holds.
        EXPECT_FALSE(Decodes(Bytes(TiffFile(GreyStrips(64, 48, 48, 1, big, {data + 400}, {}), grey.Samples, big))));
    }
}

TEST(Tiff, BigTiffIsCheckedAsClassicTiff)
{
    const TGreyPicture grey(40, 24);
    const uint64_t data = TiffDataOffset(true);
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        // Strips of 10 rows, offsets and counts as LONG8 beyond the entries.
        const auto strips = [&](uint32_t Width, uint32_t Height, uint64_t LastCount) {
            // Three strips of 10 rows of 40 bytes, 400 bytes each, the last of 4 rows needing only
            // 160; offsets step by 400 through the samples.
            const std::vector<uint64_t> offsets = {data, data + 400, data + 800}, counts = {400, 400, LastCount};
            return Bytes(
                TiffFile(GreyStrips(Width, Height, 10, 1, true, offsets, counts), grey.Samples, true, bigEndian));
        };
        // Counts that fit decode.
        ExpectDecodes(strips(40, 24, 160), grey.Image);
        // Too few strips for the rows claimed.
        ExpectRefusedBeforeItsPixels(strips(15000, 15000, 160));
        // Counts running past the end, the rows themselves in the file.
        ExpectDecodes(strips(40, 24, 1 << 20), grey.Image);
        // A count of 2^62 still decodes, since the rows lie in the file.
        ExpectDecodes(strips(40, 24, uint64_t(1) << 62), grey.Image);

        // Tiles of 16 x 16, Deflate-compressed, offsets and counts as LONG.
        QByteArray tiles;
        // Tiles of 16 x 16 over 40 x 24: three across and two down, padded with zeros outside the
        // picture.
        std::vector<uint64_t> offsets, counts;
        for (int ty = 0; ty < 24; ty += 16)
            for (int tx = 0; tx < 40; tx += 16) {
                QByteArray tile;
                for (int y = ty; y < ty + 16; ++y)
                    for (int x = tx; x < tx + 16; ++x)
                        tile.append(x < 40 && y < 24 ? grey.Samples[y * 40 + x] : '\0');
                offsets.push_back(data + uint64_t(tiles.size()));
                // Level-9 zlib data without qCompress's 4-byte length prefix.
                tiles += qCompress(tile, 9).mid(4);
                // This tile's compressed length, the data's end less its start.
                counts.push_back(uint64_t(tiles.size()) + data - offsets.back());
            }
        // Compression 8 is Deflate; tags 322 to 325 give the tile size, offsets and counts.
        std::vector<TTiffTag> tags = {{256, 4, {40}},    {257, 4, {24}},   {258, 3, {8}},  {259, 3, {8}},
                                      {262, 3, {1}},     {277, 3, {1}},    {322, 3, {16}}, {323, 3, {16}},
                                      {324, 4, offsets}, {325, 4, counts}};
        ExpectDecodes(Bytes(TiffFile(tags, tiles, true, bigEndian)), grey.Image);
        // The same tiles for a picture of 4000 x 4000.
        tags[0].Values = tags[1].Values = {4000};
        // Width and height become 4000: six tiles cannot cover a picture that needs 250 x 250 of
        // them.
        ExpectRefusedBeforeItsPixels(Bytes(TiffFile(tags, tiles, true, bigEndian)));
    }
}

TEST(Tiff, TilesFarLargerThanThePictureAreRefusedBeforeAnyBuffer)
{
    // A 16 x 16 picture in one LZW tile of 65536 x 65536 pixels: 12 GiB of
    // samples for the one tile. A tile of 256 x 256 is common for such a
    // picture.
    const QByteArray lzw = QByteArray::fromHex("800000");
    // 65536 x 65536 pixels of 3 samples is 12 GiB for the one tile; 256 x 256 is 192 KiB and must
    // decode to width 16.
    for (const uint32_t tile : {65536u, 256u}) {
        SCOPED_TRACE(tile);
        const TBytes file = Bytes(TiffFile({{256, 4, {16}}, {257, 4, {16}}, {258, 3, {8, 8, 8}}, {259, 3, {5}},
                                            {262, 3, {2}}, {277, 3, {3}}, {322, 4, {tile}}, {323, 4, {tile}},
                                            {324, 4, {8}}, {325, 4, {3}}},
                                           lzw, false));
        if (tile > 256)
            ExpectRefusedBeforeItsPixels(file);
        else
            EXPECT_EQ(Decode(file).Width, 16);
    }
}

// The tags of a Width x Height picture of Samples samples of Bits bits
// (RGB from 3 samples on, else grey; the rest straight alpha and extra
// samples) in one strip, or in one tile of TileWidth x TileHeight, of Bytes
// bytes at the start of the data.
std::vector<TTiffTag> OnePiece(uint32_t Width, uint32_t Height, uint16_t Samples, uint16_t Bits, uint64_t Compression,
                               uint64_t Bytes, uint32_t TileWidth = 0, uint32_t TileHeight = 0)
{
    // Three samples or more give RGB, fewer give grey; every sample past the colours is declared
    // straight alpha.
    const uint16_t colours = Samples >= 3 ? 3 : 1;
    std::vector<TTiffTag> tags = {{256, 4, {Width}},
                                  {257, 4, {Height}},
                                  {258, 3, std::vector<uint64_t>(Samples, Bits)},
                                  {259, 3, {Compression}},
                                  {262, 3, {colours == 3 ? 2u : 1u}},
                                  {277, 3, {Samples}}};
    if (Samples > colours)
        tags.push_back({338, 3, std::vector<uint64_t>(Samples - colours, EXTRASAMPLE_UNASSALPHA)});
    // The one piece starts at byte 8, with a byte count of Bytes; a strip covers all Height rows.
    if (TileWidth > 0)
        tags.insert(tags.end(), {{322, 4, {TileWidth}}, {323, 4, {TileHeight}}, {324, 4, {8}}, {325, 4, {Bytes}}});
    else
        tags.insert(tags.end(), {{273, 4, {8}}, {278, 4, {Height}}, {279, 4, {Bytes}}});
    return tags;
}

// A picture 16 pixels wide of Rows one-row Deflate strips of grey, all of
// them the one Range at the start of the data.
TBytes SharedRange(uint32_t Rows, const QByteArray& Range)
{
    const uint64_t data = TiffDataOffset(false);
    // Every strip names the same offset and count, so Rows strips decode one range over and over.
    return Bytes(TiffFile({{256, 4, {16}},
                           {257, 4, {Rows}},
                           {258, 3, {8}},
                           {259, 3, {COMPRESSION_ADOBE_DEFLATE}},
                           {262, 3, {1}},
                           {273, 4, std::vector<uint64_t>(Rows, data)},
                           {277, 3, {1}},
                           {278, 4, {1}},
                           {279, 4, std::vector<uint64_t>(Rows, uint64_t(Range.size()))}},
                          Range, false));
}

TEST(Tiff, ClaimsTheDataCannotBackAreRefusedBeforeAnyBuffer)
{
    // Each would take from hundreds of megabytes to gigabytes, or read the
    // same bytes over and over, for a file of a few hundred bytes.
    const QByteArray few(64, '\x5A');
    // 64 bytes of 0x5A under a large picture's tags, one strip or tile.
    const auto claim = [&](uint32_t Width, uint32_t Height, uint16_t Samples, uint16_t Bits, uint64_t Compression,
                           uint32_t TileWidth = 0, uint32_t TileHeight = 0) {
        return Bytes(TiffFile(
            OnePiece(Width, Height, Samples, Bits, Compression, uint64_t(few.size()), TileWidth, TileHeight), few,
            false));
    };
    // Enough LZW for the picture, in one tile as large as it.
    const QByteArray lzw(512 << 10, '\x80');
    // 512 KiB of 0x80 as LZW for one 16000 x 16000 tile of 16-bit RGBA, which claims 2 GB of
    // samples.
    const TBytes tile =
        Bytes(TiffFile(OnePiece(16000, 16000, 4, 16, COMPRESSION_LZW, uint64_t(lzw.size()), 16000, 16000), lzw, false));
    // A Deflate stream of one row, padded to 40 kB.
    QByteArray range = qCompress(QByteArray(16, '\x40'), 9).mid(4);
    // A Deflate row of 16 bytes without qCompress's length, padded with zeros to 40,000 bytes;
    // 65535 strips sharing it would read about 2.6 GB.
    range.append(QByteArray(40000 - range.size(), '\0'));
    struct TCase {
        const char* Name;
        TBytes File;
    };
    const TCase cases[] = {
        {"JBIG data whose header claims a width of 0xDF000025", Fixture("tiff_jbig_huge_claim.tif")},
        {"16000 x 16000 RGB in one Zstandard strip of 64 bytes", Fixture("tiff_zstd_tiny_claim.tif")},
        {"16000 x 16000 RGBA of 16 bits in Zstandard", claim(16000, 16000, 4, 16, COMPRESSION_ZSTD)},
        {"16000 x 16000 RGBA of 16 bits in LZMA", claim(16000, 16000, 4, 16, COMPRESSION_LZMA)},
        {"a tile of 16000 x 64000", claim(16000, 16000, 4, 16, COMPRESSION_ZSTD, 16000, 64000)},
        {"one tile of 16000 x 16000 RGBA of 16 bits, 512 kB of LZW", tile},
        {"30 samples of 16 bits", claim(16000, 16000, 30, 16, COMPRESSION_ZSTD)},
        {"200 samples of 8 bits", claim(2000, 2000, 200, 8, COMPRESSION_ZSTD)},
        {"16000 x 16000 RGBA in one WebP strip", claim(16000, 16000, 4, 8, COMPRESSION_WEBP)},
        {"16000 x 16000 RGBA in one LERC strip", claim(16000, 16000, 4, 8, COMPRESSION_LERC)},
        {"65535 strips all of one range of 40 kB", SharedRange(65535, range)},
    };
    // Each must be refused from its directory, before any large buffer.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRefusedBeforeItsPixels(c.File);
    }
}

TEST(Tiff, StripsSharingTheirZerosDecode)
{
    // A 64 x 64 grey picture in 16 strips, all pointing at one strip of
    // zeros: stored as it is, and in Deflate.
    const QByteArray zeros(64 * 4, '\0');
    for (const bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "Deflate" : "uncompressed");
        // One strip of 4 rows of 64 zero bytes, stored or Deflate-compressed.
        const QByteArray strip = deflate ? qCompress(zeros, 9).mid(4) : zeros;
        // Sixteen strips of 4 rows all point at it, covering the 64 rows.
        const std::vector<uint64_t> offsets(16, TiffDataOffset(false)), counts(16, uint64_t(strip.size()));
        const TDecoded decoded =
            Decode(Bytes(TiffFile(GreyStrips(64, 64, 4, deflate ? 8 : 1, false, offsets, counts), strip, false)));
        // Zeros are black grey, opaque.
        ExpectPixels(decoded, [](uint32_t, uint32_t) { return Argb(255, 0, 0, 0); });
    }
}

TEST(Tiff, AStripLargerThanABandTakesABandBesideTheSurface)
{
    if (!Corvanith::Testing::ResidentMemoryTells)
        GTEST_SKIP() << "the sanitizer's quarantine hides what the reader keeps";
    // 4000 x 4000 RGBA of 16 bits in one LZW strip of 512 kB of garbage:
    // enough data for the 128 MB of samples it claims, but they do not
    // decode.
    constexpr uint32_t Side = 4000;
    // Fixed seed, so the garbage is the same in every run.
    std::mt19937 random(7);
    QByteArray garbage(512 << 10, '\0');
    for (char& byte : garbage)
        byte = char(random());
    TMemoryStream stream(
        Bytes(TiffFile(OnePiece(Side, Side, 4, 16, COMPRESSION_LZW, uint64_t(garbage.size())), garbage, false)));
    TStreamAdapter adapter(stream);
    // The surface is allocated before the peak is reset, so it is not counted.
    std::vector<uint32_t> surface(size_t(Side) * Side, 0);
    Corvanith::Testing::ResetResidentPeak();
    const int64_t before = Corvanith::Testing::ResidentBytes();
    TTiffReader reader(adapter);
    ASSERT_EQ(reader.Width(), int32_t(Side));
    // The samples do not decode, so Read fails and leaves a reason.
    EXPECT_FALSE(reader.Read(reinterpret_cast<uint8_t*>(surface.data()), Side * 4));
    EXPECT_FALSE(reader.Failure().empty());
    // Under 32 MiB above the baseline, against the 128 MB of samples the strip claims.
    EXPECT_LT(Corvanith::Testing::ResidentBytes("VmHWM:") - before, int64_t(32) << 20);
}

TEST(Tiff, StripsLargerThanABandDecodeAsSmallOnes)
{
    // Each picture in strips of 600 rows, more than 4 MB, read a band at a
    // time across their edges, and in strips of 16 rows, read whole: the
    // same pixels.
    struct TCase {
        const char* Name;
        uint16_t Planar;
        uint16_t Compression;
        uint16_t Orientation;
    };
    const TCase cases[] = {
        {"side by side", PLANARCONFIG_CONTIG, COMPRESSION_LZW, ORIENTATION_TOPLEFT},
        {"in planes", PLANARCONFIG_SEPARATE, COMPRESSION_ADOBE_DEFLATE, ORIENTATION_TOPLEFT},
        {"in planes, turned", PLANARCONFIG_SEPARATE, COMPRESSION_ZSTD, ORIENTATION_LEFTBOT},
        {"uncompressed, turned", PLANARCONFIG_CONTIG, COMPRESSION_NONE, ORIENTATION_RIGHTTOP},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Entry 7 is RGBA with associated alpha, written at 16 bits.
        TStoredPicture picture = StoredPicture(StoredKinds[7], 16);
        // 1000 x 700 RGBA of 16 bits: a 600-row strip holds 4.8 MB.
        picture.Page.Width = 1000;
        picture.Page.Height = 700;
        picture.Page.Planar = c.Planar;
        picture.Page.Compression = c.Compression;
        picture.Page.Orientation = c.Orientation;
        picture.Page.RowsPerStrip = 600;
        const TDecoded large = Decode(Written(picture.Page));
        picture.Page.RowsPerStrip = 16;
        const TDecoded small = Decode(Written(picture.Page));
        EXPECT_TRUE(large.Read) << large.Failure;
        EXPECT_TRUE(small.Read) << small.Failure;
        // Equal pixel for pixel: reading a band at a time must not change any value.
        EXPECT_TRUE(large.Pixels == small.Pixels);
    }
    // Subsampled YCbCr, which libtiff turns into pixels.
    const auto sample = [](uint32_t X, uint32_t Y, int S) {
        return S == 0 ? Varied(X, Y, 0, 255) : 96 + (X / 2 + Y / 2 * 3 + uint32_t(S)) % 64;
    };
    // One strip of 1600 rows against strips of 16.
    const TDecoded large = Decode(YCbCrFile(2400, 1600, 1600, ORIENTATION_TOPLEFT, sample));
    const TDecoded small = Decode(YCbCrFile(2400, 1600, 16, ORIENTATION_TOPLEFT, sample));
    ASSERT_TRUE(large.Read) << large.Failure;
    EXPECT_TRUE(large.Pixels == small.Pixels);
}

TEST(Tiff, EverySchemeLibtiffWritesDecodes)
{
    // Varied pictures, and flat ones at each scheme's strongest setting in
    // one strip: the least data that scheme can give for them.
    struct TCase {
        const char* Name;
        uint16_t Compression;
        uint16_t Photometric;
        std::function<void(TIFF*)> Tags;
    };
    const TCase cases[] = {
        {"Zstandard", COMPRESSION_ZSTD, PHOTOMETRIC_RGB,
         [](TIFF* Tiff) { TIFFSetField(Tiff, TIFFTAG_ZSTD_LEVEL, 22); }},
        {"LZMA", COMPRESSION_LZMA, PHOTOMETRIC_RGB, [](TIFF* Tiff) { TIFFSetField(Tiff, TIFFTAG_LZMAPRESET, 9); }},
        {"Deflate", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB,
         [](TIFF* Tiff) { TIFFSetField(Tiff, TIFFTAG_ZIPQUALITY, 9); }},
        {"LZW", COMPRESSION_LZW, PHOTOMETRIC_RGB, nullptr},
        {"PackBits", COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, nullptr},
        {"lossless WebP", COMPRESSION_WEBP, PHOTOMETRIC_RGB,
         [](TIFF* Tiff) { TIFFSetField(Tiff, TIFFTAG_WEBP_LOSSLESS, 1); }},
        {"LERC", COMPRESSION_LERC, PHOTOMETRIC_RGB, nullptr},
        {"JBIG", COMPRESSION_JBIG, PHOTOMETRIC_MINISWHITE, nullptr},
        {"JBIG, least significant bit first", COMPRESSION_JBIG, PHOTOMETRIC_MINISWHITE,
         [](TIFF* Tiff) { TIFFSetField(Tiff, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB); }},
        {"fax group 4", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, nullptr},
    };
    for (const TCase& c : cases)
        for (const bool flat : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.Name << (flat ? ", flat" : ", varied"));
            const bool bilevel = c.Photometric == PHOTOMETRIC_MINISWHITE;
            TPage page;
            page.Photometric = c.Photometric;
            // Bilevel schemes get 1-bit samples from white; the others 8-bit RGB.
            page.Bits = bilevel ? 1 : 8;
            page.Samples = bilevel ? 1 : 3;
            page.Compression = c.Compression;
            page.Tags = c.Tags;
            // Flat pictures are 2000 x 1000 and varied ones 37 x 23, each in one strip.
            page.Width = flat ? 2000 : 37;
            page.Height = page.RowsPerStrip = flat ? 1000 : 23;
            const uint32_t max = bilevel ? 1 : 255;
            // Captures flat and max by reference; both live until the decode is done.
            page.Sample = [&](uint32_t X, uint32_t Y, int S) { return flat ? 0 : Varied(X, Y, S, max); };
            ExpectPixels(Decode(Written(page)), [&](uint32_t X, uint32_t Y) {
                if (bilevel) {
                    // From white, a stored 0 shows white and a 1 black; a flat page stores only
                    // zeros and so shows white.
                    const uint32_t v = flat || Varied(X, Y, 0, 1) == 0 ? 255 : 0;
                    return Argb(255, v, v, v);
                }
                return flat ? Argb(255, 0, 0, 0)
                            : Argb(255, Varied(X, Y, 0, 255), Varied(X, Y, 1, 255), Varied(X, Y, 2, 255));
            });
        }
}

TEST(Tiff, AHugeSideIsRefusedBeforeItsPixels)
{
    // As many pixels as the largest square holds, in one column; and a
    // picture beyond the square.
    for (const auto& [width, height] : {std::pair{1u, 256000000u}, std::pair{16001u, 16000u}}) {
        // 1 x 256,000,000 has as many pixels as 16000 x 16000; 16001 x 16000 is one column beyond
        // that square.
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        // One byte of data at offset 8, with a count of 1.
        ExpectRefusedBeforeItsPixels(
            Bytes(TiffFile(GreyStrips(width, height, height, 1, false, {8}, {1}), "x", false)));
    }
}

TEST(Tiff, FilesCutShortAreRefused)
{
    // Without its last bytes a file may still hold every pixel: then it
    // gives exactly those pixels.
    const QImage image = Detailed(64, 48);
    for (const int compression : {0, 1}) {
        const TBytes file = QtTiff(image, compression);
        const size_t size = file.size();
        // From one byte short down to 40 bytes, for uncompressed and LZW.
        for (const size_t length : {size - 1, size * 9 / 10, size * 3 / 4, size / 2, size / 4, size_t(40)}) {
            SCOPED_TRACE(testing::Message() << compression << " cut to " << length << " of " << size);
            const TDecoded decoded = Decode(TBytes(file.begin(), file.begin() + ptrdiff_t(length)));
            // A cut file that still reads must match the source exactly; one that does not must
            // say why.
            if (decoded.Read)
                ExpectDecodes(TBytes(file.begin(), file.begin() + ptrdiff_t(length)), image);
            else
                EXPECT_FALSE(decoded.Failure.empty());
        }
    }
}

// ---- Fuzzing ----

// Small files of every kind the reader takes, and the files of the reports.
std::vector<TBytes> FuzzSeeds()
{
    std::vector<TBytes> seeds = {Fixture("tiff_qt_heap_overflow.tif"), Fixture("ga8_tile_none.tif"),
                                 Fixture("rgb_tile_none.tif"),           Fixture("tiff_palette_alpha.tif"),
                                 Fixture("tiff_cmyk_alpha.tif"),         Fixture("tiff_lab_16bit.tif")};
    // Grey from white with associated alpha, and RGBA straight and associated: each as LZW strips
    // at orientation 8, and as Deflate tiles in planes in a big-endian BigTIFF.
    for (const TStoredKind& kind : {StoredKinds[4], StoredKinds[6], StoredKinds[7]}) {
        TStoredPicture picture = StoredPicture(kind, 16);
        picture.Page.Width = 20;
        picture.Page.Height = 10;
        picture.Page.Compression = COMPRESSION_LZW;
        picture.Page.Orientation = ORIENTATION_LEFTBOT;
        seeds.push_back(Written(picture.Page));
        picture.Page.Tile = 16;
        picture.Page.Planar = PLANARCONFIG_SEPARATE;
        picture.Page.Compression = COMPRESSION_ADOBE_DEFLATE;
        seeds.push_back(Written(picture.Page, true, true));
    }
    // Makes a sample function of Varied values up to Max.
    const auto varied = [](uint32_t Max) {
        return [Max](uint32_t X, uint32_t Y, int S) { return Varied(X, Y, S, Max); };
    };
    // Sixteen mid-level entries per channel, enough for 4-bit indices.
    std::vector<uint16_t> colormap(3 * 16, 0x8000);
    TPage palette;
    palette.Width = 20;
    palette.Height = 18;
    palette.Photometric = PHOTOMETRIC_PALETTE;
    palette.Bits = 4;
    palette.Samples = 1;
    palette.Tile = 16;
    palette.Sample = varied(15);
    palette.Tags = [&](TIFF* Tiff) {
        TIFFSetField(Tiff, TIFFTAG_COLORMAP, colormap.data(), colormap.data() + 16, colormap.data() + 32);
    };
    seeds.push_back(Written(palette));
    // Depths and kinds this reader unpacks itself, with alpha.
    struct TDeep {
        uint16_t Photometric, Bits, Samples;
        int Extra;
        uint16_t Planar;
    };
    // Kinds the reader unpacks itself: 12-bit RGB with an unspecified extra, 1-bit grey of two
    // samples with no ExtraSamples tag, 32-bit grey in planes, a 4-bit palette with alpha in
    // planes, 16-bit CMYK with associated alpha, and 8-bit L*a*b* with alpha.
    for (const TDeep& deep : {TDeep{PHOTOMETRIC_RGB, 12, 4, EXTRASAMPLE_UNSPECIFIED, PLANARCONFIG_CONTIG},
                              TDeep{PHOTOMETRIC_MINISBLACK, 1, 2, -1, PLANARCONFIG_CONTIG},
                              TDeep{PHOTOMETRIC_MINISBLACK, 32, 1, -1, PLANARCONFIG_SEPARATE},
                              TDeep{PHOTOMETRIC_PALETTE, 4, 2, EXTRASAMPLE_UNASSALPHA, PLANARCONFIG_SEPARATE},
                              TDeep{PHOTOMETRIC_SEPARATED, 16, 5, EXTRASAMPLE_ASSOCALPHA, PLANARCONFIG_CONTIG},
                              TDeep{PHOTOMETRIC_CIELAB, 8, 4, EXTRASAMPLE_UNASSALPHA, PLANARCONFIG_SEPARATE}}) {
        // For 32 bits Varied draws up to 0xFFFFFFFE, which keeps Max + 1 from wrapping to 0;
        // palette seeds reuse the 16-entry colour map through palette.Tags.
        const TPage page{.Width = 20,
                         .Height = 18,
                         .Photometric = deep.Photometric,
                         .Bits = deep.Bits,
                         .Samples = deep.Samples,
                         .Extra = deep.Extra,
                         .Planar = deep.Planar,
                         .Compression = COMPRESSION_LZW,
                         .Tile = 16,
                         .Sample = varied(deep.Bits == 32 ? 0xFFFFFFFEu : (1u << deep.Bits) - 1),
                         .Tags = deep.Photometric == PHOTOMETRIC_PALETTE ? palette.Tags : nullptr};
        // 16-bit seeds are written big-endian, the others little-endian.
        seeds.push_back(Written(page, deep.Bits == 16));
    }
    TPage cmyk;
    cmyk.Width = 20;
    cmyk.Height = 10;
    cmyk.Photometric = PHOTOMETRIC_SEPARATED;
    cmyk.Samples = 4;
    cmyk.Planar = PLANARCONFIG_SEPARATE;
    cmyk.Compression = COMPRESSION_PACKBITS;
    cmyk.Sample = varied(255);
    seeds.push_back(Written(cmyk, true));
    TPage fax;
    fax.Width = 40;
    fax.Height = 12;
    fax.Photometric = PHOTOMETRIC_MINISWHITE;
    fax.Bits = 1;
    fax.Samples = 1;
    fax.Compression = COMPRESSION_CCITTFAX4;
    fax.Sample = varied(1);
    seeds.push_back(Written(fax));
    TPage jpeg;
    jpeg.Width = 24;
    jpeg.Height = 20;
    jpeg.Photometric = PHOTOMETRIC_YCBCR;
    jpeg.Compression = COMPRESSION_JPEG;
    jpeg.Tile = 16;
    jpeg.Sample = varied(255);
    jpeg.Tags = [](TIFF* Tiff) { TIFFSetField(Tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); };
    seeds.push_back(Written(jpeg));
    // Subsampled YCbCr at orientation 6, in strips of 4 rows.
    seeds.push_back(YCbCrFile(20, 10, 4, ORIENTATION_RIGHTTOP, varied(255)));
    return seeds;
}

TEST(Tiff, DamagedFilesAreRefusedOrDecodedSafely)
{
    // Each is refused with a reason, or decodes; the sanitizers' builds
    // watch every access.
    const std::vector<TBytes> seeds = FuzzSeeds();
    // A fixed seed, so every run makes the same files, and edge values the mutator may write into
    // them.
    Corvanith::Tests::TMutator mutator(20240611, {0, 1, 2, 3, 8, 16, 255, 256, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF,
                                                  0x80000000, 0xFFFFFFFF});
    int decoded = 0, refused = 0;
    for (int i = 0; i < 500; ++i) {
        // Seeds are taken in turn, each changed one more time than mutator.Below(6) gives.
        TBytes file = seeds[size_t(i) % seeds.size()];
        for (size_t changes = 1 + mutator.Below(6); changes > 0; --changes)
            mutator.Mutate(file);
        TMemoryStream stream(file);
        TStreamAdapter adapter(stream);
        TTiffReader reader(adapter);
        // Within what a test may take: the decoder takes larger ones.
        if (int64_t(reader.Width()) * reader.Height() > 4'000'000)
            continue;
        // Pictures over 4,000,000 pixels have already been skipped and are counted neither way.
        bool read = false;
        // Only a positive width gets a buffer and a Read; anything else counts as refused.
        if (reader.Width() > 0) {
            std::vector<uint32_t> pixels(size_t(reader.Width()) * size_t(reader.Height()));
            read = reader.Read(reinterpret_cast<uint8_t*>(pixels.data()), reader.Width() * 4);
        }
        ++(read ? decoded : refused);
        // A read must leave no failure text, and a refusal must leave one.
        EXPECT_EQ(reader.Failure().empty(), read) << "input " << i;
    }
    // Both outcomes must occur more than 20 times in 500, so the mutations neither ruin every file
    // nor leave them all readable.
    EXPECT_GT(decoded, 20);
    EXPECT_GT(refused, 20);
}

} // namespace
