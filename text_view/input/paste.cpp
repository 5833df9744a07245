// A long paste, a slice at a time.
#include "text_view/input/paste.h"

#include "text_view/input/key_input.h"
#include "text_view/view/exact_text_view.h"

ExactTextPaste::ExactTextPaste(ExactTextView &view)
    : m_view(view)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ExactTextPaste::slice);
}

void ExactTextPaste::start(const QMimeData *data, bool normalize)
{
    finish();
    std::optional<exact_clipboard::Reader> reader = exact_clipboard::Reader::Open(data, normalize);
    if (!reader)
        return;
    std::u16string units = reader->next(m_sliceBytes);
    const std::size_t at = m_view.selectionStart().at;
    const std::size_t length = units.size();
    m_view.userReplace(at, m_view.selectionEnd().at, units, EditHistory::Kind::Other, &units);
    if (reader->atEnd())
        return;
    // Room for the rest at once: the text is not moved again while the slices go in.
    m_view.m_document.reserve(reader->unitsLeft());
    m_reader = std::move(reader);
    m_at = at + length;
    m_timer.start();
}

void ExactTextPaste::finish()
{
    m_timer.stop();
    if (m_reader)
        insertRest(m_reader->next(static_cast<std::size_t>(-1)));
    m_reader.reset();
}

void ExactTextPaste::slice()
{
    if (!m_reader)
        return;
    const std::u16string units = m_reader->next(m_sliceBytes);
    const bool done = m_reader->atEnd();
    if (done)
        m_reader.reset();
    insertRest(units);
    if (!done)
        m_timer.start();
}

void ExactTextPaste::insertRest(std::u16string_view units)
{
    const std::size_t at = m_at;
    m_at += units.size();
    const ExactTextView::Before before = m_view.snapshot();
    const TextPos caret = m_view.m_caret;
    const TextPos anchor = m_view.m_anchor;
    const bool following = caret == anchor && caret.at == at;
    if (!m_view.m_document.replace(at, at, units, EditHistory::Kind::Continued))
        return;
    if (following) {
        m_view.m_input->forgetDesiredX();
    } else {
        auto stay = [&](TextPos p) { return p.at > at ? TextPos{p.at + units.size()} : p; };
        m_view.m_caret = stay(caret);
        m_view.m_anchor = stay(anchor);
    }
    m_view.announce(before);
    if (following)
        m_view.ensureCaretVisible();
    emit m_view.textEdited();
}

bool ExactTextView::isPasting() const
{
    return m_paste->isPending();
}

void ExactTextView::setPasteSliceBytes(std::size_t bytes)
{
    m_paste->setSliceBytes(bytes);
}
