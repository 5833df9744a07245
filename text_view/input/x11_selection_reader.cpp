// Another program's X11 selection, read as events on a connection of our own.
#include "text_view/input/x11_selection_reader.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSocketNotifier>

#ifdef TEVRIN_X11_SELECTION
#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#ifndef TEVRIN_X11_SELECTION

// Elsewhere (Windows) Qt's clipboard reads other programs' text.
std::unique_ptr<X11SelectionReader> X11SelectionReader::Create()
{
    return nullptr;
}
X11SelectionReader::~X11SelectionReader() = default;
void X11SelectionReader::read(Selection)
{
}
void X11SelectionReader::readDrop(uint32_t, const std::vector<std::string> &)
{
}
void X11SelectionReader::cancel()
{
}

#else

namespace {

using x11_selection::Target;

// The longest a turn of the event loop reads the owner's chunks before it lets the window
// paint and take input.
constexpr qint64 TurnMilliseconds = 8;
// A property is read this many 32-bit units (4 MiB) at a time: an INCR chunk (xclip's are
// 1 MiB) in one request, each request a round trip. A property of a text sent whole is read
// a piece at a time, since xcb reads a reply whole, waiting for all of it, and a server busy
// with the owner sends a large one slowly.
constexpr uint32_t PieceLongs = 1024 * 1024;
// Properties for reads at once: the current one, and those of reads given up whose owners
// still send.
constexpr std::size_t MaxProperties = 16;
// The most targets looked at: far more than any program offers.
constexpr uint32_t MaxTargets = 65536;

template <typename T> struct FreeDeleter {
    void operator()(T *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

xcb_atom_t Intern(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

std::unique_ptr<X11SelectionReader> X11SelectionReader::Create()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return std::unique_ptr<X11SelectionReader>(new X11SelectionReader(connection, window));
}

X11SelectionReader::X11SelectionReader(xcb_connection_t *connection, unsigned window)
    : m_connection(connection)
    , m_window(window)
{
    m_clipboardAtom = Intern(connection, "CLIPBOARD");
    m_targetsAtom = Intern(connection, "TARGETS");
    m_incrAtom = Intern(connection, "INCR");
    m_property = Intern(connection, "_TEVRIN_SELECTION");
    m_properties.push_back(m_property);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11SelectionReader::readEvents);
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(DefaultTimeout);
    connect(&m_timeout, &QTimer::timeout, this, [this] { fail(Failure::GaveUp); });
}

X11SelectionReader::~X11SelectionReader()
{
    xcb_destroy_window(m_connection, m_window);
    xcb_disconnect(m_connection);
}

void X11SelectionReader::read(Selection selection)
{
    cancel();
    m_property = freshProperty();
    m_sizeHint = 0;
    m_received = 0;
    m_selection = selection == Selection::Clipboard ? m_clipboardAtom : unsigned{XCB_ATOM_PRIMARY};
    m_time = XCB_CURRENT_TIME;
    m_state = State::Targets;
    ask(m_targetsAtom);
}

void X11SelectionReader::readDrop(uint32_t time, const std::vector<std::string> &offered)
{
    cancel();
    m_property = freshProperty();
    m_selection = Intern(m_connection, "XdndSelection");
    m_time = time;
    m_target = x11_selection::Choose(offered);
    if (m_target == Target::Qt) {
        emit leftToQt();
        return;
    }
    m_state = State::Data;
    ask(Intern(m_connection, x11_selection::TargetName(m_target)));
}

void X11SelectionReader::ask(unsigned target)
{
    m_asked = target;
    xcb_delete_property(m_connection, m_window, m_property);
    xcb_convert_selection(m_connection, m_window, m_selection, target, m_property, m_time);
    xcb_flush(m_connection);
    m_timeout.start();
    // The round trips before it (an atom interned, TARGETS read) may have read events in
    // with their replies, of which the socket says nothing more.
    QTimer::singleShot(0, this, &X11SelectionReader::readEvents);
}

void X11SelectionReader::cancel()
{
    if (m_state == State::Idle)
        return;
    m_state = State::Idle;
    ++m_generation;
    m_timeout.stop();
    m_bytes = QByteArray();
    m_chunkWaiting = false;
    if (m_then) {
        xcb_discard_reply(m_connection, m_pending);
        m_then = nullptr;
    }
    // Whatever the owner still sends for this read is taken away unread as it comes.
    std::erase(m_draining, m_property);
    m_draining.push_back(m_property);
    xcb_delete_property(m_connection, m_window, m_property);
    xcb_flush(m_connection);
}

unsigned X11SelectionReader::freshProperty()
{
    for (const unsigned property : m_properties) {
        if (std::find(m_draining.begin(), m_draining.end(), property) == m_draining.end())
            return property;
    }
    if (m_properties.size() < MaxProperties) {
        const std::string name = "_TEVRIN_SELECTION_" + std::to_string(m_properties.size());
        if (const unsigned property = Intern(m_connection, name.c_str()); property != XCB_ATOM_NONE) {
            m_properties.push_back(property);
            return property;
        }
    }
    // As many reads given up as there are properties, their owners all silent: the oldest
    // is forgotten.
    const unsigned oldest = m_draining.front();
    m_draining.erase(m_draining.begin());
    return oldest;
}

void X11SelectionReader::drainChunk(unsigned property)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_window, property, XCB_ATOM_ANY, 0, 0), nullptr));
    // The last chunk is empty (a property that is gone again says nothing).
    if (reply && reply->type != XCB_ATOM_NONE && reply->bytes_after == 0)
        std::erase(m_draining, property);

    xcb_delete_property(m_connection, m_window, property);
    xcb_flush(m_connection);
}

void X11SelectionReader::readEvents()
{
    QElapsedTimer turn;
    turn.start();
    for (;;) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            handle(event);
            std::free(event);
        } else if (!takeReply()) {
            break;
        }
        if (turn.elapsed() >= TurnMilliseconds) {
            // The rest may already sit in xcb's queue, where the socket tells nothing of it.
            QTimer::singleShot(0, this, &X11SelectionReader::readEvents);
            return;
        }
    }
    if (xcb_connection_has_error(m_connection) && m_state != State::Idle)
        fail(Failure::GaveUp);
}

void X11SelectionReader::requestProperty(bool remove, void (X11SelectionReader::*then)(const void *))
{
    // Not waited for: a server busy taking a large chunk from the owner would stall the
    // window as long. The reply is taken when it has come (takeReply()).
    m_pending = xcb_get_property(m_connection, remove ? 1 : 0, m_window, m_property, XCB_ATOM_ANY, m_offset, PieceLongs)
                    .sequence;
    m_then = then;
    xcb_flush(m_connection);
    m_timeout.start();
    // Already read in with another reply or event, the socket says nothing more of it.
    QTimer::singleShot(0, this, &X11SelectionReader::readEvents);
}

bool X11SelectionReader::takeReply()
{
    if (!m_then)
        return false;
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!xcb_poll_for_reply(m_connection, m_pending, &reply, &error))
        return false;
    std::free(error);
    const Reply<xcb_get_property_reply_t> property(static_cast<xcb_get_property_reply_t *>(reply));
    const auto then = std::exchange(m_then, nullptr);
    if (!property) {
        fail(Failure::GaveUp);
        return true;
    }
    (this->*then)(property.get());
    return true;
}

void X11SelectionReader::handle(const void *generic)
{
    const auto *event = static_cast<const xcb_generic_event_t *>(generic);
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: {
        const auto *notify = static_cast<const xcb_selection_notify_event_t *>(generic);
        if (m_state != State::Idle && m_state != State::Incr && notify->requestor == m_window
            && notify->selection == m_selection && notify->target == m_asked)
            selectionNotify(notify->property);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = static_cast<const xcb_property_notify_event_t *>(generic);
        if (notify->window == m_window && notify->state == XCB_PROPERTY_NEW_VALUE
            && std::find(m_draining.begin(), m_draining.end(), notify->atom) != m_draining.end()) {
            drainChunk(notify->atom);
            break;
        }
        if (m_state == State::Incr && notify->window == m_window && notify->atom == m_property
            && notify->state == XCB_PROPERTY_NEW_VALUE) {
            // The next chunk's news can be read in before the reply to the read of the last
            // piece of this one, which deleted it: that reply goes first.
            if (m_then)
                m_chunkWaiting = true;
            else
                incrChunk();
        }
        break;
    }
    default: break;
    }
}

void X11SelectionReader::selectionNotify(unsigned property)
{
    if (property == XCB_ATOM_NONE) {
        // No TARGETS: an old owner, whose text Qt's reading may still find; a refused
        // target: no text.
        done(m_state == State::Targets ? &X11SelectionReader::leftToQt : &X11SelectionReader::nothing);
        return;
    }
    if (m_state == State::Targets)
        targetsArrived();
    else
        dataArrived();
}

void X11SelectionReader::targetsArrived()
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 1, m_window, m_property, XCB_ATOM_ANY, 0, MaxTargets), nullptr));
    std::vector<std::string> offered;
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (int i = 0; i < count; ++i)
            cookies.push_back(xcb_get_atom_name(m_connection, atoms[i]));
        for (xcb_get_atom_name_cookie_t cookie : cookies) {
            const Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(m_connection, cookie, nullptr));
            if (name)
                offered.emplace_back(xcb_get_atom_name_name(name.get()),
                                     static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
        }
    }
    m_target = x11_selection::Choose(offered);
    if (m_target == Target::Qt) {
        done(&X11SelectionReader::leftToQt);
        return;
    }
    m_state = State::Data;
    ask(Intern(m_connection, x11_selection::TargetName(m_target)));
}

void X11SelectionReader::dataArrived()
{
    m_offset = 0;
    readPiece();
}

void X11SelectionReader::readPiece()
{
    // A piece at a time, so that a large property read leaves the window live between pieces.
    requestProperty(false, &X11SelectionReader::pieceArrived);
}

void X11SelectionReader::pieceArrived(const void *piece)
{
    if (m_state != State::Data)
        return;
    const auto *reply = static_cast<const xcb_get_property_reply_t *>(piece);
    if (m_offset == 0 && reply->type == m_incrAtom) {
        // The owner's lower bound of the size: a text that cannot fit fails before a chunk
        // is read.
        if (xcb_get_property_value_length(reply) >= 4) {
            uint32_t size = 0;
            std::memcpy(&size, xcb_get_property_value(reply), 4);
            m_sizeHint = size;
            if (!makeRoom(size))
                return;
        }
        m_state = State::Incr;
        // Taking the property away asks for the first chunk.
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_flush(m_connection);
        m_timeout.start();
        return;
    }
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    if (m_offset == 0)
        m_sizeHint = length + reply->bytes_after;
    if (m_offset == 0 && reply->bytes_after > 0 && !makeRoom(length + reply->bytes_after))
        return;
    if (!append(static_cast<const char *>(xcb_get_property_value(reply)), length))
        return;
    if (reply->bytes_after > 0) {
        m_offset += static_cast<uint32_t>(length / 4);
        readPiece();
        return;
    }
    xcb_delete_property(m_connection, m_window, m_property);
    xcb_flush(m_connection);
    end();
}

bool X11SelectionReader::makeRoom(std::size_t bytes)
{
    try {
        if (bytes > m_budget)
            throw std::bad_alloc();
        if (!m_streaming)
            m_bytes.reserve(static_cast<qsizetype>(bytes));
        return true;
    } catch (const std::bad_alloc &) {
        fail(Failure::OutOfMemory);
        return false;
    }
}

void X11SelectionReader::end()
{
    const QByteArray bytes = std::exchange(m_bytes, QByteArray());
    m_state = State::Idle;
    ++m_generation;
    m_timeout.stop();
    if (m_received == 0)
        emit nothing();
    else if (m_streaming)
        emit ended(m_target);
    else
        emit finished(bytes, m_target);
}

void X11SelectionReader::incrChunk()
{
    m_offset = 0;
    readIncrPiece();
}

void X11SelectionReader::readIncrPiece()
{
    // A piece at a time, as readPiece(); the server deletes the property with the read of
    // its last piece, and that asks the owner for the next chunk.
    requestProperty(true, &X11SelectionReader::incrPieceArrived);
}

void X11SelectionReader::incrPieceArrived(const void *piece)
{
    if (m_state != State::Incr)
        return;
    const auto *reply = static_cast<const xcb_get_property_reply_t *>(piece);
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    if (length == 0 && m_offset == 0) {
        end(); // an empty chunk ends the transfer
        return;
    }
    if (!append(static_cast<const char *>(xcb_get_property_value(reply)), length))
        return;
    m_timeout.start();
    if (reply->bytes_after > 0) {
        m_offset += static_cast<uint32_t>(length / 4);
        readIncrPiece();
    } else if (std::exchange(m_chunkWaiting, false)) {
        incrChunk();
    }
}

bool X11SelectionReader::append(const char *data, std::size_t size)
{
    if (m_received + size > m_budget) {
        fail(Failure::OutOfMemory);
        return false;
    }
    m_received += size;
    if (m_streaming) {
        if (size == 0)
            return true;
        // Handed on in the reply's own memory; the slot may end this read or start another.
        const unsigned generation = m_generation;
        emit chunk(QByteArray::fromRawData(data, static_cast<qsizetype>(size)), m_target);
        return generation == m_generation;
    }
    try {
        m_bytes.append(data, static_cast<qsizetype>(size));
        return true;
    } catch (const std::bad_alloc &) {
        fail(Failure::OutOfMemory);
        return false;
    }
}

void X11SelectionReader::fail(Failure failure)
{
    cancel();
    emit failed(failure);
}

void X11SelectionReader::done(void (X11SelectionReader::*signal)())
{
    cancel();
    emit(this->*signal)();
}

#endif // TEVRIN_X11_SELECTION
