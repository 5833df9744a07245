// Form2, the main window: the plain box, the encrypted box, "About" and "Exit".
#pragma once

#include <QWidget>

class ExactTextBox;

class Form2 : public QWidget
{
    Q_OBJECT

public:
    explicit Form2(QWidget *parent = nullptr);

signals:
    // "About" was clicked; the About window's handler takes it from here.
    void aboutRequested();

private:
    ExactTextBox *Text1 = nullptr;
    ExactTextBox *Text2 = nullptr;
};
