// Form3, the About window: the maker's logo, the product paragraph, the legal notice, the link
// to the maker's web page and "Okay".
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The maker's web page, opened by the About window's link.
extern const char WebPageAddress[];

class Form3 : public QWidget
{
    Q_OBJECT

public:
    explicit Form3(QWidget *parent = nullptr);

signals:
    // "Okay" was clicked, or the window manager asked to close the window.
    void okayRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void Label1_Click();

private:
    QPushButton *Command1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    bool m_label1Pressed = false;
};
