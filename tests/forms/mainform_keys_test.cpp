// The keys of the main window as the system delivers them: to the focused
// widget, through the shortcut map, after every way of opening and closing a
// menu and with a spin box holding the focus.
#include "mainform_fixture.h"

#include "io/mrulist.h"
#include "io/settings.h"
#include "view/brushtool.h"
#include "view/tools.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSpinBox>

#include <map>
#include <vector>

namespace {

// A click at Point of Widget, through the window as the system delivers it:
// an open menu sees a click outside it and closes, a control clicked takes
// the focus.
void Click(TMainForm& Form, const QWidget& Widget, const QPoint& Point)
{
    QTest::mouseClick(Form.windowHandle(), Qt::LeftButton, Qt::NoModifier, Widget.mapTo(&Form, Point));
}

void ClickMenuBar(TMainForm& Form, QMenu& Menu)
{
    const QMenuBar* bar = Form.menuBar();
    Click(Form, *bar, bar->actionGeometry(Menu.menuAction()).center());
}

void ClickSpinBox(TMainForm& Form, QSpinBox& Spin)
{
    Click(Form, Spin, QPoint(5, Spin.height() / 2));
    ASSERT_EQ(QApplication::focusWidget(), &Spin);
}

void ClickPicture(TMainForm& Form) { Click(Form, *Form.centralWidget(), Form.centralWidget()->rect().center()); }

struct TMenuKey {
    const char* Name;
    QKeyCombination Keys;
    QAction* TMainForm::*Item;
};

// Every key of the shortcut table that belongs to a menu item.
const TMenuKey MenuKeys[] = {
    {"Ctrl+O", Qt::CTRL | Qt::Key_O, &TMainForm::OpenMenuItem},
    {"Ctrl+U", Qt::CTRL | Qt::Key_U, &TMainForm::OpenUrlMenuItem},
    {"Ctrl+S", Qt::CTRL | Qt::Key_S, &TMainForm::SaveMenuItem},
    {"Ctrl+V", Qt::CTRL | Qt::Key_V, &TMainForm::FromClipboardMenuItem},
    {"F5", QKeyCombination(Qt::Key_F5), &TMainForm::RefreshMenuItem},
    {"Ctrl+R", Qt::CTRL | Qt::Key_R, &TMainForm::ResizeMenuItem},
    {"Left", QKeyCombination(Qt::Key_Left), &TMainForm::DecWidthMenuItem},
    {"Down", QKeyCombination(Qt::Key_Down), &TMainForm::DecHeightMenuItem},
    {"Right", QKeyCombination(Qt::Key_Right), &TMainForm::IncWidthMenuItem},
    {"Up", QKeyCombination(Qt::Key_Up), &TMainForm::IncHeightMenuItem},
    {"F2", QKeyCombination(Qt::Key_F2), &TMainForm::PreserveBrushMenuItem},
    {"F4", QKeyCombination(Qt::Key_F4), &TMainForm::BrushEraserMenuItem},
    {"[", QKeyCombination(Qt::Key_BracketLeft), &TMainForm::DecreaseToolSizeMenuItem},
    {"]", QKeyCombination(Qt::Key_BracketRight), &TMainForm::IncreaseToolSizeMenuItem},
    {"Ctrl+B", Qt::CTRL | Qt::Key_B, &TMainForm::HideStrokesMenuItem},
};

class MainFormKeysTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        // Seven recent documents for Ctrl+1 to Ctrl+7, a picture wide and
        // high enough for every resize, a bitmap for Ctrl+V.
        for (int i = 7; i >= 1; --i)
            Open(WritePicture(QString("recent%1.png").arg(i), 20 + i, 20));
        OfferOnClipboard(TestPicture(5, 5));
        // Only the routing is under test: each item counts its triggers
        // instead of running its command (no dialog opens, nothing changes).
        for (const TMenuKey& key : MenuKeys) {
            QAction* item = Form().*key.Item;
            QObject::disconnect(item, &QAction::triggered, &Form(), nullptr);
            Spies.emplace(key.Name, std::make_unique<QSignalSpy>(item, &QAction::triggered));
        }
    }

    void TearDown() override
    {
        // Nothing may stay open for the next test.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        Spies.clear();
        MainFormTest::TearDown();
    }

    // Where the system delivers a key: the focused widget, else the active window.
    static QWidget* KeyTarget()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup;
        if (QWidget* focus = QApplication::focusWidget())
            return focus;
        return QApplication::activeWindow();
    }

    static void Press(QKeyCombination Keys)
    {
        QWidget* target = KeyTarget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Keys.key(), Keys.keyboardModifiers());
    }

    std::map<std::string, std::unique_ptr<QSignalSpy>> Spies;
};

using TStep = std::function<void(TMainForm&)>;

TEST_F(MainFormKeysTest, EveryKeyReachesItsCommandAfterEveryWayOfOpeningAndClosingAMenu)
{
    const TStep altF = [](TMainForm&) { Press(Qt::ALT | Qt::Key_F); };
    const TStep escape = [](TMainForm&) { Press(QKeyCombination(Qt::Key_Escape)); };
    const TStep clickFile = [](TMainForm& F) { ClickMenuBar(F, *F.FileMenu); };
    const TStep clickReuse = [](TMainForm& F) { ClickSpinBox(F, *F.SeamReuseSpinEdit); };
    const TStep clickSize = [](TMainForm& F) { ClickSpinBox(F, *F.BrushSizeSpinEdit); };
    const std::vector<std::pair<const char*, std::vector<TStep>>> ways = {
        {"no menu", {}},
        {"Alt+F, Esc", {altF, escape}},
        {"Alt+F, Esc, Esc", {altF, escape, escape}},
        {"Alt+R, Right, Esc",
         {[](TMainForm&) { Press(Qt::ALT | Qt::Key_R); }, [](TMainForm&) { Press(QKeyCombination(Qt::Key_Right)); },
          escape}},
        {"Alt alone", {[](TMainForm&) { Press(QKeyCombination(Qt::Key_Alt)); }}},
        {"click File, Esc", {clickFile, escape}},
        {"click File, click File", {clickFile, clickFile}},
        {"click Tool, click the picture", {[](TMainForm& F) { ClickMenuBar(F, *F.ToolMenu); }, ClickPicture}},
        {"Size: clicked", {clickSize}},
        {"Reuse: clicked", {clickReuse}},
        // Enter, Esc and Tab leave the focus in the box.
        {"Reuse: clicked, Enter", {clickReuse, [](TMainForm&) { Press(QKeyCombination(Qt::Key_Return)); }}},
        {"Size: clicked, Esc", {clickSize, escape}},
        {"Reuse: clicked, Tab", {clickReuse, [](TMainForm&) { Press(QKeyCombination(Qt::Key_Tab)); }}},
    };
    for (const auto& [way, steps] : ways) {
        SCOPED_TRACE(way);
        for (const TMenuKey& key : MenuKeys) {
            SCOPED_TRACE(key.Name);
            for (const TStep& step : steps)
                step(Form());
            ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
            const int before = int(Spies[key.Name]->count());
            Press(key.Keys);
            EXPECT_EQ(Spies[key.Name]->count(), before + 1);
        }
        for (int index = 0; index < 7; ++index) {
            SCOPED_TRACE(index + 1);
            for (const TStep& step : steps)
                step(Form());
            const QString expected = Settings::DataFiles().MruList().GetItem(index).Source().Location;
            Press(Qt::CTRL | Qt::Key(Qt::Key_1 + index));
            ASSERT_NE(Form().GetDocument(), nullptr);
            EXPECT_EQ(Form().GetDocument()->Source().Location, expected);
        }
    }
}

// Ctrl and a digit key of the main keyboard open a recent entry by the key's
// place (its X keycode, 10 to 16 for 1 to 7), whatever the layout types on
// it and with or without Shift; a key event without a keycode goes by its key.
TEST_F(MainFormKeysTest, CtrlAndADigitKeyOpenARecentEntryOnAnyLayout)
{
    struct TCase {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        quint32 Keycode;
        QString Text;
        int Entry; // 1 to 7, or 0 for none
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const TCase cases[] = {
        {"US: Ctrl+1", Qt::Key_1, ctrl, 10, "1", 1},
        {"US: Ctrl+7", Qt::Key_7, ctrl, 16, "7", 7},
        {"US: Ctrl+Shift+2", Qt::Key_At, ctrlShift, 11, "@", 2},
        {"AZERTY: Ctrl and the 2 key", Qt::Key_Eacute, ctrl, 11, "\u00e9", 2},
        {"AZERTY: Ctrl+Shift and the 2 key", Qt::Key_2, ctrlShift, 11, "2", 2},
        {"AZERTY: Ctrl and the 1 key", Qt::Key_Ampersand, ctrl, 10, "&", 1},
        {"AZERTY: Ctrl and the 7 key", Qt::Key_Egrave, ctrl, 16, "\u00e8", 7},
        {"AZERTY: Ctrl and the 8 key", Qt::Key_Underscore, ctrl, 17, "_", 0},
        {"AZERTY: the 2 key alone", Qt::Key_Eacute, Qt::NoModifier, 11, "\u00e9", 0},
        {"Ctrl and the keypad's 2", Qt::Key_2, ctrl | Qt::KeypadModifier, 88, "2", 0},
        {"a key that types 2 elsewhere", Qt::Key_2, ctrl, 38, "2", 0},
        {"Ctrl+3 without a keycode", Qt::Key_3, ctrl, 0, "3", 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const Document::TCorvDocument* doc = Form().GetDocument();
        const QString expected = c.Entry > 0 ? Settings::DataFiles().MruList().GetItem(c.Entry - 1).Source().Location
                                             : doc->Source().Location;
        QKeyEvent press(QEvent::KeyPress, c.Key, c.Modifiers, c.Keycode, 0, 0, c.Text);
        QApplication::sendEvent(KeyTarget(), &press);
        EXPECT_EQ(Form().GetDocument()->Source().Location, expected);
        // Entry 1 is the open document: opening it again makes a new one.
        EXPECT_EQ(Form().GetDocument() == doc, c.Entry == 0);
    }
}

int32_t ToolSize(const TMainForm& Form)
{
    return dynamic_cast<const View::TCorvBrushTool&>(*Form.GetTools().ActiveTool()).Size();
}

// The window's keys act whatever box has the focus, once each, and never
// reach the box; what only a box uses (typing, its spin buttons) stays with
// the box.
TEST_F(MainFormTest, WindowKeysActThroughAFocusedBoxAndTypingStaysInIt)
{
    Open(WritePicture("boxes.png", 30, 20));
    struct TCase {
        const char* Name;
        QSpinBox* TMainForm::*Box;
        int Start;
        std::vector<Qt::Key> Keys;
        int Expected;
        QString Size;
    };
    const TCase cases[] = {
        {"Reuse: Up three times", &TMainForm::SeamReuseSpinEdit, 30, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, 30,
         "30 x 23"},
        {"Reuse: Down, Left, Right", &TMainForm::SeamReuseSpinEdit, 30, {Qt::Key_Down, Qt::Key_Left, Qt::Key_Right},
         30, "30 x 22"},
        {"Size: ], Up, [, [", &TMainForm::BrushSizeSpinEdit, 50,
         {Qt::Key_BracketRight, Qt::Key_Up, Qt::Key_BracketLeft, Qt::Key_BracketLeft}, 25, "30 x 23"},
        {"Reuse: Home, Delete twice, 4, 5, Backspace", &TMainForm::SeamReuseSpinEdit, 30,
         {Qt::Key_Home, Qt::Key_Delete, Qt::Key_Delete, Qt::Key_4, Qt::Key_5, Qt::Key_Backspace}, 4, "30 x 23"},
        {"Size: End, Home, Delete twice, 7, 5", &TMainForm::BrushSizeSpinEdit, 25,
         {Qt::Key_End, Qt::Key_Home, Qt::Key_Delete, Qt::Key_Delete, Qt::Key_7, Qt::Key_5}, 75, "30 x 23"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QSpinBox& box = *(Form().*c.Box);
        box.setValue(c.Start);
        ClickSpinBox(Form(), box);
        for (const Qt::Key key : c.Keys)
            QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(box.value(), c.Expected);
        EXPECT_EQ(SizeText(), c.Size);
        EXPECT_EQ(ToolSize(Form()), Form().BrushSizeSpinEdit->value());
    }
    // The spin buttons, by mouse.
    QSpinBox& reuse = *Form().SeamReuseSpinEdit;
    const int before = reuse.value();
    Click(Form(), reuse, QPoint(reuse.width() - 4, 3));
    EXPECT_EQ(reuse.value(), before + 1);
    EXPECT_EQ(SizeText(), "30 x 23");
}

} // namespace
