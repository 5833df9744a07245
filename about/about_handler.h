// The main window's "About" button handler. (First cut: does nothing yet.)
#pragma once

#include <QObject>

class Form2;

class AboutHandler : public QObject
{
    Q_OBJECT

public:
    explicit AboutHandler(Form2 &mainWindow, QObject *parent = nullptr);

private:
    Form2 &m_mainWindow;
};
