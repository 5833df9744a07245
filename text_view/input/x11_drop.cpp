// Another program's drop on X11, its text read as events while the window stays live.
#include "text_view/input/x11_drop.h"

#include "text_view/input/clipboard.h"
#include "text_view/input/paste.h"
#include "text_view/input/x11_selection_reader.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

#ifdef TEVRIN_X11_SELECTION
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_discard_reply
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#ifndef TEVRIN_X11_SELECTION

// Elsewhere (Windows) Qt reads a drop's data itself.
std::unique_ptr<X11Drop> X11Drop::Create(TextEditing &, Land)
{
    // Null leaves drops to Qt; the empty members below keep the class whole on such platforms.
    return nullptr;
}
X11Drop::~X11Drop() = default;
void X11Drop::moved(const QDragMoveEvent &, std::optional<TextPos>)
{
}
void X11Drop::cancel()
{
}
void X11Drop::setTimeout(int)
{
}
bool X11Drop::nativeEventFilter(const QByteArray &, void *, qintptr *)
{
    return false;
}

#else

namespace {

// xcb hands out replies allocated with malloc, and the caller must release them with free(), not
// delete.
template <typename T> struct FreeDeleter {
    void operator()(T *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Qt's own connection: the drag's messages come on it, and the answer to the drag's program
// goes out on it.
xcb_connection_t *QtConnection()
{
    // Null when no application object exists or its platform is not X11; Create() and tell() both
    // check for that.
    auto *application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return application ? application->connection() : nullptr;
}

} // namespace

std::unique_ptr<X11Drop> X11Drop::Create(TextEditing &view, Land land)
{
    // The constructor uses the connection unchecked, so it is tested here first.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !QtConnection())
        return nullptr;
    return std::unique_ptr<X11Drop>(new X11Drop(view, std::move(land)));
}

X11Drop::X11Drop(TextEditing &view, Land land)
    : m_view(view)
    , m_land(std::move(land))
{
    // All asked at once: one wait for the server as the window is made.
    xcb_connection_t *connection = QtConnection();
    // Each pair ties a field to its atom's name; the replies below are matched to the fields by
    // this order.
    const std::pair<uint32_t *, const char *> atoms[] = {
        {&m_atoms.enter, "XdndEnter"},       {&m_atoms.drop, "XdndDrop"},         {&m_atoms.leave, "XdndLeave"},
        {&m_atoms.finished, "XdndFinished"}, {&m_atoms.typeList, "XdndTypeList"}, {&m_atoms.copy, "XdndActionCopy"},
        {&m_atoms.move, "XdndActionMove"},   {&m_atoms.link, "XdndActionLink"}};
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto &[atom, name] : atoms)
        cookies.push_back(xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name));
    // An atom whose reply fails becomes XCB_ATOM_NONE rather than staying unset.
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        *atoms[i].first = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    // Waiting is reported only for a drop still pending after the delay: takePending() stops the
    // timer, so a quick one shows nothing.
    m_waitingStatus.setSingleShot(true);
    m_waitingStatus.setInterval(ExactTextPaste::WaitingStatusDelay);
    connect(&m_waitingStatus, &QTimer::timeout, this,
            [this] { m_view.reportTransfer(TextEditing::Transfer::Waiting); });
    // A native filter sees each message before Qt handles it, which is what lets dropped() rewrite
    // one.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Drop::~X11Drop()
{
    // The drag's program is still owed an answer for a drop taken over, so it is told of a refusal
    // before this object goes.
    if (const std::optional<Pending> drop = takePending())
        tell(*drop, false);
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

X11SelectionReader *X11Drop::reader()
{
    // Made at the first drop that needs it, then kept. When Create() gives nothing, the next call
    // tries again.
    if (!m_reader) {
        m_reader = X11SelectionReader::Create();
        if (!m_reader)
            return nullptr;
        if (m_timeout >= 0)
            m_reader->setTimeout(m_timeout);
        connect(m_reader.get(), &X11SelectionReader::finished, this, &X11Drop::arrived);
        // By now the drop message has been turned into a leave, so Qt can no longer read this
        // drop: being left to Qt ends it as a refusal, with no failure reported.
        connect(m_reader.get(), &X11SelectionReader::leftToQt, this, [this] { refused(TextEditing::Transfer::Idle); });
        connect(m_reader.get(), &X11SelectionReader::nothing, this, [this] { refused(TextEditing::Transfer::Idle); });
        connect(m_reader.get(), &X11SelectionReader::failed, this, [this](X11SelectionReader::Failure failure) {
            refused(failure == X11SelectionReader::Failure::OutOfMemory ? TextEditing::Transfer::OutOfMemory
                                                                        : TextEditing::Transfer::GaveUp);
        });
    }
    return m_reader.get();
}

void X11Drop::setTimeout(int milliseconds)
{
    // Kept as well as passed on, since the reader may not exist yet; reader() hands it over on
    // creation.
    m_timeout = milliseconds;
    if (m_reader)
        m_reader->setTimeout(milliseconds);
}

uint32_t X11Drop::ourWindow() const
{
    // Drag messages are addressed to the top-level window, not to the view inside it. Unlike
    // winId(), internalWinId() does not create a native window when there is none.
    return static_cast<uint32_t>(m_view.widget().window()->internalWinId());
}

void X11Drop::moved(const QDragMoveEvent &event, std::optional<TextPos> at)
{
    // A drag of this process's own never comes as X11 messages: Qt hands it to its windows
    // itself, and reads its data from the QDrag.
    m_armed = !event.source() && event.isAccepted() && at.has_value();
    // The old position and action may stay: dropped() reads them only while armed.
    if (!m_armed)
        return;
    m_at = *at;
    switch (event.dropAction()) {
    case Qt::MoveAction: m_action = m_atoms.move; break;
    case Qt::LinkAction: m_action = m_atoms.link; break;
    default: m_action = m_atoms.copy; break;
    }
}

bool X11Drop::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_client_message_event_t *>(message);
    // The top bit marks an event sent by another client, as drag messages are: 0xA1 & 0x7f is
    // 0x21, XCB_CLIENT_MESSAGE. Format 32 means the data is to be read as data32.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE || event->format != 32)
        return false;
    if (event->type == m_atoms.enter && event->window == ourWindow()) {
        // An enter message carries the source window, then flags whose lowest bit says that the
        // full list of types is in a property of that window, then up to three types. A new drag
        // starts unarmed until moved() accepts a position for it.
        m_source = event->data.data32[0];
        m_typeList = (event->data.data32[1] & 1) != 0;
        std::copy(event->data.data32 + 2, event->data.data32 + 5, m_enterTypes);
        m_armed = false;
    } else if (event->type == m_atoms.drop) {
        dropped(event);
    }
    // Qt goes on with the message: a drop taken here has become the drag's leaving.
    return false;
}

// The names of the types the drag offers, in its order. The replies wait for the X server, which
// holds the property and the atom names, not for the drag's program, so a stopped program does not
// block here.
std::vector<std::string> X11Drop::offeredTypes()
{
    xcb_connection_t *connection = QtConnection();
    std::vector<xcb_atom_t> atoms;
    if (m_typeList) {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, m_source, m_atoms.typeList, XCB_ATOM_ATOM, 0, 1024), nullptr));
        if (reply && reply->format == 32) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
            // The length is in bytes and an atom takes four: 48 bytes are 12 atoms. The request
            // above reads at most 1024 of them.
            atoms.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
        }
    } else {
        for (uint32_t type : m_enterTypes) {
            if (type != XCB_ATOM_NONE)
                atoms.push_back(type);
        }
    }
    // All names are requested before the first reply is awaited, so the waits do not add up type
    // by type.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (xcb_atom_t atom : atoms)
        cookies.push_back(xcb_get_atom_name(connection, atom));
    std::vector<std::string> names;
    for (xcb_get_atom_name_cookie_t cookie : cookies) {
        const Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(connection, cookie, nullptr));
        if (name)
            names.emplace_back(xcb_get_atom_name_name(name.get()),
                               static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    }
    return names;
}

// Takes a drop over from Qt, or returns with the message untouched so that Qt handles it. Once the
// message is rewritten there is no way back: the drop must end in tell().
void X11Drop::dropped(void *message)
{
    auto *event = static_cast<xcb_client_message_event_t *>(message);
    const uint32_t source = event->data.data32[0];
    if (!m_armed || event->window != ourWindow() || source != m_source)
        return;
    m_armed = false;
    // Text in a form of its own only (COMPOUND_TEXT, text/plain in the locale's encoding...)
    // is left to Qt's reading, as a paste's is.
    const std::vector<std::string> offered = offeredTypes();
    if (x11_selection::Choose(offered) == x11_selection::Target::Qt)
        return;
    X11SelectionReader *const textReader = reader();
    // The drop acts on the text as Qt's drop event would: a paste going in is put in whole
    // first (an earlier drop still waiting is dropped with it).
    if (!textReader || !m_view.prepareUserEdit())
        return;
    const Pending drop{source, event->window, m_at, m_action};
    // Read before the fill below clears it.
    const uint32_t time = event->data.data32[2];
    // Qt takes it for the drag's leaving: its drag state and the view's drop caret go.
    event->type = m_atoms.leave;
    // The source window in data32[0] stays, as a leave message names it too.
    std::fill(event->data.data32 + 1, event->data.data32 + 5, 0);
    // Set before the read starts: a result that comes at once is ignored by arrived() and
    // refused() when nothing is pending. In that case the drop is already over below, and the
    // timer must not start.
    m_pending = drop;
    textReader->setByteBudget(m_view.memoryBudget());
    textReader->readDrop(time, offered);
    if (m_pending)
        m_waitingStatus.start();
}

// Every ending goes through here, and emptying m_pending makes sure that a drop is answered once:
// a later signal finds nothing to end.
std::optional<X11Drop::Pending> X11Drop::takePending()
{
    m_waitingStatus.stop();
    return std::exchange(m_pending, std::nullopt);
}

void X11Drop::arrived(const QByteArray &bytes, x11_selection::Target target)
{
    // Taken before prepareUserEdit(), which gives up a drop still waiting and would otherwise
    // refuse this one.
    const std::optional<Pending> drop = takePending();
    if (!drop)
        return;
    bool accepted = false;
    if (m_view.prepareUserEdit()) {
        try {
            // As a paste of the same bytes reads them.
            QMimeData data;
            data.setData(target == x11_selection::Target::Exact ? exact_clipboard::ExactMimeType
                                                                : QStringLiteral("text/plain;charset=utf-8"),
                         x11_selection::PasteBytes(bytes, target));
            const std::size_t before = m_view.text().size();
            // The position dates from the drag's last move, and the text may have become shorter
            // while the bytes came: position 120 in a text now 80 units long becomes 80.
            m_view.setCaret(TextPos{std::min(drop->at.at, before)});
            m_land(data);
            // Judged by length: 10 units before and 14 after is accepted, 10 and 10 is refused. An
            // exception skips this line, so the answer after it is a refusal.
            accepted = m_view.text().size() != before;
        } catch (const std::bad_alloc &) {
            m_view.reportTransfer(TextEditing::Transfer::OutOfMemory);
        }
    }
    tell(*drop, accepted);
}

void X11Drop::refused(TextEditing::Transfer report)
{
    const std::optional<Pending> drop = takePending();
    if (!drop)
        return;
    m_view.reportTransfer(report);
    tell(*drop, false);
}

void X11Drop::cancel()
{
    // Taken before the reader is cancelled, so that a signal it might send meanwhile does not
    // answer the drop a second time.
    const std::optional<Pending> drop = takePending();
    if (!drop)
        return;
    if (m_reader)
        m_reader->cancel();
    m_view.reportTransfer(TextEditing::Transfer::Idle);
    tell(*drop, false);
}

void X11Drop::tell(const Pending &drop, bool accepted)
{
    xcb_connection_t *connection = QtConnection();
    if (!connection)
        return;
    xcb_client_message_event_t finished{};
    finished.response_type = XCB_CLIENT_MESSAGE;
    finished.format = 32;
    finished.window = drop.source;
    finished.type = m_atoms.finished;
    finished.data.data32[0] = drop.window;
    finished.data.data32[1] = accepted ? 1 : 0;
    // The action actually done; a refusal names none, so a program that offered a move is not told
    // to remove its text.
    finished.data.data32[2] = accepted ? drop.action : uint32_t{XCB_ATOM_NONE};
    // A program gone meanwhile has no window to tell: that error is no news.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(connection, 0, drop.source, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char *>(&finished));
    // The checked request keeps an error out of Qt's event queue, and discarding its reply drops
    // it without a wait. The flush then sends the message now instead of leaving it in xcb's
    // buffer.
    xcb_discard_reply(connection, cookie.sequence);
    xcb_flush(connection);
}

#endif // TEVRIN_X11_SELECTION
