// Input methods of the exact text view: compositions, commits and what the method is told.
#include "text_view/input/input_method.h"

#include "text_view/document/atoms.h"
#include "text_view/document/qt_string.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTextCharFormat>
#include <QWidget>

#include <algorithm>

namespace {

// Some input methods (ibus with m17n engines), asked to commit a composition when a press
// moves the caret, commit it and then, when they are reset, commit it once more, by then at
// the click or in the other box. Qt's own boxes take both; the repeat is dropped here, for
// whichever view it reaches, if it comes before anything else does.
struct PressCommit {
    QString text;
    QElapsedTimer since;
};

PressCommit &LastPressCommit()
{
    static PressCommit last;
    return last;
}

constexpr qint64 RepeatWithinMs = 500;

bool RepeatsPressCommit(const QInputMethodEvent *event)
{
    PressCommit &last = LastPressCommit();
    if (last.text.isEmpty())
        return false;
    const bool repeat = last.since.elapsed() <= RepeatWithinMs && event->preeditString().isEmpty()
                        && event->replacementLength() == 0 && event->commitString() == last.text;
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty())
        last.text.clear();
    return repeat;
}

} // namespace

void ExactTextInputMethod::forgetPressCommit()
{
    LastPressCommit().text.clear();
}

void ExactTextInputMethod::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_view.isReadOnly()) {
        event->ignore();
        return;
    }
    if (RepeatsPressCommit(event)) {
        event->accept();
        return;
    }
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    const bool startsOverSelection = !event->preeditString().isEmpty() && m_preedit.isEmpty() && m_view.hasSelection();
    if ((commits || startsOverSelection) && !m_view.prepareUserEdit()) {
        event->ignore();
        return;
    }
    // A Selection attribute counts from the start of the surrounding text the input method
    // was given, before the commit moved the caret (and with it that start, far into a
    // paragraph).
    const std::size_t base = surrounding().first;
    if (commits) {
        commitFrom(event);
    } else if (startsOverSelection) {
        // A composition that starts over a selection replaces it. An event with neither
        // preedit nor commit (a cancelled composition, a focus change) changes nothing.
        m_view.run(TextEditing::Command::Delete);
    }
    takePreedit(event);
    takeSelection(event, base);
    m_view.viewportWidget().update();
    m_view.ensureCaretVisible();
    event->accept();
}

// As Qt's text control: a selection goes first; the replacement range is then taken from
// where the selection began. One edit, one undo step.
void ExactTextInputMethod::commitFrom(QInputMethodEvent *event)
{
    const TextRef text = m_view.text();
    const std::size_t selBegin = m_view.selectionStart().at;
    const std::size_t selEnd = m_view.selectionEnd().at;
    const std::size_t removed = selEnd - selBegin;
    const long postSize = static_cast<long>(text.size() - removed);
    // In the text without the selection: [from, to).
    const long start = static_cast<long>(selBegin) + event->replacementStart();
    const auto from = static_cast<std::size_t>(std::clamp<long>(start, 0, postSize));
    const auto to = static_cast<std::size_t>(
        std::min<long>(static_cast<long>(from) + std::max(0, event->replacementLength()), postSize));
    const auto original = [&](std::size_t p) { return p <= selBegin ? p : p + removed; };
    std::size_t lo = std::min(selBegin, original(from));
    std::size_t hi = std::max(selEnd, original(to));
    lo = exact_text::isInsideAtom(text, lo) ? lo - 1 : lo;
    hi = exact_text::snap(text, hi);
    std::u16string window = text.copy(lo, hi - lo);
    window.erase(selBegin - lo, removed);
    std::size_t first = from >= lo ? from - lo : 0;
    std::size_t last = std::min(to - std::min(to, lo), window.size());
    // Whole units only: a range that ends inside a line break or a surrogate pair takes all
    // of it, and an insertion inside one goes after it.
    if (exact_text::isInsideAtom(window, first))
        first = first == last ? ++last : first - 1;
    last = exact_text::snap(window, last);
    window.replace(first, last - first, toView(event->commitString()));
    m_view.userReplace(lo, hi, window, EditHistory::Kind::Other);
}

void ExactTextInputMethod::takePreedit(QInputMethodEvent *event)
{
    m_preedit = event->preeditString();
    m_preeditCursor = static_cast<int>(m_preedit.size());
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = std::clamp(attribute.start, 0, static_cast<int>(m_preedit.size()));
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid() && attribute.length > 0)
                m_preeditFormats.append({attribute.start, attribute.length, format});
        }
    }
    if (!m_preedit.isEmpty() && m_preeditFormats.isEmpty()) {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        m_preeditFormats.append({0, static_cast<int>(m_preedit.size()), underline});
    }
}

void ExactTextInputMethod::takeSelection(QInputMethodEvent *event, std::size_t base)
{
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type != QInputMethodEvent::Selection)
            continue;
        const auto at = [&](long offset) {
            return TextPos{static_cast<std::size_t>(
                std::clamp<long>(static_cast<long>(base) + offset, 0, static_cast<long>(m_view.text().size())))};
        };
        m_view.setSelection(at(attribute.start), at(static_cast<long>(attribute.start) + attribute.length));
    }
}

void ExactTextInputMethod::commitComposition()
{
    if (m_preedit.isEmpty())
        return;
    const QString composed = m_preedit;
    forgetPressCommit();
    QGuiApplication::inputMethod()->commit();
    PressCommit &last = LastPressCommit();
    last.text = composed;
    last.since.start();
    if (m_preedit.isEmpty() || !m_view.prepareUserEdit())
        return;
    m_preedit.clear();
    m_preeditFormats.clear();
    m_view.userReplace(m_view.selectionStart().at, m_view.selectionEnd().at, toView(composed),
                       EditHistory::Kind::Other);
    QGuiApplication::inputMethod()->reset();
}

std::pair<std::size_t, std::size_t> ExactTextInputMethod::surrounding() const
{
    // The paragraph, but no further than this either side of the caret: a paragraph may be
    // the whole of a 10 MiB text, and input methods ask at every move.
    constexpr std::size_t Reach = 1000;
    const TextRef text = m_view.text();
    const std::size_t caret = m_view.caret().at;
    const std::size_t from = caret > Reach ? caret - Reach : 0;
    std::size_t begin = from;
    const std::u16string before = text.copy(from, caret - from);
    const std::size_t previous = before.rfind(u"\r\n");
    if (previous != std::u16string_view::npos)
        begin = from + previous + 2;
    const std::size_t until = std::min(text.size(), caret + Reach);
    const std::size_t next = text.copy(caret, until - caret).find(u"\r\n");
    std::size_t end = next == std::u16string_view::npos ? until : caret + next;
    begin = exact_text::snap(text, begin);
    end = exact_text::isInsideAtom(text, end) ? end - 1 : end;
    return {begin, std::max(begin, end)};
}

std::optional<QVariant> ExactTextInputMethod::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const TextRef text = m_view.text();
    const TextPos caret = m_view.caret();
    switch (query) {
    case Qt::ImEnabled: return !m_view.isReadOnly();
    case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: return QRectF(m_view.caretRect().translated(m_view.viewportWidget().pos()));
    case Qt::ImFont: return m_view.widget().font();
    case Qt::ImCursorPosition: return static_cast<int>(caret.at - surrounding().first);
    case Qt::ImAnchorPosition: {
        const auto [begin, end] = surrounding();
        return static_cast<int>(std::clamp(m_view.anchor().at, begin, end) - begin);
    }
    case Qt::ImSurroundingText: {
        const auto [begin, end] = surrounding();
        return toQString(text.sub(begin, end - begin));
    }
    case Qt::ImCurrentSelection: return toQString(m_view.selectedText());
    case Qt::ImAbsolutePosition: return static_cast<qlonglong>(caret.at);
    case Qt::ImTextBeforeCursor: {
        const std::size_t from = caret.at > 1000 ? caret.at - 1000 : 0;
        return toQString(text.sub(from, caret.at - from));
    }
    case Qt::ImTextAfterCursor: return toQString(text.sub(caret.at, 1000));
    case Qt::ImMaximumTextLength: return QVariant();
    case Qt::ImReadOnly: return m_view.isReadOnly();
    default: return std::nullopt;
    }
}
