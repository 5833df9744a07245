// A drop of another program's drag on X11, read without waiting for the program. Qt's xcb
// plugin reads a drop's data inside the drop event, waiting for the program (5 s a format
// when it is stopped), and tells the program the drop is over as soon as the event returns.
// Here a drop onto a view that took the drag is turned, before Qt sees it, into the drag's
// leaving; the text is read as events on a connection of the reader's own while the window
// stays live, goes in at the drop caret as a paste there would, and only then is the
// program told whether the drop was taken.
#pragma once

#include "text_view/document/positions.h"
#include "text_view/editing/text_editing.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDragMoveEvent;
class QMimeData;
class X11SelectionReader;

namespace x11_selection {
enum class Target;
}

class X11Drop : public QObject, public QAbstractNativeEventFilter
{
public:
    // Puts the dropped text in at the view's caret, as a paste does.
    using Land = std::function<void(const QMimeData &data)>;

    // Null when the program does not run on X11.
    static std::unique_ptr<X11Drop> Create(TextEditing &view, Land land);
    ~X11Drop() override;

    // After the view answered a drag's move: it takes another program's drag, to go at `at`,
    // or (no place, or refused) it does not.
    void moved(const QDragMoveEvent &event, std::optional<TextPos> at);
    void left() { m_armed = false; }

    // A drop whose text has not come yet; Esc or any edit drops it.
    bool isWaiting() const { return m_pending.has_value(); }
    // Drops a drop that waits: nothing changes, and the program hears the drop was refused.
    void cancel();

    // How long the program may stay silent before the drop is given up.
    void setTimeout(int milliseconds);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    // A drop whose text is on its way.
    struct Pending {
        uint32_t source; // the drag's window, in the other program
        uint32_t window; // our window the drop came to
        TextPos at;
        uint32_t action; // the action the view took, as an XDND atom
    };

    X11Drop(TextEditing &view, Land land);
    X11SelectionReader *reader();
    uint32_t ourWindow() const;
    // The drag's types, by name: those XdndEnter named, or its XdndTypeList.
    std::vector<std::string> offeredTypes();
    void dropped(void *message); // an xcb_client_message_event_t, XdndDrop
    void arrived(const QByteArray &bytes, x11_selection::Target target);
    void refused(TextEditing::Transfer report);
    std::optional<Pending> takePending();
    // XdndFinished to the drag's program.
    void tell(const Pending &drop, bool accepted);

    TextEditing &m_view;
    Land m_land;
    std::unique_ptr<X11SelectionReader> m_reader;
    int m_timeout = -1;
    QTimer m_waitingStatus;

    // The drag now over our window, as XdndEnter and the view's answers told.
    uint32_t m_source = 0;
    uint32_t m_enterTypes[3] = {};
    bool m_typeList = false; // more types than three: they are in the source's XdndTypeList
    bool m_armed = false; // the view takes the drag
    TextPos m_at;
    uint32_t m_action = 0;

    std::optional<Pending> m_pending;

    struct Atoms {
        uint32_t enter, drop, leave, finished, typeList, copy, move, link;
    } m_atoms{};
};
