#pragma once
// Pictures the desktop hands over: the bytes of the clipboard's picture, and
// captures of the screen as bitmaps of the imaging layer.
#include "platform/codecs.h"

#include <QIcon>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvanith::Platform {

class TSharedBitmap;

// An icon showing a copy of Bitmap's pixels.
QIcon IconFromBitmap(const TSharedBitmap& Bitmap);

// The clipboard offers a picture: data of a kind the decoder reads (PNG,
// JPEG, BMP, GIF or TIFF). What else it offers, Qt's own decoded image
// included, is no picture here: it would be decoded by Qt's image plugins,
// beyond our readers' bounds.
bool ClipboardHasBitmap();
// The bytes of the first of those kinds the clipboard offers, PNG first, for
// the decoder that reads files; empty when it offers none.
std::vector<uint8_t> ClipboardBitmap();

// The part Rect (screen coordinates) of the whole screen, or null when the
// platform gives no picture of it (an offscreen display, a refused grab).
std::unique_ptr<TBitmap> GrabScreen(const QRect& Rect);
// The primary screen's rectangle, screen coordinates; empty without a screen.
QRect ScreenRect();

} // namespace Corvanith::Platform
