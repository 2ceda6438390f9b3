// The main window's resize commands: one seam per key press, menu item or
// toolbar button, steered by the brush strokes as the preserve mask.
#include "forms/mainform.h"

#include "document/document.h"
#include "document/layers.h"
#include "forms/forms.h"
#include "forms/resize.h"
#include "forms/shield.h"
#include "graphics/surface.h"
#include "platform/codecs.h"
#include "retargeting/seam_iterative_resizer.h"
#include "view/documentview.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <algorithm>
#include <cstdlib>

namespace Corvanith::Forms {

namespace {

// Decreasing needs more than this many pixels.
constexpr int32_t MinDecreasableSide = 3;
// Increasing stops at the longest side that can be opened again once saved.
constexpr int32_t MaxIncreasableSide = Platform::MaxDecodedExtent;

} // namespace

void TMainForm::CreateResizeMenu()
{
    ResizeMenu = menuBar()->addMenu(QStringLiteral("&Resize"));
    connect(ResizeMenu, &QMenu::aboutToShow, this, &TMainForm::ResizeMenuPopup);
    ResizeMenuItem = AddMenuItem(*ResizeMenu, QStringLiteral("&Numeric Resize..."), QKeySequence(Qt::CTRL | Qt::Key_R),
                                 &TMainForm::ResizeMenuPopup, OwnIcon("resize"));
    ResizeMenu->addSeparator();
    DecWidthMenuItem = AddMenuItem(*ResizeMenu, QStringLiteral("Decrease &Width"), QKeySequence(Qt::Key_Left),
                                   &TMainForm::ResizeMenuPopup, StandardIcon(QStyle::SP_ArrowLeft));
    DecHeightMenuItem = AddMenuItem(*ResizeMenu, QStringLiteral("Decrease &Height"), QKeySequence(Qt::Key_Down),
                                    &TMainForm::ResizeMenuPopup, StandardIcon(QStyle::SP_ArrowDown));
    ResizeMenu->addSeparator();
    IncWidthMenuItem = AddMenuItem(*ResizeMenu, QStringLiteral("Increase W&idth"), QKeySequence(Qt::Key_Right),
                                   &TMainForm::ResizeMenuPopup, StandardIcon(QStyle::SP_ArrowRight));
    IncHeightMenuItem = AddMenuItem(*ResizeMenu, QStringLiteral("Increase H&eight"), QKeySequence(Qt::Key_Up),
                                    &TMainForm::ResizeMenuPopup, StandardIcon(QStyle::SP_ArrowUp));
    connect(DecWidthMenuItem, &QAction::triggered, this, &TMainForm::DecWidthMenuItemClick);
    connect(DecHeightMenuItem, &QAction::triggered, this, &TMainForm::DecHeightMenuItemClick);
    connect(IncWidthMenuItem, &QAction::triggered, this, &TMainForm::IncWidthMenuItemClick);
    connect(IncHeightMenuItem, &QAction::triggered, this, &TMainForm::IncHeightMenuItemClick);
    connect(ResizeMenuItem, &QAction::triggered, this, &TMainForm::ResizeMenuItemClick);
}

// Must run after CreateResizeMenu: each button dereferences the menu item it twins, and those
// pointers stay null until that menu is built.
void TMainForm::CreateRetargetingToolbar()
{
    RetargetingToolbar = AddDockedToolbar(QStringLiteral("RetargetingToolbar"));
    ResizeToolbarItem = AddToolbarTwin(*RetargetingToolbar, QStringLiteral("Resize"), OwnIcon("resize"),
                                       *ResizeMenuItem, &TMainForm::ResizeMenuPopup);
    ResizeToolbarItem->setToolTip(QStringLiteral("Numeric Resize"));
    RetargetingToolbar->addSeparator();
    DecreaseWidthToolbarItem = AddToolbarTwin(*RetargetingToolbar, QStringLiteral("Decrease Width (Left Arrow)"),
                                              StandardIcon(QStyle::SP_ArrowLeft), *DecWidthMenuItem,
                                              &TMainForm::ResizeMenuPopup);
    DecreaseHeightToolbarItem = AddToolbarTwin(*RetargetingToolbar, QStringLiteral("Decrease Height (Down Arrow)"),
                                               StandardIcon(QStyle::SP_ArrowDown), *DecHeightMenuItem,
                                               &TMainForm::ResizeMenuPopup);
    IncreaseWidthToolbarItem = AddToolbarTwin(*RetargetingToolbar, QStringLiteral("Increase Width (Right Arrow)"),
                                              StandardIcon(QStyle::SP_ArrowRight), *IncWidthMenuItem,
                                              &TMainForm::ResizeMenuPopup);
    IncreaseHeightToolbarItem = AddToolbarTwin(*RetargetingToolbar, QStringLiteral("Increase Height (Up Arrow)"),
                                               StandardIcon(QStyle::SP_ArrowUp), *IncHeightMenuItem,
                                               &TMainForm::ResizeMenuPopup);
    SeamReuseLabel = new QLabel(QStringLiteral("Reuse:"), RetargetingToolbar);
    SeamReuseLabel->setMargin(2);
    RetargetingToolbar->addWidget(SeamReuseLabel);
    // Percent of seams reused when inserting; InsertVerticalSeam and InsertHorizontalSeam divide
    // it by 100, so the default 33 passes 0.33, and the range keeps the fraction within 0.01 to 1.
    // ClickFocus lets it take the focus only by a click, not by Tab.
    SeamReuseSpinEdit = new QSpinBox(RetargetingToolbar);
    SeamReuseSpinEdit->setRange(1, 100);
    SeamReuseSpinEdit->setValue(33);
    SeamReuseSpinEdit->setSuffix(QStringLiteral("%"));
    SeamReuseSpinEdit->setFocusPolicy(Qt::ClickFocus);
    RetargetingToolbar->addWidget(SeamReuseSpinEdit);
}

// Needs an open document, since FDocument is dereferenced unchecked; a brushes layer with no
// strokes yields null rather than its blank surface.
Graphics::TCorvSurface* TMainForm::PreserveMask() const
{
    Document::TCorvBrushesLayer& brushes = FDocument->BrushesLayer();
    return brushes.HasBrushes() ? &brushes.GetSurface() : nullptr;
}

// The assignment destroys the previous resizer. Bumping FPictureSerial is what lets a numeric run
// notice at its next step that its picture was replaced.
void TMainForm::StartResizer(Graphics::TCorvSurface& Picture)
{
    FResizer = std::make_unique<Graphics::Retargeting::TCorvSeamIterativeResizer>(Picture);
    ++FPictureSerial;
}

// Needs an open document; the layer first takes the surface's new size, then the view is told of
// the change.
void TMainForm::ImageSizeChanged()
{
    FDocument->ImageLayer().SurfaceChanged();
    View->PictureChanged();
}

// Each step changes exactly one seam; the insert steps read the reuse spin box at the moment of
// the step, so a change made between key presses applies to the next seam.
void TMainForm::RemoveVerticalSeam() { FResizer->RemoveVerticalSeams(1); }
void TMainForm::RemoveHorizontalSeam() { FResizer->RemoveHorizontalSeams(1); }
void TMainForm::InsertVerticalSeam() { FResizer->InsertVerticalSeams(1, SeamReuseSpinEdit->value() / 100.0); }
void TMainForm::InsertHorizontalSeam() { FResizer->InsertHorizontalSeams(1, SeamReuseSpinEdit->value() / 100.0); }

// Does nothing without a document, leaving the controls as they were. The mask is set again before
// every step because strokes may have been painted or erased since the last one.
void TMainForm::ResizeOneSeam(void (TMainForm::*Step)())
{
    if (!FDocument)
        return;
    FResizer->SetMask(PreserveMask());
    // A step that fails part-way may have changed the picture all the same:
    // the document and the controls follow it before the error is shown.
    try {
        (this->*Step)();
    } catch (...) {
        FollowPicture();
        throw;
    }
    FollowPicture();
}

// Without a document only the view and the controls are refreshed. repaint paints the status bar
// at once instead of scheduling it, so the new size shows before the next command runs.
void TMainForm::FollowPicture()
{
    if (FDocument)
        ImageSizeChanged();
    View->Repaint();
    UpdateControls();
    statusBar()->repaint();
}

void TMainForm::DecWidthMenuItemClick() { ResizeOneSeam(&TMainForm::RemoveVerticalSeam); }
void TMainForm::DecHeightMenuItemClick() { ResizeOneSeam(&TMainForm::RemoveHorizontalSeam); }
void TMainForm::IncWidthMenuItemClick() { ResizeOneSeam(&TMainForm::InsertVerticalSeam); }
void TMainForm::IncHeightMenuItemClick() { ResizeOneSeam(&TMainForm::InsertHorizontalSeam); }

// Decreasing needs a side above 3: a width of 4 may drop to 3, a width of 3 may not. Increasing
// needs a side below MaxIncreasableSide. Each open && short-circuits before FDocument is
// dereferenced, and Numeric Resize stays disabled while a run is in progress.
void TMainForm::ResizeMenuPopup()
{
    const bool open = FDocument != nullptr;
    ResizeMenuItem->setEnabled(open && !FResizing);
    DecWidthMenuItem->setEnabled(open && FDocument->ImageLayer().GetWidth() > MinDecreasableSide);
    DecHeightMenuItem->setEnabled(open && FDocument->ImageLayer().GetHeight() > MinDecreasableSide);
    IncWidthMenuItem->setEnabled(open && FDocument->ImageLayer().GetWidth() < MaxIncreasableSide);
    IncHeightMenuItem->setEnabled(open && FDocument->ImageLayer().GetHeight() < MaxIncreasableSide);
}

// Same rules as ResizeMenuPopup, except that the Resize button ignores FResizing; during a run
// TNumericRun disables every toolbar anyway, and the click path rechecks through ResizeMenuPopup.
void TMainForm::UpdateRetargetingToolbar()
{
    const bool open = FDocument != nullptr;
    ResizeToolbarItem->setEnabled(open);
    DecreaseWidthToolbarItem->setEnabled(open && FDocument->ImageLayer().GetWidth() > MinDecreasableSide);
    DecreaseHeightToolbarItem->setEnabled(open && FDocument->ImageLayer().GetHeight() > MinDecreasableSide);
    IncreaseWidthToolbarItem->setEnabled(open && FDocument->ImageLayer().GetWidth() < MaxIncreasableSide);
    IncreaseHeightToolbarItem->setEnabled(open && FDocument->ImageLayer().GetHeight() < MaxIncreasableSide);
    SeamReuseLabel->setEnabled(open);
    SeamReuseSpinEdit->setEnabled(open);
}

// Needs an open document. On Cancel only ResizeWidth is reset to -1; the height and both reuse
// values keep what an earlier accepted dialog left.
void TMainForm::ExecuteResizeDialog()
{
    const Document::TCorvImageLayer& image = FDocument->ImageLayer();
    TResizeForm dialog(this, image.GetWidth(), image.GetHeight());
    PositionForm(dialog, *this, 0.5f, 0.33f);
    // Only a press from now on stops the run.
    FEscapeDown = false;
    if (dialog.exec() == QDialog::Accepted) {
        ResizeWidth = dialog.NewWidth();
        ResizeHeight = dialog.NewHeight();
        HorzReuse = dialog.HorzReuse();
        VertReuse = dialog.VertReuse();
    } else {
        ResizeWidth = -1;
    }
}

namespace {

// A numeric run: the menu bar and the toolbars disabled and panel 0 asking
// for Esc while it lasts, given back however the run ends.
class TNumericRun {
public:
    // FRunning is bound to FResizing, so the flag and the disabled docks hold exactly as long as
    // this object lives. The destructor undoes both even when a seam step throws, and copying is
    // deleted so that undoing can happen only once.
    TNumericRun(QMainWindow& Window, QLabel& Panel, bool& Running) : FWindow(Window), FPanel(Panel), FRunning(Running)
    {
        FRunning = true;
        SetDocksEnabled(false);
        FPanel.setText(QStringLiteral("Press Esc to stop..."));
    }
    TNumericRun(const TNumericRun&) = delete;
    TNumericRun& operator=(const TNumericRun&) = delete;
    ~TNumericRun()
    {
        SetDocksEnabled(true);
        FPanel.clear();
        FRunning = false;
    }

private:
    // Finds the toolbars anew on each call, so the same set is disabled and then re-enabled; the
    // status bar and the view stay usable, which keeps panel 0 visible and Esc reachable.
    void SetDocksEnabled(bool Enabled)
    {
        FWindow.menuBar()->setEnabled(Enabled);
        for (QToolBar* toolbar : FWindow.findChildren<QToolBar*>())
            toolbar->setEnabled(Enabled);
    }

    QMainWindow& FWindow;
    QLabel& FPanel;
    bool& FRunning;
};

} // namespace

// FResizing guards against a second run started by a click delivered from this run's processEvents
// calls. The processEvents after the dialog lets queued events run before the size is read.
void TMainForm::ResizeMenuItemClick()
{
    if (!FDocument || FResizing)
        return;
    TShieldForm::RunShielded(*this, [this](QWidget&) { ExecuteResizeDialog(); });
    QCoreApplication::processEvents();
    // The pump may have closed the document meanwhile.
    if (ResizeWidth == -1 || !FDocument)
        return;
    // The raw pointer and the serial are taken once; the serial check below makes sure doc is
    // never used after the picture it belongs to has been replaced.
    Document::TCorvDocument* const doc = FDocument.get();
    const uint64_t picture = FPictureSerial;
    try {
        const TNumericRun run(*this, *StatusPanel0, FResizing);
        doc->BrushesLayer().Hidden = true;
        View->Repaint();
        // Example: a 400x300 picture and a 350x320 target give dW = -50, dH = 20 and n = 50. The
        // loop runs i = 0..50, 51 passes. Width loses a seam on each pass with i < 50 and height
        // gains one on each pass with i < 20, so both axes move together until the shorter is
        // done. The last pass, i = n, changes nothing and serves only as a refresh when n is even.
        const int32_t dW = ResizeWidth - doc->ImageLayer().GetWidth();
        const int32_t dH = ResizeHeight - doc->ImageLayer().GetHeight();
        const int32_t n = std::max(std::abs(dW), std::abs(dH));
        for (int32_t i = 0; i <= n; ++i) {
            // Messages handled between the steps may have opened another
            // document, reloaded this one or closed the window; the run ends
            // with any of them.
            if (FPictureSerial != picture || !isVisible())
                break;
            // Read afresh: a stroke made during the run is carved from then on.
            FResizer->SetMask(PreserveMask());
            // Seams changed by the arrow keys meanwhile count against the
            // run's: the picture keeps within the sides the dialog allows.
            const Graphics::TCorvSurface& surface = doc->ImageLayer().Surface();
            if (i < std::abs(dW)) {
                if (dW < 0 && surface.Width() > MinDecreasableSide)
                    FResizer->RemoveVerticalSeams(1);
                else if (dW >= 0 && surface.Width() < MaxIncreasableSide)
                    FResizer->InsertVerticalSeams(1, HorzReuse);
            }
            if (i < std::abs(dH)) {
                if (dH < 0 && surface.Height() > MinDecreasableSide)
                    FResizer->RemoveHorizontalSeams(1);
                else if (dH >= 0 && surface.Height() < MaxIncreasableSide)
                    FResizer->InsertHorizontalSeams(1, VertReuse);
            }
            // Refreshes on passes 0, 2, 4 and so on. processEvents is the only point where Esc,
            // which sets FEscapeDown through the event filter, and other commands are seen during
            // the run; an odd n leaves its last steps to the repaint after the loop.
            if (i % 2 == 0) {
                ImageSizeChanged();
                View->Repaint();
                UpdateStatusBar();
                QCoreApplication::processEvents();
                if (FEscapeDown)
                    break;
            }
        }
    } catch (...) {
        // As after a single step: the document follows what a failed step left.
        FollowPicture();
        // By now run has been destroyed, so the docks are enabled again and FResizing is false
        // before FollowPicture updates the controls.
        throw;
    }
    // Runs after a normal end, an Esc or a replaced picture; UpdateControls is not called inside
    // the loop, so the toolbars' states catch up with the picture only here.
    View->Repaint();
    UpdateStatusBar();
    UpdateControls();
}

} // namespace Corvanith::Forms
