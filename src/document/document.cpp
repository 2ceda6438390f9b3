/*
 * Keeps a document's layer stack and the geometry derived from it, and paints the document by
 * regions. Inserting into TCorvLayers links the layer to its document and fires OnChange, which
 * the document wires to UpdateBounds, so the bounds follow each insertion. Paint makes two passes
 * over the stack. A top-down pass cuts from each layer whatever the opaque layers above it hide. A
 * bottom-up pass then paints what is left, each layer through PaintRegion and its own Paint.
 */
#include "document/document.h"

#include "document/layers.h"
#include "graphics/errors.h"
#include "graphics/surface.h"

#include <string>

namespace Corvanith::Document {

using Graphics::TCorvRectangle;
using Graphics::TCorvRegion;
using Graphics::TCorvSurface;

void ListIndexError(int32_t Index)
{
    throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
}

TCorvRectangle TCorvLayer::GetBounds() const { return {GetLeft(), GetTop(), GetWidth(), GetHeight()}; }

void TCorvLayer::PaintRegion(TCorvSurface& Target, int32_t X, int32_t Y, TCorvRegion& Region)
{
    // Only each rectangle's offset from the region's bounding box matters: with bounds at (10,
    // 20), a rectangle at (15, 20) and X = 100, Y = 0, Paint gets (105, 0).
    const TCorvRectangle b = Region.GetBounds();
    // The list is shared: it stays valid even if a Paint changes the region.
    const Graphics::TCorvRectangleList rects = Region.GetRects();
    for (const TCorvRectangle& r : *rects)
        Paint(Target, X + r.X - b.X, Y + r.Y - b.Y, r);
}

TCorvLayer& TCorvLayers::Insert(std::unique_ptr<TCorvLayer> Layer, int32_t Index)
{
    if (!Layer)
        throw EArgumentError("No layer to insert.");
    // Both checks run before the list takes Layer, so a rejected call changes nothing; Index equal
    // to GetCount is valid and adds on top.
    if (Index != -1 && (Index < 0 || Index > GetCount()))
        ListIndexError(Index);
    TCorvLayer& layer = *Layer;
    if (Index == -1)
        FList.push_back(std::move(Layer));
    else
        FList.insert(FList.begin() + Index, std::move(Layer));
    // The link is set before OnChange, because the bounds update calls the new layer's getters,
    // and the surround layers read the picture through their document.
    layer.FDocument = &FDocument;
    if (OnChange)
        OnChange(layer);
    return layer;
}

TCorvLayer& TCorvLayers::GetItem(int32_t Index) const { return ListItem(FList, Index); }

TCorvDocument::TCorvDocument(std::unique_ptr<TCorvSurface> Surface, const TCorvDocumentSource& Source)
    : FSource(Source), FLayers(std::make_unique<TCorvLayers>(*this))
{
    // Wired before the constructor's own insertions, so the bounds already cover the picture when
    // the constructor returns.
    FLayers->OnChange = [this](TCorvLayer& Layer) { LayersChanged(Layer); };
    auto image = std::make_unique<TCorvImageLayer>(std::move(Surface));
    auto brushes = std::make_unique<TCorvBrushesLayer>();
    // Both links are set before the insertions, whose bounds updates read them.
    FImageLayer = image.get();
    FBrushesLayer = brushes.get();
    FLayers->Insert(std::move(image), -1);
    FLayers->Insert(std::move(brushes), -1);
}

TCorvDocument::~TCorvDocument() = default;

void TCorvDocument::LayersChanged(TCorvLayer&) { UpdateBounds(); }

void TCorvDocument::UpdateBounds()
{
    // One extent at a time, over every layer from the bottom; comparisons are
    // strict, so equal values change nothing.
    const auto extent = [this](int32_t (TCorvLayer::*Start)() const, int32_t (TCorvLayer::*Size)() const,
                               int32_t& Origin, int32_t& Length) {
        // A zero-sized layer still takes part at its position, so a hidden shadow at (0, 0) counts
        // as a point.
        int32_t lo = 100000, hi = -100000;
        for (int32_t i = 0; i < FLayers->GetCount(); ++i) {
            const TCorvLayer& l = FLayers->GetItem(i);
            if ((l.*Start)() < lo)
                lo = (l.*Start)();
            if ((l.*Start)() + (l.*Size)() > hi)
                hi = (l.*Start)() + (l.*Size)();
        }
        // Example: a 1920-pixel picture under a 10-pixel frame gives lo = -10 and hi = -10 + 1940
        // = 1930, so X = -10 and Width = 1940.
        Origin = lo;
        Length = hi - lo;
    };
    extent(&TCorvLayer::GetLeft, &TCorvLayer::GetWidth, FBounds.X, FBounds.Width);
    extent(&TCorvLayer::GetTop, &TCorvLayer::GetHeight, FBounds.Y, FBounds.Height);
}

TCorvRegion TCorvDocument::GetOpaqueRegion() const
{
    TCorvRegion region = TCorvRegion::CreateRect(0, 0, 0, 0);
    for (int32_t i = 0; i < FLayers->GetCount(); ++i) {
        const TCorvLayer& l = FLayers->GetItem(i);
        if (l.IsOpaque())
            region.Union(l.GetBounds());
    }
    return region;
}

TCorvRegion TCorvDocument::Paint(TCorvSurface& Target, int32_t X, int32_t Y, const TCorvRectangle& ClipRect)
{
    const int32_t count = FLayers->GetCount();
    std::vector<TCorvRegion> regions;
    regions.reserve(size_t(count));
    {
        // Top down: each layer keeps what no opaque layer above it hides.
        TCorvRegion opaque = TCorvRegion::CreateRect(0, 0, 0, 0);
        // regions[0] belongs to the top layer; a layer's own opacity joins the union only after
        // its region is cut, so it does not hide itself.
        for (int32_t i = count - 1; i >= 0; --i) {
            const TCorvLayer& l = FLayers->GetItem(i);
            TCorvRegion r = TCorvRegion::Create(l.GetBounds());
            r.Intersect(ClipRect);
            r.Exclude(opaque);
            regions.push_back(std::move(r));
            if (l.IsOpaque())
                opaque.Union(l.GetBounds());
        }
    }
    // Bottom up, so higher layers paint over lower ones; regions[] is in
    // top-down order.
    TCorvRegion translucent = TCorvRegion::CreateRect(0, 0, 0, 0);
    for (int32_t i = 0; i < count; ++i) {
        TCorvRegion& r = regions[size_t(count - 1 - i)];
        if (r.IsEmpty())
            continue;
        TCorvLayer& l = FLayers->GetItem(i);
        // Document point p lands in Target at p + (X, Y) - ClipRect's corner: with ClipRect at
        // (-10, -10) and X = Y = 0, (-10, -10) maps to (0, 0).
        if (!l.IsOpaque())
            for (const TCorvRectangle& p : *r.GetRects())
                translucent.Union({p.X + X - ClipRect.X, p.Y + Y - ClipRect.Y, p.Width, p.Height});
        // The box is taken before the shift into layer coordinates and places the region in
        // Target; the shift leaves each rectangle's offset from the box unchanged.
        const TCorvRectangle b = r.GetBounds();
        r.Translate(-l.GetLeft(), -l.GetTop());
        l.PaintRegion(Target, X + (b.X - ClipRect.X), Y + (b.Y - ClipRect.Y), r);
    }
    return translucent;
}

std::unique_ptr<TCorvSurface> TCorvDocument::CreateThumbnail(int32_t MaxWidth, int32_t MaxHeight,
                                                             bool Checkerboard) const
{
    // Only the picture's surface is used, so the thumbnail has no frame, shadow or brush strokes.
    return FImageLayer->Surface().CreateThumbnail(MaxWidth, MaxHeight, Checkerboard, 0.25f);
}

} // namespace Corvanith::Document
