/*
 * Tests the preserve brush and strokes eraser tools against a document's brushes mask. The tests
 * cover how their disc overlays are made, shown and sized, where a stamp lands and how it is
 * clipped, which buttons paint, and that strokes between distant events stay unbroken. The fixture
 * owns one 300 x 200 grey document, an overlay list pointing at it and a tool list holding both
 * tools at size 50. Tests drive the tools directly with screen and document coordinates, or
 * through a shown view that maps client positions to the picture. GapsAlong measures a stroke by
 * counting the pixels near a segment that fail a paint test.
 */
#include "document/document.h"
#include "document/layers.h"
#include "graphics/errors.h"
#include "graphics/surface.h"
#include "view/documentview.h"
#include "view/preservebrush.h"
#include "view/strokeseraser.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace {

using namespace Corvanith;
using namespace Corvanith::View;
using Document::TCorvDocument;
using Graphics::MaskCorePaint;
using Graphics::MaskUnpainted;
using Graphics::TCorvRectangle;
using Graphics::TCorvSurface;

class BrushToolsTest : public testing::Test {
protected:
    // Runs once for the suite, before any view reads Settings::Current.
    static void SetUpTestSuite() { Settings::InitializeSettings(); }

    // The overlay list's Document is where the tools stamp; StampOnAnEmptyPictureWritesNothing
    // points it at another document and at null.
    void SetUp() override { Overlays.Document = &Doc; }

    TCorvSurface& Mask() { return Doc.BrushesLayer().GetSurface(); }
    // Reads one raw mask pixel; callers keep X and Y within the mask's 300 x 200.
    Graphics::TCorvColor MaskAt(int32_t X, int32_t Y) { return *Mask().GetPixelPtr(X, Y); }
    // Activated and over the picture, so that the left button stamps.
    void Ready(TCorvBrushTool& Tool)
    {
        Tools.SetActiveTool(&Tool);
        // MouseEnter never stamps, even with the left button held, as the first test shows; 10, 10
        // only places the disc.
        Tool.MouseEnter(0, 10, 10);
    }

    // A view showing the document with the brush active; the picture
    // (bounds 300 x 200, no frame layers) lies at (100, 100) in it.
    std::unique_ptr<TCorvDocumentView> ShownView()
    {
        // Worked: the padded width 4 + 300 + 4 = 308 centres at 500 / 2 - 308 / 2 = 96, plus the
        // padding 4 gives 100; the height 208 gives 200 - 104 + 4 = 100.
        auto view = std::make_unique<TCorvDocumentView>(nullptr, Settings::Current());
        view->SetPadding({4, 4, 4, 4});
        view->SetOverlays(&Overlays);
        view->SetTools(&Tools);
        view->resize(500, 400);
        view->show();
        // Pending show and resize events are handled before the document is set, so the view lays
        // it out against the final client size.
        QApplication::processEvents();
        view->SetDocument(&Doc);
        Tools.SetActiveTool(&Brush);
        EXPECT_EQ(view->GetItemScreenRect(Doc.ImageLayer()), (TCorvRectangle{100, 100, 300, 200}));
        return view;
    }

    TCorvDocument Doc{TCorvSurface::CreateFilled(300, 200, 0xFF808080), {}};
    TCorvOverlays Overlays;
    TCorvTools Tools{Overlays};
    // Brush and Eraser refer into Tools, which owns both; they are declared after Tools so it
    // exists when they are initialised.
    TCorvPreserveBrushTool& Brush =
        static_cast<TCorvPreserveBrushTool&>(Tools.Add(std::make_unique<TCorvPreserveBrushTool>(50)));
    TCorvStrokesEraserTool& Eraser =
        static_cast<TCorvStrokesEraserTool&>(Tools.Add(std::make_unique<TCorvStrokesEraserTool>(50)));
};

TEST_F(BrushToolsTest, OverlayIsMadeOnFirstActivationAndHiddenUntilEntered)
{
    EXPECT_EQ(Brush.GetName(), QStringLiteral("Preserve Brush"));
    EXPECT_EQ(Eraser.GetName(), QStringLiteral("Brush Strokes Eraser"));
    // Sizing a tool before its first activation only records the size; the eraser's overlay, made
    // later, comes out 75 wide.
    Eraser.SetSize(75);
    EXPECT_EQ(Eraser.Overlay(), nullptr);
    Tools.SetActiveTool(&Brush);
    // Activation made the disc and added it to the shared overlay list, still hidden.
    TCorvBrushToolOverlay* disc = Brush.Overlay();
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(Overlays.GetCount(), 1);
    EXPECT_EQ(&Overlays.GetItem(0), disc);
    EXPECT_FALSE(disc->Visible());
    EXPECT_NE(dynamic_cast<TCorvPreserveBrushToolOverlay*>(disc), nullptr);

    // Entering at (100, 60) centres the 50-wide disc there: 100 - 25 = 75 and 60 - 25 = 35; with
    // the left button held it still stamps nothing.
    Brush.MouseEnter(ssLeft, 100, 60);
    EXPECT_TRUE(disc->Visible());
    EXPECT_EQ(disc->GetBounds(), (TCorvRectangle{75, 35, 50, 50}));
    EXPECT_FALSE(Doc.BrushesLayer().HasBrushes());
    Brush.MouseLeave(0, 100, 60);
    EXPECT_FALSE(disc->Visible());

    Brush.MouseEnter(0, 100, 60);
    // Switching tools hides the previous tool's disc though the cursor never left.
    Tools.SetActiveTool(&Eraser);
    EXPECT_FALSE(disc->Visible());
    ASSERT_NE(Eraser.Overlay(), nullptr);
    EXPECT_EQ(Eraser.Overlay()->GetWidth(), 75);
    EXPECT_FALSE(Eraser.Overlay()->Visible());
    // Reactivation reuses the same disc; the list keeps one overlay per tool ever activated, two
    // now, and the disc waits hidden for the next enter.
    Tools.SetActiveTool(&Brush);
    EXPECT_EQ(Brush.Overlay(), disc);
    EXPECT_EQ(Overlays.GetCount(), 2);
    EXPECT_FALSE(disc->Visible());
}

TEST_F(BrushToolsTest, DiscHasTheCentreColourInsideAndATransparentSquareAround)
{
    struct Case {
        int32_t Size;
        Graphics::TCorvColor Center;
        bool Eraser;
    };
    // One case for each overlay kind, each with its own centre colour and size.
    for (const Case c : {Case{50, PreserveBrushKind.CenterColor, false},
                         Case{25, StrokesEraserKind.CenterColor, true}}) {
        std::unique_ptr<TCorvBrushToolOverlay> o;
        if (c.Eraser)
            o = std::make_unique<TCorvStrokesEraserToolOverlay>(c.Size);
        else
            o = std::make_unique<TCorvPreserveBrushToolOverlay>(c.Size);
        const TCorvSurface& image = o->Image();
        ASSERT_EQ(image.Width(), c.Size);
        ASSERT_EQ(image.Height(), c.Size);
        // mid is 25 for size 50 and 12 for size 25.
        const int32_t mid = c.Size / 2;
        EXPECT_EQ(*image.GetPixelPtr(mid, mid), c.Center);
        // The alpha byte is zero at both corners, outside the round disc.
        EXPECT_EQ(*image.GetPixelPtr(0, 0) >> 24, 0u);
        EXPECT_EQ(*image.GetPixelPtr(c.Size - 1, c.Size - 1) >> 24, 0u);
        // The ring four pixels in is darker than the centre next to it.
        const Graphics::TCorvColor ring = *image.GetPixelPtr(4, mid);
        EXPECT_LT(ring & 0xFF, c.Center & 0xFF);
        // Seven pixels in, the centre colour is back, so the darker ring ends before x = 7.
        EXPECT_EQ(*image.GetPixelPtr(7, mid), c.Center);
        // The rim fades towards the edge.
        EXPECT_GT(*image.GetPixelPtr(0, mid) >> 24, 0u);
        EXPECT_LT(*image.GetPixelPtr(0, mid) >> 24, c.Center >> 24);
    }
}

TEST_F(BrushToolsTest, StampIsCentredOnThePixelAndClippedToThePicture)
{
    Ready(Brush);
    struct Case {
        int32_t Size;
        int32_t DocX, DocY;
        int32_t FirstX, LastX;
    };
    // The reach is 25 to the left and 24 to the right: size 50 at x 0 covers 0..24 with the left
    // part clipped, at 299 it covers 299 - 25 = 274 to 299, and size 25 at 100 spans 88..112.
    for (const Case c : {Case{50, 0, 0, 0, 24}, Case{50, 299, 100, 274, 299}, Case{25, 100, 100, 88, 112}}) {
        SCOPED_TRACE(c.DocX);
        Doc.BrushesLayer().ClearBrushes();
        Brush.SetSize(c.Size);
        // A left-button press stamps once at the document position; 10, 10 only moves the disc.
        Brush.MouseDown(ssLeft, 10, 10, c.DocX, c.DocY);
        // The disc's widest row, through the cursor's row.
        for (int32_t x = 0; x < 300; ++x) {
            const bool inside = x >= c.FirstX && x <= c.LastX;
            EXPECT_EQ(MaskAt(x, c.DocY) != MaskUnpainted, inside) << x;
        }
        // The cursor's own pixel gets core paint, never the soft rim paint.
        EXPECT_EQ(MaskAt(c.DocX, c.DocY), MaskCorePaint);
    }
    // Size 50 at (0, 0): the disc's lower-right quarter, so the column and
    // row through its centre land on column and row 0.
    Doc.BrushesLayer().ClearBrushes();
    Brush.SetSize(50);
    Brush.MouseDown(ssLeft, 10, 10, 0, 0);
    // Row 24 is the lowest reached below the centre, which gives the downward reach of 24; row 25
    // lies outside it.
    EXPECT_EQ(MaskAt(0, 24), MaskCorePaint);
    EXPECT_EQ(MaskAt(0, 25), MaskUnpainted);
    // (24, 24) lies inside the disc's square but outside its round edge.
    EXPECT_EQ(MaskAt(24, 24), MaskUnpainted);
}

TEST_F(BrushToolsTest, OnlyTheLeftButtonStampsAndTheDiscAlwaysFollows)
{
    Ready(Brush);
    for (const TShiftState shift : {TShiftState(0), ssRight, ssShift | ssMiddle}) {
        // With no button, the right button or Shift with the middle one, the disc still follows,
        // 150 - 25 = 125 and 90 - 25 = 65, yet nothing is stamped.
        Brush.MouseDown(shift, 150, 90, 100, 100);
        EXPECT_EQ(Brush.Overlay()->GetBounds(), (TCorvRectangle{125, 65, 50, 50}));
        EXPECT_FALSE(Doc.BrushesLayer().HasBrushes());
        Brush.MouseMove(shift, 160, 90, 100, 100);
        EXPECT_EQ(Brush.Overlay()->GetBounds().X, 135);
    }
    // A hidden disc (cursor off the picture) stamps nothing either.
    Brush.MouseLeave(0, 0, 0);
    // The left button is down, but with the disc hidden by MouseLeave the move must not stamp.
    Brush.MouseMove(ssLeft, 160, 90, 100, 100);
    EXPECT_FALSE(Doc.BrushesLayer().HasBrushes());
}

TEST_F(BrushToolsTest, EraserTakesPaintOutButNeverMakesTheMask)
{
    Ready(Eraser);
    // Erasing an empty mask does not create brushes.
    Eraser.MouseMove(ssLeft, 10, 10, 100, 100);
    EXPECT_FALSE(Doc.BrushesLayer().HasBrushes());

    Ready(Brush);
    Brush.MouseMove(ssLeft, 10, 10, 100, 100);
    ASSERT_EQ(MaskAt(100, 100), MaskCorePaint);
    Ready(Eraser);
    // One eraser press over one brush stamp clears its centre and (90, 110), which lies within its
    // reach.
    Eraser.MouseDown(ssLeft, 10, 10, 100, 100);
    EXPECT_EQ(MaskAt(100, 100), MaskUnpainted);
    EXPECT_EQ(MaskAt(90, 110), MaskUnpainted);
}

TEST_F(BrushToolsTest, ResizingTheDiscKeepsItsCentre)
{
    Tools.SetActiveTool(&Brush);
    TCorvBrushToolOverlay& disc = *Brush.Overlay();
    // Move sets the top-left corner, so the 50-wide disc spans 100..150.
    disc.Move(100, 100, false);
    const TCorvSurface* image = &disc.Image();
    // Setting the size the disc already has keeps the very same image.
    disc.SetSize(50);
    EXPECT_EQ(&disc.Image(), image);
    // Resizing through the tool changes the disc about its middle: 25 wide it spans 112..137, and
    // 100 wide it spans 75..175, around 125.
    Brush.SetSize(25);
    EXPECT_EQ(Brush.Size(), 25);
    EXPECT_EQ(disc.GetBounds(), (TCorvRectangle{112, 112, 25, 25}));
    EXPECT_EQ(disc.Image().Width(), 25);
    disc.SetSize(100);
    EXPECT_EQ(disc.GetBounds(), (TCorvRectangle{75, 75, 100, 100}));
}

TEST_F(BrushToolsTest, SizesBelowOneAreRefused)
{
    for (const int32_t size : {0, -5}) {
        // The tool's constructor, an overlay's constructor and SetSize all refuse sizes below one.
        EXPECT_THROW(TCorvPreserveBrushTool{size}, ERangeError);
        EXPECT_THROW(TCorvStrokesEraserToolOverlay{size}, ERangeError);
        EXPECT_THROW(Brush.SetSize(size), ERangeError);
    }
    // The refused SetSize calls left the earlier size in place.
    EXPECT_EQ(Brush.Size(), 50);
    // The smallest discs still render.
    for (const int32_t size : {1, 2, 4, 8}) {
        TCorvPreserveBrushToolOverlay o(size);
        EXPECT_EQ(o.Image().Width(), size);
    }
}

TEST_F(BrushToolsTest, MaskSmallerThanThePictureIsNeverWrittenBeyond)
{
    Ready(Brush);
    // The first stamp at (150, 100) gives the stroke a previous point before the picture grows.
    Brush.MouseMove(ssLeft, 10, 10, 150, 100);
    // The picture grows while the mask keeps its 300 x 200 pixels.
    Doc.ImageLayer().SetSurface(TCorvSurface::CreateFilled(400, 260, 0xFF808080));
    // The stroke then heads past the mask at (350, 240); the stamps are clipped to the mask's own
    // 300 x 200, not to the grown picture.
    Brush.MouseMove(ssLeft, 10, 10, 299, 199);
    Brush.MouseMove(ssLeft, 10, 10, 350, 240);
    EXPECT_EQ(Mask().Width(), 300);
    // The mask's last pixel painted core shows the clipped stamps still reached its edge.
    EXPECT_EQ(MaskAt(299, 199), MaskCorePaint);
}

TEST_F(BrushToolsTest, StampOnAnEmptyPictureWritesNothing)
{
    TCorvDocument empty(TCorvSurface::CreateFilled(0, 0, 0xFF000000), {});
    // The tools stamp through the overlay list's document, so this redirect is what the stamps
    // hit.
    Overlays.Document = &empty;
    Ready(Brush);
    Brush.MouseDown(ssLeft, 10, 10, 0, 0);
    // A 0 x 0 mask stays 0 wide: the stamp neither grows it nor writes into it.
    EXPECT_EQ(empty.BrushesLayer().GetSurface().Width(), 0);
    Ready(Eraser);
    Eraser.MouseDown(ssLeft, 10, 10, 0, 0);
    Overlays.Document = nullptr;
    // With no document at all the eraser press still leaves its disc visible rather than failing.
    Eraser.MouseDown(ssLeft, 10, 10, 0, 0);
    EXPECT_TRUE(Eraser.Overlay()->Visible());
}

// The mask pixels within Radius of the segment from (X0, Y0) to (X1, Y1) that
// fail Painted.
int32_t GapsAlong(const TCorvSurface& Mask, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, double Radius,
                  bool (*Painted)(Graphics::TCorvColor))
{
    // Each pixel is projected onto the segment: t is the clamped fraction along it, so the
    // distance is to the segment's nearest point; a zero-length segment measures from (X0, Y0).
    // Example: from (0, 0) to (10, 0), pixel (15, 3) gives t = 150 / 100 clamped to 1 and distance
    // hypot(5, 3).
    const double dx = X1 - X0;
    const double dy = Y1 - Y0;
    const double length2 = dx * dx + dy * dy;
    int32_t gaps = 0;
    for (int32_t y = 0; y < Mask.Height(); ++y) {
        const Graphics::TCorvColor* row = Mask.GetPixelPtr(0, y);
        for (int32_t x = 0; x < Mask.Width(); ++x) {
            const double t = length2 == 0 ? 0 : std::clamp(((x - X0) * dx + (y - Y0) * dy) / length2, 0.0, 1.0);
            if (std::hypot(x - X0 - t * dx, y - Y0 - t * dy) <= Radius && !Painted(row[x]))
                ++gaps;
        }
    }
    return gaps;
}

// AnyPaint counts soft rim paint as painted; NoCorePaint treats anything that is not core paint as
// erased.
bool AnyPaint(Graphics::TCorvColor Pixel) { return Pixel != MaskUnpainted; }
bool NoCorePaint(Graphics::TCorvColor Pixel) { return Pixel != MaskCorePaint; }

// Two events far apart leave the stroke between them whole, as wide as one
// stamp (its rim pixel rounds either way), for the brush and the eraser
// alike; a new press starts a stroke of its own.
TEST_F(BrushToolsTest, AStrokeBetweenEventsFarApartHasNoGap)
{
    struct Case {
        int32_t X0, Y0, X1, Y1;
    };
    // Horizontal, diagonal, nearly vertical, and one drawn backwards from lower right to upper
    // left.
    const Case lines[] = {{20, 100, 280, 100}, {40, 30, 260, 170}, {150, 10, 165, 190}, {250, 180, 30, 20}};
    for (const int32_t size : {25, 50, 75, 100, 9, 38, 150}) {
        // size / 2 is integer division before the -1: size 9 gives radius 3, 75 gives 36, leaving
        // out the rim pixel.
        const double radius = size / 2 - 1;
        for (const Case& c : lines) {
            SCOPED_TRACE(testing::Message() << size << ": " << c.X0 << ", " << c.Y0 << " to " << c.X1 << ", " << c.Y1);
            Doc.BrushesLayer().ClearBrushes();
            Ready(Brush);
            Brush.SetSize(size);
            Brush.MouseDown(ssLeft, 10, 10, c.X0, c.Y0);
            Brush.MouseMove(ssLeft, 10, 10, c.X1, c.Y1);
            EXPECT_EQ(GapsAlong(Mask(), c.X0, c.Y0, c.X1, c.Y1, radius, AnyPaint), 0);

            // The whole mask is filled with core paint so the eraser's track shows as every pixel
            // along it losing core paint.
            Mask().FillRect({0, 0, 300, 200}, MaskCorePaint);
            Ready(Eraser);
            Eraser.SetSize(size);
            Eraser.MouseDown(ssLeft, 10, 10, c.X0, c.Y0);
            Eraser.MouseMove(ssLeft, 10, 10, c.X1, c.Y1);
            EXPECT_EQ(GapsAlong(Mask(), c.X0, c.Y0, c.X1, c.Y1, radius, NoCorePaint), 0);
        }
    }
    Doc.BrushesLayer().ClearBrushes();
    Ready(Brush);
    Brush.SetSize(25);
    // A second press begins a stroke of its own: with no move in between, the middle at 150 stays
    // unpainted.
    Brush.MouseDown(ssLeft, 10, 10, 20, 100);
    Brush.MouseDown(ssLeft, 10, 10, 280, 100);
    EXPECT_EQ(MaskAt(150, 100), MaskUnpainted);
}

TEST_F(BrushToolsTest, DraggingOntoThePictureStampsFromTheSecondEvent)
{
    const std::unique_ptr<TCorvDocumentView> shownView = ShownView();
    TCorvDocumentView& view = *shownView;
    // Client x 90 lies left of the picture's first column at 100; the move to 110 enters it, which
    // only shows the disc.
    view.ViewMouseMove(ssLeft, 90, 150);
    view.ViewMouseMove(ssLeft, 110, 150);
    EXPECT_TRUE(Brush.Overlay()->Visible());
    EXPECT_FALSE(Doc.BrushesLayer().HasBrushes());
    // The next event stamps at picture (14, 50), client (114, 150) less the picture's corner at
    // (100, 100); the disc corner is 114 - 25 = 89 and 150 - 25 = 125.
    view.ViewMouseMove(ssLeft, 114, 150);
    EXPECT_EQ(MaskAt(14, 50), MaskCorePaint);
    EXPECT_EQ(Brush.Overlay()->GetBounds(), (TCorvRectangle{89, 125, 50, 50}));
    // The disc is drawn over the view at the cursor.
    const Graphics::TCorvColor shown = *view.Buffer()->GetPixelPtr(114, 150);
    // The two channels move away from the picture's grey 0x80 in opposite directions, which only
    // the drawn disc accounts for.
    EXPECT_GT(shown & 0xFF, 0x80u);
    EXPECT_LT((shown >> 16) & 0xFF, 0x80u);
}

// A picture that changes under the cursor, as between the steps of a numeric
// resize, leaves the stroke going on.
TEST_F(BrushToolsTest, AStrokeGoesOnWhileThePictureChangesUnderIt)
{
    const std::unique_ptr<TCorvDocumentView> view = ShownView();
    view->ViewMouseMove(0, 120, 150);
    // The first move enters without stamping; the press stamps at picture (20, 50).
    view->ViewMouseDown(Qt::LeftButton, ssLeft, 120, 150);
    // PictureChanged between events keeps the stroke's last point, so the move at client 380,
    // picture x 280, joins back to 20; radius 24 is the 50-wide disc less its rim pixel.
    view->PictureChanged();
    view->ViewMouseMove(ssLeft, 380, 150);
    EXPECT_EQ(GapsAlong(Mask(), 20, 50, 280, 50, 24, AnyPaint), 0);
}

} // namespace
