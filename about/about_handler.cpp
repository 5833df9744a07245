#include "about/about_handler.h"

#include "main_window/form2.h"

AboutHandler::AboutHandler(Form2 &mainWindow, QObject *parent)
    : QObject(parent)
    , m_mainWindow(mainWindow)
{
}
