// Form1, the splash window: the splash picture above all windows for 1.5 s, then the main window.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <memory>

class AboutHandler;
class Form2;
class QTimer;

class Form1 : public QWidget
{
    Q_OBJECT

public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void Timer1_Timer();

private:
    QPixmap m_splash;
    QTimer *Timer1 = nullptr;
    // The main window and its "About" handler come into being at the hand-over; the handler
    // refers to the main window, so it is declared after it and goes first.
    std::unique_ptr<Form2> m_form2;
    std::unique_ptr<AboutHandler> m_aboutHandler;
};
