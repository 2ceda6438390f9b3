/*
 * Tests the document's layer stack as it is painted. A fixture builds a document from a filled
 * picture, inserts extra layers at index 0 so they sit below the picture, paints an area onto a
 * Paper-filled target and checks pixels and bounds. The background layer draws a frame of
 * BorderWidth pixels and a checkerboard behind transparent pictures. The brushes mask is made on
 * first use, the picture's opacity is read again after SurfaceChanged, and the shadow layer widens
 * the document's bounds. Each test may change Fixed, but only before its layers are built.
 */
#include "document/document.h"
#include "document/layers.h"
#include "graphics/surface.h"

#include <gtest/gtest.h>

namespace {

using namespace Corvanith;
using namespace Corvanith::Document;
using Graphics::TCorvColor;
using Graphics::TCorvRectangle;
using Graphics::TCorvSurface;

// No layer paints this colour, so any pixel still equal to it was left alone by Paint.
constexpr TCorvColor Paper = 0xFF123456;
constexpr TCorvColor Grey = 0xFFBFBFBF;
constexpr TCorvColor White = 0xFFFFFFFF;

class LayersTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Settings::InitializeSettings(); }
    // Each test starts from the current settings; changes a test makes to Fixed reach only the
    // layers it builds afterwards.
    void SetUp() override { Fixed = Settings::Current(); }

    // A W x H picture in Color, with a background layer under it made with Fixed.
    std::unique_ptr<TCorvDocument> MakeDocument(int32_t W, int32_t H, TCorvColor Color)
    {
        auto doc = std::make_unique<TCorvDocument>(TCorvSurface::CreateFilled(W, H, Color), TCorvDocumentSource{});
        // The layer gets Fixed when it is made, so settings must be changed before this call.
        doc->Layers().Insert(std::make_unique<TCorvBackgroundLayer>(Fixed), 0);
        return doc;
    }

    // The document area Area painted onto paper, Area's top-left at (0, 0).
    static std::unique_ptr<TCorvSurface> Render(TCorvDocument& Doc, const TCorvRectangle& Area)
    {
        auto target = TCorvSurface::CreateFilled(Area.Width, Area.Height, Paper);
        // Paint maps Area's top-left to target (0, 0); the region it returns is ignored here.
        Doc.Paint(*target, 0, 0, Area);
        return target;
    }

    Settings::TSettings Fixed;
};

TEST_F(LayersTest, OpaquePictureGetsAOnePixelFrameAndNoFill)
{
    auto doc = MakeDocument(100, 50, 0xFF336699);
    // The frame adds one pixel on every side: 100 + 2 = 102 wide, 50 + 2 = 52 high.
    EXPECT_EQ(doc->Layers().GetItem(0).GetBounds(), (TCorvRectangle{-1, -1, 102, 52}));
    auto t = Render(*doc, {-2, -2, 104, 54});
    for (int32_t y = 0; y < 54; ++y)
        for (int32_t x = 0; x < 104; ++x) {
            // Target (0, 0) is document (-2, -2), so dx and dy are document coordinates.
            const int32_t dx = x - 2, dy = y - 2;
            TCorvColor want = 0xFF336699;
            // The area reaches one pixel beyond the frame, and that ring stays paper.
            if (dx < -1 || dy < -1 || dx > 100 || dy > 50)
                want = Paper;
            else if (dx == -1 || dy == -1 || dx == 100 || dy == 50)
                want = 0xFF000000;
            ASSERT_EQ(*t->GetPixelPtr(x, y), want) << dx << "," << dy;
        }
}

TEST_F(LayersTest, TransparentPictureLiesOnTheCheckerboardWhateverPartIsPainted)
{
    auto doc = MakeDocument(100, 50, 0x00000000);
    // Pixel (x, y) lies x + 1, y + 1 from the layer's corner, so bit 3 of each offset picks its
    // square: (7, 0) is at (8, 1), second column, white; (7, 7) is at (8, 8), grey again; (99, 49)
    // is at (100, 50), tested through (100 ^ 50) & 8.
    auto whole = Render(*doc, {-1, -1, 102, 52});
    // Squares of 8 from the layer's corner at (-1, -1): grey first.
    for (const auto& [x, y, want] : {std::tuple{0, 0, Grey}, {7, 0, White}, {6, 6, Grey}, {7, 7, Grey},
                                     {7, 6, White}, {99, 49, (((100 ^ 50) & 8) != 0) ? White : Grey}})
        EXPECT_EQ(*whole->GetPixelPtr(x + 1, y + 1), want) << x << "," << y;
    // Target (0, 0) is document (-1, -1), on the frame, which covers the checkerboard.
    EXPECT_EQ(*whole->GetPixelPtr(0, 0), 0xFF000000u);

    // The part's target (x, y) is whole's (41 + x, 1 + y), so matching proves the squares are
    // anchored to the layer, not to the painted area.
    auto part = Render(*doc, {40, 0, 10, 10});
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(*part->GetPixelPtr(x, y), *whole->GetPixelPtr(41 + x, 1 + y)) << x << "," << y;
}

TEST_F(LayersTest, BackgroundStyleAndBorderWidthFromTheSettings)
{
    struct Case {
        Settings::TBackgroundStyle Style;
        int32_t Border;
        TCorvColor Inside;
        TCorvRectangle Bounds;
    };
    // With style value 7 the test expects no fill inside, only the frame; a border of 3 grows the
    // bounds to -3 and 10 + 6 = 16.
    for (const Case& c : {Case{Settings::TBackgroundStyle::Solid, 1, 0xFFFFFFFF, {-1, -1, 12, 12}},
                          Case{Settings::TBackgroundStyle(7), 1, Paper, {-1, -1, 12, 12}},
                          Case{Settings::TBackgroundStyle::Solid, 0, 0xFFFFFFFF, {0, 0, 10, 10}},
                          Case{Settings::TBackgroundStyle::Solid, 3, 0xFFFFFFFF, {-3, -3, 16, 16}}}) {
        SCOPED_TRACE(c.Border);
        Fixed.BackgroundStyle = c.Style;
        Fixed.BorderWidth = c.Border;
        auto doc = MakeDocument(10, 10, 0x00000000);
        EXPECT_EQ(doc->GetBounds(), c.Bounds);
        // Target (4, 4) and (13, 13) are the picture's corners (0, 0) and (9, 9).
        auto t = Render(*doc, {-4, -4, 18, 18});
        EXPECT_EQ(*t->GetPixelPtr(4, 4), c.Inside);
        EXPECT_EQ(*t->GetPixelPtr(13, 13), c.Inside);
        // The ring just outside the picture is frame exactly when there is a border.
        EXPECT_EQ(*t->GetPixelPtr(3, 8), c.Border > 0 ? 0xFF000000u : Paper);
        // Target 4 - Border - 1 is document -Border - 1, the first column outside any frame; with
        // no border it is the same column as above.
        EXPECT_EQ(*t->GetPixelPtr(4 - c.Border - 1, 8), Paper);
    }
}

TEST_F(LayersTest, BrushesMaskIsMadeOnDemandAndClearedBack)
{
    auto doc = MakeDocument(30, 20, 0xFF000000);
    TCorvBrushesLayer& b = doc->BrushesLayer();
    EXPECT_FALSE(b.HasBrushes());
    // Before the mask exists the layer has empty bounds.
    EXPECT_EQ(b.GetBounds(), (TCorvRectangle{0, 0, 0, 0}));
    // The first call makes a mask of the picture's size, fully transparent; later calls return the
    // same surface.
    TCorvSurface& mask = b.GetSurface();
    EXPECT_TRUE(b.HasBrushes());
    EXPECT_EQ(&b.GetSurface(), &mask);
    EXPECT_EQ(mask.Width(), 30);
    EXPECT_EQ(mask.Height(), 20);
    EXPECT_TRUE(mask.HasAlpha());
    EXPECT_EQ(*mask.GetPixelPtr(29, 19), 0u);
    EXPECT_EQ(b.GetBounds(), (TCorvRectangle{0, 0, 30, 20}));

    b.ClearBrushes();
    EXPECT_FALSE(b.HasBrushes());
    EXPECT_EQ(b.GetBounds(), (TCorvRectangle{0, 0, 0, 0}));
    // After ClearBrushes the next mask takes the new picture size, 12 x 8.
    doc->ImageLayer().SetSurface(TCorvSurface::CreateFilled(12, 8, 0xFF000000));
    EXPECT_EQ(b.GetSurface().Width(), 12);
    EXPECT_EQ(b.GetSurface().Height(), 8);
    EXPECT_EQ(*b.GetSurface().GetPixelPtr(11, 7), 0u);
}

TEST_F(LayersTest, HiddenStrokesStopOnlyThePainting)
{
    auto doc = MakeDocument(10, 10, 0xFF000000);
    TCorvBrushesLayer& b = doc->BrushesLayer();
    b.GetSurface().FillRect({0, 0, 10, 10}, 0xFFFF0000);
    // Bounds are taken again after drawing on the mask.
    doc->UpdateBounds();
    EXPECT_EQ(Render(*doc, {0, 0, 10, 10})->GetPixelPtr(5, 5)[0], 0xFFFF0000u);
    b.Hidden = true;
    // Hiding keeps the mask and its bounds; the document's bounds stay those of the frame.
    EXPECT_EQ(b.GetBounds(), (TCorvRectangle{0, 0, 10, 10}));
    EXPECT_EQ(doc->GetBounds(), (TCorvRectangle{-1, -1, 12, 12}));
    EXPECT_TRUE(b.HasBrushes());
    // Only the black picture is painted now.
    EXPECT_EQ(Render(*doc, {0, 0, 10, 10})->GetPixelPtr(5, 5)[0], 0xFF000000u);
}

TEST_F(LayersTest, MaskSmallerThanThePictureIsDrawnOnlyWhereItHasPixels)
{
    auto doc = MakeDocument(10, 10, 0xFF000000);
    // The mask is made here at 10 x 10.
    doc->BrushesLayer().GetSurface().FillRect({0, 0, 10, 10}, 0xFFFF0000);
    // The picture grows while the mask keeps its size.
    doc->ImageLayer().SetSurface(TCorvSurface::CreateFilled(20, 15, 0xFF000000));
    auto t = Render(*doc, {0, 0, 20, 15});
    EXPECT_EQ(*t->GetPixelPtr(9, 9), 0xFFFF0000u);
    EXPECT_EQ(*t->GetPixelPtr(10, 9), 0xFF000000u);
    EXPECT_EQ(*t->GetPixelPtr(19, 14), 0xFF000000u);
}

// A seam insertion leaves HasAlpha set, as every new buffer has it: the
// picture is still copied, and counts as opaque, while all its pixels are;
// only layers that blend report what they painted.
TEST_F(LayersTest, PictureIsOpaqueExactlyWhenItsPixelsAre)
{
    struct Case {
        const char* Name;
        TCorvColor Fill;
        bool Insert;
        bool ClearLastPixel;
        bool Opaque;
    };
    for (const Case& c : {Case{"opaque", 0xFF336699, false, false, true},
                          {"opaque after an insertion", 0xFF336699, true, false, true},
                          {"cleared after an insertion", 0xFF336699, true, true, false},
                          {"translucent", 0x80336699, false, false, false}}) {
        SCOPED_TRACE(c.Name);
        auto doc = MakeDocument(10, 6, c.Fill);
        TCorvImageLayer& image = doc->ImageLayer();
        // Read before the change: the layer must read the pixels again after it.
        (void)image.IsOpaque();
        TCorvSurface& picture = image.Surface();
        if (c.Insert) {
            Graphics::TCorvPointArray seam;
            // One point per row, bottom to top, at x = 3; the insertion widens the picture from 10
            // to 11.
            for (int32_t y = 5; y >= 0; --y)
                seam.push_back({3, y});
            picture.InsertVerticalSeam(seam);
            // Column 4 is set to Fill in each row, so the pixels stay as opaque as Fill.
            for (int32_t y = 0; y < 6; ++y)
                *picture.GetPixelPtr(4, y) = c.Fill;
        }
        if (c.ClearLastPixel)
            *picture.GetPixelPtr(picture.Width() - 1, 5) = 0;
        image.SurfaceChanged();
        EXPECT_EQ(picture.HasAlpha(), c.Insert || Graphics::AlphaOf(c.Fill) != 255);
        EXPECT_EQ(image.IsOpaque(), c.Opaque);

        // The area covers the picture and its one-pixel frame: 6 + 2 = 8 rows.
        const TCorvRectangle area{-1, -1, picture.Width() + 2, 8};
        auto target = TCorvSurface::CreateFilled(area.Width, area.Height, Paper);
        Graphics::TCorvRegion translucent = doc->Paint(*target, 0, 0, area);
        // The picture lies at target (1, 1); an opaque picture is copied, so nothing is reported
        // as blended.
        const TCorvRectangle blended = c.Opaque ? TCorvRectangle{} : TCorvRectangle{1, 1, picture.Width(), 6};
        EXPECT_EQ(translucent.GetBounds(), blended);
        if (c.Opaque) {
            EXPECT_EQ(*target->GetPixelPtr(1, 1), c.Fill);
            EXPECT_EQ(*target->GetPixelPtr(picture.Width(), 6), c.Fill);
        }
    }
}

class ShadowLayerTest : public LayersTest {
protected:
    static void SetUpTestSuite()
    {
        LayersTest::SetUpTestSuite();
        // Shadow corners are loaded once for the suite, before any shadow layer paints, and freed
        // at its end.
        Graphics::LoadShadowCorners();
    }
    static void TearDownTestSuite() { Graphics::FreeShadowCorners(); }

    // The standard stack: background, shadow, image, brushes.
    std::unique_ptr<TCorvDocument> MakeStandard(int32_t W, int32_t H, TCorvColor Color)
    {
        auto doc = std::make_unique<TCorvDocument>(TCorvSurface::CreateFilled(W, H, Color), TCorvDocumentSource{});
        doc->Layers().Insert(std::make_unique<TCorvDocumentShadowLayer>(Fixed), 0);
        // Inserting at 0 again pushes the shadow to index 1: background, shadow, image.
        doc->Layers().Insert(std::make_unique<TCorvBackgroundLayer>(Fixed), 0);
        return doc;
    }
};

TEST_F(ShadowLayerTest, StandardStackDrawsShadowFrameAndPicture)
{
    auto doc = MakeStandard(100, 50, 0xFF336699);
    // The shadow reaches 3 pixels beyond the frame: -1 - 3 = -4, and 100 + 2 + 6 = 108.
    EXPECT_EQ(doc->GetBounds(), (TCorvRectangle{-4, -4, 108, 58}));
    EXPECT_EQ(doc->Layers().GetItem(1).GetBounds(), (TCorvRectangle{-4, -4, 108, 58}));
    auto t = Render(*doc, {-4, -4, 108, 58});

    auto want = TCorvSurface::CreateFilled(108, 58, Paper);
    // The expected picture repeats the layers' drawing in target coordinates: shadow, frame at
    // document (-1, -1), picture at (0, 0).
    want->DrawShadow({0, 0, 108, 58}, {0, 0, 108, 58}, Fixed.ShadowColor1, Fixed.ShadowColor2);
    want->FillRect({3, 3, 102, 52}, 0xFF000000);
    want->FillRect({4, 4, 100, 50}, 0xFF336699);
    for (int32_t y = 0; y < 58; ++y)
        for (int32_t x = 0; x < 108; ++x)
            ASSERT_EQ(*t->GetPixelPtr(x, y), *want->GetPixelPtr(x, y)) << x << "," << y;
    // The shadow darkens the band outside the frame.
    EXPECT_NE(*t->GetPixelPtr(2, 20), Paper);

    // A part painted alone matches the whole, corners and edges included.
    for (const TCorvRectangle& part : {TCorvRectangle{-4, -4, 7, 9}, TCorvRectangle{98, 40, 6, 14}}) {
        auto p = Render(*doc, part);
        for (int32_t y = 0; y < part.Height; ++y)
            for (int32_t x = 0; x < part.Width; ++x)
                ASSERT_EQ(*p->GetPixelPtr(x, y), *t->GetPixelPtr(part.X + 4 + x, part.Y + 4 + y)) << x << "," << y;
    }
}

TEST_F(ShadowLayerTest, ShadowFollowsTheSettings)
{
    struct Case {
        bool Show;
        int32_t Border;
        TCorvRectangle Shadow;
        TCorvRectangle Bounds;
    };
    // Without a shadow its layer has empty bounds; with one its bounds are the frame's grown by 3,
    // for a border of 0 giving 10 + 6 = 16.
    for (const Case& c : {Case{false, 1, {0, 0, 0, 0}, {-1, -1, 12, 7}}, Case{true, 0, {-3, -3, 16, 11}, {-3, -3, 16, 11}},
                          Case{true, 1, {-4, -4, 18, 13}, {-4, -4, 18, 13}}}) {
        Fixed.ShowShadow = c.Show;
        Fixed.BorderWidth = c.Border;
        auto doc = MakeStandard(10, 5, 0xFF000000);
        const TCorvLayer& shadow = doc->Layers().GetItem(1);
        EXPECT_EQ(shadow.GetBounds(), c.Shadow);
        // The test expects the shadow layer to report opaque exactly when it shows nothing.
        EXPECT_EQ(shadow.IsOpaque(), !c.Show);
        EXPECT_EQ(doc->GetBounds(), c.Bounds);
    }
}

TEST_F(LayersTest, ThumbnailOfThePicture)
{
    struct Case {
        int32_t W, H, TW, TH;
    };
    // 200 x 100 fits 56 wide at half the height, 40 x 30 already fits and is kept, and 100 x 1000
    // gives the full 56 x 56.
    for (const Case c : {Case{200, 100, 56, 28}, Case{100, 1000, 56, 56}, Case{40, 30, 40, 30}}) {
        TCorvDocument doc(TCorvSurface::CreateFilled(c.W, c.H, 0xFF808080), {});
        auto thumb = doc.CreateThumbnail(56, 56, true);
        EXPECT_EQ(thumb->Width(), c.TW);
        EXPECT_EQ(thumb->Height(), c.TH);
    }
}

} // namespace
