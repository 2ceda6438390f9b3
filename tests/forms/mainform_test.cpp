// The main window's files, tools, status, recent list, clipboard and drops.
#include "mainform_fixture.h"

#include "bmpfile.h"
#include "forms/about.h"
#include "forms/windowpicker.h"
#include "graphics/errors.h"
#include "io/filecache.h"
#include "io/mrulist.h"
#include "io/settings.h"
#include "platform/formats/mutations.h"
#include "platform/streams.h"
#include "view/preservebrush.h"
#include "view/strokeseraser.h"
#include "view/tools.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QUrl>

#include <cstdlib>

namespace {

// Both helpers read the one data-files object that Settings hands out, so the recent list and
// cache the form updates are the ones these tests inspect.
IO::TCorvMruList& Recent() { return Settings::DataFiles().MruList(); }
IO::TCorvFileCache& Cache() { return Settings::DataFiles().FileCache(); }

// With no document, the arrows, Ctrl+S and F5 must neither open anything nor fail; Save and
// Refresh stay disabled while Open stays enabled, since Open needs no document.
TEST_F(MainFormTest, WithoutDocumentTheCommandsThatNeedOneDoNothing)
{
    EXPECT_EQ(Form().windowTitle(), "Corvanith");
    EXPECT_EQ(SizeText(), "");
    for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        Key(key);
    Key(Qt::Key_S, Qt::ControlModifier);
    Key(Qt::Key_F5);
    EXPECT_EQ(Form().GetDocument(), nullptr);
    EXPECT_FALSE(Form().SaveToolbarItem->isEnabled());
    EXPECT_FALSE(Form().RefreshToolbarItem->isEnabled());
    EXPECT_TRUE(Form().OpenToolbarItem->isEnabled());
}

TEST_F(MainFormTest, PlacementIsKeptFromOneWindowToTheNext)
{
    // A fresh window starts at 800 x 600; RecreateForm builds a new window, which must come up
    // with exactly the geometry the old one was given.
    EXPECT_EQ(Form().size(), QSize(800, 600));
    Form().setGeometry(30, 40, 720, 520);
    RecreateForm();
    EXPECT_EQ(Form().geometry(), QRect(30, 40, 720, 520));
}

TEST_F(MainFormTest, OpenCommandOpensTheChosenFileAndCancelKeepsTheDocument)
{
    const QString path = WritePicture("chosen.png", 14, 6);
    // The handler is registered before the key press because the file dialog is modal: it runs
    // inside the press, and the handler picks the file and accepts it from there.
    WhenDialogOpens([&](QWidget& dialog) {
        auto& fileDialog = dynamic_cast<QFileDialog&>(dialog);
        fileDialog.selectFile(path);
        static_cast<QDialog&>(fileDialog).accept();
    });
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Form().windowTitle(), "chosen.png - Corvanith");
    const Document::TCorvDocument* doc = Form().GetDocument();

    // A rejected dialog must leave the very same document object in place, not a reloaded copy, so
    // the pointer is compared.
    WhenDialogOpens([](QWidget& dialog) { static_cast<QDialog&>(dialog).reject(); });
    Form().OpenToolbarItem->trigger();
    EXPECT_EQ(Form().GetDocument(), doc);
}

TEST_F(MainFormTest, APickedWindowOpensUnderANewPseudoUrlAndIsCached)
{
    // A pick with no picture counts as cancelled: no document is made.
    Forms::TWindowPick cancelled;
    Form().WindowPicked(cancelled);
    EXPECT_EQ(Form().GetDocument(), nullptr);

    Forms::TWindowPick pick;
    pick.Picture = TestPicture(11, 7);
    pick.Bounds = QRect(0, 0, 11, 7);
    Form().WindowPicked(pick);
    ASSERT_NE(Form().GetDocument(), nullptr);
    const TCorvDocumentSource& source = Form().GetDocument()->Source();
    EXPECT_EQ(source.Kind, Document::TCorvDocumentSourceKind::dskWindowshot);
    EXPECT_TRUE(source.Location.startsWith("windowshot://"));
    EXPECT_EQ(SizeText(), "11 x 7");
    EXPECT_TRUE(Cache().Contains(source.Location));
    EXPECT_EQ(Recent().GetItem(0).Source().Location, source.Location);
    // The File menu's popup handler runs before the check, as it would when the user opens the
    // menu; a windowshot has no file behind it, so Refresh is off.
    Form().FileMenuPopup();
    EXPECT_FALSE(Form().RefreshMenuItem->isEnabled());
}

TEST_F(MainFormTest, AScreenCaptureOpensTheWholeScreenAndReopensFromTheCache)
{
    Form().CaptureFullscreenMenuItem->trigger();
    ASSERT_NE(Form().GetDocument(), nullptr);
    // The source is copied, not referenced: opening other.png below replaces the document, and its
    // source would go with it.
    const TCorvDocumentSource source = Form().GetDocument()->Source();
    EXPECT_EQ(source.Kind, Document::TCorvDocumentSourceKind::dskScreenshot);
    const QSize screen = QApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(SizeText(), QString("%1 x %2").arg(screen.width()).arg(screen.height()));
    EXPECT_TRUE(Form().isVisible());
    EXPECT_FALSE(Form().isMinimized());
    ASSERT_TRUE(Cache().Contains(source.Location));

    Open(WritePicture("other.png", 5, 5));
    // other.png is now entry 1, so the capture has moved to entry 2; it must come back from the
    // cache rather than from a new capture.
    Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(Form().GetDocument()->Source().Location, source.Location);
}

TEST_F(MainFormTest, AboutBoxAndExit)
{
    EXPECT_EQ(Form().AboutMenuItem->text(), "About Corvanith");
    QString caption;
    // The title is copied out inside the handler because the dialog is gone once the trigger
    // returns.
    WhenDialogOpens([&](QWidget& dialog) {
        caption = dialog.windowTitle();
        EXPECT_NE(dynamic_cast<Forms::TAboutForm*>(&dialog), nullptr);
        static_cast<QDialog&>(dialog).accept();
    });
    Form().AboutMenuItem->trigger();
    EXPECT_EQ(caption, "About Corvanith");

    Form().ExitMenuItem->trigger();
    EXPECT_FALSE(Form().isVisible());
}

TEST_F(MainFormTest, AFileThatDoesNotLoadLeavesTheDocumentAsItWas)
{
    Open(WritePicture("good.png", 20, 10));
    const Document::TCorvDocument* before = Form().GetDocument();

    // Two ways to fail: bytes no reader takes and a path that does not exist; the loop checks that
    // neither leaves a progress bar or status text behind.
    QFile junk(TempPath() + "/junk.png");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    junk.close();
    for (const QString& name : {junk.fileName(), TempPath() + "/missing.png"}) {
        Open(name);
        EXPECT_EQ(Form().GetDocument(), before) << name.toStdString();
        EXPECT_EQ(Form().windowTitle(), "good.png - Corvanith");
        EXPECT_EQ(SizeText(), "20 x 10");
        EXPECT_FALSE(Form().ProgressBar->isVisible());
        EXPECT_EQ(Form().StatusPanel0->text(), "");
    }
}

TEST_F(MainFormTest, SavesThePictureAsBmpWhateverTheName)
{
    Open(WritePicture("photo.png", 12, 9));
    // The .png name is kept on purpose: the saved bytes must still start with the BMP signature.
    const QString target = TempPath() + "/saved.png";
    WhenDialogOpens([&](QWidget& dialog) {
        auto& fileDialog = dynamic_cast<QFileDialog&>(dialog);
        fileDialog.selectFile(target);
        static_cast<QDialog&>(fileDialog).accept();
    });
    Key(Qt::Key_S, Qt::ControlModifier);

    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.read(2), QByteArray("BM"));
    saved.close();
    const auto read = Graphics::TCorvSurface::CreateFromFile(target);
    const Graphics::TCorvSurface& picture = Form().GetDocument()->ImageLayer().Surface();
    ASSERT_EQ(read->Width(), 12);
    ASSERT_EQ(read->Height(), 9);
    // Every pixel read back from the saved file must equal the document's pixel at the same place.
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(*read->GetPixelPtr(x, y), *picture.GetPixelPtr(x, y)) << x << "," << y;
    }
}

TEST_F(MainFormTest, CancelledSaveWritesNothing)
{
    Open(WritePicture("photo.png", 12, 9));
    WhenDialogOpens([](QWidget& dialog) { dynamic_cast<QFileDialog&>(dialog).reject(); });
    Form().SaveToolbarItem->trigger();
    // Nothing by this name may appear in the temp folder.
    EXPECT_FALSE(QFile::exists(TempPath() + "/image.bmp"));
}

// Once the save dialog has closed, also after the question whether to
// replace the file, the window has the keys again: the arrows carve.
TEST_F(MainFormTest, AfterSavingTheWindowHasTheKeysAgain)
{
    Open(WritePicture("photo.png", 12, 9));
    const QString taken = WritePicture("taken.bmp", 3, 3);
    const std::pair<const char*, QString> targets[] = {
        {"a new file", TempPath() + "/new.bmp"},
        {"a file replaced after the question", taken},
    };
    // Tracks the expected width: the first pass saves 12 wide and Left makes it 11, the second
    // saves 11 and Left makes it 10.
    int width = 12;
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        const bool exists = QFile::exists(target);
        bool asked = false;
        WhenDialogOpens([&](QWidget& dialog) {
            auto& fileDialog = dynamic_cast<QFileDialog&>(dialog);
            fileDialog.selectFile(target);
            if (exists) {
                // The question handler is registered before accept because accepting the file
                // dialog is what opens the question about replacing the file.
                WhenDialogOpens([&](QWidget& question) {
                    auto* box = qobject_cast<QMessageBox*>(&question);
                    ASSERT_NE(box, nullptr);
                    asked = true;
                    box->button(QMessageBox::Yes)->click();
                });
            }
            static_cast<QDialog&>(fileDialog).accept();
        });
        Key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(asked, exists);
        EXPECT_EQ(Graphics::TCorvSurface::CreateFromFile(target)->Width(), width);
        // The key goes to whatever window is active, so the test first waits until the main window
        // has the focus back.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(QApplication::activeWindow(), Qt::Key_Left);
        EXPECT_EQ(SizeText(), QString("%1 x 9").arg(--width));
    }
}

TEST_F(MainFormTest, RefreshTakesTheChangedFileAndDropsTheStrokes)
{
    const QString path = WritePicture("photo.png", 20, 10);
    Open(path);
    const Document::TCorvDocument* doc = Form().GetDocument();
    Form().GetDocument()->BrushesLayer().GetSurface();
    WritePicture("photo.png", 30, 12);
    Key(Qt::Key_F5);
    // Refresh reloads into the same document object, and it adds no second recent entry for the
    // same file.
    EXPECT_EQ(Form().GetDocument(), doc);
    EXPECT_EQ(SizeText(), "30 x 12");
    EXPECT_FALSE(doc->BrushesLayer().HasBrushes());
    EXPECT_EQ(Recent().GetCount(), 1);

    // A refresh that cannot load changes nothing.
    ASSERT_TRUE(QFile::remove(path));
    Form().RefreshToolbarItem->trigger();
    EXPECT_EQ(SizeText(), "30 x 12");
}

TEST_F(MainFormTest, EachBrushKeepsItsOwnSize)
{
    View::TCorvTools& tools = Form().GetTools();
    ASSERT_NE(dynamic_cast<View::TCorvPreserveBrushTool*>(tools.ActiveTool()), nullptr);
    // One step of ] takes the preserve brush from 50 to 75; the eraser then shows its own 50, and
    // going back shows 75 again.
    Key(Qt::Key_BracketRight);
    EXPECT_EQ(Form().BrushSizeSpinEdit->value(), 75);
    Key(Qt::Key_F4);
    ASSERT_NE(dynamic_cast<View::TCorvStrokesEraserTool*>(tools.ActiveTool()), nullptr);
    EXPECT_EQ(Form().BrushSizeSpinEdit->value(), 50);
    EXPECT_TRUE(Form().StrokesEraserToolbarItem->isChecked());
    Form().PreserveBrushToolbarItem->trigger();
    ASSERT_NE(dynamic_cast<View::TCorvPreserveBrushTool*>(tools.ActiveTool()), nullptr);
    EXPECT_EQ(Form().BrushSizeSpinEdit->value(), 75);
    EXPECT_TRUE(Form().PreserveBrushToolbarItem->isChecked());
    Form().ToolMenuPopup();
    EXPECT_TRUE(Form().PreserveBrushMenuItem->isChecked());

    // Choosing a tool shows strokes hidden before.
    Open(WritePicture("photo.png", 8, 8));
    // Ctrl+B hides the strokes, then F2 chooses a tool, which must show them again.
    Key(Qt::Key_B, Qt::ControlModifier);
    Key(Qt::Key_F2);
    EXPECT_FALSE(Form().GetDocument()->BrushesLayer().Hidden);
}

TEST_F(MainFormTest, ToolSizeStepsBetweenItsLimits)
{
    EXPECT_EQ(Form().BrushSizeSpinEdit->value(), 50);
    // Sizes step by 25 between 25 and 100: 50 gives 25, a second [ stays at 25, and four ] go 50,
    // 75, 100, 100.
    Key(Qt::Key_BracketLeft);
    EXPECT_EQ(Form().BrushSizeSpinEdit->value(), 25);
    Key(Qt::Key_BracketLeft);
    EXPECT_EQ(Form().BrushSizeSpinEdit->value(), 25);
    for (int i = 0; i < 4; ++i)
        Key(Qt::Key_BracketRight);
    EXPECT_EQ(Form().BrushSizeSpinEdit->value(), 100);
}

TEST_F(MainFormTest, HideStrokesTogglesOnlyWithADocument)
{
    // Without a document Ctrl+B changes nothing, so the item still offers to hide.
    Key(Qt::Key_B, Qt::ControlModifier);
    Form().ToolMenuPopup();
    EXPECT_EQ(Form().HideStrokesMenuItem->text(), "Hide Brush Strokes");
    Open(WritePicture("photo.png", 8, 8));
    Key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(Form().GetDocument()->BrushesLayer().Hidden);
    Form().ToolMenuPopup();
    EXPECT_EQ(Form().HideStrokesMenuItem->text(), "Show Brush Strokes");
    Key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(Form().GetDocument()->BrushesLayer().Hidden);
}

TEST_F(MainFormTest, DecodingProgressShowsUntilTheClosingReport)
{
    // Progress of 10 out of 100 shows the bar and the status text; a report of -1, -1 is the
    // closing one and hides both.
    Form().LoadProgress(nullptr, 10, 100);
    EXPECT_EQ(Form().StatusPanel0->text(), "Opening...");
    EXPECT_TRUE(Form().ProgressBar->isVisible());
    EXPECT_EQ(Form().ProgressBar->value(), 10);
    Form().LoadProgress(nullptr, -1, -1);
    EXPECT_EQ(Form().StatusPanel0->text(), "");
    EXPECT_FALSE(Form().ProgressBar->isVisible());
}

TEST_F(MainFormTest, PastesThePictureOnTheClipboard)
{
    // An empty clipboard pastes nothing.
    QApplication::clipboard()->clear();
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Form().GetDocument(), nullptr);

    QImage picture = TestPicture(7, 5);
    picture.setPixel(2, 3, qRgba(10, 20, 30, 128));
    OfferOnClipboard(picture);
    Key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_NE(Form().GetDocument(), nullptr);
    EXPECT_EQ(Form().GetDocument()->Source().Kind, Document::TCorvDocumentSourceKind::dskClipboard);
    EXPECT_EQ(SizeText(), "7 x 5");
    const Graphics::TCorvSurface& surface = Form().GetDocument()->ImageLayer().Surface();
    EXPECT_TRUE(surface.HasAlpha());
    // qRgba(10, 20, 30, 128) packs to 0x800A141E, alpha in the top byte; the surface must hold the
    // same unpremultiplied value.
    EXPECT_EQ(*surface.GetPixelPtr(2, 3), 0x800A141Eu);
    EXPECT_EQ(*surface.GetPixelPtr(4, 1), picture.pixel(4, 1));
    // A pasted picture has no source to reload.
    Form().FileMenuPopup();
    EXPECT_FALSE(Form().RefreshMenuItem->isEnabled());
}

QByteArray Fixture(const char* Name)
{
    // A missing fixture fails the test here, and readAll then gives empty bytes, so the case that
    // uses it still runs and fails visibly.
    QFile file(QStringLiteral(CORVANITH_FORMAT_FIXTURES "/") + Name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Name;
    return file.readAll();
}

// Copies the bytes a BmpFile builder returns into a QByteArray, for the clipboard and for files.
QByteArray Bytes(const std::vector<uint8_t>& Data)
{
    return QByteArray(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
}

// Flattens the surface row by row, Width pixels from the start of each row, so two surfaces
// compare as one vector.
std::vector<uint32_t> Pixels(const Graphics::TCorvSurface& Surface)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < Surface.Height(); ++y)
        pixels.insert(pixels.end(), Surface.GetPixelPtr(0, y), Surface.GetPixelPtr(0, y) + Surface.Width());
    return pixels;
}

// The clipboard's bytes are decoded as a file is: by the reader their
// signature picks, whatever kind they are offered as, turned upright,
// bounded, refused where the file is refused (the document then stays as it
// was), and kept so in the cache and the recent list.
TEST_F(MainFormTest, PastedBytesGiveWhatTheSameFileGives)
{
    // Each 32-bit pixel is stored as four bytes, least significant first, as the bitmap's pixel
    // data expects.
    std::vector<uint8_t> argb2101010;
    for (const uint32_t pixel : {0x3FFFFFFFu, 0x7FF00000u, 0xA0080200u, 0xC00003FFu})
        for (int b = 0; b < 4; ++b)
            argb2101010.push_back(uint8_t(pixel >> (8 * b)));
    struct TCase {
        const char* Kind;
        QByteArray Bytes;
        // The picture's size as shown; empty where it does not open.
        QSize Shown;
    };
    // The JPEGs store 24 x 16 pixels and say to show them turned.
    const TCase cases[] = {
        {"image/jpeg", Fixture("exif_orientation_5.jpg"), QSize(16, 24)},
        {"image/jpeg", Fixture("exif_orientation_6.jpg"), QSize(16, 24)},
        {"image/jpeg", Fixture("exif_orientation_8.jpg"), QSize(16, 24)},
        {"image/tiff", Fixture("tiff_qt_heap_overflow.tif"), QSize()},
        {"image/png", Fixture("exif_orientation_8.jpg"), QSize(16, 24)},
        {"image/bmp",
         Bytes(BmpFile(2, 2, 32, BmpBitFields, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, argb2101010, 124)),
         QSize(2, 2)},
        {"image/x-bmp", Bytes(BmpFile(2, 2, 32, BmpBitFields, {0x3FF00000, 0x000FFC00, 0x000003FF}, argb2101010)),
         QSize(2, 2)},
    };
    // before.png is reopened for every case, so a paste that is refused can be told apart from one
    // that replaced the document.
    const QString before = WritePicture("before.png", 20, 20);
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Kind << " of " << c.Bytes.size() << " bytes");
        // The file has no extension, so opening it picks a reader by the bytes alone, as the
        // clipboard paste must.
        const QString path = TempPath() + "/as-a-file";
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.Bytes);
        }
        std::unique_ptr<Graphics::TCorvSurface> asFile;
        try {
            asFile = Graphics::TCorvSurface::CreateFromFile(path);
        } catch (const ECorvError&) {
        }
        // The file result is the reference: a size where it opens and an empty size where it is
        // refused, and that size must match the case's expected shown size.
        EXPECT_EQ(asFile ? QSize(asFile->Width(), asFile->Height()) : QSize(), c.Shown);
        Open(before);
        const Document::TCorvDocument* document = Form().GetDocument();
        const int32_t recent = Recent().GetCount();
        OfferOnClipboard(c.Kind, c.Bytes);
        Key(Qt::Key_V, Qt::ControlModifier);
        // A refused paste must leave the document, title and recent count as they were.
        if (!asFile) {
            EXPECT_EQ(Form().GetDocument(), document);
            EXPECT_EQ(Form().windowTitle(), "before.png - Corvanith");
            EXPECT_EQ(Recent().GetCount(), recent);
            continue;
        }
        ASSERT_NE(Form().GetDocument(), document);
        const TCorvDocumentSource& source = Form().GetDocument()->Source();
        EXPECT_EQ(source.Kind, Document::TCorvDocumentSourceKind::dskClipboard);
        const Graphics::TCorvSurface& pasted = Form().GetDocument()->ImageLayer().Surface();
        ASSERT_EQ(pasted.Width(), asFile->Width());
        ASSERT_EQ(pasted.Height(), asFile->Height());
        EXPECT_EQ(Pixels(pasted), Pixels(*asFile));
        // The cached copy must decode to the same upright pixels, and the thumbnail must keep the
        // same orientation.
        const std::unique_ptr<Platform::TStream> cached = Cache().OpenEntry(source.Location);
        EXPECT_EQ(Pixels(*Graphics::TCorvSurface::CreateFromStream(*cached)), Pixels(*asFile));
        const Graphics::TCorvSurface* thumbnail = Recent().GetItem(0).Thumbnail();
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(thumbnail->Width() > thumbnail->Height(), asFile->Width() > asFile->Height());
    }
}

// Only data a reader of ours takes is a picture: Qt's own decoded image and
// kinds only Qt's plugins read are not, and PNG is taken before the others.
TEST_F(MainFormTest, OnlyKindsOurReadersTakeArePasted)
{
    // Neither Qt's decoded image nor a pixmap kind is one our readers take, so the item is off and
    // Ctrl+V opens nothing; setMimeData hands the data object to the clipboard.
    auto* data = new QMimeData;
    data->setImageData(TestPicture(6, 4));
    data->setData("image/x-portable-pixmap", "P3 1 1 255 0 0 0");
    QApplication::clipboard()->setMimeData(data);
    Form().FileMenuPopup();
    EXPECT_FALSE(Form().FromClipboardMenuItem->isEnabled());
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Form().GetDocument(), nullptr);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(TestPicture(7, 5).save(&buffer, "png"));
    // Both JPEG and PNG are offered; 7 x 5 shows that PNG was taken, as the JPEG would show 16 x
    // 24.
    data = new QMimeData;
    data->setData("image/jpeg", Fixture("exif_orientation_6.jpg"));
    data->setData("image/png", png);
    QApplication::clipboard()->setMimeData(data);
    Form().FileMenuPopup();
    EXPECT_TRUE(Form().FromClipboardMenuItem->isEnabled());
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(SizeText(), "7 x 5");
}

// Damaged copies of what clipboards offer, under every picture kind, from a
// fixed seed so that a failure comes back at each run; the sanitizer build
// watches every read and write. Each pastes what the same bytes give as a
// file, or nothing. CORVANITH_CLIPBOARD_MUTATIONS sets how many, for a
// longer run by hand.
TEST_F(MainFormTest, DamagedClipboardPicturesPasteAsTheirFilesOpen)
{
    const char* asked = std::getenv("CORVANITH_CLIPBOARD_MUTATIONS");
    // Without the variable, 300 inputs run.
    const long inputs = asked ? std::strtol(asked, nullptr, 10) : 300;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage picture = TestPicture(9, 7);
    picture.setPixel(3, 4, qRgba(200, 100, 50, 128));
    ASSERT_TRUE(picture.save(&buffer, "png"));
    // 6 x 5 pixels of 4 bytes gives 120 bytes, filled with i * 53 wrapped to a byte.
    std::vector<uint8_t> fields(size_t(6) * 5 * 4);
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i] = uint8_t(i * 53);
    const QByteArray seeds[] = {
        Fixture("exif_orientation_6.jpg"),
        Fixture("tiff_qt_heap_overflow.tif"),
        Fixture("rgb_tile_none.tif"),
        png,
        Bytes(BmpFile(6, 5, 32, BmpBitFields, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, fields, 56)),
        Bytes(BmpFile(6, -5, 16, BmpBitFields, {0xF800, 0x07E0, 0x001F},
                      std::vector<uint8_t>(fields.begin(), fields.begin() + 60), 52)),
    };
    const char* kinds[] = {"image/png", "image/jpeg", "image/bmp", "image/x-bmp", "image/gif", "image/tiff"};
    // The seed is fixed so that each run makes the same inputs.
    Corvanith::Tests::TMutator mutator(20240613, {0, 1, 2, 3, 5, 6, 8, 16, 52, 56, 124, 0x0112, 0x7FFF, 0xFFFF,
                                                  0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF});
    long pasted = 0, refused = 0;
    for (long i = 0; i < inputs; ++i) {
        SCOPED_TRACE(testing::Message() << "input " << i);
        // Each input starts from one seed picture and gets one to four changes.
        const QByteArray& seed = seeds[mutator.Below(std::size(seeds))];
        std::vector<uint8_t> bytes(seed.begin(), seed.end());
        for (size_t changes = 1 + mutator.Below(4); changes > 0; --changes)
            mutator.Mutate(bytes);
        std::unique_ptr<Graphics::TCorvSurface> asFile;
        try {
            // The same bytes are decoded from memory first; that result says whether the paste
            // must open and what pixels it must hold.
            Platform::TMemoryStream file(bytes);
            asFile = Graphics::TCorvSurface::CreateFromStream(file);
        } catch (const ECorvError&) {
        }
        const Document::TCorvDocument* document = Form().GetDocument();
        // The kind is drawn separately from the bytes, so the offered kind must not change the
        // result.
        OfferOnClipboard(kinds[mutator.Below(std::size(kinds))], Bytes(bytes));
        Form().FromClipboardMenuItem->trigger();
        if (!asFile) {
            EXPECT_EQ(Form().GetDocument(), document);
            ++refused;
            continue;
        }
        // Each paste that opens makes a new document, so the pointer must change.
        ASSERT_NE(Form().GetDocument(), document);
        EXPECT_EQ(Pixels(Form().GetDocument()->ImageLayer().Surface()), Pixels(*asFile));
        ++pasted;
    }
    RecordProperty("pasted", int(pasted));
    RecordProperty("refused", int(refused));
    // With 300 inputs, more than 30 must paste and more than 30 must be refused, so the changes
    // neither always break the seeds nor always spare them.
    EXPECT_GT(pasted, inputs / 10);
    EXPECT_GT(refused, inputs / 10);
}

TEST_F(MainFormTest, OpensTheFirstDroppedFile)
{
    const QString first = WritePicture("first.png", 9, 6);
    const QString second = WritePicture("second.png", 5, 5);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    const QPoint at = Form().rect().center();

    // Dragging files in must be accepted as a copy.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Form(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Form(), &drop);
    // Of the two dropped files only the first opens.
    EXPECT_EQ(Form().windowTitle(), "first.png - Corvanith");
    EXPECT_EQ(SizeText(), "9 x 6");

    QMimeData text;
    text.setText("no files here");
    // Text without URLs is not accepted, and dropping it anyway changes nothing.
    QDragEnterEvent textEnter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Form(), &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    QDropEvent textDrop(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Form(), &textDrop);
    EXPECT_EQ(Form().windowTitle(), "first.png - Corvanith");
}

TEST_F(MainFormTest, RecentListKeepsOneEntryPerDocumentMostRecentFirst)
{
    const QString a = WritePicture("a.png", 10, 8);
    const QString b = WritePicture("b.png", 12, 8);
    Open(a);
    Open(b);
    // Opening a again moves its entry to the front instead of adding a third.
    Open(a);
    ASSERT_EQ(Recent().GetCount(), 2);
    EXPECT_EQ(Recent().GetItem(0).Source().Location, a);
    EXPECT_EQ(Recent().GetItem(1).Source().Location, b);
    ASSERT_NE(Recent().GetItem(0).Thumbnail(), nullptr);

    Form().FileMenuPopup();
    EXPECT_TRUE(Form().OpenRecentMenuItem->isEnabled());
    const QList<QAction*> items = Form().OpenRecentMenuItem->actions();
    ASSERT_EQ(items.size(), 4); // two entries, a separator, "&Clear List"
    EXPECT_EQ(items[0]->text(), "a.png");
    EXPECT_FALSE(items[0]->icon().isNull());
    EXPECT_EQ(items[3]->text(), "&Clear List");

    // Entry 2 by its menu item, entry 1 by Ctrl+1; Ctrl+3 has no entry.
    items[1]->trigger();
    EXPECT_EQ(Form().windowTitle(), "b.png - Corvanith");
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(Form().windowTitle(), "b.png - Corvanith");
    Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(Form().windowTitle(), "a.png - Corvanith");
    // With Shift the key reports the character above the digit: Ctrl+Shift+2
    // opens entry 2 as Ctrl+2 does.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier, 11, 0x40, 0, "@");
    QApplication::sendEvent(&Form(), &shifted);
    EXPECT_EQ(Form().windowTitle(), "b.png - Corvanith");
    Key(Qt::Key_2, Qt::ControlModifier);
    const Document::TCorvDocument* doc = Form().GetDocument();
    // Ctrl+3 has no entry, the keypad's 2 and a plain 2 are not recent keys, so the document
    // stays.
    Key(Qt::Key_3, Qt::ControlModifier);
    Key(Qt::Key_2, Qt::ControlModifier | Qt::KeypadModifier);
    Key(Qt::Key_2);
    EXPECT_EQ(Form().GetDocument(), doc);

    // A recent file that has gone opens nothing and stays in the list.
    ASSERT_TRUE(QFile::remove(b));
    // b is entry 2 and its file is gone: nothing opens and the entry is kept.
    Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(Form().GetDocument(), doc);
    EXPECT_EQ(Recent().GetCount(), 2);

    Form().FileMenuPopup();
    // The last item is Clear List; once the list is empty the submenu is disabled.
    Form().OpenRecentMenuItem->actions().last()->trigger();
    EXPECT_EQ(Recent().GetCount(), 0);
    Form().FileMenuPopup();
    EXPECT_FALSE(Form().OpenRecentMenuItem->isEnabled());
}

TEST_F(MainFormTest, PastedPicturesReopenFromTheCacheUntilTheListIsCleared)
{
    OfferOnClipboard(TestPicture(7, 5));
    Form().FromClipboardMenuItem->trigger();
    ASSERT_NE(Form().GetDocument(), nullptr);
    const QString location = Form().GetDocument()->Source().Location;
    EXPECT_TRUE(location.startsWith("clipboard://"));
    ASSERT_TRUE(Cache().Contains(location));
    const QString cached = Cache().Find(location)->FileName();
    EXPECT_TRUE(QFile::exists(cached));

    // Reopening takes the cached picture, not what the clipboard holds now.
    OfferOnClipboard(TestPicture(3, 9));
    // Opening other.png moves the paste to entry 2; Ctrl+2 must then show the cached 7 x 5, not
    // the 3 x 9 now on the clipboard.
    Open(WritePicture("other.png", 20, 20));
    Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(Form().GetDocument()->Source().Location, location);
    EXPECT_EQ(SizeText(), "7 x 5");

    // A cached picture that no longer decodes leaves the cache and opens
    // nothing; the next time the clipboard is taken anew under the entry's
    // old location.
    Open(WritePicture("other.png", 20, 20));
    {
        QFile file(cached);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("damaged");
    }
    Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(Form().windowTitle(), "other.png - Corvanith");
    EXPECT_FALSE(Cache().Contains(location));
    // With the entry gone from the cache, this Ctrl+2 takes the clipboard's 3 x 9 under the old
    // location and caches it again.
    Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(Form().GetDocument()->Source().Location, location);
    EXPECT_EQ(SizeText(), "3 x 9");
    EXPECT_TRUE(Cache().Contains(location));

    // Clearing the recent list also empties the cache.
    Form().ClearRecentClick();
    EXPECT_EQ(Cache().Count(), 0);
}

} // namespace
