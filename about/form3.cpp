// Form3, the About window.
#include "about/form3.h"

#include "window_placement/module1.h"
#include "window_placement/window_band.h"
#include "window_placement/window_style.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>

#include <algorithm>

const char WebPageAddress[] = "http://" TEVRIN_WEB_HOST "/main.htm";

namespace {

using window_style::arial;
using window_style::pixels;
using window_style::twipsRect;

// 11.25, 9.75 and 8.25 points at 96 dots per inch.
constexpr int LinkPixels = 15;
constexpr int ParagraphPixels = 13;
constexpr int NoticePixels = 11;

// A fixed-size, word-wrapped label aligned top-left that paints its area in the window's colour.
QLabel *MakeLabel(QWidget *parent, const QString &text, const QFont &font, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    label->setFocusPolicy(Qt::NoFocus);
    label->setGeometry(geometry);
    return label;
}

} // namespace

Form3::Form3(QWidget *parent)
    : QWidget(parent, window_band::borderlessWithoutTaskbarButton())
{
    setWindowTitle(tr("Form3"));
    // The caption is never seen; a screen reader announces this name instead.
    setAccessibleName(tr("About Tevrin"));
    setFixedSize(Pixels(6870), Pixels(2910));

    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ButtonText));
    setPalette(colours);
    setAutoFillBackground(true);

    // Created bottom to top: later siblings are drawn above earlier ones.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/logo.jpg")));
    Image1->setScaledContents(false);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setGeometry(TwipsRect(0, 0, 3585, 2925));
    Image1->setAccessibleName(tr("Tevrin Software logo"));

    Label2 = MakeLabel(this,
                       tr("Tevrin 1.0 is made by Tevrin Software. You can find out more about "
                          "Tevrin Software and our other products at our website:"),
                       Arial(ParagraphPixels), TwipsRect(3720, 120, 3015, 1215));
    Label2->setObjectName(QStringLiteral("Label2"));

    Label3 = MakeLabel(this,
                       tr("Tevrin and the Tevrin logo are trademarks of Tevrin Software, "
                          "which holds all rights in the name Tevrin. "
                          "Copyright \u00A9 2026 Tevrin Software."),
                       Arial(NoticePixels), TwipsRect(3720, 1560, 3015, 1215));
    Label3->setObjectName(QStringLiteral("Label3"));

    // The link covers the paragraph's lowest 9 pixels and is drawn above it. The host must show
    // in full, and a host name cannot wrap: the label grows to the window's right edge for a
    // longer one, and only a host too long for that gets a smaller font.
    const QString host = QStringLiteral(TEVRIN_WEB_HOST);
    const QRect designed = TwipsRect(4560, 1200, 1935, 255);
    QFont linkFont = Arial(LinkPixels, true);
    const int room = width() - designed.left();
    while (QFontMetrics(linkFont).horizontalAdvance(host) > room && linkFont.pixelSize() > 9)
        linkFont.setPixelSize(linkFont.pixelSize() - 1);
    const int linkWidth = std::clamp(QFontMetrics(linkFont).horizontalAdvance(host) + 1, designed.width(), room);
    Label1 = MakeLabel(this, host, linkFont, QRect(designed.topLeft(), QSize(linkWidth, designed.height())));
    Label1->setObjectName(QStringLiteral("Label1"));
    QPalette linkColours = Label1->palette();
    linkColours.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label1->setPalette(linkColours);
    Label1->setCursor(Qt::UpArrowCursor);
    Label1->installEventFilter(this);

    // Over the notice's lower right corner, drawn above it. Neither default nor cancel button:
    // Enter and Escape do not press it.
    Command1 = new QPushButton(tr("Okay"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAutoDefault(false);
    Command1->setDefault(false);
    Command1->setGeometry(TwipsRect(5760, 2520, 1095, 375));
    connect(Command1, &QPushButton::clicked, this, &Form3::okayRequested);
    setFocusProxy(Command1);
    Command1->setFocus();

    window_style::centreOnFirstShow(*this);

    // Load: into the topmost band before the first show.
    Module1::SetTopmost(*this, true);
}

bool Form3::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the link is a left-button press and release both on the label.
    if (watched == Label1) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            m_label1Pressed = mouse->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const bool click = m_label1Pressed && mouse->button() == Qt::LeftButton
                               && Label1->rect().contains(mouse->position().toPoint());
            m_label1Pressed = false;
            if (click)
                Label1_Click();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form3::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        window_band::keepOffTaskbar(*this);
        Command1->setFocus();
    }
    QWidget::showEvent(event);
}

void Form3::closeEvent(QCloseEvent *event)
{
    // Alt+F4 or the window manager's close acts like "Okay", so a close never leaves the run
    // with no window on screen. A close the program asks for (the application quitting) goes
    // through.
    if (event->spontaneous()) {
        event->ignore();
        emit okayRequested();
    } else {
        QWidget::closeEvent(event);
    }
}

void Form3::Label1_Click()
{
    // The result is not examined: success or failure, the window stays as it is.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(WebPageAddress)));
}
