/*
 * Tests the document view widget's layout, pixels, repaints, scrolling and mouse handling. It
 * covers how the view centres or scrolls a framed document and what every client pixel shows from
 * gradient, frame, checkerboard, shadow, picture, strokes and brush disc. It also covers which
 * areas resizing and scrolling repaint, and how mouse input reaches the active tool only over the
 * picture. The fixture builds views and documents from one settings copy with fixed gradient
 * colours, and its overlay list and tool list are shared by all views a test makes. ShownPixel
 * recomputes each expected client colour layer by layer, independently of the view, for a
 * pixel-exact comparison, while small helper classes log tool calls, paint a flat overlay and
 * count viewport paints.
 */
#include "document/document.h"
#include "document/layers.h"
#include "graphics/gradientmanager.h"
#include "graphics/surface.h"
#include "platform/imaging.h"
#include "view/documentview.h"
#include "view/overlays.h"
#include "view/preservebrush.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using namespace Corvanith;
using namespace Corvanith::View;
using Document::TCorvDocument;
using Graphics::TCorvColor;
using Graphics::TCorvRectangle;
using Graphics::TCorvSurface;

// The gradient's top and bottom colours set in SetUp, and the fill of pictures made by
// MakeDocument.
constexpr TCorvColor Top = 0xFF102030;
constexpr TCorvColor Bottom = 0xFF405060;
constexpr TCorvColor PictureColor = 0xFF336699;

// Records the calls a tool gets from the view.
class TLogTool : public TCorvTool {
public:
    QString GetName() const override { return QStringLiteral("log"); }
    // Entries hold shift, client position and then document position, so tests compare whole
    // strings such as "move 8 201,131 1,6".
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y, int32_t DocX, int32_t DocY) override
    {
        Log.push_back("move " + Text(Shift, X, Y) + " " + std::to_string(DocX) + "," + std::to_string(DocY));
    }
    void MouseDown(TShiftState Shift, int32_t X, int32_t Y, int32_t DocX, int32_t DocY) override
    {
        Log.push_back("down " + Text(Shift, X, Y) + " " + std::to_string(DocX) + "," + std::to_string(DocY));
    }
    // Enter and leave carry no document position.
    void MouseEnter(TShiftState Shift, int32_t X, int32_t Y) override { Log.push_back("enter " + Text(Shift, X, Y)); }
    void MouseLeave(TShiftState Shift, int32_t X, int32_t Y) override { Log.push_back("leave " + Text(Shift, X, Y)); }
    std::vector<std::string> Log;

private:
    static std::string Text(TShiftState Shift, int32_t X, int32_t Y)
    {
        // Shift is printed as its number, 8 for ssLeft and 9 with Shift added in the logs below.
        return std::to_string(Shift) + " " + std::to_string(X) + "," + std::to_string(Y);
    }
};

class TFillOverlay : public TCorvOverlay {
public:
    TFillOverlay(const TCorvRectangle& Bounds, TCorvColor Color) : TCorvOverlay(Bounds), FColor(Color) {}
    // Fills the whole clip rectangle it is given with one colour, so its pixels are easy to find
    // in the buffer.
    void Paint(TCorvSurface& Target, const TCorvRectangle& ClipRect) override { Target.FillRect(ClipRect, FColor); }

private:
    TCorvColor FColor;
};

// Counts the paints of a widget.
class TPaintCounter : public QObject {
public:
    int Count = 0;
    QRegion Painted;
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint) {
            ++Count;
            // Every paint's region is added up, so a test can ask whether an area was painted by
            // any of them.
            Painted += static_cast<QPaintEvent*>(Event)->region();
        }
        // Returning false lets the paint go on to the widget, so counting changes nothing that is
        // drawn.
        return false;
    }
};

class DocumentViewTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Settings::InitializeSettings();
        // Shadow corner images are loaded once for the suite, since ShownPixel reads them as the
        // view does; the teardown frees them.
        Graphics::LoadShadowCorners();
    }
    static void TearDownTestSuite() { Graphics::FreeShadowCorners(); }

    void SetUp() override
    {
        // Each test starts from a copy of the current settings with only the gradient ends
        // replaced; a test may change Fixed further before MakeView passes it to a new view.
        Fixed = Settings::Current();
        Fixed.ViewBackgroundColor1 = Top;
        Fixed.ViewBackgroundColor2 = Bottom;
    }

    // A view of the given client size (no bar needed) with the fixed padding.
    std::unique_ptr<TCorvDocumentView> MakeView(int32_t Width, int32_t Height)
    {
        auto view = std::make_unique<TCorvDocumentView>(nullptr, Fixed);
        view->SetPadding({4, 4, 4, 4});
        view->SetOverlays(&Overlays);
        view->SetTools(&Tools);
        view->resize(Width, Height);
        view->show();
        // Pending show and resize events are handled before the caller goes on, so the client size
        // is in place.
        QApplication::processEvents();
        return view;
    }

    // A document with the standard layers.
    std::unique_ptr<TCorvDocument> MakeDocument(int32_t W, int32_t H, const QString& Location = QStringLiteral("a"),
                                                TCorvColor Color = PictureColor)
    {
        auto doc = std::make_unique<TCorvDocument>(TCorvSurface::CreateFilled(W, H, Color),
                                                   Document::MakeFileSource(Location));
        // Both are inserted at index 0, so the background, inserted second, ends below the shadow
        // and the shadow below the picture.
        doc->Layers().Insert(std::make_unique<Document::TCorvDocumentShadowLayer>(Fixed), 0);
        doc->Layers().Insert(std::make_unique<Document::TCorvBackgroundLayer>(Fixed), 0);
        return doc;
    }

    // A shown view of the given client size on a picture of the given size.
    std::unique_ptr<TCorvDocumentView> ShowDocument(int32_t Width, int32_t Height, int32_t PictureWidth,
                                                    int32_t PictureHeight)
    {
        auto view = MakeView(Width, Height);
        Doc = MakeDocument(PictureWidth, PictureHeight);
        view->SetDocument(Doc.get());
        QApplication::processEvents();
        return view;
    }

    // Paints the whole client area onto an image, as a paint message would.
    static QImage PaintAll(TCorvDocumentView& View)
    {
        QImage image(View.ClientWidth(), View.ClientHeight(), QImage::Format_ARGB32);
        // Magenta first, so any pixel PaintTo leaves alone stays recognisable.
        image.fill(0xFFFF00FF);
        QPainter painter(&image);
        Platform::TCanvas dc(painter);
        View.PaintTo(&dc, {0, 0, View.ClientWidth(), View.ClientHeight()});
        return image;
    }

    static TCorvColor BufferPixel(const TCorvDocumentView& View, int32_t X, int32_t Y)
    {
        // Reads the view's buffer surface directly, which holds the composed client image before
        // it is copied out.
        return *View.Buffer()->GetPixelPtr(X, Y);
    }

    Settings::TSettings Fixed;
    std::unique_ptr<TCorvDocument> Doc;
    TCorvOverlays Overlays;
    TCorvTools Tools{Overlays};
};

TEST_F(DocumentViewTest, WithoutADocumentTheClientIsOneVerticalGradient)
{
    auto view = MakeView(200, 100);
    const QImage image = PaintAll(*view);
    // With no document nothing scrolls: both ranges are zero.
    EXPECT_EQ(view->HorzRange(), 0);
    EXPECT_EQ(view->VertRange(), 0);
    EXPECT_EQ(view->ClientHeight(), 100);
    EXPECT_EQ(BufferPixel(*view, 0, 0), Top);
    EXPECT_EQ(BufferPixel(*view, 199, 99), Bottom);
    // The buffer is one row taller than the 100-pixel client.
    EXPECT_EQ(view->Buffer()->Height(), 101);
    const TCorvColor middle = BufferPixel(*view, 50, 50);
    EXPECT_NE(middle, Top);
    EXPECT_NE(middle, Bottom);
    // Painting copies the buffer's pixels unchanged onto the image.
    EXPECT_EQ(image.pixel(50, 50), middle);
    EXPECT_EQ(image.pixel(0, 99), Bottom);
}

TEST_F(DocumentViewTest, SmallDocumentIsCentredWithItsFrame)
{
    auto view = MakeView(500, 300);
    auto doc = MakeDocument(100, 50);
    view->SetDocument(doc.get());
    // The frame layers reach 4 pixels out on each side: 100 + 2 * 4 = 108 and 50 + 8 = 58.
    ASSERT_EQ(doc->GetBounds(), (TCorvRectangle{-4, -4, 108, 58}));
    const QImage image = PaintAll(*view);
    // Ranges add the padding of 4 on each side: 108 + 8 = 116 and 58 + 8 = 66.
    EXPECT_EQ(view->HorzRange(), 116);
    EXPECT_EQ(view->VertRange(), 66);
    // Centred: 500 / 2 - 116 / 2 = 192, plus padding 4 and frame 4 gives 200; vertically 150 - 33
    // + 8 = 125.
    EXPECT_EQ(view->GetItemScreenRect(doc->ImageLayer()), (TCorvRectangle{200, 125, 100, 50}));
    EXPECT_EQ(BufferPixel(*view, 200, 125), PictureColor);
    EXPECT_EQ(BufferPixel(*view, 299, 174), PictureColor);
    // One pixel out on the diagonal is the frame, black in these settings.
    EXPECT_EQ(BufferPixel(*view, 199, 124), 0xFF000000u);
    EXPECT_EQ(BufferPixel(*view, 300, 175), 0xFF000000u);
    // The gradient around the frame; the shadow band just outside the frame
    // is the gradient of its row darkened.
    EXPECT_EQ(BufferPixel(*view, 0, 0), Top);
    // Column 195 lies beyond the 3-pixel shadow band and equals its row's gradient; column 198,
    // inside the band, is darker in its low byte.
    EXPECT_EQ(BufferPixel(*view, 195, 130), BufferPixel(*view, 0, 130));
    EXPECT_LT(BufferPixel(*view, 198, 130) & 0xFF, BufferPixel(*view, 0, 130) & 0xFF);
    EXPECT_EQ(image.pixel(200, 125), PictureColor);
}

TEST_F(DocumentViewTest, TransparentPictureShowsTheCheckerboardNeverTheGradient)
{
    auto view = MakeView(500, 300);
    auto doc = MakeDocument(100, 50, QStringLiteral("a"), 0x00000000);
    view->SetDocument(doc.get());
    PaintAll(*view);
    // The image's top-left pixel at client (200, 125) lies one pixel inside
    // the background layer, whose 8-pixel squares start at its own corner.
    EXPECT_EQ(BufferPixel(*view, 200, 125), 0xFFBFBFBFu);
    // The first square spans the background's columns 0..7, client 199..206, so 206 is its last
    // pixel and 207 starts the other colour.
    EXPECT_EQ(BufferPixel(*view, 206, 125), 0xFFBFBFBFu);
    EXPECT_EQ(BufferPixel(*view, 207, 125), 0xFFFFFFFFu);
    EXPECT_EQ(BufferPixel(*view, 199, 124), 0xFF000000u);
}

// The pixel blend of S over D in B, G and R: alpha 0 keeps D, 255 gives S.
TCorvColor PixelBlend(TCorvColor D, TCorvColor S)
{
    const uint32_t a = S >> 24;
    if (a == 0 || a == 255)
        return a == 0 ? D : S;
    // Other alphas weight by a and 256 - a and shift right by 8; with a = 128, bytes 200 over 100
    // give (25600 + 12800) >> 8 = 150. The alpha byte comes out zero, and ShownPixel makes it
    // opaque at the end.
    TCorvColor r = 0;
    for (int shift = 0; shift < 24; shift += 8)
        r |= ((((S >> shift) & 0xFF) * a + ((D >> shift) & 0xFF) * (256 - a)) >> 8) << shift;
    return r;
}

// The colour blend, which has no special alpha.
TCorvColor ColorBlend(TCorvColor D, TCorvColor C)
{
    // It agrees with PixelBlend at alpha 0 but not at 255: byte 255 over byte 0 gives (255 * 255 +
    // 0) >> 8 = 254.
    const uint32_t a = C >> 24;
    TCorvColor r = 0;
    for (int shift = 0; shift < 24; shift += 8)
        r |= ((((C >> shift) & 0xFF) * a + ((D >> shift) & 0xFF) * (256 - a)) >> 8) << shift;
    return r;
}

// What the view shows at client (X, Y), worked out pixel by pixel from what
// each layer stands for, bottom to top: the canvas gradient, the frame and the
// checkerboard under the picture, the shadow, the picture, the strokes, then
// the brush disc; always opaque.
TCorvColor ShownPixel(const TCorvDocumentView& View, TCorvDocument& Doc, const Settings::TSettings& S,
                      const TCorvBrushToolOverlay& Disc, int32_t X, int32_t Y)
{
    const TCorvSurface& picture = Doc.ImageLayer().Surface();
    const int32_t w = picture.Width(), h = picture.Height();
    // m is the frame width plus the 3-pixel shadow; tw and th add the picture, 2 * m, and the
    // padding of 4 on each side, which gives the scroll ranges, 116 for a 100-wide picture.
    const int32_t bw = S.BorderWidth, m = bw + 3;
    const int32_t tw = 8 + w + 2 * m, th = 8 + h + 2 * m;
    const int32_t cw = View.ClientWidth(), ch = View.ClientHeight();
    // dx, dy are picture coordinates: the picture's corner lies at padding plus m, less the scroll
    // position, plus the centring offset when the content is smaller than the client, each operand
    // halved separately.
    const int32_t dx = X - (4 + m - View.HorzPosition() + (tw < cw ? cw / 2 - tw / 2 : 0));
    const int32_t dy = Y - (4 + m - View.VertPosition() + (th < ch ? ch / 2 - th / 2 : 0));
    const bool inPicture = dx >= 0 && dy >= 0 && dx < w && dy < h;

    TCorvColor c;
    // Under the picture, 8-pixel squares counted from the background's corner, bw pixels out from
    // the picture.
    if (inPicture)
        c = (((dx + bw) ^ (dy + bw)) & 8) != 0 ? 0xFFFFFFFF : 0xFFBFBFBF;
    else if (dx >= -bw && dy >= -bw && dx < w + bw && dy < h + bw)
        c = S.BorderColor;
    else
        c = (*Graphics::TCorvGradientManager::GetGradient(
            S.ViewBackgroundColor1, S.ViewBackgroundColor2,
            std::max({th, ch, View.VertPosition() + ch})))[size_t(Y + View.VertPosition())];

    // sx, sy place the pixel in the shadow rectangle, which reaches m beyond the picture on each
    // side.
    const int32_t sx = dx + m, sy = dy + m, sw = w + 2 * m, sh = h + 2 * m;
    if (sx >= 0 && sy >= 0 && sx < sw && sy < sh) {
        // 0 or 1 for the first or last 6 columns or rows, -1 between them: the corners take 6 x 6
        // images, the edges a 3-pixel gradient.
        const int32_t cx = sx < 6 ? 0 : sx >= sw - 6 ? 1 : -1;
        const int32_t cy = sy < 6 ? 0 : sy >= sh - 6 ? 1 : -1;
        // The edge gradient runs from ShadowColor1 when Outward and reversed otherwise, so
        // ShadowColor1 always falls on the outermost pixel of either side.
        const auto edge = [&S](bool Outward, int32_t Index) {
            return (*Graphics::TCorvGradientManager::GetGradient(Outward ? S.ShadowColor1 : S.ShadowColor2,
                                                                 Outward ? S.ShadowColor2 : S.ShadowColor1,
                                                                 3))[size_t(Index)];
        };
        if (cx >= 0 && cy >= 0) {
            // Corners are numbered 0, 1 along the top and then right to left along the bottom:
            // bottom-right is 3 - 1 = 2, bottom-left 3 - 0 = 3.
            const int32_t corner = cy == 0 ? cx : 3 - cx;
            c = PixelBlend(c, *Graphics::ShadowCorners()[size_t(corner)]->GetPixelPtr(sx - cx * (sw - 6),
                                                                                      sy - cy * (sh - 6)));
        } else if (cy < 0 && sx < 3) {
            // The left and right edges use PixelBlend, while the top and bottom edges below use
            // ColorBlend.
            c = PixelBlend(c, edge(true, sx));
        } else if (cy < 0 && sx >= sw - 3) {
            c = PixelBlend(c, edge(false, sx - (sw - 3)));
        } else if (cx < 0 && sy < 3) {
            c = ColorBlend(c, edge(true, sy));
        } else if (cx < 0 && sy >= sh - 3) {
            c = ColorBlend(c, edge(false, sy - (sh - 3)));
        }
    }
    if (inPicture) {
        c = PixelBlend(c, *picture.GetPixelPtr(dx, dy));
        const Document::TCorvBrushesLayer& strokes = Doc.BrushesLayer();
        // Strokes count only while the layer has brushes and is not hidden; the mask is read at
        // the same picture coordinates as the picture.
        if (strokes.HasBrushes() && !strokes.Hidden)
            c = PixelBlend(c, *Doc.BrushesLayer().GetSurface().GetPixelPtr(dx, dy));
    }
    // The disc's bounds are in client coordinates, so it does not move with scrolling.
    if (Disc.Visible() && Graphics::PointInRectangle(Disc.GetBounds(), X, Y))
        c = PixelBlend(c, *Disc.Image().GetPixelPtr(X - Disc.GetBounds().X, Y - Disc.GetBounds().Y));
    // The blends leave the alpha byte zero; opaque is what the RGB32 screen image holds.
    return 0xFF000000 | c;
}

// Every pixel the view shows, as the screen gets it (alpha bytes included),
// against the pixels worked out from what each layer stands for.
TEST_F(DocumentViewTest, ShowsEveryPixelAsItsLayersStandFor)
{
    struct Case {
        const char* Name;
        int32_t ClientWidth, ClientHeight, PictureWidth, PictureHeight;
        bool Alpha;
        bool Insert;
        bool Strokes;
        bool Disc;
        int32_t HPos, VPos;
    };
    const Case cases[] = {
        {"opaque picture", 120, 90, 60, 40, false, false, false, false, 0, 0},
        {"picture with alpha", 120, 90, 60, 40, true, false, false, false, 0, 0},
        {"opaque picture after an insertion", 120, 90, 60, 40, false, true, false, false, 0, 0},
        {"strokes and the brush disc", 120, 90, 60, 40, false, false, true, true, 0, 0},
        {"scrolled, with alpha, strokes and the disc", 90, 70, 150, 120, true, false, true, true, 23, 37},
    };
    // One 21-pixel disc at client (30, 25), added straight to the list without a tool, serves
    // every case and is shown where the case asks.
    auto& disc = static_cast<TCorvBrushToolOverlay&>(Overlays.Add(std::make_unique<TCorvPreserveBrushToolOverlay>(21)));
    disc.Move(30, 25, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto view = MakeView(c.ClientWidth, c.ClientHeight);
        Doc = MakeDocument(c.PictureWidth, c.PictureHeight);
        // A new surface may hold alpha; a filled opaque one holds none.
        Doc->ImageLayer().SetSurface(c.Alpha ? TCorvSurface::Create(c.PictureWidth, c.PictureHeight)
                                             : TCorvSurface::CreateFilled(c.PictureWidth, c.PictureHeight, 0xFF000000));
        TCorvSurface& picture = Doc->ImageLayer().Surface();
        for (int32_t y = 0; y < picture.Height(); ++y)
            for (int32_t x = 0; x < picture.Width(); ++x) {
                static constexpr TCorvColor alphas[] = {0x00000000, 0x40000000, 0x80000000, 0xFF000000};
                // Alpha runs 0, 0x40, 0x80, 0xFF down the rows and shifts each 3 columns, and the
                // colour changes with x and y, so a misplaced pixel shows.
                const TCorvColor alpha = c.Alpha ? alphas[(x / 3 + y) % 4] : 0xFF000000;
                *picture.GetPixelPtr(x, y) = alpha | (TCorvColor(x * 37 + y * 11) & 0xFFFFFF);
            }
        if (c.Insert) {
            Graphics::TCorvPointArray seam;
            // One seam point per row, from the bottom up, at x = 7y modulo the width; after the
            // insertion the pixel to the right of each point is set to one colour and
            // SurfaceChanged reports the change made in place.
            for (int32_t y = picture.Height() - 1; y >= 0; --y)
                seam.push_back({(y * 7) % picture.Width(), y});
            picture.InsertVerticalSeam(seam);
            for (const Graphics::TCorvPoint& p : seam)
                picture.GetPixelPtr(p.X, p.Y)[1] = 0xFF808080;
            Doc->ImageLayer().SurfaceChanged();
        }
        if (c.Strokes) {
            TCorvSurface& mask = Doc->BrushesLayer().GetSurface();
            // Core paint over one block and soft paint over another, written into the mask
            // directly, then the bounds are brought up to date.
            mask.FillRect({5, 5, 20, 10}, Graphics::MaskCorePaint);
            mask.FillRect({25, 5, 10, 30}, Graphics::MaskSoftPaint);
            Doc->UpdateBounds();
        }
        disc.SetVisible(c.Disc);
        view->SetDocument(Doc.get());
        // A first paint before the bars are moved; asserting the positions confirms the ranges
        // allowed them.
        PaintAll(*view);
        view->horizontalScrollBar()->setValue(c.HPos);
        view->verticalScrollBar()->setValue(c.VPos);
        ASSERT_EQ(view->HorzPosition(), c.HPos);
        ASSERT_EQ(view->VertPosition(), c.VPos);

        QImage shown(view->ClientWidth(), view->ClientHeight(), QImage::Format_RGB32);
        {
            QPainter painter(&shown);
            Platform::TCanvas dc(painter);
            view->PaintTo(&dc, {0, 0, view->ClientWidth(), view->ClientHeight()});
        }
        // The buffer reaches the screen without a pass that makes it opaque.
        EXPECT_FALSE(view->Buffer()->HasAlpha());
        int32_t wrong = 0;
        for (int32_t y = 0; y < shown.height(); ++y) {
            const auto* row = reinterpret_cast<const TCorvColor*>(shown.constScanLine(y));
            for (int32_t x = 0; x < shown.width(); ++x) {
                const TCorvColor want = ShownPixel(*view, *Doc, Fixed, disc, x, y);
                // Only the first five mismatches are reported; wrong still counts them all.
                if (row[x] != want && wrong++ < 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << row[x] << " instead of " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(DocumentViewTest, CentringHalvesEachOperandSeparately)
{
    // TW = 4 + (284 + 8) + 4 = 300 in a client 501 wide: CX = 250 - 150.
    auto view = MakeView(501, 400);
    auto doc = MakeDocument(284, 50);
    view->SetDocument(doc.get());
    // The centring offset 100, then padding 4 and frame 4 reach the picture's first column.
    EXPECT_EQ(view->GetItemScreenRect(doc->ImageLayer()).X, 100 + 8);
}

TEST_F(DocumentViewTest, LargeDocumentScrollsAndMapsTheCursorToPictureColumns)
{
    auto view = ShowDocument(300, 200, 1000, 800);
    PaintAll(*view);
    // Both ranges exceed the client, so there is no centring and the picture starts at padding 4
    // plus frame 4 = 8.
    EXPECT_EQ(view->HorzRange(), 1016);
    EXPECT_EQ(view->VertRange(), 816);
    EXPECT_EQ(view->GetItemScreenRect(Doc->ImageLayer()).X, 8);

    TLogTool& tool = static_cast<TLogTool&>(Tools.Add(std::make_unique<TLogTool>()));
    Tools.SetActiveTool(&tool);
    struct Case {
        int32_t Position;
        int32_t RectX;
        int32_t DocX;
    };
    // Scroll 3 puts the corner at 8 - 3 = 5 and client x 5 on column 0; at 8 and 20 the
    // rectangle's X is 0, and x 5 maps to 5 + 8 - 8 = 5 and 5 + 20 - 8 = 17. Row 50 maps to 50 - 8
    // = 42.
    for (const Case c : {Case{3, 5, 0}, Case{8, 0, 5}, Case{20, 0, 17}}) {
        view->horizontalScrollBar()->setValue(c.Position);
        ASSERT_EQ(view->HorzPosition(), c.Position);
        EXPECT_EQ(view->GetItemScreenRect(Doc->ImageLayer()).X, c.RectX);
        tool.Log.clear();
        view->ViewMouseMove(0, 5, 50);
        // The first move enters the picture; only the second is logged as a move with document
        // coordinates.
        view->ViewMouseMove(0, 5, 50);
        EXPECT_EQ(tool.Log.back(), "move 0 5,50 " + std::to_string(c.DocX) + ",42");
        // Leaving means the next case's first move again comes as an enter.
        view->ViewMouseLeave();
    }
    // Scrolled by 30 the image's top-left pixel would be at (8 - 30, 8 - 0).
    view->horizontalScrollBar()->setValue(30);
    PaintAll(*view);
    // Client column 0 shows picture column 22; row 7 is still the frame.
    EXPECT_EQ(BufferPixel(*view, 0, 8), PictureColor);
    EXPECT_EQ(BufferPixel(*view, 0, 7), 0xFF000000u);
}

TEST_F(DocumentViewTest, EmptyPictureShowsOnlyItsFrameAndNeverReachesTheTool)
{
    auto view = ShowDocument(200, 100, 0, 0);
    TLogTool& tool = static_cast<TLogTool&>(Tools.Add(std::make_unique<TLogTool>()));
    Tools.SetActiveTool(&tool);
    PaintAll(*view);
    // 0 + 16: padding, frame and shadow only.
    EXPECT_EQ(view->HorzRange(), 16);
    // The frame of a 0 x 0 picture: the 2 x 2 square at the centre.
    EXPECT_EQ(BufferPixel(*view, 99, 49), 0xFF000000u);
    EXPECT_EQ(BufferPixel(*view, 100, 50), 0xFF000000u);
    // Left-button moves across the frame never enter an empty picture, so the tool hears nothing
    // and nothing can be stamped.
    for (int32_t x = 95; x < 105; ++x)
        view->ViewMouseMove(ssLeft, x, 50);
    EXPECT_TRUE(tool.Log.empty());
    EXPECT_FALSE(view->MouseInDocument());
}

TEST_F(DocumentViewTest, PaintRectangleIsClippedToTheClientArea)
{
    auto view = MakeView(100, 80);
    QImage image(100, 80, QImage::Format_ARGB32);
    image.fill(0xFFFF00FF);
    {
        QPainter painter(&image);
        Platform::TCanvas dc(painter);
        // This rectangle reaches outside the client, the next lies wholly outside, and a null
        // canvas paints nothing; only (0, 0)..(9, 9) of the image changes.
        view->PaintTo(&dc, {-10, -10, 20, 20});
        view->PaintTo(&dc, {500, 500, 10, 10});
        view->PaintTo(nullptr, {0, 0, 100, 80});
    }
    EXPECT_EQ(image.pixel(0, 0), Top);
    EXPECT_EQ(image.pixel(9, 9), BufferPixel(*view, 9, 9));
    EXPECT_EQ(image.pixel(10, 9), 0xFFFF00FFu);
    EXPECT_EQ(image.pixel(9, 10), 0xFFFF00FFu);
    EXPECT_EQ(image.pixel(99, 79), 0xFFFF00FFu);
}

TEST_F(DocumentViewTest, BufferGrowsWithTheClientAndNeverShrinks)
{
    struct Step {
        int32_t Width, Height;
        int32_t BufferWidth, BufferHeight;
    };
    auto view = MakeView(120, 90);
    // One row taller than the client; a replacement takes the current size
    // in both directions, also the one that was large enough.
    for (const Step s : {Step{120, 90, 120, 91}, Step{120, 91, 120, 92}, Step{60, 40, 120, 92}, Step{130, 40, 130, 41}}) {
        view->resize(s.Width, s.Height);
        QApplication::processEvents();
        PaintAll(*view);
        EXPECT_EQ(view->Buffer()->Width(), s.BufferWidth);
        EXPECT_EQ(view->Buffer()->Height(), s.BufferHeight);
    }
}

TEST_F(DocumentViewTest, SameSourceKeepsTheScrollPositions)
{
    auto view = MakeView(200, 150);
    auto first = MakeDocument(1000, 800, QStringLiteral("/x/a.png"));
    // A path differing only in letter case counts here as the same source, so the scroll positions
    // stay.
    auto same = MakeDocument(1000, 800, QStringLiteral("/X/A.PNG"));
    auto other = MakeDocument(1000, 800, QStringLiteral("/x/b.png"));
    view->SetDocument(first.get());
    QApplication::processEvents();
    view->horizontalScrollBar()->setValue(40);
    view->verticalScrollBar()->setValue(30);
    view->SetDocument(same.get());
    EXPECT_EQ(view->HorzPosition(), 40);
    EXPECT_EQ(view->VertPosition(), 30);
    view->SetDocument(other.get());
    EXPECT_EQ(view->HorzPosition(), 0);
    EXPECT_EQ(view->VertPosition(), 0);
    view->verticalScrollBar()->setValue(30);
    // Taking the document away resets the vertical position to 0.
    view->SetDocument(nullptr);
    EXPECT_EQ(view->VertPosition(), 0);
}

TEST_F(DocumentViewTest, MovingAVisibleOverlayRepaintsOldAndNewPlaceAtOnce)
{
    auto view = MakeView(200, 150);
    PaintAll(*view);
    TCorvOverlay& o = Overlays.Add(std::make_unique<TFillOverlay>(TCorvRectangle{10, 10, 20, 20}, 0xFFAA0000));
    // Showing and moving an overlay update the buffer at once, with no paint event needed before
    // the pixel checks.
    o.SetVisible(true);
    EXPECT_EQ(BufferPixel(*view, 15, 15), 0xFFAA0000u);
    o.Move(100, 100, false);
    EXPECT_EQ(BufferPixel(*view, 105, 105), 0xFFAA0000u);
    EXPECT_NE(BufferPixel(*view, 15, 15), 0xFFAA0000u);
    o.SetVisible(false);
    EXPECT_NE(BufferPixel(*view, 105, 105), 0xFFAA0000u);
    // Hidden: a move paints nothing.
    o.Move(10, 10, false);
    EXPECT_NE(BufferPixel(*view, 15, 15), 0xFFAA0000u);

    // The list outlives the view: its overlays no longer report to it.
    view.reset();
    // Destroying the view clears the list's callbacks, so later overlay changes cannot call into a
    // deleted view.
    EXPECT_FALSE(Overlays.OnOverlayMoved);
    EXPECT_FALSE(Overlays.OnOverlayChanged);
    o.SetVisible(true);
    o.Move(20, 20, false);
    EXPECT_EQ(o.GetBounds(), (TCorvRectangle{20, 20, 20, 20}));
}

TEST_F(DocumentViewTest, ResizeInvalidatesOnlyWhatMoves)
{
    struct Case {
        bool EqualColours;
        bool WithDocument;
        int32_t Width;
        int Paints;
    };
    for (const Case c : {Case{true, false, 200, 0}, Case{false, false, 200, 1}, Case{false, true, 100, 0},
                         Case{false, true, 400, 1}}) {
        SCOPED_TRACE(c.Paints);
        if (c.EqualColours)
            Fixed.ViewBackgroundColor2 = Fixed.ViewBackgroundColor1;
        auto view = MakeView(c.Width, 150);
        auto doc = MakeDocument(300, 300);
        if (c.WithDocument)
            view->SetDocument(doc.get());
        QApplication::processEvents();
        TPaintCounter counter;
        view->viewport()->installEventFilter(&counter);
        // ViewResize is called without a change of size; the count is capped at one, so each case
        // tells only whether a repaint happened at all.
        view->ViewResize();
        QApplication::processEvents();
        EXPECT_EQ(std::min(counter.Count, 1), c.Paints);
        view->viewport()->removeEventFilter(&counter);
        Fixed.ViewBackgroundColor2 = Bottom;
    }
}

TEST_F(DocumentViewTest, MouseReachesTheToolOnlyOverThePicture)
{
    auto view = MakeView(500, 300);
    TLogTool& tool = static_cast<TLogTool&>(Tools.Add(std::make_unique<TLogTool>()));
    Tools.SetActiveTool(&tool);
    // Without a document nothing reaches the tool.
    view->ViewMouseMove(ssLeft, 250, 150);
    EXPECT_TRUE(tool.Log.empty());
    EXPECT_FALSE(view->MouseInDocument());
    view->ViewMouseLeave();

    auto doc = MakeDocument(100, 50);
    view->SetDocument(doc.get());
    // The image covers client columns 200 .. 299 and rows 125 .. 174.
    view->ViewMouseMove(0, 199, 130);
    // The move at 199 is on the frame, so the press at 200 is what enters, and it is logged as an
    // enter, not a down.
    view->ViewMouseDown(Qt::LeftButton, ssLeft, 200, 130);
    EXPECT_TRUE(view->MouseInDocument());
    // The system cursor is hidden while it is over the picture.
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::BlankCursor);
    view->ViewMouseMove(ssLeft, 201, 131);
    view->ViewMouseDown(Qt::LeftButton, ssLeft, 299, 174);
    view->ViewMouseMove(0, 300, 174);
    EXPECT_NE(view->viewport()->cursor().shape(), Qt::BlankCursor);
    view->ViewMouseMove(0, 310, 174);
    view->ViewMouseMove(0, 250, 150);
    view->ViewMouseLeave();
    EXPECT_FALSE(view->MouseInDocument());
    EXPECT_NE(view->viewport()->cursor().shape(), Qt::BlankCursor);
    // A second leave while already outside is not passed on: the log holds just one entry past
    // want.
    view->ViewMouseLeave();
    const std::vector<std::string> want{"enter 8 200,130", "move 8 201,131 1,6", "down 8 299,174 99,49",
                                        "leave 0 300,174", "enter 0 250,150"};
    ASSERT_EQ(tool.Log.size(), want.size() + 1);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(tool.Log[i], want[i]);
    // For the last leave only the shift 0 is checked, not its position.
    EXPECT_EQ(tool.Log.back().rfind("leave 0 ", 0), 0u);
}

TEST_F(DocumentViewTest, ThePictureMovingUnderAStillCursorHidesAndShowsTheDisc)
{
    auto view = MakeView(500, 300);
    auto& brush = static_cast<TCorvPreserveBrushTool&>(Tools.Add(std::make_unique<TCorvPreserveBrushTool>(50)));
    Tools.SetActiveTool(&brush);
    auto doc = MakeDocument(300, 50);
    view->SetDocument(doc.get());
    // The picture covers client columns 100 .. 399; the cursor rests on its right part.
    view->ViewMouseMove(0, 380, 150);
    const TCorvBrushToolOverlay& disc = *brush.Overlay();
    ASSERT_TRUE(disc.Visible());
    ASSERT_EQ(view->viewport()->cursor().shape(), Qt::BlankCursor);

    // Narrower by 100 pixels, centred again: columns 150 .. 349.
    auto narrow = [&](int32_t Width) {
        doc->ImageLayer().SetSurface(TCorvSurface::CreateFilled(Width, 50, PictureColor));
        view->PictureChanged();
    };
    // The still cursor at 380 is now off the picture: the disc hides, the cursor comes back and
    // nothing is stamped.
    narrow(200);
    EXPECT_FALSE(disc.Visible());
    EXPECT_FALSE(view->MouseInDocument());
    EXPECT_NE(view->viewport()->cursor().shape(), Qt::BlankCursor);
    EXPECT_FALSE(doc->BrushesLayer().HasBrushes());
    narrow(300);
    EXPECT_TRUE(disc.Visible());
    // 300 wide again, the picture is under the cursor; the disc sits at 380 - 25 = 355 and 150 -
    // 25 = 125.
    EXPECT_EQ(disc.GetBounds(), (TCorvRectangle{355, 125, 50, 50}));

    // Another document that does not reach the cursor, then one that does.
    auto small = MakeDocument(100, 50, QStringLiteral("b"));
    view->SetDocument(small.get());
    EXPECT_FALSE(disc.Visible());
    view->SetDocument(doc.get());
    EXPECT_TRUE(disc.Visible());

    // A cursor that left the view is not brought back by a change.
    view->ViewMouseLeave();
    view->SetDocument(small.get());
    view->SetDocument(doc.get());
    EXPECT_FALSE(disc.Visible());
}

TEST_F(DocumentViewTest, MouseEventsAndClicksComeThroughTheViewport)
{
    auto view = MakeView(500, 300);
    auto doc = MakeDocument(100, 50);
    view->SetDocument(doc.get());
    TLogTool& tool = static_cast<TLogTool&>(Tools.Add(std::make_unique<TLogTool>()));
    Tools.SetActiveTool(&tool);
    std::vector<std::string> owner;
    // Records how many tool entries existed when it ran, which shows the tool handled the press
    // first.
    view->OnMouseDown = [&](Qt::MouseButton, TShiftState Shift, int32_t X, int32_t Y) {
        owner.push_back("down " + std::to_string(Shift) + " " + std::to_string(X) + "," + std::to_string(Y) + " " +
                        std::to_string(tool.Log.size()));
    };
    view->OnClick = [&] { owner.push_back("click"); };
    auto send = [&](QEvent::Type Type, QPoint P, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
        // Every event carries Shift, so a move logs 1 and a left press 9.
        QMouseEvent e(Type, P, view->viewport()->mapToGlobal(P), Button, Buttons, Qt::ShiftModifier);
        QApplication::sendEvent(view->viewport(), &e);
    };
    send(QEvent::MouseMove, {210, 130}, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, {210, 130}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {210, 130}, Qt::LeftButton, Qt::NoButton);
    // A wheel turn down leaves the vertical position at 0, since the picture fits the client.
    QWheelEvent wheel({210, 130}, view->viewport()->mapToGlobal(QPoint(210, 130)), {}, {0, -120}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    // The release reaches no tool, but the owner gets one click for the press and release.
    EXPECT_EQ(tool.Log, (std::vector<std::string>{"enter 1 210,130", "down 9 210,130 10,5"}));
    EXPECT_EQ(owner, (std::vector<std::string>{"down 9 210,130 2", "click"}));
    EXPECT_EQ(view->VertPosition(), 0);

    // The second press of a quick double press is a press like any other.
    send(QEvent::MouseButtonPress, {220, 130}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {220, 130}, Qt::LeftButton, Qt::NoButton);
    // The double-click event gets a down and a click of its own, like a plain press.
    send(QEvent::MouseButtonDblClick, {220, 130}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {220, 130}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(tool.Log, (std::vector<std::string>{"enter 1 210,130", "down 9 210,130 10,5", "down 9 220,130 20,5",
                                                  "down 9 220,130 20,5"}));
    EXPECT_EQ(owner, (std::vector<std::string>{"down 9 210,130 2", "click", "down 9 220,130 3", "click",
                                               "down 9 220,130 4", "click"}));
}

// The positions a bar passes through.
std::vector<int> Steps(TCorvDocumentView& View, Qt::Orientation Bar, const std::function<void()>& Scroll)
{
    QScrollBar* bar = Bar == Qt::Vertical ? View.verticalScrollBar() : View.horizontalScrollBar();
    std::vector<int> positions;
    int previous = bar->value();
    // Records differences between successive values, so the results are step sizes; the connection
    // is removed before returning because the lambda refers to locals.
    const auto connection = QObject::connect(bar, &QAbstractSlider::valueChanged, [&](int Value) {
        positions.push_back(Value - previous);
        previous = Value;
    });
    Scroll();
    QObject::disconnect(connection);
    return positions;
}

TEST_F(DocumentViewTest, LineAndPageScrollsMoveInSteps)
{
    // Only the height overflows: the client stays 500 high.
    auto view = ShowDocument(300, 500, 100, 3000);
    ASSERT_EQ(view->ClientHeight(), 500);
    // The line distance is 500 * 9 / 10 / 10 = 45, taken as four steps of 11 and the remaining 1.
    EXPECT_EQ(Steps(*view, Qt::Vertical, [&] { view->SmoothScroll(Qt::Vertical, scLineDown); }),
              (std::vector<int>{11, 11, 11, 11, 1}));
    EXPECT_EQ(Steps(*view, Qt::Vertical, [&] { view->SmoothScroll(Qt::Vertical, scLineUp); }),
              (std::vector<int>{-11, -11, -11, -11, -1}));
    // A page is 500 * 9 / 10 = 450, taken as twelve steps of 37 and the remaining 6.
    const std::vector<int> page{37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 6};
    EXPECT_EQ(Steps(*view, Qt::Vertical, [&] { view->ScrollCommand(Qt::Vertical, scPageDown); }), page);
    EXPECT_EQ(view->VertPosition(), 450);
    // The bar's own commands take the same steps.
    EXPECT_EQ(Steps(*view, Qt::Vertical,
                    [&] { view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }),
              (std::vector<int>{11, 11, 11, 11, 1}));
    // 450 + 45 = 495.
    EXPECT_EQ(view->VertPosition(), 495);
    view->ScrollCommand(Qt::Vertical, scBottom);
    EXPECT_EQ(view->VertPosition(), view->VertRange() - 500);
    // At the bottom a page down has nowhere to go, so the bar never changes value.
    EXPECT_TRUE(Steps(*view, Qt::Vertical, [&] { view->SmoothScroll(Qt::Vertical, scPageDown); }).empty());
    // Thumb tracking jumps straight to the given position.
    view->ScrollCommand(Qt::Vertical, scThumbTrack, 123);
    EXPECT_EQ(view->VertPosition(), 123);
    view->ScrollCommand(Qt::Vertical, scTop);
    EXPECT_EQ(view->VertPosition(), 0);
}

TEST_F(DocumentViewTest, ShortLineStepsAreZeroUntilTheLast)
{
    // 40 pixels high: the line distance is 40 * 9 / 10 / 10 = 3.
    auto view = ShowDocument(300, 40, 100, 3000);
    ASSERT_EQ(view->ClientHeight(), 40);
    // Steps of 3 / 4 = 0 leave the value as it was and emit no valueChanged, so only the final
    // step of 3 is recorded.
    EXPECT_EQ(Steps(*view, Qt::Vertical, [&] { view->SmoothScroll(Qt::Vertical, scLineDown); }),
              (std::vector<int>{3}));
}

TEST_F(DocumentViewTest, ScrollingRepaintsTheUncoveredStripAndTheOverlaysAtOnce)
{
    auto view = ShowDocument(300, 200, 100, 3000);
    QApplication::processEvents();
    TCorvOverlay& o = Overlays.Add(std::make_unique<TFillOverlay>(TCorvRectangle{10, 150, 20, 20}, 0xFFAA0000));
    o.SetVisible(true);
    TPaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    // A jump of 100 on a 200-high client shifts the content up by 100, uncovering rows 100..199.
    view->ScrollCommand(Qt::Vertical, scThumbTrack, 100);
    view->viewport()->removeEventFilter(&counter);
    EXPECT_EQ(view->VertPosition(), 100);
    const int32_t w = view->ClientWidth();
    // Painted before the command returned: the rows the content uncovered,
    // the overlay at its place and where the scroll carried its old pixels.
    for (const QRect& r : {QRect(0, 100, w, 100), QRect(10, 150, 20, 20), QRect(10, 50, 20, 20)})
        EXPECT_TRUE(counter.Painted.contains(r)) << r.x() << "," << r.y();
    // Rows 0..39 were carried by the scroll, not repainted.
    EXPECT_FALSE(counter.Painted.contains(QRect(0, 0, w, 40)));
    // The overlay keeps its client position after the scroll and is drawn there again.
    EXPECT_EQ(BufferPixel(*view, 15, 155), 0xFFAA0000u);
}

} // namespace
