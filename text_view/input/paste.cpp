// A long paste, a slice at a time, and another program's text read without waiting for it.
#include "text_view/input/paste.h"

#include "text_view/input/x11_selection_reader.h"

#include <QGuiApplication>

#include <new>

ExactTextPaste::ExactTextPaste(TextEditing &view)
    : m_view(view)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ExactTextPaste::slice);
    m_waitingStatus.setSingleShot(true);
    m_waitingStatus.setInterval(WaitingStatusDelay);
    connect(&m_waitingStatus, &QTimer::timeout, this,
            [this] { m_view.reportTransfer(TextEditing::Transfer::Waiting); });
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
            connect(m_x11.get(), &X11SelectionReader::finished, this,
                    [this](const QByteArray &bytes, x11_selection::Target target) {
                        arrived(bytes, target == x11_selection::Target::Exact);
                    });
            connect(m_x11.get(), &X11SelectionReader::leftToQt, this, [this] {
                stopWaiting();
                if (m_view.prepareUserEdit())
                    start(QGuiApplication::clipboard()->mimeData(m_mode), m_normalize);
            });
            connect(m_x11.get(), &X11SelectionReader::nothing, this, &ExactTextPaste::stopWaiting);
            connect(m_x11.get(), &X11SelectionReader::failed, this, [this](X11SelectionReader::Failure failure) {
                stopWaiting();
                m_view.reportTransfer(failure == X11SelectionReader::Failure::OutOfMemory
                                          ? TextEditing::Transfer::OutOfMemory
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
    if (m_x11)
        m_x11->cancel();
    m_view.reportTransfer(TextEditing::Transfer::Idle);
}

void ExactTextPaste::cancelWaiting()
{
    if (isWaiting() || m_waitingStatus.isActive())
        stopWaiting();
}

void ExactTextPaste::arrived(const QByteArray &bytes, bool exact)
{
    stopWaiting();
    if (!m_view.prepareUserEdit())
        return;
    try {
        begin(exact_clipboard::Reader::Open(bytes, exact, m_normalize));
    } catch (const std::bad_alloc &) {
        m_view.reportTransfer(TextEditing::Transfer::OutOfMemory);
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
    // Room for the whole paste before anything changes: a text that does not fit changes
    // nothing, and the text is not moved again while the slices go in.
    const std::size_t left = reader->unitsLeft();
    if (left > m_view.memoryBudget() / 2)
        throw std::bad_alloc();
    m_view.reserve(left);
    const std::u16string units = reader->next(m_sliceBytes);
    const std::size_t at = m_view.selectionStart().at;
    m_view.userReplace(at, m_view.selectionEnd().at, units, EditHistory::Kind::Other);
    if (reader->atEnd())
        return;
    m_reader = std::move(reader);
    m_at = at + units.size();
    m_timer.start();
}

void ExactTextPaste::finish()
{
    cancelWaiting();
    m_timer.stop();
    if (m_reader) {
        try {
            insertRest(m_reader->next(static_cast<std::size_t>(-1)));
        } catch (const std::bad_alloc &) {
            m_view.reportTransfer(TextEditing::Transfer::OutOfMemory);
        }
    }
    m_reader.reset();
}

void ExactTextPaste::slice()
{
    if (!m_reader)
        return;
    try {
        const std::u16string units = m_reader->next(m_sliceBytes);
        const bool done = m_reader->atEnd();
        if (done)
            m_reader.reset();
        insertRest(units);
        if (!done)
            m_timer.start();
    } catch (const std::bad_alloc &) {
        // Room for the whole paste was made at its start: only a slice's decoding can fail
        // here, and what went in stays, one undo step.
        m_reader.reset();
        m_view.reportTransfer(TextEditing::Transfer::OutOfMemory);
    }
}

void ExactTextPaste::insertRest(std::u16string_view units)
{
    const std::size_t at = m_at;
    m_at += units.size();
    m_view.insertContinuing(at, units);
}
