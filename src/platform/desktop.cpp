#include "platform/desktop.h"

#include "platform/imaging.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <iterator>

namespace Corvanith::Platform {

QIcon IconFromBitmap(const TSharedBitmap& Bitmap) { return QIcon(QPixmap::fromImage(Bitmap.Image().copy())); }

namespace {

// The kinds the decoder reads, as clipboards name them, in the order they
// are taken: PNG, which keeps alpha and which most programs offer, first.
// Which reader decodes the bytes their signature decides.
constexpr const char* PictureKinds[] = {"image/png",   "image/jpeg", "image/bmp",
                                        "image/x-bmp", "image/gif",  "image/tiff"};

// The first picture kind Data offers; null when it offers none.
const char* OfferedKind(const QMimeData* Data)
{
    if (Data == nullptr)
        return nullptr;
    const auto kind = std::find_if(std::begin(PictureKinds), std::end(PictureKinds),
                                   [Data](const char* Kind) { return Data->hasFormat(QLatin1String(Kind)); });
    return kind == std::end(PictureKinds) ? nullptr : *kind;
}

} // namespace

bool ClipboardHasBitmap() { return OfferedKind(QGuiApplication::clipboard()->mimeData()) != nullptr; }

std::vector<uint8_t> ClipboardBitmap()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const char* kind = OfferedKind(data);
    if (kind == nullptr)
        return {};
    const QByteArray bytes = data->data(QLatin1String(kind));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::unique_ptr<TBitmap> GrabScreen(const QRect& Rect)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || Rect.isEmpty())
        return nullptr;
    const QPixmap shot = screen->grabWindow(0, Rect.x(), Rect.y(), Rect.width(), Rect.height());
    if (shot.isNull())
        return nullptr;
    return std::make_unique<TBitmap>(shot.toImage());
}

QRect ScreenRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? QRect() : screen->geometry();
}

} // namespace Corvanith::Platform
