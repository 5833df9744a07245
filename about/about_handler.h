// The main window's "About" handler: swaps the main window for the About window and back.
#pragma once

#include <QObject>

#include <memory>

class Form2;
class Form3;

class AboutHandler : public QObject
{
    Q_OBJECT

public:
    explicit AboutHandler(Form2 &mainWindow, QObject *parent = nullptr);
    ~AboutHandler() override;

private slots:
    void Command3_Click();
    void Command1_Click();

private:
    Form2 &m_mainWindow;
    // Made at the first "About" and kept, hidden between visits, for the rest of the run.
    std::unique_ptr<Form3> m_form3;
};
