// A long paste, a slice at a time, and another program's text read without waiting for it
// and put in as it comes.
#include "text_view/input/paste.h"

#include "text_view/document/page_warmer.h"
#include "text_view/input/x11_selection_reader.h"

#include <QChar>
#include <QGuiApplication>

#include <algorithm>
#include <new>
#include <utility>

ExactTextPaste::ExactTextPaste(TextEditing &view)
    : m_view(view)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ExactTextPaste::slice);
    m_batch.setSingleShot(true);
    m_batch.setInterval(BatchMilliseconds);
    connect(&m_batch, &QTimer::timeout, this, [this] {
        if (!m_timer.isActive())
            slice();
    });
    m_waitingStatus.setSingleShot(true);
    m_waitingStatus.setInterval(WaitingStatusDelay);
    connect(&m_waitingStatus, &QTimer::timeout, this, [this] {
        m_saidWaiting = true;
        m_view.reportTransfer(TextEditing::Transfer::Waiting);
    });
}

ExactTextPaste::~ExactTextPaste() = default;

X11SelectionReader *ExactTextPaste::x11Reader()
{
    if (!m_x11Tried) {
        m_x11Tried = true;
        m_x11 = X11SelectionReader::Create();
        if (m_x11) {
            if (m_timeout >= 0)
                m_x11->setTimeout(m_timeout);
            m_x11->setByteBudget(m_view.memoryBudget());
            m_x11->setStreaming(true);
            connect(m_x11.get(), &X11SelectionReader::chunk, this,
                    [this](const QByteArray &bytes, x11_selection::Target target) {
                        chunkArrived(x11_selection::PasteBytes(bytes, target), target == x11_selection::Target::Exact);
                    });
            connect(m_x11.get(), &X11SelectionReader::ended, this, &ExactTextPaste::streamEnded);
            connect(m_x11.get(), &X11SelectionReader::leftToQt, this, [this] {
                stopWaiting();
                if (m_view.prepareUserEdit())
                    start(QGuiApplication::clipboard()->mimeData(m_mode), m_normalize);
            });
            connect(m_x11.get(), &X11SelectionReader::nothing, this, &ExactTextPaste::stopWaiting);
            connect(m_x11.get(), &X11SelectionReader::failed, this, [this](X11SelectionReader::Failure failure) {
                streamFailed(failure == X11SelectionReader::Failure::OutOfMemory ? TextEditing::Transfer::OutOfMemory
                                                                                 : TextEditing::Transfer::GaveUp);
            });
        }
    }
    return m_x11.get();
}

void ExactTextPaste::setOtherProgramTimeout(int milliseconds)
{
    m_timeout = milliseconds;
    if (m_x11)
        m_x11->setTimeout(milliseconds);
}

void ExactTextPaste::request(QClipboard::Mode mode, bool normalize)
{
    finish();
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // Our own process's copy is at hand in Qt's clipboard; another program's is read as
    // events, so that the box stays live while it answers.
    const bool ours = mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    X11SelectionReader *reader = ours ? nullptr : x11Reader();
    if (!reader) {
        start(clipboard->mimeData(mode), normalize);
        return;
    }
    m_mode = mode;
    m_normalize = normalize;
    reader->setByteBudget(m_view.memoryBudget());
    reader->read(mode == QClipboard::Selection ? X11SelectionReader::Selection::Primary
                                               : X11SelectionReader::Selection::Clipboard);
    m_waitingStatus.start();
}

bool ExactTextPaste::isWaiting() const
{
    return m_x11 && m_x11->isReading();
}

void ExactTextPaste::stopWaiting()
{
    m_waitingStatus.stop();
    m_saidWaiting = false;
    if (m_x11)
        m_x11->cancel();
    m_view.reportTransfer(TextEditing::Transfer::Idle);
}

void ExactTextPaste::cancelWaiting()
{
    if (m_stream && !m_stream->ended) {
        dropStream();
        m_view.reportTransfer(TextEditing::Transfer::Idle);
    } else if (isWaiting() || m_waitingStatus.isActive()) {
        stopWaiting();
    }
}

void ExactTextPaste::chunkArrived(const QByteArray &bytes, bool exact)
{
    try {
        if (!m_stream) {
            m_waitingStatus.stop();
            m_saidWaiting = false;
            // As any edit of the user's: the other box's conversion lands first, and the
            // report of a failed paste goes. The stream is not yet there to be dropped.
            m_opening = true;
            const bool editable = m_view.prepareUserEdit();
            m_opening = false;
            if (!editable) {
                m_x11->cancel();
                return;
            }
            // Room for the whole text, as the owner announced it, before anything changes.
            std::size_t units = exact ? m_x11->sizeHint() / 2 : m_x11->sizeHint();
            if (units > m_view.memoryBudget() / 2)
                throw std::bad_alloc();
            if (units == 0)
                units = roomForUnknown(static_cast<std::size_t>(bytes.size()));
            else
                m_view.reserve(units);
            m_stream.emplace(Stream{.decoder = PasteDecoder(exact, m_normalize),
                                    .anchor = m_view.anchor(),
                                    .caret = m_view.caret(),
                                    .at = m_view.selectionStart().at,
                                    .room = units,
                                    .started = false,
                                    .ended = false,
                                    .closing = false,
                                    .decoded = {},
                                    .mostUnits = 0});
        }
        Stream &stream = *m_stream;
        // (A CR added before each LF: room for lines of 16 characters or more.)
        const auto size = static_cast<std::size_t>(bytes.size());
        stream.mostUnits = exact ? size / 2 : m_normalize ? size + size / 16 : size;
        stream.decoder.append(bytes, stream.decoded);
        const std::size_t begin = std::min(stream.anchor, stream.caret).at;
        if (stream.at - begin + stream.decoded.size() > m_view.memoryBudget() / 2)
            throw std::bad_alloc();
        // The first units go in at once, on the reader's turn; then chunks gather up to a
        // slice's worth, or for BatchMilliseconds: fewer, longer inserts lay the box out and
        // paint it less often.
        if (!m_timer.isActive()) {
            if (!stream.started || stream.decoded.size() + stream.mostUnits > m_sliceBytes)
                insertStreamed(false);
            else if (!m_batch.isActive())
                m_batch.start();
        }
    } catch (const std::bad_alloc &) {
        streamFailed(TextEditing::Transfer::OutOfMemory);
        return;
    }
    // A program that pauses between chunks for long is waited for as for its first answer.
    if (std::exchange(m_saidWaiting, false))
        m_view.reportTransfer(TextEditing::Transfer::Idle);
    m_waitingStatus.start();
}

std::size_t ExactTextPaste::roomForUnknown(std::size_t first)
{
    // An owner that does not say how long its text is (xclip's INCR says 0): room for a
    // long text, made while the box's text is short, since making room moves the text.
    // The room's pages cost nothing until the text fills them; where the address space is
    // short, less room.
    for (std::size_t room = std::min(UnknownRoom, m_view.memoryBudget() / 4);; room /= 2) {
        try {
            room = std::max(room, first);
            m_view.reserve(room);
            return room;
        } catch (const std::bad_alloc &) {
            if (room <= first)
                throw;
        }
    }
}

void ExactTextPaste::streamEnded()
{
    m_waitingStatus.stop();
    if (std::exchange(m_saidWaiting, false))
        m_view.reportTransfer(TextEditing::Transfer::Idle);
    if (!m_stream)
        return;
    m_stream->ended = true;
    if (!m_timer.isActive())
        m_timer.start();
}

void ExactTextPaste::streamFailed(TextEditing::Transfer transfer)
{
    dropStream();
    stopWaiting();
    m_view.reportTransfer(transfer);
}

void ExactTextPaste::dropStream()
{
    const std::optional<Stream> stream = std::exchange(m_stream, std::nullopt);
    m_timer.stop();
    m_batch.stop();
    m_waitingStatus.stop();
    m_saidWaiting = false;
    if (m_x11)
        m_x11->cancel();
    if (!stream || !stream->started)
        return;
    // Its one undo step taken back, with no redo of it, through the view's own history:
    // the other box follows by the usual conversion.
    try {
        m_view.run(TextEditing::Command::TakeBack);
    } catch (const std::bad_alloc &) {
        // Putting back what the paste replaced may need room: when memory has run out for
        // that, what went in stays, one undo step.
        return;
    }
    m_view.setSelection(stream->anchor, stream->caret);
}

void ExactTextPaste::insertStreamed(bool all)
{
    m_batch.stop();
    Stream &stream = *m_stream;
    // What goes in is viewed where it was decoded; the buffer, emptied, takes the next chunk.
    std::u16string units = std::move(stream.decoded);
    stream.decoded.clear();
    if (!all && units.size() > m_sliceBytes) {
        // A slice's worth, not between a CR and its LF nor inside a surrogate pair.
        std::size_t end = std::max<std::size_t>(m_sliceBytes, 1);
        while (end + 1 < units.size()
               && ((units[end - 1] == u'\r' && units[end] == u'\n')
                   || (QChar::isHighSurrogate(units[end - 1]) && QChar::isLowSurrogate(units[end]))))
            ++end;
        stream.decoded.assign(units, end);
        units.resize(end);
    }
    const bool last = stream.ended && stream.decoded.empty();
    if (last) {
        const std::optional<std::u16string> rest = stream.decoder.finish();
        if (!rest) {
            // Not whole units of our own format: no text.
            dropStream();
            return;
        }
        units += *rest;
    }
    const std::size_t at = stream.at;
    const bool started = stream.started;
    const std::size_t begin = std::min(stream.anchor, stream.caret).at;
    const std::size_t end = std::max(stream.anchor, stream.caret).at;
    const std::size_t in = at - begin;
    if (in + units.size() > stream.room) {
        // More than was guessed: the room doubles, so that the text is moved a few times,
        // not at every slice.
        const std::size_t more = std::max(units.size(), in);
        m_view.reserve(more);
        stream.room = in + more;
    }
    // The paste is no longer pending as its last units go in: the conversion may follow.
    stream.closing = last;
    const std::size_t count = units.size();
    // A long piece stays where it was decoded, when most of its buffer is text.
    const bool take = started && count >= TakenUnits && count >= units.capacity() / 4 * 3;
    if (count > 0) {
        if (started) {
            m_view.insertContinuing(at, units, take ? &units : nullptr);
        } else {
            m_view.userReplace(at, end, units, EditHistory::Kind::Other);
        }
        stream.started = true;
        stream.at += count;
    }
    if (last) {
        m_stream.reset();
    } else if (!stream.decoded.empty()) {
        m_timer.start();
    } else {
        if (!take) {
            units.clear();
            stream.decoded = std::move(units);
        }
        // The next chunks are decoded into a buffer with room for a slice's worth of them
        // (no more than has come so far, and at least one chunk), as many units as their
        // bytes can make, and the character held back, and little more, so that it can go
        // into the text in turn; a new one's pages are mapped while the chunks are on
        // their way.
        const std::size_t room = std::max(std::min(m_sliceBytes, stream.at - begin), stream.mostUnits) + 64;
        if (const std::size_t held = stream.decoded.capacity(); held < room || held / 4 * 3 > room) {
            std::u16string fresh;
            fresh.reserve(room);
            stream.decoded = std::move(fresh);
            page_warmer::warm(stream.decoded.data(), stream.decoded.capacity() * sizeof(char16_t));
        }
    }
}

void ExactTextPaste::start(const QMimeData *data, bool normalize)
{
    finish();
    try {
        begin(exact_clipboard::Reader::Open(data, normalize));
    } catch (const std::bad_alloc &) {
        m_view.reportTransfer(TextEditing::Transfer::OutOfMemory);
    }
}

void ExactTextPaste::begin(std::optional<exact_clipboard::Reader> reader)
{
    if (!reader)
        return;
    // A text that does not fit changes nothing. Memory that runs out later, for a slice,
    // takes back what went in.
    const std::size_t left = reader->unitsLeft();
    if (left > m_view.memoryBudget() / 2)
        throw std::bad_alloc();
    m_view.reserve(left);
    m_anchorBefore = m_view.anchor();
    m_caretBefore = m_view.caret();
    const std::u16string units = reader->next(m_sliceBytes);
    const std::size_t at = m_view.selectionStart().at;
    m_view.userReplace(at, m_view.selectionEnd().at, units, EditHistory::Kind::Other);
    if (reader->atEnd())
        return;
    m_reader = std::move(reader);
    m_pasteStart = at;
    m_at = at + units.size();
    m_timer.start();
}

void ExactTextPaste::finish()
{
    if (m_opening)
        return;
    if (m_stream && m_stream->ended) {
        // All of it has come: it goes in whole, as a paste of our own.
        m_timer.stop();
        try {
            insertStreamed(true);
        } catch (const std::bad_alloc &) {
            streamFailed(TextEditing::Transfer::OutOfMemory);
        }
    }
    cancelWaiting();
    m_timer.stop();
    if (m_reader) {
        try {
            insertRest(m_reader->next(static_cast<std::size_t>(-1)));
        } catch (const std::bad_alloc &) {
            sliceFailed();
        }
    }
    m_reader.reset();
}

void ExactTextPaste::slice()
{
    if (m_stream) {
        try {
            insertStreamed(false);
        } catch (const std::bad_alloc &) {
            streamFailed(TextEditing::Transfer::OutOfMemory);
        }
        return;
    }
    if (!m_reader)
        return;
    try {
        const std::u16string units = m_reader->next(m_sliceBytes);
        // The budget may have shrunk since the paste began (in tests, memory running out).
        if (m_at - m_pasteStart + units.size() > m_view.memoryBudget() / 2)
            throw std::bad_alloc();
        const bool done = m_reader->atEnd();
        if (done)
            m_reader.reset();
        insertRest(units);
        if (!done)
            m_timer.start();
    } catch (const std::bad_alloc &) {
        sliceFailed();
    }
}

void ExactTextPaste::sliceFailed()
{
    m_reader.reset();
    m_timer.stop();
    try {
        m_view.run(TextEditing::Command::TakeBack);
        m_view.setSelection(m_anchorBefore, m_caretBefore);
    } catch (const std::bad_alloc &) {
        // Putting back what the paste replaced may need room too: then what went in stays,
        // one undo step.
    }
    m_view.reportTransfer(TextEditing::Transfer::OutOfMemory);
}

void ExactTextPaste::insertRest(std::u16string_view units)
{
    const std::size_t at = m_at;
    m_at += units.size();
    m_view.insertContinuing(at, units);
}
