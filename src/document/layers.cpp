/*
 * Implements the layer kinds of a shown document. The image layer owns the picture surface and
 * keeps a cached opacity answer until the surface changes. The other kinds take their rectangle
 * from the image layer, reached through the layer's document, so their getters and paints need the
 * layer to be inserted first. Frame and shadow reach a margin beyond the picture; the brush mask,
 * made on first use, has the picture's rectangle and zero size until then.
 */
#include "document/layers.h"

#include "graphics/errors.h"
#include "graphics/region.h"
#include "graphics/surface.h"

namespace Corvanith::Document {

using Graphics::TCorvRectangle;
using Graphics::TCorvRegion;
using Graphics::TCorvSurface;

namespace {

const TCorvImageLayer& ImageOf(const TCorvLayer& Layer) { return Layer.Document()->ImageLayer(); }

} // namespace

// ---- Image layer ----

TCorvImageLayer::TCorvImageLayer(std::unique_ptr<TCorvSurface> Surface) : FSurface(std::move(Surface))
{
    if (!FSurface)
        throw EArgumentError("An image layer needs a surface.");
}

TCorvImageLayer::~TCorvImageLayer() = default;

int32_t TCorvImageLayer::GetHeight() const { return FSurface->Height(); }
int32_t TCorvImageLayer::GetWidth() const { return FSurface->Width(); }
bool TCorvImageLayer::IsOpaque() const
{
    // Without HasAlpha no pixel scan runs; otherwise DetectAlpha decides, once until the cache is
    // cleared.
    if (!FOpaque)
        FOpaque = !FSurface->HasAlpha() || !FSurface->DetectAlpha();
    return *FOpaque;
}

void TCorvImageLayer::Paint(TCorvSurface& Target, int32_t X, int32_t Y, const TCorvRectangle& SrcRect)
{
    if (IsOpaque())
        FSurface->CopyTo(Target, X, Y, SrcRect);
    else
        FSurface->AlphaBlendTo(Target, X, Y, SrcRect);
}

void TCorvImageLayer::SetSurface(std::unique_ptr<TCorvSurface> Surface)
{
    // Checked before the old surface is released, so a null argument leaves the layer as it was.
    if (!Surface)
        throw EArgumentError("An image layer needs a surface.");
    FSurface = std::move(Surface);
    SurfaceChanged();
}

void TCorvImageLayer::SurfaceChanged()
{
    FOpaque.reset();
    // A layer not yet inserted has no document bounds to update.
    if (Document() != nullptr)
        Document()->UpdateBounds();
}

// ---- Layers around the picture ----

int32_t TCorvSurroundLayer::GetHeight() const { return Shown() ? ImageOf(*this).GetHeight() + 2 * Margin() : 0; }
// Example: a 1920-pixel-wide picture with BorderWidth 10 gives the frame left -10 and width 1940;
// the shadow's margin of 13 gives left -13 and width 1946.
int32_t TCorvSurroundLayer::GetLeft() const { return Shown() ? ImageOf(*this).GetLeft() - Margin() : 0; }
int32_t TCorvSurroundLayer::GetTop() const { return Shown() ? ImageOf(*this).GetTop() - Margin() : 0; }
int32_t TCorvSurroundLayer::GetWidth() const { return Shown() ? ImageOf(*this).GetWidth() + 2 * Margin() : 0; }

void TCorvBackgroundLayer::Paint(TCorvSurface& Target, int32_t X, int32_t Y, const TCorvRectangle& SrcRect)
{
    const TCorvImageLayer& image = ImageOf(*this);
    const int32_t bw = FSettings.BorderWidth;
    // The layer starts BorderWidth pixels left of and above the picture, which puts the picture at
    // (bw, bw) in layer coordinates.
    const TCorvRectangle pictureRect{bw, bw, image.GetWidth(), image.GetHeight()};
    // Layer coordinates to Target coordinates.
    const int32_t dx = X - SrcRect.X;
    const int32_t dy = Y - SrcRect.Y;
    // Under an opaque picture nothing is filled: Document::Paint has already cut that area from
    // this layer's region, because the image layer above covers it.
    if (!image.IsOpaque()) {
        TCorvRectangle r = Graphics::IntersectRectangles(pictureRect, SrcRect);
        if (r.Width != 0 && r.Height != 0) {
            r.X += dx;
            r.Y += dy;
            switch (uint8_t(FSettings.BackgroundStyle)) {
            case uint8_t(Settings::TBackgroundStyle::Solid):
                Target.FillRect(r, FSettings.BackgroundColor);
                break;
            case uint8_t(Settings::TBackgroundStyle::Checkerboard):
                // The squares start at the layer's own corner, wherever the part lands.
                Target.FillCheckerboard(r, -dx, -dy);
                break;
            default:
                break;
            }
        }
    }
    if (bw != 0) {
        // The frame is the layer rectangle minus the picture, clipped to SrcRect; with BorderWidth
        // 0 the layer equals the picture and there is no frame.
        TCorvRegion frame = TCorvRegion::CreateRect(0, 0, GetWidth(), GetHeight());
        frame.Exclude(pictureRect);
        frame.Intersect(SrcRect);
        if (!frame.IsEmpty()) {
            frame.Translate(dx, dy);
            Target.FillRegion(frame, FSettings.BorderColor);
        }
    }
}

void TCorvDocumentShadowLayer::Paint(TCorvSurface& Target, int32_t X, int32_t Y, const TCorvRectangle& SrcRect)
{
    // The first rectangle is the whole layer placed in Target coordinates, the second the part of
    // Target being painted.
    Target.DrawShadow({X - SrcRect.X, Y - SrcRect.Y, GetWidth(), GetHeight()},
                      {X, Y, SrcRect.Width, SrcRect.Height}, FSettings.ShadowColor1, FSettings.ShadowColor2);
}

// ---- Brushes layer ----

TCorvBrushesLayer::TCorvBrushesLayer() = default;
TCorvBrushesLayer::~TCorvBrushesLayer() = default;

int32_t TCorvBrushesLayer::GetHeight() const { return FSurface ? ImageOf(*this).GetHeight() : 0; }
int32_t TCorvBrushesLayer::GetLeft() const { return FSurface ? ImageOf(*this).GetLeft() : 0; }
int32_t TCorvBrushesLayer::GetTop() const { return FSurface ? ImageOf(*this).GetTop() : 0; }
int32_t TCorvBrushesLayer::GetWidth() const { return FSurface ? ImageOf(*this).GetWidth() : 0; }

void TCorvBrushesLayer::Paint(TCorvSurface& Target, int32_t X, int32_t Y, const TCorvRectangle& SrcRect)
{
    if (!FSurface || Hidden)
        return;
    // The layer has the picture's rectangle; a mask that lags behind a change
    // of the picture's size is drawn only where it has pixels.
    const TCorvRectangle r = Graphics::IntersectRectangles(SrcRect, {0, 0, FSurface->Width(), FSurface->Height()});
    if (!r.IsEmpty())
        FSurface->AlphaBlendTo(Target, X + r.X - SrcRect.X, Y + r.Y - SrcRect.Y, r);
}

TCorvSurface& TCorvBrushesLayer::GetSurface()
{
    // The new mask has the picture's rectangle, which already lies inside the document's bounds,
    // so no bounds update is needed.
    if (!FSurface) {
        const TCorvImageLayer& image = ImageOf(*this);
        FSurface = TCorvSurface::CreateFilled(image.GetWidth(), image.GetHeight(), 0);
    }
    return *FSurface;
}

// The layer returns to zero size; the next GetSurface makes a new mask at the picture size current
// then.
void TCorvBrushesLayer::ClearBrushes() { FSurface.reset(); }

} // namespace Corvanith::Document
