/*
 * Tests the numeric resize dialog and the helpers it is built on: the greatest common divisor, the
 * parser for size entries, the proportion text, the four-entry check and the right-aligned edit
 * that accepts any text. The form tests drive the real widgets with synthetic key events, so each
 * typed character passes through the same edit signals a user's typing would. The dialog's
 * behaviour is read back through its accessors: entries, labels, check box, buttons, balloon and
 * the four results. Each fixture test builds a fresh 500 x 300 form, so no state carries over
 * between tests.
 */
#include "forms/forms.h"
#include "forms/resize.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <climits>
#include <optional>
#include <ostream>

// GoogleTest looks up a PrintTo overload to show values in failure messages. With this one,
// QString comparisons print as quoted text rather than raw bytes.
void PrintTo(const QString& Text, std::ostream* Stream)
{
    *Stream << '"' << Text.toStdString() << '"';
}

namespace {

using namespace Corvanith::Forms;
using Corvanith::Controls::TNumericEdit;

// sendEvent delivers synchronously, so whatever the form does in response has already happened by
// the time this returns.
void SendKey(QWidget& Widget, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier, const QString& Text = {})
{
    // Sending both press and release is what a real keystroke produces. Handlers that react on
    // either half both get to see it.
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers, Text);
    QApplication::sendEvent(&Widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Key, Modifiers, Text);
    QApplication::sendEvent(&Widget, &release);
}

// Replaces the edit's text key by key, as a user would.
void Type(QLineEdit& Edit, const QString& Text)
{
    // Selecting all and deleting empties the edit as a user edit, not through setText. The form
    // therefore receives the same edited signals that typing produces.
    Edit.selectAll();
    SendKey(Edit, Qt::Key_Delete);
    for (const QChar c : Text)
        SendKey(Edit, 0, Qt::NoModifier, QString(c));
}

// The return type is 64-bit because gcd(INT32_MIN, INT32_MIN) is 2^31, one more than int32 can
// hold. Zero with n gives n, and zero with zero gives 0. Negative inputs give a positive result.
TEST(GreatestCommonDivisorTest, Table)
{
    struct Case {
        int32_t A, B;
        int64_t Expected;
    };
    const Case cases[] = {
        {500, 300, 100}, {0, 7, 7},   {7, 0, 7},   {0, 0, 0}, {-4, 6, 2}, {4, -6, 2}, {17, 5, 1},
        {INT32_MIN, INT32_MIN, int64_t(1) << 31}, {INT32_MIN, 6, 2},
        // Two billion subtractions each: these must come back at once.
        {1, INT32_MAX, 1}, {INT32_MAX, INT32_MAX - 1, 1}, {INT32_MAX, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GreatestCommonDivisor(c.A, c.B), c.Expected) << c.A << ", " << c.B;
}

// Leading + or - adds to or subtracts from Current, and a trailing % takes a share of it. A
// leading $ reads hexadecimal, so "$10" gives 16. Percent results round half to even: 5% of 50 is
// 2.5 and gives 2, 15% of 50 is 7.5 and gives 8.
TEST(ParseSizeValueTest, Table)
{
    struct Case {
        const char* Text;
        int32_t Current;
        std::optional<int32_t> Expected;
    };
    const Case cases[] = {
        {"640", 500, 640},  {"+10", 500, 510},  {"-10", 500, 490},  {"50%", 500, 250},   {"+10%", 500, 550},
        {"-12%", 500, 440}, {"2", 500, 2},      {" 12", 500, 12},   {" +5", 500, 505},   {"$10", 500, 16},
        {"5%", 50, 2},      {"15%", 50, 8},     {"-5%", 50, 48},    {"0", 500, 0},       {"-600", 500, -100},
        {"10%", INT32_MAX, 214748365},
        // Blanks around the entry do not count; a sign belongs only first and
        // a percent sign only last.
        {" -12", 500, 488}, {"12 ", 500, 12},   {" -12% ", 500, 440}, {"\t+5 ", 500, 505},
        {"1-2", 500, {}},   {"12-", 500, {}},   {"+-5", 500, {}},   {"--5", 500, {}},    {"- 5", 500, {}},
        {"%5", 500, {}},    {"-%12", 500, {}},  {"5%%", 500, {}},   {"1 2", 500, {}},
        {"12.5", 500, {}},  {"abc", 500, {}},   {"", 500, {}},      {"   ", 500, {}},    {"+", 500, {}},
        {"%", 500, {}},     {"+%", 500, {}},    {"5+", 500, {}},    {"1%0", 500, {}},    {"10 %", 500, {}},
        // Results outside 32 bits are refused instead of wrapping round.
        {"+2147483647", 500, {}}, {"-2147483647", -500, {}}, {"2147483647%", 500, {}}, {"+100%", INT32_MAX, {}},
    };
    for (const Case& c : cases) {
        // The sentinel -7 shows that a refused entry leaves the output untouched.
        int32_t value = -7;
        EXPECT_EQ(ParseSizeValue(QString::fromUtf8(c.Text), c.Current, value), c.Expected.has_value())
            << '"' << c.Text << "\" of " << c.Current;
        EXPECT_EQ(value, c.Expected.value_or(-7)) << '"' << c.Text << "\" of " << c.Current;
    }
}

// The sides are reduced by their greatest common divisor: 500 x 300 becomes 5 : 3 and 1.67. Since
// gcd(0, 5) is 5, the pair 0 x 5 becomes 0 : 1. A zero height yields only question marks.
TEST(ProportionTextTest, Table)
{
    const std::tuple<int32_t, int32_t, const char*> cases[] = {
        {500, 300, "5 : 3 = 1.67"},
        {300, 500, "3 : 5 = 0.60"},
        {640, 480, "4 : 3 = 1.33"},
        {201, 200, "201 : 200 = 1.01"},   // 1.005 in decimal, a little below in binary
        {1, 200, "1 : 200 = 0.01"},
        {1, 1000, "1 : 1000 = 0.00"},
        {-10, 4, "-5 : 2 = -2.50"},
        {0, 5, "0 : 1 = 0.00"},
        {INT32_MAX, 1, "2147483647 : 1 = 2147484000.00"},   // seven significant digits
        {5, 0, "? : ? = ?"},
        {0, 0, "? : ? = ?"},
    };
    for (const auto& [width, height, expected] : cases)
        EXPECT_EQ(ProportionText(width, height), QString::fromUtf8(expected)) << width << " x " << height;
}

// The default locale is saved first and restored at the end. EXPECT does not abort the test on
// failure, so the restore still runs and later tests keep their own separator.
TEST(ProportionTextTest, UsesTheLocaleDecimalSeparator)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ProportionText(500, 300), QStringLiteral("5 : 3 = 1,67"));
    QLocale::setDefault(saved);
}

TEST(CheckResizeEntriesTest, AcceptsValidEntries)
{
    // Reuse entries are whole percentages: "33" becomes 0.33. Width and height go through
    // ParseSizeValue against the current 500 x 300, so "+10%" gives 550 and "-12" gives 288.
    const TResizeCheck check = CheckResizeEntries("+10%", "-12", "33", "100", 500, 300);
    EXPECT_FALSE(check.BadEntry.has_value());
    EXPECT_EQ(check.NewWidth, 550);
    EXPECT_EQ(check.NewHeight, 288);
    EXPECT_DOUBLE_EQ(check.HorzReuse, 0.33);
    EXPECT_DOUBLE_EQ(check.VertReuse, 1.0);

    // The smallest accepted side is 3, and the smallest accepted reuse is 1, which becomes 0.01.
    const TResizeCheck smallest = CheckResizeEntries("3", "3", "1", "1", 500, 300);
    EXPECT_FALSE(smallest.BadEntry.has_value());
    EXPECT_DOUBLE_EQ(smallest.HorzReuse, 0.01);
}

TEST(CheckResizeEntriesTest, ReportsTheFirstBadEntry)
{
    struct Case {
        const char* Width;
        const char* Height;
        const char* HorzReuse;
        const char* VertReuse;
        TResizeEntry Entry;
        const char* Message;
    };
    // Entries are checked in order width, height, horizontal reuse, vertical reuse, and only the
    // first failure is reported. A height of "x" is never reached when the width already fails.
    const Case cases[] = {
        {"2", "300", "33", "33", TResizeEntry::Width, WidthTooSmallMessage},
        {"-100%", "x", "0", "0", TResizeEntry::Width, WidthTooSmallMessage},
        {"abc", "x", "0", "0", TResizeEntry::Width, NotAnIntegerMessage},
        {"12.5", "300", "33", "33", TResizeEntry::Width, NotAnIntegerMessage},
        {"1-2", "300", "33", "33", TResizeEntry::Width, NotAnIntegerMessage},
        {"", "300", "33", "33", TResizeEntry::Width, NotAnIntegerMessage},
        {"500", "-298", "33", "33", TResizeEntry::Height, HeightTooSmallMessage},
        {"500", "", "0", "33", TResizeEntry::Height, NotAnIntegerMessage},
        {"500", "300", "0", "33", TResizeEntry::HorzReuse, ReuseRangeMessage},
        {"500", "300", "101", "33", TResizeEntry::HorzReuse, ReuseRangeMessage},
        {"500", "300", "33%", "0", TResizeEntry::HorzReuse, NotAnIntegerMessage},
        {"500", "300", "33", "101", TResizeEntry::VertReuse, ReuseRangeMessage},
        {"500", "300", "33", "", TResizeEntry::VertReuse, NotAnIntegerMessage},
        // Sides longer than a saved picture may have to open again.
        {"65536", "300", "33", "33", TResizeEntry::Width, "Image should be at most 65535 pixels in width."},
        {"66000", "x", "0", "0", TResizeEntry::Width, "Image should be at most 65535 pixels in width."},
        {"999999", "3", "33", "33", TResizeEntry::Width, "Image should be at most 65535 pixels in width."},
        {"2147483647", "3", "33", "33", TResizeEntry::Width, "Image should be at most 65535 pixels in width."},
        {"+65036", "300", "33", "33", TResizeEntry::Width, "Image should be at most 65535 pixels in width."},
        {"13108%", "300", "33", "33", TResizeEntry::Width, "Image should be at most 65535 pixels in width."},
        {"500", "65536", "0", "0", TResizeEntry::Height, "Image should be at most 65535 pixels in height."},
        {"3", "999999", "33", "33", TResizeEntry::Height, "Image should be at most 65535 pixels in height."},
        // Sizes no picture can have; the changed entry is blamed.
        {"65535", "8193", "33", "33", TResizeEntry::Height, ImageTooLargeMessage},
    };
    for (const Case& c : cases) {
        // Every case is checked against a current size of 500 x 300, so relative entries resolve
        // against it: "+65036" gives 65536 and "13108%" gives 65540, both over the limit.
        const TResizeCheck check = CheckResizeEntries(c.Width, c.Height, c.HorzReuse, c.VertReuse, 500, 300);
        ASSERT_TRUE(check.BadEntry.has_value()) << c.Width << " x " << c.Height;
        EXPECT_EQ(*check.BadEntry, c.Entry) << c.Width << " x " << c.Height;
        EXPECT_EQ(check.Message, QString::fromUtf8(c.Message)) << c.Width << " x " << c.Height;
    }
    // Here the height 9000 equals the current height, so it counts as unchanged. The too-large
    // product is blamed on the width, the entry that changed.
    EXPECT_EQ(CheckResizeEntries("60000", "9000", "33", "33", 500, 9000).BadEntry, TResizeEntry::Width);
    EXPECT_TRUE(QString::fromUtf8(ImageTooLargeMessage).contains(QString::number(MaxImagePixels)));
    // The largest pictures that fit are still accepted.
    EXPECT_FALSE(CheckResizeEntries("65535", "3", "33", "33", 500, 300).BadEntry);
    EXPECT_FALSE(CheckResizeEntries("3", "65535", "33", "33", 500, 300).BadEntry);
    // This is the largest height that still fits MaxImagePixels with a width of 65535. The 8193
    // case above lies past it.
    EXPECT_FALSE(CheckResizeEntries("65535", QString::number(MaxImagePixels / 65535), "33", "33", 500, 300).BadEntry);
}

TEST(NumericEditTest, RightAlignedAndTakesAnyText)
{
    // The edit does not filter keystrokes: even "+1a%" is kept. Bad text is only refused later,
    // when Resize is pressed.
    TNumericEdit edit;
    EXPECT_TRUE(edit.alignment() & Qt::AlignRight);
    Type(edit, "+1a%");
    EXPECT_EQ(edit.text(), QStringLiteral("+1a%"));
}

class ResizeFormTest : public testing::Test {
protected:
    // Constructed with no parent and an original size of 500 x 300.
    TResizeForm Form{nullptr, 500, 300};

    QString NewRatio() const { return Form.NewPropotionValueLabel().text(); }
};

TEST_F(ResizeFormTest, StartsWithThePresentSize)
{
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Numeric Resize"));
    EXPECT_EQ(Form.OriginalWidth(), 500);
    EXPECT_EQ(Form.OriginalHeight(), 300);
    EXPECT_EQ(Form.WidthEdit().text(), QStringLiteral("500"));
    EXPECT_EQ(Form.HeightEdit().text(), QStringLiteral("300"));
    EXPECT_EQ(Form.HorzReuseEdit().text(), QStringLiteral("33"));
    EXPECT_EQ(Form.VertReuseEdit().text(), QStringLiteral("33"));
    EXPECT_EQ(NewRatio(), QStringLiteral("5 : 3 = 1.67"));
    EXPECT_EQ(Form.OriginalProportionValueLabel().text(), QStringLiteral("5 : 3 = 1.67"));
    EXPECT_FALSE(Form.KeepProportionCheck().isChecked());
    EXPECT_EQ(Form.KeepProportionCheck().toolTip(), QStringLiteral("Press F4 to toggle"));
    EXPECT_TRUE(Form.ResizeButton().isDefault());
    EXPECT_EQ(Form.font(), MessageFont());
    // Equal minimum and maximum sizes mean the dialog cannot be resized by the user.
    EXPECT_EQ(Form.minimumSize(), Form.maximumSize());
    EXPECT_GE(Form.width(), 254);
    EXPECT_GE(Form.height(), 338);
    QStringList groups;
    for (const QGroupBox* group : Form.findChildren<QGroupBox*>())
        groups << group->title();
    EXPECT_EQ(groups, QStringList({" New size ", " Image reuse on grow ", " Proportion "}));
}

TEST_F(ResizeFormTest, NewRatioFollowsTheEntries)
{
    // The new proportion updates on each edit: 250 x 300 reduces by 50 to 5 : 6. While the box is
    // unchecked, the height is left alone.
    Type(Form.WidthEdit(), "250");
    EXPECT_EQ(NewRatio(), QStringLiteral("5 : 6 = 0.83"));
    EXPECT_EQ(Form.HeightEdit().text(), QStringLiteral("300"));
    Type(Form.HeightEdit(), "");
    EXPECT_EQ(NewRatio(), QStringLiteral("? : ? = ?"));
    // "-100%" resolves to 0, so no ratio is shown. "50%" of 300 gives 150, and 250 x 150 is back
    // to 5 : 3.
    Type(Form.HeightEdit(), "-100%");
    EXPECT_EQ(NewRatio(), QStringLiteral("? : ? = ?"));
    Type(Form.HeightEdit(), "50%");
    EXPECT_EQ(NewRatio(), QStringLiteral("5 : 3 = 1.67"));
    // Text set by the program is no change of the user's.
    Form.WidthEdit().setText("100");
    EXPECT_EQ(NewRatio(), QStringLiteral("5 : 3 = 1.67"));
}

TEST_F(ResizeFormTest, KeepsTheOriginalProportion)
{
    Form.KeepProportionCheck().click();
    ASSERT_TRUE(Form.KeepProportionCheck().isChecked());
    // With the box checked, each side is set from the other at the original ratio: 250 * 300 / 500
    // = 150. "+10%" on the height gives 330, then 330 * 500 / 300 = 550. An unparseable height
    // leaves the width as it was.
    Type(Form.WidthEdit(), "250");
    EXPECT_EQ(Form.HeightEdit().text(), QStringLiteral("150"));
    EXPECT_EQ(NewRatio(), QStringLiteral("5 : 3 = 1.67"));
    Type(Form.HeightEdit(), "+10%");
    EXPECT_EQ(Form.WidthEdit().text(), QStringLiteral("550"));
    Type(Form.HeightEdit(), "x");
    EXPECT_EQ(Form.WidthEdit().text(), QStringLiteral("550"));
}

TEST_F(ResizeFormTest, CheckingAppliesTheProportionAtOnce)
{
    Type(Form.WidthEdit(), "250");
    // Checking the box sets the height from the width that had been edited. Afterwards the width's
    // modified flag is clear.
    Form.KeepProportionCheck().click();
    EXPECT_EQ(Form.HeightEdit().text(), QStringLiteral("150"));
    EXPECT_FALSE(Form.WidthEdit().isModified());
    // Unchecking changes nothing.
    Type(Form.WidthEdit(), "500");
    // A height of 60 gives a width of 60 * 500 / 300 = 100. Unchecking the box afterwards must
    // leave both entries alone.
    Type(Form.HeightEdit(), "60");
    EXPECT_EQ(Form.WidthEdit().text(), QStringLiteral("100"));
    Form.KeepProportionCheck().click();
    EXPECT_EQ(Form.WidthEdit().text(), QStringLiteral("100"));
    EXPECT_EQ(Form.HeightEdit().text(), QStringLiteral("60"));
}

TEST_F(ResizeFormTest, CheckingWithAChangedHeightOnlySetsTheWidth)
{
    // When only the height has been changed, checking the box computes the width from it: 150 *
    // 500 / 300 = 250.
    Type(Form.HeightEdit(), "150");
    Form.KeepProportionCheck().click();
    EXPECT_EQ(Form.WidthEdit().text(), QStringLiteral("250"));
}

TEST_F(ResizeFormTest, F4TogglesFromEveryControl)
{
    QWidget* targets[] = {&Form.WidthEdit(), &Form.HeightEdit(), &Form.HorzReuseEdit(), &Form.VertReuseEdit(),
                          &Form.KeepProportionCheck(), &Form.ResizeButton(), &Form.CancelButton(), &Form};
    // Each F4 press flips the box, so the expected state is toggled in step. Both with and without
    // modifiers, from every control and from the form itself.
    bool checked = false;
    for (QWidget* target : targets) {
        for (const Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(Qt::NoModifier), Qt::ShiftModifier | Qt::ControlModifier}) {
            SendKey(*target, Qt::Key_F4, modifiers);
            checked = !checked;
            EXPECT_EQ(Form.KeepProportionCheck().isChecked(), checked) << target->metaObject()->className();
        }
    }
    // F5 is not bound, so the state stays wherever the last F4 left it.
    SendKey(Form.WidthEdit(), Qt::Key_F5);
    EXPECT_EQ(Form.KeepProportionCheck().isChecked(), checked);
}

TEST_F(ResizeFormTest, F4RunsTheProportionHandler)
{
    Type(Form.WidthEdit(), "1000");
    // Toggling with F4 runs the same handler as a click does: a width of 1000 sets the height to
    // 600.
    SendKey(Form.WidthEdit(), Qt::Key_F4);
    EXPECT_EQ(Form.HeightEdit().text(), QStringLiteral("600"));
}

TEST_F(ResizeFormTest, RefusedEntryKeepsTheDialogOpenWithABalloon)
{
    // Each case types a bad entry, presses Resize and expects the dialog to stay open. A balloon
    // must be anchored to that entry's edit.
    const std::tuple<TNumericEdit*, const char*, const char*> cases[] = {
        {&Form.WidthEdit(), "2", WidthTooSmallMessage},
        {&Form.WidthEdit(), "66000", "Image should be at most 65535 pixels in width."},
        {&Form.HeightEdit(), "abc", NotAnIntegerMessage},
        {&Form.WidthEdit(), "1-2", NotAnIntegerMessage},
        {&Form.HeightEdit(), "999999", "Image should be at most 65535 pixels in height."},
        {&Form.HorzReuseEdit(), "0", ReuseRangeMessage},
        {&Form.VertReuseEdit(), "101", ReuseRangeMessage},
    };
    for (const auto& [edit, text, message] : cases) {
        const QString before = edit->text();
        Type(*edit, text);
        Form.ResizeButton().click();
        // Result 0 shows the dialog was neither accepted nor rejected.
        EXPECT_EQ(Form.result(), 0) << text;
        ASSERT_NE(Form.Balloon(), nullptr) << text;
        EXPECT_EQ(&Form.Balloon()->Anchor(), edit) << text;
        EXPECT_EQ(Form.Balloon()->Title(), QStringLiteral("Invalid Value"));
        EXPECT_EQ(Form.Balloon()->Text(), QString::fromUtf8(message));
        EXPECT_EQ(Form.Balloon()->Icon(), TBalloonIcon::Error);
        // The previous text is restored before the next case. A bad width left in place would be
        // reported ahead of a later height or reuse case, since entries are checked in order.
        Type(*edit, before);
    }
}

TEST_F(ResizeFormTest, ResizeGivesTheFourResults)
{
    // Against 500 x 300, "-12%" gives 440 and "+10" gives 310. The untouched horizontal reuse
    // stays at its 33, which becomes 0.33.
    Type(Form.WidthEdit(), "-12%");
    Type(Form.HeightEdit(), "+10");
    Type(Form.VertReuseEdit(), "50");
    Form.ResizeButton().click();
    EXPECT_EQ(Form.result(), QDialog::Accepted);
    EXPECT_EQ(Form.NewWidth(), 440);
    EXPECT_EQ(Form.NewHeight(), 310);
    EXPECT_DOUBLE_EQ(Form.HorzReuse(), 0.33);
    EXPECT_DOUBLE_EQ(Form.VertReuse(), 0.5);
}

TEST_F(ResizeFormTest, CancelAndEscapeEndWithoutOk)
{
    Form.CancelButton().click();
    EXPECT_EQ(Form.result(), QDialog::Rejected);
    // Resetting the result to -1 proves that Escape sets Rejected itself, rather than leaving the
    // value from the Cancel click.
    Form.setResult(-1);
    SendKey(Form.HeightEdit(), Qt::Key_Escape);
    EXPECT_EQ(Form.result(), QDialog::Rejected);
}

TEST_F(ResizeFormTest, EnterPressesResize)
{
    // The form is shown because Return goes to the dialog's default button only while that button
    // is visible.
    Form.show();
    Type(Form.WidthEdit(), "640");
    SendKey(Form.WidthEdit(), Qt::Key_Return);
    EXPECT_EQ(Form.result(), QDialog::Accepted);
    EXPECT_EQ(Form.NewWidth(), 640);
}

TEST_F(ResizeFormTest, BalloonHangsBelowItsEditAndGoesAwayOnEditing)
{
    Form.show();
    Type(Form.WidthEdit(), "1");
    Form.ResizeButton().click();
    ASSERT_NE(Form.Balloon(), nullptr);
    const TBalloonTip* first = Form.Balloon();
    EXPECT_TRUE(first->isVisible());
    const QRect edit(Form.WidthEdit().mapToGlobal(QPoint(0, 0)), Form.WidthEdit().size());
    // The balloon's top sits within 3 pixels of the edit's bottom, and it spans the edit's
    // horizontal centre.
    EXPECT_NEAR(first->geometry().top(), edit.bottom(), 3);
    EXPECT_LT(first->geometry().left(), edit.center().x());
    EXPECT_GT(first->geometry().right(), edit.center().x());

    // A second refusal replaces the balloon instead of stacking another.
    Form.ResizeButton().click();
    EXPECT_NE(Form.Balloon(), first);
    // The replaced balloon is deleted later, so pending deferred deletions are run first. Only
    // then can the count of balloon children of the edit be exactly one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Form.WidthEdit().findChildren<TBalloonTip*>().size(), 1);

    // Typing any character into the edit removes its balloon. The removal is deferred too, hence
    // the second flush.
    SendKey(Form.WidthEdit(), 0, Qt::NoModifier, "0");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Form.Balloon(), nullptr);
}

TEST(ResizeFormZeroSizeTest, NoRatioWithoutASide)
{
    // With a 0 x 0 original there is no ratio to keep. Even with the box checked, a width of 250
    // gives a height of 0, and a height of 7 leaves the width at 250.
    TResizeForm form(nullptr, 0, 0);
    EXPECT_EQ(form.OriginalProportionValueLabel().text(), QStringLiteral("? : ? = ?"));
    form.KeepProportionCheck().click();
    Type(form.WidthEdit(), "250");
    EXPECT_EQ(form.HeightEdit().text(), QStringLiteral("0"));
    Type(form.HeightEdit(), "7");
    EXPECT_EQ(form.WidthEdit().text(), QStringLiteral("250"));
    EXPECT_EQ(form.NewPropotionValueLabel().text(), QStringLiteral("250 : 7 = 35.71"));
}

TEST(ResizeFormLargeTest, KeptProportionOutsideTheIntegersLeavesTheOtherEntry)
{
    // Typing "3000000" one digit at a time sets the height to 1000 times each prefix. At "300000"
    // the height is 300000000; the full entry would give 3000000000, which is past int32, so the
    // height stays at 300000000.
    TResizeForm form(nullptr, 1, 1000);
    form.KeepProportionCheck().click();
    Type(form.WidthEdit(), "3000000");
    EXPECT_EQ(form.HeightEdit().text(), QStringLiteral("300000000"));
    Type(form.WidthEdit(), "2");
    EXPECT_EQ(form.HeightEdit().text(), QStringLiteral("2000"));
}

} // namespace
