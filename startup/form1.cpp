// Form1, the splash window, and the hand-over to the main window.
#include "startup/form1.h"

#include "about/about_handler.h"
#include "main_window/form2.h"
#include "window_placement/module1.h"
#include "window_placement/window_band.h"
#include "window_placement/window_style.h"

#include <QCloseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>

Form1::Form1(QWidget *parent)
    : QWidget(parent, window_band::borderlessWithoutTaskbarButton())
    , m_splash(QStringLiteral(":/splash.jpg"))
{
    setWindowTitle(tr("Form1"));
    // The client area is the picture, whatever its size.
    setFixedSize(m_splash.size());
    setAttribute(Qt::WA_OpaquePaintEvent);
    window_style::centreOnFirstShow(*this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1500);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    Timer1->start();

    // Load: into the topmost band before the first show.
    Module1::SetTopmost(*this, true);
}

Form1::~Form1() = default;

void Form1::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        window_band::keepOffTaskbar(*this);
    QWidget::showEvent(event);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // A close from the window manager (Alt+F4) would end the run before the main window ever
    // came up; the splash keeps its 1.5 s instead. A close the program asks for, such as the
    // application quitting, goes through.
    if (event->spontaneous())
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void Form1::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_splash);
}

void Form1::Timer1_Timer()
{
    hide();
    if (!m_form2) {
        m_form2 = std::make_unique<Form2>();
        m_aboutHandler = std::make_unique<AboutHandler>(*m_form2);
    }
    m_form2->show();
    Timer1->stop();
}
