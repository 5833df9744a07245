// Form2, the main window, and the live conversion between its two boxes.
#include "main_window/form2.h"

#include "cipher/shift_cipher.h"
#include "main_window/text_view/exact_text_view.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// The window's geometry is laid out in twips; at 96 dots per inch 15 twips are a pixel.
constexpr int Pixels(int twips)
{
    return twips / 15;
}

constexpr QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Pixels(left), Pixels(top), Pixels(width), Pixels(height));
}

constexpr int ClientWidth = Pixels(6135);
constexpr int ClientHeight = Pixels(7155);
constexpr int TimerInterval = 10; // milliseconds
// After this many ticks in a row with nothing to convert (half a second), the running
// timer ticks less often; the next edit brings it back to TimerInterval at once.
constexpr int IdleTicksBeforeSlowing = 50;
constexpr int SlowInterval = 100;

// Pixel sizes rather than points, so the text keeps its size relative to the fixed
// pixel layout whatever logical dpi the platform reports: 11.25, 9.75 and 9 points at
// 96 dots per inch.
QFont Arial(int pixelSize)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

constexpr int LabelPixels = 15;
constexpr int BoxPixels = 13;
constexpr int ButtonPixels = 12;
// 8.25 points: the report fits its row whole up to a position of six or seven digits.
constexpr int ReportPixels = 11;

void PaintWhiteOnBlack(QWidget &widget, const QColor &text)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, text);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// How a character is named in the report: itself in quotes when it shows, its code
// point when it is a control character that would show as nothing.
QString NameOf(char16_t character)
{
    const QChar c(character);
    if (c.isPrint() && !c.isSpace())
        return Form2::tr("\u201C%1\u201D").arg(c);
    return QStringLiteral("U+%1").arg(static_cast<unsigned>(character), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

Form2::Form2(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Tevrin 1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/tevrin.ico")));
    setFixedSize(ClientWidth, ClientHeight);

    Label1 = new QLabel(tr("Plain Text:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(TwipsRect(120, 120, 1815, 255));

    Text1 = new ExactTextView(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(TwipsRect(120, 360, 5895, 2895));
    Text1->setPasteMode(ExactTextView::PasteMode::NormalizeLineBreaks);
    Text1->setAccessibleName(tr("Plain Text"));

    Label2 = new QLabel(tr("Encrypted Text:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(TwipsRect(120, 3360, 2055, 255));

    Text2 = new ExactTextView(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(TwipsRect(120, 3600, 5895, 2895));
    Text2->setPasteMode(ExactTextView::PasteMode::Exact);
    Text2->setAccessibleName(tr("Encrypted Text"));

    Command3 = new QPushButton(tr("About"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(TwipsRect(120, 6600, 2895, 495));

    Command4 = new QPushButton(tr("Exit"), this);
    Command4->setObjectName(QStringLiteral("Command4"));
    Command4->setGeometry(TwipsRect(3120, 6600, 2895, 495));

    for (QLabel *label : {Label1, Label2}) {
        label->setFont(Arial(LabelPixels));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        PaintWhiteOnBlack(*label, Qt::white);
    }
    Label1->setBuddy(Text1);
    Label2->setBuddy(Text2);
    for (ExactTextView *box : {Text1, Text2})
        box->setFont(Arial(BoxPixels));
    for (QPushButton *button : {Command3, Command4}) {
        button->setFont(Arial(ButtonPixels));
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // Sits on the caption row of the box that is not up to date, right of its caption,
    // where the fixed layout has room; it never takes the focus.
    m_conversionReport = new QLabel(this);
    m_conversionReport->setObjectName(QStringLiteral("conversionReport"));
    m_conversionReport->setFont(Arial(ReportPixels));
    m_conversionReport->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_conversionReport->setFocusPolicy(Qt::NoFocus);
    m_conversionReport->setTextFormat(Qt::PlainText);
    PaintWhiteOnBlack(*m_conversionReport, QColor(255, 120, 120));
    m_conversionReport->hide();

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Command3);
    setTabOrder(Command3, Command4);
    Text1->setFocus();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(TimerInterval);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(TimerInterval);

    connect(Text1, &ExactTextView::Change, this, &Form2::onText1Change);
    connect(Text2, &ExactTextView::Change, this, &Form2::onText2Change);
    connect(Timer1, &QTimer::timeout, this, &Form2::onTimer1Tick);
    connect(Timer2, &QTimer::timeout, this, &Form2::onTimer2Tick);
    connect(Command3, &QPushButton::clicked, this, &Form2::aboutRequested);
    connect(Command4, &QPushButton::clicked, this, &Form2::onExitClicked);
}

void Form2::showEvent(QShowEvent *event)
{
    // Delivered before the window is mapped, so it appears in its place at once.
    if (!m_placed) {
        m_placed = true;
        if (const QScreen *screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
}

void Form2::closeEvent(QCloseEvent *event)
{
    event->accept();
    QCoreApplication::exit(0);
}

void Form2::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void Form2::onText1Change()
{
    ++m_text1Version;
    Timer2->stop();
    startConverting(*Timer1);
}

void Form2::onText2Change()
{
    ++m_text2Version;
    Timer1->stop();
    startConverting(*Timer2);
}

void Form2::startConverting(QTimer &timer)
{
    // A timer that already ticks at full rate is left alone: restarting it on every
    // keystroke would hold the conversion back while the user types fast.
    m_idleTicks = 0;
    if (!timer.isActive() || timer.interval() != TimerInterval)
        timer.start(TimerInterval);
}

void Form2::onTimer1Tick()
{
    if (!convert(*Text1, *Text2, Towards::Encrypted))
        slowDownWhenIdle(*Timer1);
}

void Form2::onTimer2Tick()
{
    if (!convert(*Text2, *Text1, Towards::Plain))
        slowDownWhenIdle(*Timer2);
}

void Form2::slowDownWhenIdle(QTimer &timer)
{
    if (++m_idleTicks == IdleTicksBeforeSlowing)
        timer.setInterval(SlowInterval);
}

void Form2::onExitClicked()
{
    QCoreApplication::exit(0);
}

std::uint64_t Form2::versionOf(const ExactTextView &box) const
{
    return &box == Text1 ? m_text1Version : m_text2Version;
}

bool Form2::convert(ExactTextView &source, ExactTextView &destination, Towards towards)
{
    const std::uint64_t sourceVersion = versionOf(source);
    if (m_lastSource == &source && m_lastSourceVersion == sourceVersion)
        return false;
    m_lastSource = &source;
    m_lastSourceVersion = sourceVersion;

    const cipher::ConversionResult converted = towards == Towards::Encrypted
                                                   ? cipher::EncryptText(source.text())
                                                   : cipher::DecryptText(source.text());
    if (!converted) {
        reportFailure(source, destination, converted.error());
        return true;
    }
    // An equal text leaves the box untouched; a tick's write needs no version of its own,
    // since the box becomes a source only through the user's Change, which bumps it.
    destination.setText(*converted);
    clearFailure();
    return true;
}

void Form2::reportFailure(ExactTextView &source, ExactTextView &destination,
                          const cipher::ConversionError &error)
{
    const bool toEncrypted = error.direction == cipher::Direction::Encrypt;
    source.setMarkedPositions(cipher::UnconvertiblePositions(source.text(), error.direction));
    if (!destination.markedPositions().empty())
        destination.setMarkedPositions({});

    const QString text = toEncrypted
        ? tr("Not up to date: %1 at %2 cannot be encrypted")
        : tr("Not up to date: %1 at %2 cannot be decrypted");
    const QString message = text.arg(NameOf(error.character), QString::number(error.position));
    // The caption's row, right of the caption, down to the top of the box (the caption
    // itself reaches one pixel into the box).
    const QLabel &caption = toEncrypted ? *Label2 : *Label1;
    const ExactTextView &staleBox = destination;
    const int left = caption.geometry().right() + 5;
    const QRect row(left, caption.y(), staleBox.geometry().right() + 1 - left, staleBox.y() - caption.y());
    m_conversionReport->setGeometry(row);
    const QFontMetrics metrics(m_conversionReport->font());
    m_conversionReport->setText(metrics.horizontalAdvance(message) <= row.width()
                                    ? message
                                    : metrics.elidedText(message, Qt::ElideMiddle, row.width()));
    m_conversionReport->setToolTip(message);
    m_conversionReport->setAccessibleName(message);
    m_conversionReport->show();
}

void Form2::clearFailure()
{
    if (m_conversionReport->isHidden())
        return;
    m_conversionReport->hide();
    for (ExactTextView *box : {Text1, Text2}) {
        if (!box->markedPositions().empty())
            box->setMarkedPositions({});
    }
}
