// The main window's tool commands, the refresh of its toolbars and status
// bar after every command, the decoding progress display, and saving.
#include "forms/mainform.h"

#include "document/document.h"
#include "document/layers.h"
#include "forms/about.h"
#include "forms/forms.h"
#include "forms/shield.h"
#include "graphics/surface.h"
#include "io/settings.h"
#include "platform/guid.h"
#include "view/brushtool.h"
#include "view/documentview.h"
#include "view/preservebrush.h"
#include "view/strokeseraser.h"
#include "view/tools.h"

#include <QAction>
#include <QCursor>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>

namespace Corvanith::Forms {

namespace {

// Compares exact dynamic types, so a class derived from the preserve brush does not count as one;
// a null tool gives false.
bool IsPreserveBrush(const View::TCorvTool* Tool)
{
    return Tool != nullptr && typeid(*Tool) == typeid(View::TCorvPreserveBrushTool);
}

} // namespace

// Selects the tool by type. If the mouse is already over the document, the new tool gets a
// MouseEnter at the cursor's viewport position, so it can respond before the mouse moves. The
// strokes layer is then unhidden and the brush toolbar is brought into line.
template <typename TTool>
void TMainForm::ChooseTool()
{
    FTools->SelectTool(typeid(TTool));
    if (View->MouseInDocument()) {
        if (View::TCorvTool* tool = FTools->FindTool(typeid(TTool))) {
            // The cursor position is global and has to be mapped into viewport coordinates, where
            // the tool works.
            const QPoint at = View->viewport()->mapFromGlobal(QCursor::pos());
            tool->MouseEnter(0, at.x(), at.y());
        }
    }
    // Picking a brush shows the strokes again, so the user can see what the brush changes.
    if (FDocument) {
        FDocument->BrushesLayer().Hidden = false;
        View->Repaint();
    }
    UpdateBrushToolbar();
}

void TMainForm::PreserveBrushMenuItemClick() { ChooseTool<View::TCorvPreserveBrushTool>(); }
void TMainForm::BrushEraserMenuItemClick() { ChooseTool<View::TCorvStrokesEraserTool>(); }

// When the active tool is not a brush, no size changes; the view is still repainted.
void TMainForm::BrushSizeSpinEditValueChange(int Value)
{
    // Both brushes keep a size of their own.
    if (auto* brush = dynamic_cast<View::TCorvBrushTool*>(FTools->ActiveTool()))
        brush->SetSize(Value);
    View->Repaint();
}

void TMainForm::ViewClick() { View->Repaint(); }

void TMainForm::ViewMouseDown()
{
    if (!FDocument)
        return;
    FDocument->BrushesLayer().Hidden = false;
    View->Repaint();
}

// Any active tool other than the preserve brush shows the eraser item as checked. With no document
// open, the toggle reads "Hide Brush Strokes".
void TMainForm::ToolMenuPopup()
{
    if (IsPreserveBrush(FTools->ActiveTool()))
        PreserveBrushMenuItem->setChecked(true);
    else
        BrushEraserMenuItem->setChecked(true);
    const int size = BrushSizeSpinEdit->value();
    // The size items are disabled at the spin box's bounds. For example, with a range of 1 to 100,
    // a value of 1 disables Decrease.
    DecreaseToolSizeMenuItem->setEnabled(size != BrushSizeSpinEdit->minimum());
    IncreaseToolSizeMenuItem->setEnabled(size != BrushSizeSpinEdit->maximum());
    const bool hidden = FDocument && FDocument->BrushesLayer().Hidden;
    HideStrokesMenuItem->setText(hidden ? QStringLiteral("Show Brush Strokes") : QStringLiteral("Hide Brush Strokes"));
}

void TMainForm::DecreaseToolSizeMenuItemClick()
{
    // QSpinBox::setValue clamps to the range. With a value of 2, a step of 5 and a minimum of 1,
    // the box ends at 1 rather than -3.
    BrushSizeSpinEdit->setValue(BrushSizeSpinEdit->value() - BrushSizeSpinEdit->singleStep());
}

void TMainForm::IncreaseToolSizeMenuItemClick()
{
    BrushSizeSpinEdit->setValue(BrushSizeSpinEdit->value() + BrushSizeSpinEdit->singleStep());
}

void TMainForm::HideStrokesMenuItemClick()
{
    if (!FDocument)
        return;
    bool& hidden = FDocument->BrushesLayer().Hidden;
    hidden = !hidden;
    View->Repaint();
}

// Called after each command, so that every toolbar and the status bar match the current document
// and tool.
void TMainForm::UpdateControls()
{
    UpdateFileToolbar();
    UpdateRetargetingToolbar();
    UpdateBrushToolbar();
    UpdateStatusBar();
}

void TMainForm::UpdateFileToolbar()
{
    OpenToolbarItem->setEnabled(true);
    OpenUrlToolbarItem->setEnabled(true);
    RefreshToolbarItem->setEnabled(CanRefresh());
    SaveToolbarItem->setEnabled(FDocument != nullptr);
}

void TMainForm::UpdateBrushToolbar()
{
    const View::TCorvTool* active = FTools->ActiveTool();
    if (IsPreserveBrush(active))
        PreserveBrushToolbarItem->setChecked(true);
    else
        StrokesEraserToolbarItem->setChecked(true);
    // The size box shows the active brush's own size. When the active tool is not a brush, the box
    // keeps its value.
    if (const auto* brush = dynamic_cast<const View::TCorvBrushTool*>(active))
        BrushSizeSpinEdit->setValue(brush->Size());
}

void TMainForm::UpdateStatusBar()
{
    if (FDocument) {
        const Document::TCorvImageLayer& image = FDocument->ImageLayer();
        // Shows the picture's size, for example "640 x 480"; the panel is cleared when no document
        // is open.
        StatusPanel1->setText(QString::number(image.GetWidth()) + QStringLiteral(" x ")
                              + QString::number(image.GetHeight()));
    } else {
        StatusPanel1->clear();
    }
}

void TMainForm::LoadProgress(const void*, int32_t Position, int32_t Size)
{
    // A position of -1 signals that decoding has ended. Any other value sets the bar to Position
    // out of Size.
    if (Position == -1) {
        StatusPanel0->clear();
        ProgressBar->hide();
        return;
    }
    ProgressBar->setMaximum(Size);
    ProgressBar->setValue(Position);
    StatusPanel0->setText(QStringLiteral("Opening..."));
    // repaint() draws at once instead of waiting for the event loop, so the bar appears as soon as
    // it is first shown.
    if (ProgressBar->isHidden()) {
        ProgressBar->show();
        statusBar()->repaint();
        ProgressBar->repaint();
    }
}

void TMainForm::SaveMenuItemClick()
{
    RefreshNow();
    TShieldForm::RunShielded(*this, [this](QWidget&) {
        QFileDialog dialog(this, QStringLiteral("Save"), QString(), Settings::FileDialogFilter(Settings::BmpFilter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QString::fromUtf8(Settings::BmpDefaultExt));
        dialog.selectFile(QStringLiteral("image.bmp"));
        // Clearing the name first means that a cancelled dialog, or one with no file selected,
        // leaves the name empty, and nothing is saved below.
        FSaveFileName.clear();
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            RefreshNow();
            FSaveFileName = dialog.selectedFiles().constFirst();
        }
    });
    RefreshNow();
    // Only the picture, always as BMP whatever the name's extension.
    if (!FSaveFileName.isEmpty() && FDocument)
        FDocument->ImageLayer().Surface().SaveToFile(FSaveFileName, Platform::ImageFormatBMP);
    UpdateControls();
}

void TMainForm::ExitMenuItemClick() { close(); }

void TMainForm::AboutMenuItemClick()
{
    TShieldForm::RunShielded(*this, [this](QWidget&) {
        TAboutForm about(this);
        PositionForm(about, *this, 0.5f, 0.33f);
        about.exec();
    });
}

} // namespace Corvanith::Forms
