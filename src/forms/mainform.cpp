/*
 * Builds the main window: menus, docked toolbars, the document view with its brush tools, and the
 * status bar, and opens or reloads documents in it. Each menu item that has keys is recorded in
 * FMenuKeys, and an application-wide event filter runs those keys itself. The filter claims a key
 * at ShortcutOverride, then on the KeyPress that follows calls the item's popup handler before
 * triggering the item. A key, a menu click and a toolbar twin thus obey the same enabling. Opening
 * builds a document with the shadow and background layers under the picture, hands it to the
 * overlays and view, starts the resizer on the new picture and adds the source to the recent list.
 */
#include "forms/mainform.h"

#include "document/document.h"
#include "document/layers.h"
#include "forms/formplacement.h"
#include "forms/shield.h"
#include "graphics/graphics.h"
#include "graphics/surface.h"
#include "io/mrulist.h"
#include "io/settings.h"
#include "io/utils.h"
#include "platform/desktop.h"
#include "retargeting/seam_iterative_resizer.h"
#include "view/documentview.h"
#include "view/overlays.h"
#include "view/preservebrush.h"
#include "view/strokeseraser.h"
#include "view/tools.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QProxyStyle>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

// Resources of a static library are registered by name, outside any namespace.
static void InitMainFormResources() { Q_INIT_RESOURCE(mainform); }

namespace Corvanith::Forms {

QIcon TMainForm::StandardIcon(QStyle::StandardPixmap Pixmap) { return QApplication::style()->standardIcon(Pixmap); }

// Looked up in the program's resources as :/icons/<Name>.svg.
QIcon TMainForm::OwnIcon(const char* Name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(Name)));
}

namespace {

QString AppName() { return QString::fromUtf8(Settings::ApplicationName); }

// The recent-documents submenu shows its thumbnails at full size.
constexpr int32_t RecentImageSize = 60;
// Width in pixels to which a recent caption is shortened, measured with the submenu's font.
constexpr int32_t RecentTextWidth = 250;

// Given to the recent submenu alone; the other menus keep the style's small-icon size.
class TRecentMenuStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric Metric, const QStyleOption* Option, const QWidget* Widget) const override
    {
        if (Metric == PM_SmallIconSize)
            return RecentImageSize;
        return QProxyStyle::pixelMetric(Metric, Option, Widget);
    }
};

// The thumbnail centred in the image box with its frame around it.
QIcon RecentItemIcon(const Graphics::TCorvSurface& Thumbnail)
{
    const auto box = Graphics::CreateThumbnailBox(Thumbnail, RecentImageSize);
    return Platform::IconFromBitmap(box->GetGPBitmap());
}

IO::TCorvMruList& MruList() { return Settings::DataFiles().MruList(); }

// The recent entry that a digit key 1 to 7 of the main keyboard names (0 for
// 1), or -1. The key is told by its place, whatever character the layout
// gives it and whether Shift is held: xkb's keycodes 10 to 16 are the digit
// row's 1 to 7. A key event without a keycode, as the program makes one
// itself, is told by its key.
int32_t RecentKeyIndex(const QKeyEvent& Key)
{
    constexpr quint32 FirstDigitKeycode = 10;
    constexpr int32_t DigitKeys = 7;
    // Keypad digits never choose a recent entry.
    if (Key.modifiers() & Qt::KeypadModifier)
        return -1;
    // Example: keycode 12 gives index 2, the third entry; keycode 17 and above give -1.
    if (const quint32 keycode = Key.nativeScanCode(); keycode != 0)
        return keycode >= FirstDigitKeycode && keycode < FirstDigitKeycode + DigitKeys
                   ? int32_t(keycode - FirstDigitKeycode)
                   : -1;
    return Key.key() >= Qt::Key_1 && Key.key() < Qt::Key_1 + DigitKeys ? Key.key() - Qt::Key_1 : -1;
}

} // namespace

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent)
{
    // Registered before OwnIcon first reads an icon below.
    InitMainFormResources();
    setObjectName(QStringLiteral("MainForm"));
    setMinimumSize(700, 500);
    // Menus first: CreateToolbars dereferences the menu items that its twins trigger.
    CreateMenus();
    CreateToolbars();
    View = new View::TCorvDocumentView(this);
    View->setFrameShape(QFrame::NoFrame);
    View->OnClick = [this] { ViewClick(); };
    View->OnMouseDown = [this](Qt::MouseButton, View::TShiftState, int32_t, int32_t) { ViewMouseDown(); };
    setCentralWidget(View);
    CreateStatusBar();

    UpdateCaption();
    QApplication::setWindowIcon(OwnIcon("program"));
    setWindowIcon(QApplication::windowIcon());
    // Without a stored placement the window is 800 x 600, centred on the primary screen's
    // available area.
    if (!LoadFormPlacement(*this)) {
        resize(800, 600);
        if (const QScreen* screen = QApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    const int32_t padding = Settings::Current().DocumentViewPadding;
    View->SetPadding({padding, padding, padding, padding});
    // The overlays exist before the tools, which take a reference to them.
    FOverlays = std::make_unique<View::TCorvOverlays>();
    View->SetOverlays(FOverlays.get());
    FTools = std::make_unique<View::TCorvTools>(*FOverlays);
    FTools->Add(std::make_unique<View::TCorvPreserveBrushTool>(50));
    FTools->Add(std::make_unique<View::TCorvStrokesEraserTool>(50));
    View->SetTools(FTools.get());
    // Matches the Preserve Brush menu and toolbar items, both checked at creation.
    FTools->SelectTool(typeid(View::TCorvPreserveBrushTool));
    AboutMenuItem->setText(QStringLiteral("About ") + AppName());
    UpdateControls();
    setAcceptDrops(true);
    // Installed on the application, so the filter sees the key events of every widget, dialogs
    // included; OwnsWidget keeps only this window's.
    qApp->installEventFilter(this);
}

TMainForm::~TMainForm()
{
    // Removed first, so no key event reaches a window being torn down.
    qApp->removeEventFilter(this);
    try {
        SaveFormPlacement(*this);
    } catch (const std::exception&) {
        // A placement that cannot be stored is taken afresh at the next start.
    }
    // The view refers to what is freed below; the tools go before the
    // overlays they put their discs in, the document before the resizer that
    // worked on its picture.
    delete View;
    View = nullptr;
    FTools.reset();
    FOverlays.reset();
    FDocument.reset();
    FResizer.reset();
}

QAction* TMainForm::AddMenuItem(QMenu& Menu, const QString& Caption, const QKeySequence& Keys, TPopup Popup,
                                const QIcon& Icon)
{
    QAction* item = Menu.addAction(Icon, Caption);
    if (!Keys.isEmpty()) {
        // The menu shows the keys; the window's key filter alone carries them
        // out, through the menu's popup handler, so a key obeys the item's
        // enabling rule. The filter claims the keys before the shortcut map
        // sees them, so the item's own shortcut never fires.
        item->setShortcut(Keys);
        item->setShortcutContext(Qt::WidgetShortcut);
        // Only the first key combination of Keys is recorded, and KeyCommand matches against it
        // alone.
        FMenuKeys.push_back({Keys[0], item, Popup});
    }
    return item;
}

QAction* TMainForm::AddToolbarTwin(QToolBar& Toolbar, const QString& Caption, const QIcon& Icon, QAction& MenuItem,
                                   TPopup Popup)
{
    QAction* item = Toolbar.addAction(Icon, Caption);
    // The twin triggers the menu item rather than its own handler, so it obeys the menu item's
    // enabling.
    connect(item, &QAction::triggered, this, [this, &MenuItem, Popup] { RunMenuItem(MenuItem, Popup); });
    return item;
}

// The popup handler first sets the enabling of the items in its menu, so the trigger follows the
// same rules as a click in the opened menu.
void TMainForm::RunMenuItem(QAction& Item, TPopup Popup)
{
    (this->*Popup)();
    // A disabled action ignores the trigger.
    Item.trigger();
}

void TMainForm::CreateMenus()
{
    FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    // Enabling is recomputed each time the menu opens.
    connect(FileMenu, &QMenu::aboutToShow, this, &TMainForm::FileMenuPopup);
    OpenMenuItem = AddMenuItem(*FileMenu, QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O),
                               &TMainForm::FileMenuPopup, StandardIcon(QStyle::SP_DialogOpenButton));
    OpenUrlMenuItem = AddMenuItem(*FileMenu, QStringLiteral("Open &URL..."), QKeySequence(Qt::CTRL | Qt::Key_U),
                                  &TMainForm::FileMenuPopup);
    SaveMenuItem = AddMenuItem(*FileMenu, QStringLiteral("&Save..."), QKeySequence(Qt::CTRL | Qt::Key_S),
                               &TMainForm::FileMenuPopup, StandardIcon(QStyle::SP_DialogSaveButton));
    FileMenu->addSeparator();
    ScreenCaptureMenu = FileMenu->addMenu(StandardIcon(QStyle::SP_ComputerIcon), QStringLiteral("Screen C&apture"));
    // Added directly, so these items have no keys and no entry in FMenuKeys.
    CaptureWindowMenuItem = ScreenCaptureMenu->addAction(QStringLiteral("Capture &Window..."));
    CaptureFullscreenMenuItem = ScreenCaptureMenu->addAction(QStringLiteral("Capture Full &Screen"));
    FromClipboardMenuItem = AddMenuItem(*FileMenu, QStringLiteral("From &Clipboard"),
                                        QKeySequence(Qt::CTRL | Qt::Key_V), &TMainForm::FileMenuPopup);
    FileMenu->addSeparator();
    RefreshMenuItem = AddMenuItem(*FileMenu, QStringLiteral("&Refresh"), QKeySequence(Qt::Key_F5),
                                  &TMainForm::FileMenuPopup, StandardIcon(QStyle::SP_BrowserReload));
    OpenRecentMenuItem = FileMenu->addMenu(QStringLiteral("O&pen Recent"));
    // Parented to the submenu, so the style is freed with it.
    auto* recentStyle = new TRecentMenuStyle;
    recentStyle->setParent(OpenRecentMenuItem);
    OpenRecentMenuItem->setStyle(recentStyle);
    FileMenu->addSeparator();
    ExitMenuItem = FileMenu->addAction(QStringLiteral("&Exit"));
    connect(ExitMenuItem, &QAction::triggered, this, &TMainForm::ExitMenuItemClick);
    connect(OpenMenuItem, &QAction::triggered, this, &TMainForm::OpenMenuItemClick);
    connect(OpenUrlMenuItem, &QAction::triggered, this, &TMainForm::OpenUrlMenuItemClick);
    connect(SaveMenuItem, &QAction::triggered, this, &TMainForm::SaveMenuItemClick);
    connect(RefreshMenuItem, &QAction::triggered, this, &TMainForm::RefreshMenuItemClick);
    connect(CaptureWindowMenuItem, &QAction::triggered, this, &TMainForm::CaptureWindowMenuItemClick);
    connect(CaptureFullscreenMenuItem, &QAction::triggered, this, &TMainForm::CaptureFullscreenMenuItemClick);
    connect(FromClipboardMenuItem, &QAction::triggered, this, &TMainForm::FromClipboardMenuItemClick);

    CreateResizeMenu();

    ToolMenu = menuBar()->addMenu(QStringLiteral("&Tool"));
    connect(ToolMenu, &QMenu::aboutToShow, this, &TMainForm::ToolMenuPopup);
    // The group keeps the two tool items exclusive.
    auto* toolGroup = new QActionGroup(this);
    PreserveBrushMenuItem = AddMenuItem(*ToolMenu, QStringLiteral("&Preserve Brush"), QKeySequence(Qt::Key_F2),
                                        &TMainForm::ToolMenuPopup, OwnIcon("preserve"));
    BrushEraserMenuItem = AddMenuItem(*ToolMenu, QStringLiteral("&Brush Strokes Eraser"), QKeySequence(Qt::Key_F4),
                                      &TMainForm::ToolMenuPopup, OwnIcon("eraser"));
    for (QAction* item : {PreserveBrushMenuItem, BrushEraserMenuItem}) {
        item->setCheckable(true);
        toolGroup->addAction(item);
    }
    PreserveBrushMenuItem->setChecked(true);
    ToolMenu->addSeparator();
    DecreaseToolSizeMenuItem = AddMenuItem(*ToolMenu, QStringLiteral("Decrease Tool Size"),
                                           QKeySequence(Qt::Key_BracketLeft), &TMainForm::ToolMenuPopup);
    connect(DecreaseToolSizeMenuItem, &QAction::triggered, this, &TMainForm::DecreaseToolSizeMenuItemClick);
    IncreaseToolSizeMenuItem = AddMenuItem(*ToolMenu, QStringLiteral("Increase Tool Size"),
                                           QKeySequence(Qt::Key_BracketRight), &TMainForm::ToolMenuPopup);
    connect(IncreaseToolSizeMenuItem, &QAction::triggered, this, &TMainForm::IncreaseToolSizeMenuItemClick);
    ToolMenu->addSeparator();
    HideStrokesMenuItem = AddMenuItem(*ToolMenu, QStringLiteral("Hide Brush Strokes"),
                                      QKeySequence(Qt::CTRL | Qt::Key_B), &TMainForm::ToolMenuPopup);
    connect(HideStrokesMenuItem, &QAction::triggered, this, &TMainForm::HideStrokesMenuItemClick);

    connect(PreserveBrushMenuItem, &QAction::triggered, this, &TMainForm::PreserveBrushMenuItemClick);
    connect(BrushEraserMenuItem, &QAction::triggered, this, &TMainForm::BrushEraserMenuItemClick);

    HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    AboutMenuItem = HelpMenu->addAction(QStringLiteral("&About..."));
    connect(AboutMenuItem, &QAction::triggered, this, &TMainForm::AboutMenuItemClick);
}

QToolBar* TMainForm::AddDockedToolbar(const QString& Name)
{
    QToolBar* toolbar = addToolBar(Name);
    toolbar->setObjectName(Name);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(24, 24));
    return toolbar;
}

void TMainForm::CreateToolbars()
{
    FileToolbar = AddDockedToolbar(QStringLiteral("FileToolbar"));
    OpenToolbarItem = AddToolbarTwin(*FileToolbar, QStringLiteral("Open"), StandardIcon(QStyle::SP_DialogOpenButton),
                                     *OpenMenuItem, &TMainForm::FileMenuPopup);
    OpenUrlToolbarItem = AddToolbarTwin(*FileToolbar, QStringLiteral("Open URL"), StandardIcon(QStyle::SP_DriveNetIcon),
                                        *OpenUrlMenuItem, &TMainForm::FileMenuPopup);
    SaveToolbarItem = AddToolbarTwin(*FileToolbar, QStringLiteral("Save"), StandardIcon(QStyle::SP_DialogSaveButton),
                                     *SaveMenuItem, &TMainForm::FileMenuPopup);
    FileToolbar->addSeparator();
    RefreshToolbarItem = AddToolbarTwin(*FileToolbar, QStringLiteral("Refresh"),
                                        StandardIcon(QStyle::SP_BrowserReload), *RefreshMenuItem,
                                        &TMainForm::FileMenuPopup);

    CreateRetargetingToolbar();

    BrushToolbar = AddDockedToolbar(QStringLiteral("BrushToolbar"));
    PreserveBrushToolbarItem = AddToolbarTwin(*BrushToolbar, QStringLiteral("Preserve Brush"), OwnIcon("preserve"),
                                              *PreserveBrushMenuItem, &TMainForm::ToolMenuPopup);
    StrokesEraserToolbarItem = AddToolbarTwin(*BrushToolbar, QStringLiteral("Brush Strokes Eraser"),
                                              OwnIcon("eraser"), *BrushEraserMenuItem, &TMainForm::ToolMenuPopup);
    // A group of its own: the toolbar items' checked state is kept apart from the menu items',
    // both starting on the preserve brush.
    auto* brushGroup = new QActionGroup(this);
    for (QAction* item : {PreserveBrushToolbarItem, StrokesEraserToolbarItem}) {
        item->setCheckable(true);
        brushGroup->addAction(item);
    }
    PreserveBrushToolbarItem->setChecked(true);
    auto* sizeLabel = new QLabel(QStringLiteral("Size:"), BrushToolbar);
    sizeLabel->setMargin(2);
    BrushToolbar->addWidget(sizeLabel);
    BrushSizeSpinEdit = new QSpinBox(BrushToolbar);
    // Steps of 25 within 25 to 100 allow four sizes: 25, 50, 75 and 100 pixels.
    BrushSizeSpinEdit->setRange(25, 100);
    BrushSizeSpinEdit->setSingleStep(25);
    BrushSizeSpinEdit->setValue(50);
    BrushSizeSpinEdit->setSuffix(QStringLiteral("px"));
    // Takes the focus from a click only, not from Tab.
    BrushSizeSpinEdit->setFocusPolicy(Qt::ClickFocus);
    BrushToolbar->addWidget(BrushSizeSpinEdit);
    connect(BrushSizeSpinEdit, &QSpinBox::valueChanged, this, &TMainForm::BrushSizeSpinEditValueChange);
}

void TMainForm::CreateStatusBar()
{
    StatusPanel0 = new QLabel(statusBar());
    // A message longer than the panel widens it rather than losing its end.
    StatusPanel0->setMinimumWidth(400);
    StatusPanel1 = new QLabel(statusBar());
    StatusPanel1->setMinimumWidth(50);
    statusBar()->addWidget(StatusPanel0);
    statusBar()->addWidget(StatusPanel1);
    // Over the size panel while a picture is being decoded.
    ProgressBar = new QProgressBar(statusBar());
    ProgressBar->setTextVisible(false);
    // Placed just right of the 400-pixel message panel and hidden at start.
    ProgressBar->setGeometry(402, 2, 117, 18);
    ProgressBar->hide();
}

// repaint() paints at once rather than queuing, so the window is drawn before the blocking load
// that follows in its callers.
void TMainForm::RefreshNow() { repaint(); }

bool TMainForm::CanRefresh() const
{
    using enum Document::TCorvDocumentSourceKind;
    if (!FDocument)
        return false;
    const Document::TCorvDocumentSourceKind kind = FDocument->Source().Kind;
    // Clipboard and capture sources cannot be read again, so only these three kinds can be
    // refreshed.
    return kind == dskFile || kind == dskUrl || kind == dskWebPage;
}

void TMainForm::OpenSource(Document::TCorvDocumentSource& Source, std::unique_ptr<Graphics::TCorvSurface> Surface)
{
    using enum Document::TCorvDocumentSourceKind;
    RefreshNow();
    // Cleared so that only notices from this load reach the status panel.
    FPendingNotice.clear();
    // A surface passed in is used as it is; otherwise the source kind picks the loader, and a kind
    // without one leaves Surface null.
    if (!Surface) {
        switch (Source.Kind) {
        case dskFile:
            Surface = LoadFromFile(Source);
            break;
        case dskUrl:
        case dskWebPage:
            Surface = LoadFromUrl(Source, false);
            break;
        case dskClipboard:
            Surface = LoadFromClipboard(Source);
            break;
        case dskScreenshot:
            Surface = CaptureFullScreen(Source);
            break;
        case dskWindowshot:
            Surface = CaptureWindow(Source);
            break;
        default:
            break;
        }
    }
    // A failed load keeps the current document; only the caption is updated.
    if (Surface) {
        // The reference outlives the move: the surface then belongs to the document's image layer.
        Graphics::TCorvSurface& picture = *Surface;
        auto doc = std::make_unique<Document::TCorvDocument>(std::move(Surface), Source);
        // Both go to index 0, so the stack becomes background, shadow, picture, brushes from
        // bottom to top.
        doc->Layers().Insert(std::make_unique<Document::TCorvDocumentShadowLayer>(), 0);
        doc->Layers().Insert(std::make_unique<Document::TCorvBackgroundLayer>(), 0);
        // Nothing refers to the old document by the time it is freed.
        FOverlays->Document = doc.get();
        View->SetDocument(doc.get());
        // The resizer goes first: the assignment below frees the old document and with it the
        // picture the resizer refers to.
        FResizer.reset();
        FDocument = std::move(doc);
        StartResizer(picture);
        View->Repaint();
        StatusPanel0->setText(FPendingNotice);
        // Last: should the thumbnail fail, the document is already whole.
        MruList().Add(FDocument->Source(), picture);
    }
    UpdateCaption();
}

std::unique_ptr<Graphics::TCorvSurface> TMainForm::LoadFromFile(const Document::TCorvDocumentSource& Source)
{
    // Any std::exception from decoding becomes a null surface, which callers take as a failed
    // load.
    try {
        return Graphics::TCorvSurface::CreateFromFile(Source.Location, ProgressHandler());
    } catch (const std::exception&) {
        return nullptr;
    }
}

Graphics::TCorvProgressEvent TMainForm::ProgressHandler()
{
    // Decoder progress goes to LoadProgress.
    return [this](const void* Sender, int32_t Position, int32_t Size) { LoadProgress(Sender, Position, Size); };
}

void TMainForm::ReloadDocument(Document::TCorvDocument& Doc)
{
    using enum Document::TCorvDocumentSourceKind;
    RefreshNow();
    FPendingNotice.clear();
    // The document keeps its own record, also when the URL loader replaces the copy.
    Document::TCorvDocumentSource source = Doc.Source();
    std::unique_ptr<Graphics::TCorvSurface> surface;
    // Sources of other kinds leave surface null, and the document stays unchanged.
    if (source.Kind == dskFile)
        surface = LoadFromFile(source);
    else if (source.Kind == dskUrl || source.Kind == dskWebPage)
        surface = LoadFromUrl(source, true);
    if (surface) {
        Graphics::TCorvSurface& picture = *surface;
        // The old mask belongs to the old picture, so it is dropped and the layer returns to zero
        // size.
        Doc.BrushesLayer().ClearBrushes();
        // The old resizer refers to the picture about to be freed.
        FResizer.reset();
        // SetSurface frees the old picture and brings the document's bounds to the new size.
        Doc.ImageLayer().SetSurface(std::move(surface));
        StartResizer(picture);
        // The view is told only when it shows this document.
        if (View->ShownDocument() == &Doc) {
            View->PictureChanged();
            View->Repaint();
            StatusPanel0->setText(FPendingNotice);
        }
        // Last: should the thumbnail fail, the document is already whole.
        MruList().Add(Doc.Source(), picture);
    }
    UpdateCaption();
}

void TMainForm::OpenMenuItemClick()
{
    RefreshNow();
    // The result is kept in FOpenFileName, empty on cancel; a chosen name also becomes the
    // dialog's next starting point.
    TShieldForm::RunShielded(*this, [this](QWidget&) {
        FOpenFileName = QFileDialog::getOpenFileName(this, QString(), FOpenDialogFileName,
                                                     Settings::FileDialogFilter(Settings::OpenImageFilter));
        if (!FOpenFileName.isEmpty())
            FOpenDialogFileName = FOpenFileName;
    });
    // Events still pending are handled before the load begins.
    QCoreApplication::processEvents();
    if (!FOpenFileName.isEmpty()) {
        Document::TCorvDocumentSource source = Document::MakeFileSource(FOpenFileName);
        OpenSource(source, nullptr);
    }
    UpdateControls();
}

void TMainForm::RefreshMenuItemClick()
{
    if (FDocument)
        ReloadDocument(*FDocument);
    UpdateControls();
}

void TMainForm::RebuildRecentMenu()
{
    // Rebuilt from scratch, so the items match the list as it is when the File menu's handler
    // runs.
    OpenRecentMenuItem->clear();
    const IO::TCorvMruList& list = MruList();
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const IO::TCorvMruItem& entry = list.GetItem(i);
        QString caption = Utils::ShortenText(Document::DocumentSourceToMenuText(entry.Source()), RecentTextWidth,
                                             OpenRecentMenuItem->font());
        // Ampersands are plain characters in the menu text.
        caption.replace(u'&', QStringLiteral("&&"));
        QAction* item = OpenRecentMenuItem->addAction(caption);
        // Entries without a thumbnail show the trash icon.
        item->setIcon(entry.Thumbnail() != nullptr ? RecentItemIcon(*entry.Thumbnail())
                                                   : StandardIcon(QStyle::SP_TrashIcon));
        // Each item keeps its index; RecentItemClick checks it against the list when it runs.
        connect(item, &QAction::triggered, this, [this, i] { RecentItemClick(i); });
    }
    if (list.GetCount() > 0) {
        OpenRecentMenuItem->addSeparator();
        QAction* clear =
            OpenRecentMenuItem->addAction(StandardIcon(QStyle::SP_TrashIcon), QStringLiteral("&Clear List"));
        connect(clear, &QAction::triggered, this, &TMainForm::ClearRecentClick);
    }
}

void TMainForm::RecentItemClick(int32_t Index)
{
    // Out-of-range indexes do nothing: Ctrl+7 with three entries gives index 6, which is not below
    // 3.
    if (Index < 0 || Index >= MruList().GetCount())
        return;
    // Copied out: OpenSource takes a non-const reference and itself adds to this list.
    Document::TCorvDocumentSource source = MruList().GetItem(Index).Source();
    OpenSource(source, nullptr);
    UpdateControls();
}

void TMainForm::ClearRecentClick()
{
    MruList().Clear();
    UpdateControls();
}

void TMainForm::FileMenuPopup()
{
    OpenRecentMenuItem->setEnabled(MruList().GetCount() > 0);
    RebuildRecentMenu();
    RefreshMenuItem->setEnabled(CanRefresh());
    FromClipboardMenuItem->setEnabled(Platform::ClipboardHasBitmap());
    SaveMenuItem->setEnabled(FDocument != nullptr);
}

bool TMainForm::OwnsWidget(const QWidget* Widget) const
{
    // Menus are popup windows; stepping through their parents leads from an open menu back to the
    // window it belongs to.
    while (Widget != nullptr && Widget->windowType() == Qt::Popup)
        Widget = Widget->parentWidget();
    // A dialog is a window of its own, so its keys are not claimed.
    return Widget != nullptr && Widget->window() == this;
}

std::function<void()> TMainForm::KeyCommand(const QKeyEvent& Key)
{
    const int32_t index = RecentKeyIndex(Key);
    // Ctrl with a digit key opens a recent entry before any menu key is looked up.
    if (index >= 0 && (Key.modifiers() & Qt::ControlModifier))
        return [this, index] { RecentItemClick(index); };
    // The arrows of the keypad resize as the others do.
    const QKeyCombination keys(Key.modifiers() & ~Qt::KeypadModifier, Qt::Key(Key.key()));
    // The first recorded key equal to the combination wins.
    for (const TMenuKey& menuKey : FMenuKeys) {
        if (menuKey.Keys == keys)
            return [this, &menuKey] { RunMenuItem(*menuKey.Item, menuKey.Popup); };
    }
    // An empty function: the key is not one of the window's.
    return {};
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    const QEvent::Type type = Event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QMainWindow::eventFilter(Watched, Event);
    auto* key = static_cast<QKeyEvent*>(Event);
    // Esc is tracked on press and release from any widget, before the ownership check;
    // auto-repeats leave it unchanged.
    if (type != QEvent::ShortcutOverride && key->key() == Qt::Key_Escape && !key->isAutoRepeat())
        FEscapeDown = type == QEvent::KeyPress;
    // Releases, and the keys of other windows, pass on unchanged.
    if (type == QEvent::KeyRelease || !OwnsWidget(qobject_cast<const QWidget*>(Watched)))
        return QMainWindow::eventFilter(Watched, Event);
    const std::function<void()> command = KeyCommand(*key);
    if (!command)
        return QMainWindow::eventFilter(Watched, Event);
    // Claimed before the shortcut map looks for the key: nothing else in the
    // window carries it out, whatever has the focus.
    if (type == QEvent::ShortcutOverride) {
        key->accept();
        return true;
    }
    // An open menu keeps its keys (the arrows move through it).
    if (QApplication::activePopupWidget() != nullptr)
        return QMainWindow::eventFilter(Watched, Event);
    // The menu bar, left holding the focus by a menu closed with Esc, gives
    // it up: its highlighted item would no longer say where the keys go.
    if (QWidget* focus = QApplication::focusWidget(); qobject_cast<QMenuBar*>(focus) != nullptr)
        focus->clearFocus();
    // Returning true keeps the key from the focused widget, so the command runs only here.
    key->accept();
    command();
    return true;
}

void TMainForm::UpdateCaption()
{
    if (FDocument)
        setWindowTitle(Document::DocumentSourceToCaption(FDocument->Source()) + QStringLiteral(" - ") + AppName());
    else
        setWindowTitle(AppName());
}

} // namespace Corvanith::Forms
