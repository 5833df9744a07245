// The main window's "About" handler.
#include "about/about_handler.h"

#include "about/form3.h"
#include "main_window/form2.h"

AboutHandler::AboutHandler(Form2 &mainWindow, QObject *parent)
    : QObject(parent)
    , m_mainWindow(mainWindow)
{
    connect(&m_mainWindow, &Form2::aboutRequested, this, &AboutHandler::Command3_Click);
}

AboutHandler::~AboutHandler() = default;

void AboutHandler::Command3_Click()
{
    m_mainWindow.hide();
    if (!m_form3) {
        m_form3 = std::make_unique<Form3>();
        connect(m_form3.get(), &Form3::okayRequested, this, &AboutHandler::Command1_Click);
    }
    m_form3->show();
    // Window managers may leave a new window without the focus (openbox does for one that is
    // off the taskbar); "Okay" must have it, so Space presses it at once.
    m_form3->activateWindow();
}

void AboutHandler::Command1_Click()
{
    m_form3->hide();
    m_mainWindow.show();
    m_mainWindow.activateWindow();
}
