// Ticks of a 10 ms timer: they go on while the window waits for another program, and stop
// while the event loop is held up.
#pragma once

#include <QObject>
#include <QTimer>

class Ticks : public QObject
{
public:
    Ticks()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { ++m_count; });
        m_timer.start(10);
    }
    int count() const { return m_count; }

private:
    QTimer m_timer;
    int m_count = 0;
};
