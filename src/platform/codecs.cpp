/*
 * Decodes and encodes pictures over a stream interface. The decoder's constructor records the
 * stream's position, reads the signature through Checks, seeks back, and lets the first matching
 * entry of a fixed table open a format reader. Width and Height are kept only when the size is
 * allowed, so Valid is true only for an accepted picture. Read passes the caller's buffer to that
 * reader, and any refusal puts the stream back at the recorded start.
 */
#include "platform/codecs.h"

#include "platform/formats/bmp.h"
#include "platform/formats/gif.h"
#include "platform/formats/jpeg.h"
#include "platform/formats/pixels.h"
#include "platform/formats/png.h"
#include "platform/formats/tiff.h"
#include "platform/imaging.h"
#include "platform/streamdevice.h"

#include <QImageWriter>

#include <algorithm>
#include <type_traits>

namespace Corvanith::Platform {

namespace {

struct TDecodedFormat {
    TGuid Format;
    // Receives only the bytes actually read, which may be fewer than SignatureBytes.
    bool (*Matches)(TSignature Head);
    std::unique_ptr<TFormatReader> (*Open)(IStream& Stream, IStream& Checks);
};

// A reader without checks of its own reads its file's structure as its
// decode needs it.
template <class TReader> std::unique_ptr<TFormatReader> Open(IStream& Stream, IStream& Checks)
{
    // A reader whose constructor takes both interfaces gets Checks for its reads of the file's
    // structure; any other reads only through Stream.
    if constexpr (std::is_constructible_v<TReader, IStream&, IStream&>)
        return std::make_unique<TReader>(Stream, Checks);
    else
        return std::make_unique<TReader>(Stream);
}

// Chosen by signature, never by Qt's guess: Qt would also take text that
// looks like an X bitmap or a portable pixmap for a picture.
const TDecodedFormat* SniffFormat(TSignature Head)
{
    static const TDecodedFormat Formats[] = {
        {ImageFormatPNG, TPngReader::Matches, Open<TPngReader>},
        {ImageFormatJPEG, TJpegReader::Matches, Open<TJpegReader>},
        {ImageFormatGIF, TGifReader::Matches, Open<TGifReader>},
        {ImageFormatBMP, TBmpReader::Matches, Open<TBmpReader>},
        {ImageFormatTIFF, TTiffReader::Matches, Open<TTiffReader>},
    };
    // The first entry that accepts Head wins, so the table's order decides between overlapping
    // signatures.
    for (const TDecodedFormat& format : Formats)
        if (format.Matches(Head))
            return &format;
    return nullptr;
}

} // namespace

TBitmap::TBitmap(QImage Image, const TGuid& RawFormat) : FImage(std::move(Image)), FRawFormat(RawFormat) {}

void TBitmap::ReadPixels(uint8_t* Bits, int32_t Stride) const { ConvertRows(FImage, Bits, Stride); }

TImageDecoder::TImageDecoder(IStream& Stream, IStream& Checks) : FStream(Stream)
{
    // A move of zero from origin 1 reports the current position into FStart; if that fails, no
    // reader is made and Valid stays false.
    if (!Succeeded(FStream.Seek(0, 1, &FStart)))
        return;
    uint8_t head[SignatureBytes];
    uint32_t got = 0;
    // A failed read counts as zero bytes read.
    if (!Succeeded(Checks.Read(head, sizeof(head), &got)))
        got = 0;
    // The signature read moved the shared position; readers must start at the picture's first
    // byte.
    FStream.Seek(int64_t(FStart), 0, nullptr);
    const TDecodedFormat* format = SniffFormat(TSignature(head, std::min<size_t>(got, sizeof(head))));
    if (format == nullptr)
        return;
    FReader = format->Open(FStream, Checks);
    // Checked before FWidth is set, so a refused picture stays invalid; Refuse rewinds whatever
    // the reader's header read consumed.
    if (!DecodedSizeAllowed(FReader->Width(), FReader->Height())) {
        Refuse();
        return;
    }
    FWidth = FReader->Width();
    FHeight = FReader->Height();
    FRawFormat = format->Format;
}

TImageDecoder::~TImageDecoder() = default;

bool TImageDecoder::Refuse()
{
    FStream.Seek(int64_t(FStart), 0, nullptr);
    return false;
}

bool TImageDecoder::Read(uint8_t* Bits, int32_t Stride)
{
    // Valid is false whenever no reader was opened, so FReader is used only behind it.
    if (!Valid() || !FReader->Read(Bits, Stride))
        return Refuse();
    FOpaque = FReader->Opaque();
    return true;
}

const std::vector<TImageCodecInfo>& ImageEncoders()
{
    // Class identifiers of one series, one per encoder.
    static const auto Clsid = [](uint32_t Data1) {
        // Only the first field differs between encoders.
        return TGuid{Data1, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    };
    static const std::vector<TImageCodecInfo> encoders = {
        {Clsid(0x557CF400), ImageFormatBMP, "image/bmp", "bmp"},
        {Clsid(0x557CF401), ImageFormatJPEG, "image/jpeg", "jpeg"},
        {Clsid(0x557CF402), ImageFormatGIF, "image/gif", "gif"},
        {Clsid(0x557CF405), ImageFormatTIFF, "image/tiff", "tiff"},
        {Clsid(0x557CF406), ImageFormatPNG, "image/png", "png"},
    };
    return encoders;
}

bool EncodeImage(const TSharedBitmap& Bitmap, IStream& Stream, const TGuid& EncoderClsid)
{
    const auto& encoders = ImageEncoders();
    const auto encoder = std::find_if(encoders.begin(), encoders.end(),
                                      [&](const TImageCodecInfo& e) { return e.Clsid == EncoderClsid; });
    if (encoder == encoders.end())
        return false;
    TStreamDevice device(Stream, QIODevice::WriteOnly);
    QImageWriter writer(&device, encoder->QtFormat);
    return writer.write(Bitmap.Image());
}

std::unique_ptr<TBitmap> ScaleImage(const TSharedBitmap& Source, int32_t SrcWidth, int32_t SrcHeight, int32_t Width,
                                    int32_t Height, bool Opaque)
{
    const QImage& whole = Source.Image();
    // The view shares the source's bits and row length without copying, so only the first SrcWidth
    // pixels of the first SrcHeight rows are scaled; with Opaque, Format_RGB32 ignores the alpha
    // byte.
    const QImage view(whole.constBits(), SrcWidth, SrcHeight, whole.bytesPerLine(),
                      Opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    return std::make_unique<TBitmap>(view.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace Corvanith::Platform
