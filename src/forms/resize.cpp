/*
 * Checks the numeric-resize entries, keeps the two sides in proportion while the user types, and
 * points a balloon tip at the first entry that fails. ParseSizeValue turns one entry ("123",
 * "+123", "-12%") into a size measured from the original side. CheckResizeEntries runs every entry
 * through it in a fixed order and reports only the first failure. TResizeForm calls these on each
 * edit to refresh the ratio label, and on Resize it either shows a TBalloonTip at the faulty edit
 * or stores the sizes and reuse fractions and accepts. TBalloonTip is a frameless tooltip window
 * that places itself below or above its control and closes on a click, after a timeout, or when
 * the control's window moves or deactivates.
 */
#include "forms/resize.h"

#include "forms/forms.h"
#include "io/utils.h"
#include "platform/codecs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Corvanith::Forms {

namespace {

// Shown when the height is 0 or either size entry cannot be parsed.
const QString UnknownProportion = QStringLiteral("? : ? = ?");

// Gives 1 for an exponent of 0 or below. The callers here pass at most 7.
int64_t Pow10(int Exponent)
{
    int64_t result = 1;
    for (int i = 0; i < Exponent; ++i)
        result *= 10;
    return result;
}

// X with two decimals after rounding it to seven significant digits, both
// roundings on the decimal digits with halves away from zero, so that a
// ratio such as 201 / 200 reads 1.01 although its binary value lies just
// below 1.005. |X| stays below 10^10 here (a ratio of 32-bit sizes).
QString FixedTwoDecimals(double X)
{
    // Scientific notation with six decimals has seven significant digits. For 201 / 200 the text
    // is "1.005000e+00", so the exponent is 0 and the mantissa is 1005000.
    const QString text = QString::number(std::fabs(X), 'e', 6); // "d.dddddde+XX"
    const qsizetype e = text.indexOf(u'e');
    const int exponent = text.mid(e + 1).toInt();
    // The leading digit joined to the six after the point, e.g. "1" + "005000" gives 1005000. The
    // sign is left out because the magnitude was formatted.
    const int64_t mantissa = (text.left(1) + text.mid(2, e - 2)).toLongLong();
    // mantissa x 10^(exponent - 6) in hundredths is mantissa x 10^(exponent - 4).
    const int shift = exponent - 4;
    int64_t hundredths = 0;
    // shift >= 0 only when |X| >= 10^4, where scaling is exact.
    if (shift >= 0) {
        hundredths = mantissa * Pow10(shift);
    } else if (shift >= -7) {
        const int64_t divisor = Pow10(-shift);
        hundredths = (mantissa + divisor / 2) / divisor;
    }
    // A minus sign only for a non-zero result, so -0.001 reads "0.00" rather than "-0.00".
    const QString sign = X < 0 && hundredths != 0 ? QStringLiteral("-") : QString();
    // Whole part, the locale's decimal point, then the remainder padded to two digits, e.g. 101
    // gives "1" + "." + "01".
    return sign + QString::number(hundredths / 100) + QLocale().decimalPoint()
        + QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

// Round(Value), halves to even, when it is a 32-bit integer.
std::optional<int32_t> RoundedSize(double Value)
{
    // nearbyint follows the current rounding mode, which defaults to nearest with halves to even,
    // so 2.5 becomes 2.
    const double rounded = std::nearbyint(Value);
    // Written as a negated test so that NaN fails too and yields nullopt.
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX))
        return std::nullopt;
    return int32_t(rounded);
}

// The longest side a picture may have and still open again once saved.
QString ExtentTooLargeMessage(const char* Side)
{
    return QStringLiteral("Image should be at most %1 pixels in %2.")
        .arg(Platform::MaxDecodedExtent)
        .arg(QLatin1String(Side));
}

// A reuse percentage from 1 to 100 as a fraction, e.g. "33" gives 0.33. Message is written only
// when the text is refused.
std::optional<double> ParseReuse(const QString& S, QString& Message)
{
    int32_t percent = 0;
    if (!Utils::TryStrToInt(S, percent)) {
        Message = QString::fromUtf8(NotAnIntegerMessage);
        return std::nullopt;
    }
    if (percent < 1 || percent > 100) {
        Message = QString::fromUtf8(ReuseRangeMessage);
        return std::nullopt;
    }
    return percent / 100.0;
}

} // namespace

// Worked in 64 bits because the magnitude of INT32_MIN does not fit in 32. The result is |A| when
// B is 0, and 0 when both are 0.
int64_t GreatestCommonDivisor(int32_t A, int32_t B)
{
    // Euclid's remainders: repeated subtraction would take up to 2^31 steps.
    int64_t a = std::abs(int64_t(A));
    int64_t b = std::abs(int64_t(B));
    while (b != 0) {
        const int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Without a sign the number is the new size; with "+" or "-" it is added to or taken from Current;
// with "%" it is a share of Current. With Current 200, "150" gives 150, "+10" gives 210, "-12%"
// gives 176 and "50%" gives 100. Value is written only on success.
bool ParseSizeValue(const QString& S, int32_t Current, int32_t& Value)
{
    QString number = S.trimmed();
    // The sign is taken off before "%" is looked for, so "-12%" leaves "12".
    const int sign = number.startsWith(u'+') ? 1 : number.startsWith(u'-') ? -1 : 0;
    if (sign != 0)
        number.remove(0, 1);
    // A bare "%" or a lone sign leaves nothing, and the emptiness test below refuses it.
    const bool percent = number.endsWith(u'%');
    if (percent)
        number.chop(1);
    // The integer conversion would take a second sign, or a blank before
    // one, as part of the number.
    if (number.isEmpty() || number.front().isSpace() || number.front() == u'+' || number.front() == u'-')
        return false;
    int32_t n = 0;
    if (!Utils::TryStrToInt(number, n))
        return false;
    // Kept in 64 bits so that Current plus or minus a full 32-bit amount cannot overflow before
    // the range test.
    int64_t amount = n;
    if (percent) {
        // The percentage of Current, rounded. For example, 12% of 333 is 39.96, which becomes 40.
        const std::optional<int32_t> share = RoundedSize(double(n) * (double(Current) / 100.0));
        if (!share)
            return false;
        amount = *share;
    }
    const int64_t result = sign == 0 ? amount : Current + sign * amount;
    if (result < INT32_MIN || result > INT32_MAX)
        return false;
    Value = int32_t(result);
    return true;
}

// The sides reduced by their common divisor, then their quotient. 1920 x 1080 has divisor 120 and
// reads "16 : 9 = 1.78". A width of 0 reads "0 : 1 = 0.00".
QString ProportionText(int32_t Width, int32_t Height)
{
    if (Height == 0)
        return UnknownProportion;
    const int64_t g = GreatestCommonDivisor(Width, Height);
    const int64_t w = Width / g;
    const int64_t h = Height / g;
    return QStringLiteral("%1 : %2 = %3").arg(w).arg(h).arg(FixedTwoDecimals(double(w) / double(h)));
}

// Checks run in a fixed order: width (parse, at least 3, at most MaxDecodedExtent), then height
// the same way, then the area, then both reuse entries. Only the first failure is reported. Sizes
// parsed before that failure stay in the result.
TResizeCheck CheckResizeEntries(const QString& Width, const QString& Height, const QString& HorzReuse,
                                const QString& VertReuse, int32_t OriginalWidth, int32_t OriginalHeight)
{
    TResizeCheck check;
    // Marks the entry and message, then returns the check with whatever it held so far.
    auto refuse = [&check](TResizeEntry Entry, const QString& Message) {
        check.BadEntry = Entry;
        check.Message = Message;
        return check;
    };
    if (!ParseSizeValue(Width, OriginalWidth, check.NewWidth))
        return refuse(TResizeEntry::Width, QString::fromUtf8(NotAnIntegerMessage));
    if (check.NewWidth < 3)
        return refuse(TResizeEntry::Width, QString::fromUtf8(WidthTooSmallMessage));
    if (check.NewWidth > Platform::MaxDecodedExtent)
        return refuse(TResizeEntry::Width, ExtentTooLargeMessage("width"));
    if (!ParseSizeValue(Height, OriginalHeight, check.NewHeight))
        return refuse(TResizeEntry::Height, QString::fromUtf8(NotAnIntegerMessage));
    if (check.NewHeight < 3)
        return refuse(TResizeEntry::Height, QString::fromUtf8(HeightTooSmallMessage));
    if (check.NewHeight > Platform::MaxDecodedExtent)
        return refuse(TResizeEntry::Height, ExtentTooLargeMessage("height"));
    // A picture that big could not be held; growing towards it would only
    // fail after a long run. The entry that was changed is the one to blame.
    if (int64_t(check.NewWidth) * check.NewHeight > MaxImagePixels)
        return refuse(check.NewHeight != OriginalHeight ? TResizeEntry::Height : TResizeEntry::Width,
                      QString::fromUtf8(ImageTooLargeMessage));
    // Shared by both reuse entries. ParseReuse fills it only when it refuses one.
    QString message;
    const std::optional<double> horz = ParseReuse(HorzReuse, message);
    if (!horz)
        return refuse(TResizeEntry::HorzReuse, message);
    const std::optional<double> vert = ParseReuse(VertReuse, message);
    if (!vert)
        return refuse(TResizeEntry::VertReuse, message);
    check.HorzReuse = *horz;
    check.VertReuse = *vert;
    return check;
}

namespace {

// Balloon geometry in pixels. The balloon closes by itself after ten seconds.
constexpr int BalloonStemHeight = 12;
constexpr int BalloonStemWidth = 14;
constexpr int BalloonRadius = 6;
constexpr int BalloonPadding = 8;
constexpr int BalloonTimeoutMs = 10000;

// Any icon other than Info or Warning gets the critical icon. The constructor never asks for None.
QStyle::StandardPixmap IconPixmap(TBalloonIcon Icon)
{
    switch (Icon) {
    case TBalloonIcon::Info:
        return QStyle::SP_MessageBoxInformation;
    case TBalloonIcon::Warning:
        return QStyle::SP_MessageBoxWarning;
    default:
        return QStyle::SP_MessageBoxCritical;
    }
}

} // namespace

// A tooltip window owned by the anchor. It deletes itself when closed and does not take focus, so
// typing in the anchor continues.
TBalloonTip::TBalloonTip(QWidget& Anchor, TBalloonIcon Icon, const QString& Title, const QString& Text)
    : QWidget(&Anchor, Qt::ToolTip | Qt::FramelessWindowHint), FAnchor(Anchor), FIcon(Icon), FTitle(Title),
      FText(Text)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(Anchor.font());

    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(6);
    int column = 0;
    // Without an icon the title and text sit in column 0.
    if (Icon != TBalloonIcon::None) {
        const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        auto* icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(IconPixmap(Icon), nullptr, this).pixmap(extent, extent));
        layout->addWidget(icon, 0, column++, Qt::AlignTop);
    }
    auto* title = new QLabel(Title, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title, 0, column);
    layout->addWidget(new QLabel(Text, this), 1, column);
    // Labels take the tooltip text role to match the ToolTipBase fill that paintEvent draws.
    for (QLabel* label : findChildren<QLabel*>())
        label->setForegroundRole(QPalette::ToolTipText);

    // textEdited fires only for the user's typing, so text set by code leaves the balloon open.
    if (auto* edit = qobject_cast<QLineEdit*>(&Anchor))
        connect(edit, &QLineEdit::textEdited, this, &QWidget::close);
    // The balloon is placed in screen coordinates. Moving, resizing, hiding or deactivating the
    // anchor's window would leave it stranded, so eventFilter closes it then.
    Anchor.window()->installEventFilter(this);
    // With this as the timer's context, the timer is dropped if the balloon was deleted earlier.
    QTimer::singleShot(BalloonTimeoutMs, this, &QWidget::close);
    Place();
}

// Sets the margins, FStemOnTop and FStemX, and places the window. resizeEvent and paintEvent rely
// on those fields being set first.
void TBalloonTip::Place()
{
    // The stem points at the lower edge of the control, a little way in from
    // its left; the balloon hangs below unless the screen ends first.
    const int tipX = std::min(FAnchor.width() / 2, 24);
    const QPoint below = FAnchor.mapToGlobal(QPoint(tipX, FAnchor.height() - 2));
    const QPoint above = FAnchor.mapToGlobal(QPoint(tipX, 2));
    // Room for the stem goes in the top margin before sizeHint is read. Moving it to the bottom
    // later keeps the same total size.
    layout()->setContentsMargins(BalloonPadding, BalloonPadding + BalloonStemHeight, BalloonPadding, BalloonPadding);
    const QSize size = sizeHint();
    const QScreen* screen = FAnchor.screen();
    // Without a screen the area is the balloon's own rectangle placed below the control, so the
    // test that follows always chooses below.
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(below, size);
    // The balloon goes below when it fits above the screen's bottom, or when it would not fit
    // above either.
    FStemOnTop = below.y() + size.height() <= area.bottom() + 1 || above.y() - size.height() < area.top();
    const QPoint tip = FStemOnTop ? below : above;
    if (!FStemOnTop)
        layout()->setContentsMargins(BalloonPadding, BalloonPadding, BalloonPadding,
                                     BalloonPadding + BalloonStemHeight);
    // The body starts 2 x BalloonRadius left of the tip, kept on screen. The inner max keeps the
    // clamp valid when the balloon is wider than the area.
    const int left = std::clamp(tip.x() - 2 * BalloonRadius, area.left(),
                                std::max(area.left(), area.right() + 1 - size.width()));
    // The stem's x inside the balloon, kept clear of the rounded corners. For a tip at x 100 and
    // left 88, FStemX is 12.
    FStemX = std::clamp(tip.x() - left, BalloonRadius, size.width() - BalloonRadius - BalloonStemWidth);
    // When the balloon sits above the control, its bottom edge, where the stem tip is, meets the
    // control's top.
    setGeometry(QRect(QPoint(left, FStemOnTop ? tip.y() : tip.y() - size.height()), size));
}

namespace {

// The balloon's outline in its own coordinates: a rounded body and a stem
// whose tip is at StemX on the top or the bottom edge.
QPainterPath BalloonPath(QSize Size, bool StemOnTop, int StemX)
{
    // The body is inset by half a pixel so that a 1-pixel pen falls on pixel centres. Its height
    // leaves out the stem.
    const int bodyTop = StemOnTop ? BalloonStemHeight : 0;
    const QRectF body(0.5, bodyTop + 0.5, Size.width() - 1.0, Size.height() - BalloonStemHeight - 1.0);
    QPainterPath path;
    path.addRoundedRect(body, BalloonRadius, BalloonRadius);
    const double tipY = StemOnTop ? 0.5 : Size.height() - 0.5;
    // The stem's base reaches one pixel into the body, so the union has no seam.
    const double baseY = StemOnTop ? body.top() + 1 : body.bottom() - 1;
    QPainterPath stem;
    // A right triangle: a vertical edge at StemX from tip to base, and a sloped edge back from
    // StemX + BalloonStemWidth.
    stem.moveTo(StemX, tipY);
    stem.lineTo(StemX, baseY);
    stem.lineTo(StemX + BalloonStemWidth, baseY);
    stem.closeSubpath();
    return path.united(stem);
}

} // namespace

void TBalloonTip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    painter.drawPath(BalloonPath(size(), FStemOnTop, FStemX));
}

// Runs whenever the size changes. The mask covers the outline plus a 2-pixel stroke so that the
// antialiased 1-pixel pen is not clipped. toFillPolygon flattens the curves.
void TBalloonTip::resizeEvent(QResizeEvent*)
{
    // A mask rather than a translucent window: it needs no compositor. It
    // takes in the outline's pen as well.
    const QPainterPath path = BalloonPath(size(), FStemOnTop, FStemX);
    QPainterPathStroker pen;
    pen.setWidth(2);
    setMask(QRegion(path.united(pen.createStroke(path)).toFillPolygon().toPolygon()));
}

void TBalloonTip::mousePressEvent(QMouseEvent*)
{
    close();
}

// The events still go on to the window, because the base result is returned.
bool TBalloonTip::eventFilter(QObject* Watched, QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowDeactivate:
        close();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(Watched, Event);
}

// Closes any balloon already directly under Edit, so each control shows at most one. A balloon for
// a hidden control is created but not shown.
TBalloonTip& ShowBalloonTip(QWidget& Edit, TBalloonIcon Icon, const QString& Title, const QString& Text)
{
    for (TBalloonTip* old : Edit.findChildren<TBalloonTip*>(Qt::FindDirectChildrenOnly))
        old->close();
    auto* balloon = new TBalloonTip(Edit, Icon, Title, Text);
    if (Edit.isVisible())
        balloon->show();
    return *balloon;
}

// FormCreate fills the controls that BuildControls makes, so BuildControls must run first.
TResizeForm::TResizeForm(QWidget* AOwner, int32_t Width, int32_t Height)
    : QDialog(AOwner), FOriginalWidth(Width), FOriginalHeight(Height)
{
    BuildControls();
    FormCreate();
}

void TResizeForm::BuildControls()
{
    setWindowTitle(QStringLiteral("Numeric Resize"));

    using Controls::TNumericEdit;
    // Each numeric edit gets the same fixed 55-pixel width.
    auto edit = [](QWidget* Parent) {
        auto* e = new TNumericEdit(Parent);
        e->setFixedWidth(55);
        return e;
    };

    FNewSizeGroupBox = new QGroupBox(QStringLiteral(" New size "), this);
    FWidthLabel = new QLabel(QStringLiteral("Width:"), FNewSizeGroupBox);
    FHeightLabel = new QLabel(QStringLiteral("Height:"), FNewSizeGroupBox);
    FWidthEdit = edit(FNewSizeGroupBox);
    FHeightEdit = edit(FNewSizeGroupBox);
    FStaticText1 = new QLabel(QStringLiteral("Examples:  123, +123, -123, 12%, -12%."), FNewSizeGroupBox);
    auto* sizeGrid = new QGridLayout(FNewSizeGroupBox);
    sizeGrid->addWidget(FWidthLabel, 0, 0);
    sizeGrid->addWidget(FHeightLabel, 0, 1);
    sizeGrid->addWidget(FWidthEdit, 1, 0);
    sizeGrid->addWidget(FHeightEdit, 1, 1);
    sizeGrid->addWidget(FStaticText1, 2, 0, 1, 2);

    FReuseGroupBox = new QGroupBox(QStringLiteral(" Image reuse on grow "), this);
    FHorzReuseLable = new QLabel(QStringLiteral("Horizontal:"), FReuseGroupBox);
    FVertReuseLable = new QLabel(QStringLiteral("Vertical:"), FReuseGroupBox);
    FHorzReuseEdit = edit(FReuseGroupBox);
    FVertReuseEdit = edit(FReuseGroupBox);
    // Both reuse entries start at 33 %.
    FHorzReuseEdit->setText(QStringLiteral("33"));
    FVertReuseEdit->setText(QStringLiteral("33"));
    FHorzReusePercentsLabel = new QLabel(QStringLiteral("%"), FReuseGroupBox);
    FVertReusePercentsLabel = new QLabel(QStringLiteral("%"), FReuseGroupBox);
    auto* reuseGrid = new QGridLayout(FReuseGroupBox);
    auto withPercent = [](TNumericEdit* Edit, QLabel* Percent) {
        auto* row = new QHBoxLayout;
        row->addWidget(Edit);
        row->addWidget(Percent);
        row->addStretch();
        return row;
    };
    reuseGrid->addWidget(FHorzReuseLable, 0, 0);
    reuseGrid->addWidget(FVertReuseLable, 0, 1);
    reuseGrid->addLayout(withPercent(FHorzReuseEdit, FHorzReusePercentsLabel), 1, 0);
    reuseGrid->addLayout(withPercent(FVertReuseEdit, FVertReusePercentsLabel), 1, 1);

    FProportionGroupBox = new QGroupBox(QStringLiteral(" Proportion "), this);
    FNewPropotionLabel = new QLabel(QStringLiteral("New:"), FProportionGroupBox);
    FOriginalProportionLabel = new QLabel(QStringLiteral("Original:"), FProportionGroupBox);
    FNewPropotionValueLabel = new QLabel(FProportionGroupBox);
    FOriginalProportionValueLabel = new QLabel(FProportionGroupBox);
    FKeepProportionCheck = new QCheckBox(QStringLiteral("Keep original proportion"), FProportionGroupBox);
    FKeepProportionCheck->setToolTip(QStringLiteral("Press F4 to toggle"));
    auto* proportionGrid = new QGridLayout(FProportionGroupBox);
    proportionGrid->addWidget(FNewPropotionLabel, 0, 0);
    proportionGrid->addWidget(FOriginalProportionLabel, 0, 1);
    proportionGrid->addWidget(FNewPropotionValueLabel, 1, 0);
    proportionGrid->addWidget(FOriginalProportionValueLabel, 1, 1);
    proportionGrid->addWidget(FKeepProportionCheck, 2, 0, 1, 2);
    // The second column starts at the same place in every group.
    for (QGridLayout* grid : {sizeGrid, reuseGrid, proportionGrid}) {
        for (int column = 0; column < 2; ++column) {
            grid->setColumnStretch(column, 1);
            grid->setColumnMinimumWidth(column, 110);
        }
    }

    FResizeButton = new QPushButton(QStringLiteral("Resize"), this);
    FCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    FResizeButton->setDefault(true);
    for (QPushButton* button : {FResizeButton, FCancelButton})
        button->setMinimumSize(75, 23);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FResizeButton);
    buttons->addWidget(FCancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(FNewSizeGroupBox);
    layout->addWidget(FReuseGroupBox);
    layout->addWidget(FProportionGroupBox);
    layout->addStretch();
    layout->addLayout(buttons);

    setTabOrder(FWidthEdit, FHeightEdit);
    setTabOrder(FHeightEdit, FHorzReuseEdit);
    setTabOrder(FHorzReuseEdit, FVertReuseEdit);
    setTabOrder(FVertReuseEdit, FKeepProportionCheck);
    setTabOrder(FKeepProportionCheck, FResizeButton);
    setTabOrder(FResizeButton, FCancelButton);

    // textChanged also fires for setText. The handlers act only on user edits (isModified), so one
    // side's update does not set off the other.
    connect(FWidthEdit, &QLineEdit::textChanged, this, [this] { WidthEditChange(); });
    connect(FHeightEdit, &QLineEdit::textChanged, this, [this] { HeightEditChange(); });
    connect(FKeepProportionCheck, &QCheckBox::clicked, this, [this] { KeepProportionCheckClick(); });
    connect(FResizeButton, &QPushButton::clicked, this, [this] { ResizeButtonClick(); });
    connect(FCancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

void TResizeForm::FormCreate()
{
    setFont(MessageFont());
    // setText clears the modified flag, so filling the originals here does not start the
    // proportion sync.
    FWidthEdit->setText(QString::number(FOriginalWidth));
    FHeightEdit->setText(QString::number(FOriginalHeight));
    const QString proportion = ProportionText(FOriginalWidth, FOriginalHeight);
    FOriginalProportionValueLabel->setText(proportion);
    FNewPropotionValueLabel->setText(proportion);
    FWidthEdit->setFocus();
    FWidthEdit->selectAll();
    // A fixed border at the designed size, or larger where the font needs it.
    setFixedSize(sizeHint().expandedTo(QSize(254, 338)));
}

// Shows the new ratio only when both entries parse, relative to the original sizes. Otherwise it
// shows the unknown text.
void TResizeForm::UpdateNewProportion()
{
    int32_t w = 0;
    int32_t h = 0;
    if (ParseSizeValue(FWidthEdit->text(), FOriginalWidth, w) && ParseSizeValue(FHeightEdit->text(), FOriginalHeight, h))
        FNewPropotionValueLabel->setText(ProportionText(w, h));
    else
        FNewPropotionValueLabel->setText(UnknownProportion);
}

// With Keep proportion ticked, the other side is derived from the original ratio. For 400 x 300
// (ratio 1.333), a width of 200 gives a height of 200 / 1.333 = 150. OtherSize turns the edited
// value and the width/height ratio into the other side.
void TResizeForm::SizeEditChange(Controls::TNumericEdit& Edit, int32_t Original, Controls::TNumericEdit& Other,
                                 double (*OtherSize)(int32_t Value, double Ratio))
{
    // A change made by setText is not the user's, so it leaves both the other side and the label
    // alone.
    if (!Edit.isModified())
        return;
    int32_t value = 0;
    // Without a ratio (a side of 0) there is nothing to keep.
    if (FKeepProportionCheck->isChecked() && FOriginalWidth != 0 && FOriginalHeight != 0
        && ParseSizeValue(Edit.text(), Original, value)) {
        // Other.setText clears Other's modified flag, so its own handler returns at once. A result
        // outside 32 bits leaves Other unchanged.
        if (const auto other = RoundedSize(OtherSize(value, double(FOriginalWidth) / FOriginalHeight)))
            Other.setText(QString::number(*other));
    }
    UpdateNewProportion();
}

void TResizeForm::WidthEditChange()
{
    SizeEditChange(*FWidthEdit, FOriginalWidth, *FHeightEdit,
                   [](int32_t Width, double Ratio) { return Width / Ratio; });
}

void TResizeForm::HeightEditChange()
{
    SizeEditChange(*FHeightEdit, FOriginalHeight, *FWidthEdit,
                   [](int32_t Height, double Ratio) { return Ratio * Height; });
}

// Calls a change handler as though the user had edited Edit, then clears the flag again. Later
// setText calls still report unmodified either way.
void TResizeForm::RunAsModified(Controls::TNumericEdit& Edit, void (TResizeForm::*Handler)())
{
    Edit.setModified(true);
    (this->*Handler)();
    Edit.setModified(false);
}

// On ticking the box, the width wins if it parses and differs from the original; otherwise the
// height does. When neither has changed, nothing needs adjusting.
void TResizeForm::KeepProportionCheckClick()
{
    if (!FKeepProportionCheck->isChecked())
        return;
    int32_t value = 0;
    if (ParseSizeValue(FWidthEdit->text(), FOriginalWidth, value) && value != FOriginalWidth)
        RunAsModified(*FWidthEdit, &TResizeForm::WidthEditChange);
    else if (ParseSizeValue(FHeightEdit->text(), FOriginalHeight, value) && value != FOriginalHeight)
        RunAsModified(*FHeightEdit, &TResizeForm::HeightEditChange);
}

void TResizeForm::FormKeyDown(int Key, Qt::KeyboardModifiers)
{
    // click() toggles the box and emits clicked, so KeepProportionCheckClick runs just as for a
    // mouse click.
    if (Key == Qt::Key_F4)
        FKeepProportionCheck->click();
}

void TResizeForm::keyPressEvent(QKeyEvent* Event)
{
    FormKeyDown(Event->key(), Event->modifiers());
    // The key still reaches QDialog, so Enter and Esc keep working.
    QDialog::keyPressEvent(Event);
}

// VertReuse breaks out to the final return, which also covers any other value.
Controls::TNumericEdit& TResizeForm::EditOf(TResizeEntry Entry) const
{
    switch (Entry) {
    case TResizeEntry::Width:
        return *FWidthEdit;
    case TResizeEntry::Height:
        return *FHeightEdit;
    case TResizeEntry::HorzReuse:
        return *FHorzReuseEdit;
    case TResizeEntry::VertReuse:
        break;
    }
    return *FVertReuseEdit;
}

// A faulty entry gets a balloon and the dialog stays open. The results are stored only when every
// check passes.
void TResizeForm::ResizeButtonClick()
{
    const TResizeCheck check = CheckResizeEntries(FWidthEdit->text(), FHeightEdit->text(), FHorzReuseEdit->text(),
                                                  FVertReuseEdit->text(), FOriginalWidth, FOriginalHeight);
    if (check.BadEntry) {
        FBalloon = &ShowBalloonTip(EditOf(*check.BadEntry), TBalloonIcon::Error,
                                   QString::fromUtf8(InvalidValueTitle), check.Message);
        return;
    }
    FNewWidth = check.NewWidth;
    FNewHeight = check.NewHeight;
    FHorzReuse = check.HorzReuse;
    FVertReuse = check.VertReuse;
    accept();
}

void TResizeForm::CancelButtonClick()
{
    reject();
}

} // namespace Corvanith::Forms
