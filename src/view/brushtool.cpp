/*
 * Implements the disc overlay and the tool that moves it and stamps with it. The overlay renders
 * its disc once per size into a surface it owns and alpha-blends that surface over the view inside
 * the clip rectangle it is given. The tool centres the overlay on the cursor at each move and
 * press. While the left button is held over the picture, it stamps the overlay's image into the
 * document's brushes-layer mask through the kind's StampMask member. StampStroke joins the stamps
 * of one stroke, starting from the point stored in FStrokeEnd; activation, press, enter and leave
 * clear that point, so the next stroke starts with a single stamp.
 */
#include "view/brushtool.h"

#include "document/document.h"
#include "document/layers.h"
#include "graphics/errors.h"
#include "graphics/surface.h"
#include "platform/imaging.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Corvanith::View {

using Graphics::TCorvRectangle;
using Graphics::TCorvSurface;

namespace {

// The thin ring of the disc: black at alpha 175, this far inside the edge.
constexpr Graphics::TCorvColor RingColor = 0xAF000000;
constexpr int32_t RingInset = 4;
// The centre colour fades to the surround over this many outer pixels.
constexpr int32_t FadeWidth = 2;

// Called by the tool's constructor and SetSize and, through SetSize, by the overlay's constructor,
// so a size below 1 is rejected before any state changes.
void CheckSize(int32_t Size)
{
    if (Size < 1)
        throw ERangeError("Brush size " + std::to_string(Size) + " is below 1");
}

} // namespace

// ---- Overlay ----

TCorvBrushToolOverlay::TCorvBrushToolOverlay(int32_t Size, const TCorvBrushKind& Kind)
    : TCorvOverlay({0, 0, Size, Size}), FKind(Kind)
{
    SetSize(Size);
}

TCorvBrushToolOverlay::~TCorvBrushToolOverlay() = default;

void TCorvBrushToolOverlay::Paint(TCorvSurface& Target, const TCorvRectangle& ClipRect)
{
    // ClipRect is in client coordinates; subtracting the overlay's origin gives the matching part
    // of the disc image, e.g. bounds at (100, 50) and clip (110, 60, 5, 5) read image pixels (10,
    // 10, 5, 5).
    FImage->AlphaBlendTo(Target, ClipRect.X, ClipRect.Y,
                         {ClipRect.X - FBounds.X, ClipRect.Y - FBounds.Y, ClipRect.Width, ClipRect.Height});
}

void TCorvBrushToolOverlay::SetSize(int32_t Size)
{
    CheckSize(Size);
    // The constructor reaches this with FImage still null, so the first call always renders even
    // though the width already matches.
    if (Size == FBounds.Width && FImage)
        return;
    auto image = TCorvSurface::CreateFilled(Size, Size, 0);
    {
        Platform::TCanvas& canvas = image->GetGPGraphics();
        // The centre colour fills the inner (Size - 2 * FadeWidth) / Size of the diameter: for
        // Size 20 that is 16 / 20 = 0.8, leaving the outer 2 pixels to fade.
        canvas.FillEllipseGradient(0, 0, Size, Size, FKind.SurroundColor, FKind.CenterColor,
                                   float(Size - 2 * FadeWidth) / float(Size));
        canvas.DrawEllipse(RingColor, RingInset, RingInset, Size - 2 * RingInset, Size - 2 * RingInset);
    }
    // Ends the painter, so every stroke is in the pixels.
    image->FreeGraphicsCache();
    // Keeps the old centre: growing from 20 to 30 at X 100 gives X = (20 - 30) / 2 + 100 = 95; the
    // halves are truncated, so an odd change of size shifts the disc by half a pixel.
    FBounds = {(FBounds.Width - Size) / 2 + FBounds.X, (FBounds.Height - Size) / 2 + FBounds.Y, Size, Size};
    FImage = std::move(image);
}

// ---- Tool ----

TCorvBrushTool::TCorvBrushTool(int32_t Size, const TCorvBrushKind& Kind) : FKind(Kind), FSize(Size)
{
    CheckSize(Size);
}

void TCorvBrushTool::SetActive(bool Value)
{
    TCorvTool::SetActive(Value);
    // The overlay is made once, on the first activation that has a tool list; the overlay list
    // owns it, and the tool keeps only a raw pointer cast back to the class that CreateOverlay
    // made.
    if (Active() && FOverlay == nullptr && Tools() != nullptr)
        FOverlay = static_cast<TCorvBrushToolOverlay*>(&Tools()->Overlays().Add(FKind.CreateOverlay(FSize)));
    // Hidden on each change of activation; only MouseEnter shows it again, once the cursor is over
    // the picture.
    if (FOverlay != nullptr)
        FOverlay->SetVisible(false);
    FStrokeEnd.reset();
}

void TCorvBrushTool::MouseMove(TShiftState Shift, int32_t X, int32_t Y, int32_t DocX, int32_t DocY)
{
    TCorvTool::MouseMove(Shift, X, Y, DocX, DocY);
    Track(Shift, X, Y, DocX, DocY);
}

void TCorvBrushTool::MouseDown(TShiftState Shift, int32_t X, int32_t Y, int32_t DocX, int32_t DocY)
{
    TCorvTool::MouseDown(Shift, X, Y, DocX, DocY);
    FStrokeEnd.reset();
    Track(Shift, X, Y, DocX, DocY);
}

void TCorvBrushTool::Track(TShiftState Shift, int32_t X, int32_t Y, int32_t DocX, int32_t DocY)
{
    UpdateCursor(X, Y);
    // The disc is visible only while the cursor is over the picture, so this stamps only when the
    // left button is held there.
    if ((Shift & ssLeft) == 0 || FOverlay == nullptr || !FOverlay->Visible())
        return;
    Document::TCorvDocument* document = FOverlay->Overlays()->Document;
    // A kind with NeedsStrokes stamps nothing until the brushes layer already has brushes.
    if (document != nullptr && (!FKind.NeedsStrokes || document->BrushesLayer().HasBrushes()))
        StampStroke(*document, DocX, DocY);
}

void TCorvBrushTool::StampStroke(Document::TCorvDocument& Document, int32_t DocX, int32_t DocY)
{
    // A stored end from another document starts a new stroke, because its coordinates belong to
    // that other picture.
    if (!FStrokeEnd || FStrokeEnd->Document != &Document) {
        Stamp(Document, DocX, DocY);
    } else {
        const double dx = double(DocX) - FStrokeEnd->DocX;
        const double dy = double(DocY) - FStrokeEnd->DocY;
        // Between two discs of diameter d that lie s apart, the edge of the
        // stroke dips by about s * s / (4 d): a quarter pixel at s = sqrt(d).
        const double spacing = std::max(1.0, std::floor(std::sqrt(double(FOverlay->GetWidth()))));
        // E.g. a disc 25 wide gives a spacing of 5; a jump of (30, 40) is 50 pixels long, giving
        // 10 stamps at t = 0.1 .. 1.0, the last exactly on (DocX, DocY), because the start was
        // stamped by the previous event.
        const int64_t steps = std::max<int64_t>(1, int64_t(std::ceil(std::hypot(dx, dy) / spacing)));
        for (int64_t i = 1; i <= steps; ++i) {
            const double t = double(i) / double(steps);
            Stamp(Document, FStrokeEnd->DocX + int32_t(std::lround(dx * t)),
                  FStrokeEnd->DocY + int32_t(std::lround(dy * t)));
        }
    }
    // Stored even when Stamp clipped everything away, so the next event continues from this point.
    FStrokeEnd = TStrokeEnd{&Document, DocX, DocY};
}

void TCorvBrushTool::Stamp(Document::TCorvDocument& Document, int32_t DocX, int32_t DocY)
{
    const int32_t w = FOverlay->GetWidth();
    const int32_t h = FOverlay->GetHeight();
    // The stamp's top-left corner in picture coordinates: a disc 25 wide at DocX 10 gives dstX =
    // 10 - 12 = -2.
    const int32_t dstX = DocX - w / 2;
    const int32_t dstY = DocY - h / 2;
    TCorvSurface& mask = Document.BrushesLayer().GetSurface();
    // The mask operations do not clip; the mask normally has the picture's
    // size, but may lag behind a change of it.
    TCorvRectangle src{dstX, dstY, w, h};
    Graphics::IntersectRectangle(src, Document.ImageLayer().GetBounds());
    Graphics::IntersectRectangle(src, {0, 0, mask.Width(), mask.Height()});
    if (src.IsEmpty())
        return;
    // Turns the clipped rectangle back into coordinates inside the disc image: with dstX = -2,
    // src.X becomes 2 and the stamp lands at mask column 0.
    src.X -= dstX;
    src.Y -= dstY;
    (FOverlay->Image().*FKind.StampMask)(mask, std::max(dstX, 0), std::max(dstY, 0), src);
}

void TCorvBrushTool::MouseEnter(TShiftState Shift, int32_t X, int32_t Y)
{
    TCorvTool::MouseEnter(Shift, X, Y);
    // A Shift of 0 makes Track return before stamping, so the picture coordinates of 0 are never
    // used.
    MouseMove(0, X, Y, 0, 0);
    if (FOverlay != nullptr)
        FOverlay->SetVisible(true);
    FStrokeEnd.reset();
}

void TCorvBrushTool::MouseLeave(TShiftState Shift, int32_t X, int32_t Y)
{
    TCorvTool::MouseLeave(Shift, X, Y);
    if (FOverlay != nullptr)
        FOverlay->SetVisible(false);
    FStrokeEnd.reset();
}

void TCorvBrushTool::UpdateCursor(int32_t X, int32_t Y)
{
    TCorvTool::UpdateCursor(X, Y);
    if (FOverlay != nullptr)
        FOverlay->Move(X - FOverlay->GetWidth() / 2, Y - FOverlay->GetHeight() / 2, false);
}

void TCorvBrushTool::SetSize(int32_t Value)
{
    CheckSize(Value);
    FSize = Value;
    // Before the first activation there is no overlay, and FSize alone carries the size into
    // CreateOverlay.
    if (FOverlay != nullptr)
        FOverlay->SetSize(Value);
}

} // namespace Corvanith::View
