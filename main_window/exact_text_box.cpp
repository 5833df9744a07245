// The exact text box: the Text as the truth, the document as its display form.
#include "main_window/exact_text_box.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

const QString ExactTextBox::ExactMimeType = QStringLiteral("application/x-tevrin-text-utf16le");

namespace {

constexpr const char *C0Names[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
    "VT", "FF", "CR", "SO", "SI", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};
constexpr const char *C1Names[32] = {
    "PAD", "HOP", "BPH", "NBH", "IND", "NEL", "SSA", "ESA", "HTS", "HTJ", "VTS",
    "PLD", "PLU", "RI", "SS2", "SS3", "DCS", "PU1", "PU2", "STS", "CCH", "MW",
    "SPA", "EPA", "SOS", "SGC", "SCI", "CSI", "ST", "OSC", "PM", "APC",
};

const char *MnemonicSource(char16_t unit)
{
    if (unit < 0x20)
        return C0Names[unit];
    if (unit == 0x7F)
        return "DEL";
    if (unit >= 0x80 && unit < 0xA0)
        return C1Names[unit - 0x80];
    switch (unit) {
    case 0x2028: return "LS";
    case 0x2029: return "PS";
    case 0xFDD0: return "FD0"; // the document's frame markers
    case 0xFDD1: return "FD1";
    case 0xFFFC: return "OBJ"; // the document's object placeholder
    default: return nullptr;
    }
}

// The display form of a Text: CR LF becomes a block separator, a marked code unit
// the stand-in, everything else itself.
QString ToDisplay(std::u16string_view text)
{
    QString display(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar *out = display.data();
    qsizetype n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out[n++] = QChar::ParagraphSeparator;
            ++i;
        } else if (ExactTextBox::isMarked(unit)) {
            out[n++] = QChar(ExactTextBox::StandIn);
        } else {
            out[n++] = QChar(unit);
        }
    }
    display.truncate(n);
    return display;
}

// What the user typed, as the document holds it: a block separator is a line break.
std::u16string FromTyped(const QString &typed)
{
    std::u16string text;
    text.reserve(static_cast<std::size_t>(typed.size()));
    for (const QChar c : typed) {
        if (c == QChar::ParagraphSeparator)
            text += u"\r\n";
        else
            text += c.unicode();
    }
    return text;
}

std::u16string_view ToView(const QString &s)
{
    return {reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::size_t>(s.size())};
}

std::u16string NormalizeLineBreaks(std::u16string_view text)
{
    std::u16string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\r' || unit == u'\n') {
            result += u"\r\n";
            if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            result += unit;
        }
    }
    return result;
}

// The text for programs that read only plain text: every code unit as it is, but a
// lone surrogate, which UTF-8 cannot carry, as the replacement character.
QString PlainEquivalent(std::u16string_view text)
{
    // Not fromUtf16: it would take a leading U+FEFF for a byte order mark and drop it.
    QString plain(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (plain[i].isHighSurrogate() && i + 1 < plain.size() && plain[i + 1].isLowSurrogate())
            ++i;
        else if (plain[i].isSurrogate())
            plain[i] = QChar::ReplacementCharacter;
    }
    return plain;
}

// Length of the common prefix, compared a chunk at a time so a long equal run costs
// little more than memcmp.
std::size_t CommonPrefix(std::u16string_view a, std::u16string_view b)
{
    const std::size_t limit = std::min(a.size(), b.size());
    constexpr std::size_t Chunk = 256;
    std::size_t i = 0;
    while (i + Chunk <= limit && std::memcmp(a.data() + i, b.data() + i, Chunk * sizeof(char16_t)) == 0)
        i += Chunk;
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

std::size_t CommonSuffix(std::u16string_view a, std::u16string_view b, std::size_t limit)
{
    constexpr std::size_t Chunk = 256;
    std::size_t n = 0;
    while (n + Chunk <= limit
           && std::memcmp(a.data() + a.size() - n - Chunk, b.data() + b.size() - n - Chunk,
                          Chunk * sizeof(char16_t)) == 0)
        n += Chunk;
    while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

// Word wrapping costs time that grows with the square of the longest run without a
// place to wrap (a pasted block of base64, say); past this length the box wraps
// anywhere instead.
constexpr std::size_t LongRun = 2048;

bool MayWrapAt(char16_t unit)
{
    return unit == u' ' || unit == u'-' || unit == u'\u3000' || ExactTextBox::isMarked(unit);
}

// Whether the run without a place to wrap that holds [begin, end) reaches LongRun.
bool HasLongRunAround(std::u16string_view text, std::size_t begin, std::size_t end)
{
    std::size_t left = begin;
    while (left > 0 && !MayWrapAt(text[left - 1]) && end - left < LongRun)
        --left;
    std::size_t right = end;
    while (right < text.size() && !MayWrapAt(text[right]) && right - left < LongRun)
        ++right;
    for (std::size_t i = left; i < right; ++i) {
        if (MayWrapAt(text[i]))
            left = i + 1;
        else if (i + 1 - left >= LongRun)
            return true;
    }
    return right - left >= LongRun;
}

bool HasLongRun(std::u16string_view text)
{
    std::size_t run = 0;
    for (const char16_t unit : text) {
        run = MayWrapAt(unit) ? 0 : run + 1;
        if (run >= LongRun)
            return true;
    }
    return false;
}

// A red wave under [left, right) on the baseline area of a line.
void DrawWave(QPainter &painter, qreal left, qreal right, qreal y)
{
    constexpr qreal Half = 2.0; // half a period
    constexpr qreal Amplitude = 1.5;
    QPainterPath path;
    path.moveTo(left, y);
    bool up = true;
    for (qreal x = left; x < right; x += Half) {
        const qreal next = std::min(x + Half, right);
        path.lineTo(next, up ? y - Amplitude : y);
        up = !up;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::red, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// A mark: the mnemonic in the paper's colour on a rounded box of ink, squeezed
// sideways where it is wider than the box. Drawn as outlines, which scale cleanly.
void DrawMark(QPainter &painter, const QRectF &box, const QFont &font, const QString &name, const QColor &ink,
              const QColor &paper)
{
    QPainterPath letters;
    letters.addText(0, 0, font, name);
    const QRectF bounds = letters.boundingRect();
    const qreal room = box.width() - 2.0;
    const qreal squeeze = bounds.width() > room ? room / bounds.width() : 1.0;
    QTransform place;
    place.translate(box.center().x(), box.center().y());
    place.scale(squeeze, 1.0);
    place.translate(-bounds.center().x(), -bounds.center().y());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(box, 2.0, 2.0);
    painter.setBrush(paper);
    painter.drawPath(place.map(letters));
    painter.restore();
}

} // namespace

bool ExactTextBox::isMarked(char16_t unit)
{
    return MnemonicSource(unit) != nullptr;
}

QString ExactTextBox::mnemonic(char16_t unit)
{
    const char *source = MnemonicSource(unit);
    return source ? QCoreApplication::translate("ExactTextBox", source) : QString();
}

ExactTextBox::ExactTextBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    QFont boxFont(QStringLiteral("Arial"));
    boxFont.setPixelSize(13); // 9.75 points at 96 dots per inch
    boxFont.setStyleHint(QFont::SansSerif);
    setFont(boxFont); // changeEvent adds the style strategy
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The document's own undo would restore stand-ins without what they stand for;
    // the box keeps its own steps over the Text.
    document()->setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &ExactTextBox::documentChanged);
}

std::size_t ExactTextBox::toTextPosition(int documentPosition) const
{
    // Every block separator before the position stands for two code units.
    return static_cast<std::size_t>(documentPosition) + static_cast<std::size_t>(document()->findBlock(documentPosition).blockNumber());
}

int ExactTextBox::toDocumentPosition(std::size_t textPosition) const
{
    // The last block that starts at or before the position in the Text.
    const QTextDocument *doc = document();
    int low = 0;
    int high = doc->blockCount() - 1;
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        const auto start = static_cast<std::size_t>(doc->findBlockByNumber(mid).position()) + static_cast<std::size_t>(mid);
        if (start <= textPosition)
            low = mid;
        else
            high = mid - 1;
    }
    return static_cast<int>(textPosition - static_cast<std::size_t>(low));
}

void ExactTextBox::documentChanged(int position, int /*charsRemoved*/, int charsAdded)
{
    if (m_ownEdit)
        return;
    QTextDocument *doc = document();
    const int documentEnd = doc->characterCount() - 1; // without the final separator
    position = std::min(position, documentEnd);
    const int addedEnd = std::min(position + charsAdded, documentEnd);

    // The text after the change is unchanged; count it from the end of the document.
    const std::size_t begin = toTextPosition(position);
    const auto separatorsAfter = static_cast<std::size_t>(doc->blockCount() - 1 - doc->findBlock(addedEnd).blockNumber());
    const std::size_t suffix = static_cast<std::size_t>(documentEnd - addedEnd) + separatorsAfter;
    const std::size_t end = m_text.size() - suffix;
    Q_ASSERT(suffix <= m_text.size() && begin <= end);

    QTextCursor added(doc);
    added.setPosition(position);
    added.setPosition(addedEnd, QTextCursor::KeepAnchor);
    const QString now = added.selectedText();

    // A key's edit reports just what it changed. Other notices may cover more (an
    // input method's preedit marks its whole block, a format change rewrites nothing):
    // there, what reads the same as before keeps the code units it stood for.
    const std::u16string_view old = std::u16string_view(m_text).substr(begin, end - begin);
    std::vector<std::size_t> unitOf; // text offset of each display unit of `old`
    unitOf.reserve(old.size() + 1);
    for (std::size_t i = 0; i < old.size(); ++i) {
        unitOf.push_back(i);
        if (old[i] == u'\r' && i + 1 < old.size() && old[i + 1] == u'\n')
            ++i;
    }
    unitOf.push_back(old.size());
    const QString was = ToDisplay(old);
    std::size_t same = 0;
    std::size_t sameEnd = 0;
    if (!m_inKeyEvent) {
        const auto shorter = static_cast<std::size_t>(std::min(was.size(), now.size()));
        same = CommonPrefix(ToView(was), ToView(now));
        sameEnd = CommonSuffix(ToView(was), ToView(now), shorter - same);
        if (same == static_cast<std::size_t>(was.size()) && was.size() == now.size())
            return; // nothing but a notice
    }

    const std::size_t changeBegin = begin + unitOf[same];
    const std::size_t changeEnd = begin + unitOf[static_cast<std::size_t>(was.size()) - sameEnd];
    const QString typed = now.mid(static_cast<qsizetype>(same), now.size() - static_cast<qsizetype>(same + sameEnd));
    Edit edit{changeBegin, m_text.substr(changeBegin, changeEnd - changeBegin), FromTyped(typed)};
    const std::size_t replaced = changeEnd - changeBegin;
    m_text.replace(changeBegin, replaced, edit.inserted);
    // A deletion can bring a lone CR up to a lone LF: they become one line break.
    if (edit.inserted.empty() && changeBegin > 0 && changeBegin < m_text.size() && m_text[changeBegin - 1] == u'\r'
        && m_text[changeBegin] == u'\n') {
        m_joinCandidates.push_back(changeBegin - 1);
        QMetaObject::invokeMethod(this, &ExactTextBox::joinLineBreaks, Qt::QueuedConnection);
    }
    updateWrapMode(changeBegin, changeBegin + edit.inserted.size());
    const bool typedCharacter = edit.removed.empty() && edit.inserted.size() == 1;
    recordEdit(std::move(edit));
    m_mayMerge = typedCharacter || typed.isEmpty();
    emit Change();
}

void ExactTextBox::updateWrapMode(std::size_t begin, std::size_t end)
{
    const bool anywhere = m_wrapAnywhere ? HasLongRun(m_text) : HasLongRunAround(m_text, begin, end);
    if (anywhere == m_wrapAnywhere)
        return;
    m_wrapAnywhere = anywhere;
    setWordWrapMode(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void ExactTextBox::joinLineBreaks()
{
    std::vector<std::size_t> candidates;
    candidates.swap(m_joinCandidates);
    for (const std::size_t at : candidates) {
        if (at + 1 >= m_text.size() || m_text[at] != u'\r' || m_text[at + 1] != u'\n')
            continue;
        const int position = toDocumentPosition(at);
        if (document()->characterAt(position) == QChar::ParagraphSeparator)
            continue;
        const bool caretBetween = textCursor().position() == position + 1 && !textCursor().hasSelection();
        replaceRange(at, at + 2, u"\r\n");
        if (caretBetween) {
            QTextCursor caret = textCursor();
            caret.setPosition(position + 1);
            setTextCursor(caret);
        }
    }
}

void ExactTextBox::replaceRange(std::size_t begin, std::size_t end, std::u16string_view with)
{
    // A CR LF is one document position: never cut one, and make one where the
    // replacement brings a CR up to an LF.
    std::u16string replacement;
    if (begin > 0 && m_text[begin - 1] == u'\r') {
        --begin;
        replacement += u'\r';
    }
    replacement += with;
    if (end < m_text.size() && m_text[end] == u'\n') {
        replacement += u'\n';
        ++end;
    }

    QTextDocument *doc = document();
    const int from = toDocumentPosition(begin);
    const int to = toDocumentPosition(end);
    // The Text first, so the wrap mode is chosen before the document is laid out anew.
    m_text.replace(begin, end - begin, replacement);
    updateWrapMode(begin, begin + replacement.size());

    // Keep the view on the same text when the change lies wholly above it.
    QScrollBar *scroll = verticalScrollBar();
    const QTextBlock top = firstVisibleBlock();
    const int topPosition = top.isValid() ? top.position() : 0;
    const int lineOffset = top.isValid() ? scroll->value() - top.firstLineNumber() : 0;
    const bool above = top.isValid() && to < topPosition && scroll->value() > 0;

    const QString display = ToDisplay(replacement);
    // Insert behind the old range, then remove it: a caret at its start stays there.
    QTextCursor cursor(doc);
    m_ownEdit = true;
    cursor.beginEditBlock();
    if (!display.isEmpty()) {
        cursor.setPosition(to);
        cursor.insertText(display);
    }
    if (to > from) {
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    m_ownEdit = false;

    if (above) {
        const QTextBlock moved = doc->findBlock(topPosition + static_cast<int>(display.size()) - (to - from));
        scroll->setValue(moved.firstLineNumber() + lineOffset);
    }
}

void ExactTextBox::setText(std::u16string_view text)
{
    if (text == m_text)
        return;
    const std::size_t prefix = CommonPrefix(m_text, text);
    const std::size_t suffix = CommonSuffix(m_text, text, std::min(m_text.size(), text.size()) - prefix);
    // The program's text replaces the user's history: its steps no longer fit.
    m_undo.clear();
    m_undoDone = 0;
    m_mayMerge = false;
    replaceRange(prefix, m_text.size() - suffix, text.substr(prefix, text.size() - suffix - prefix));
}

void ExactTextBox::setMarkedPositions(const std::vector<std::size_t> &positions)
{
    if (positions == m_marked)
        return;
    m_marked = positions;
    std::sort(m_marked.begin(), m_marked.end());
    viewport()->update();
}

void ExactTextBox::recordEdit(Edit edit)
{
    const bool wasUndoAvailable = isUndoAvailable();
    const bool wasRedoAvailable = isRedoAvailable();
    m_undo.resize(m_undoDone);
    if (m_mayMerge && !m_undo.empty()) {
        Edit &last = m_undo.back();
        const bool typing = edit.removed.empty() && last.removed.empty() && edit.inserted.size() == 1
                            && edit.inserted != u"\r\n" && edit.position == last.position + last.inserted.size();
        const bool backspace = edit.inserted.empty() && last.inserted.empty()
                               && edit.position + edit.removed.size() == last.position;
        const bool forwardDelete = edit.inserted.empty() && last.inserted.empty() && edit.position == last.position;
        if (typing) {
            last.inserted += edit.inserted;
            return;
        }
        if (backspace) {
            last.removed.insert(0, edit.removed);
            last.position = edit.position;
            return;
        }
        if (forwardDelete) {
            last.removed += edit.removed;
            return;
        }
    }
    m_undo.push_back(std::move(edit));
    m_undoDone = m_undo.size();
    if (!wasUndoAvailable)
        emit undoAvailable(true);
    if (wasRedoAvailable)
        emit redoAvailable(false);
}

void ExactTextBox::userReplace(std::size_t begin, std::size_t end, std::u16string_view with, bool record)
{
    Edit edit{begin, m_text.substr(begin, end - begin), std::u16string(with)};
    replaceRange(begin, end, with);
    m_mayMerge = false;
    if (record)
        recordEdit(std::move(edit));
    QTextCursor caret = textCursor();
    caret.setPosition(toDocumentPosition(begin + with.size()));
    setTextCursor(caret);
    emit Change();
}

void ExactTextBox::undoEdit()
{
    if (!isUndoAvailable() || isReadOnly())
        return;
    const Edit &edit = m_undo[--m_undoDone];
    userReplace(edit.position, edit.position + edit.inserted.size(), edit.removed, false);
    if (m_undoDone == 0)
        emit undoAvailable(false);
    emit redoAvailable(true);
}

void ExactTextBox::redoEdit()
{
    if (!isRedoAvailable() || isReadOnly())
        return;
    const Edit &edit = m_undo[m_undoDone++];
    userReplace(edit.position, edit.position + edit.removed.size(), edit.inserted, false);
    emit undoAvailable(true);
    if (!isRedoAvailable())
        emit redoAvailable(false);
}

void ExactTextBox::keyPressEvent(QKeyEvent *event)
{
    const bool redo = event->matches(QKeySequence::Redo)
                      || (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier);
    if (event->matches(QKeySequence::Undo)) {
        undoEdit();
        event->accept();
        return;
    }
    if (redo) {
        redoEdit();
        event->accept();
        return;
    }
    if (!isReadOnly()
        && (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator))) {
        // Shift+Enter too: a line break is CR LF, never a separator of the document's own.
        const QTextCursor selection = textCursor();
        userReplace(toTextPosition(selection.selectionStart()), toTextPosition(selection.selectionEnd()), u"\r\n");
        ensureCursorVisible();
        event->accept();
        return;
    }
    m_inKeyEvent = true;
    QPlainTextEdit::keyPressEvent(event);
    m_inKeyEvent = false;
    joinLineBreaks();
}

void ExactTextBox::inputMethodEvent(QInputMethodEvent *event)
{
    if (isReadOnly()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The box puts every commit in itself: the editor would leave out what it thinks
    // unprintable (a byte order mark, a lone surrogate), turn CR, LF and the
    // separators into blocks, and report the whole block as changed. The editor keeps
    // only the preedit.
    const QString commit = event->commitString();
    const QTextCursor selection = textCursor();
    const bool replaces = !commit.isEmpty() || event->replacementLength() > 0;
    const bool preeditChanges = event->preeditString() != selection.block().layout()->preeditAreaText();
    if (replaces) {
        int from = selection.selectionStart();
        int to = selection.selectionEnd();
        if (!selection.hasSelection()) {
            const int end = document()->characterCount() - 1;
            from = std::clamp(selection.position() + event->replacementStart(), 0, end);
            to = std::clamp(from + event->replacementLength(), from, end);
        }
        userReplace(toTextPosition(from), toTextPosition(to), ToView(commit));
    } else if (preeditChanges && selection.hasSelection()) {
        // Composing over a selection replaces it.
        userReplace(toTextPosition(selection.selectionStart()), toTextPosition(selection.selectionEnd()), u"");
    }
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&preedit);
    joinLineBreaks();
    event->accept();
}

std::u16string ExactTextBox::fromMimeData(const QMimeData *source) const
{
    std::u16string data;
    if (source->hasFormat(ExactMimeType)) {
        const QByteArray bytes = source->data(ExactMimeType);
        data.resize(static_cast<std::size_t>(bytes.size()) / 2);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = qFromLittleEndian<char16_t>(bytes.constData() + 2 * i);
    } else if (source->hasText()) {
        data = ToView(source->text());
    }
    if (m_pasteMode == PasteMode::NormalizeLineBreaks)
        data = NormalizeLineBreaks(data);
    return data;
}

QMimeData *ExactTextBox::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    const std::size_t begin = toTextPosition(selection.selectionStart());
    const std::size_t end = toTextPosition(selection.selectionEnd());
    const std::u16string_view part = std::u16string_view(m_text).substr(begin, end - begin);

    auto *mime = new QMimeData;
    QByteArray exact(static_cast<qsizetype>(part.size() * 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < part.size(); ++i)
        qToLittleEndian<char16_t>(part[i], exact.data() + 2 * i);
    mime->setData(ExactMimeType, exact);
    mime->setText(PlainEquivalent(part));
    return mime;
}

bool ExactTextBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(ExactMimeType) || source->hasText();
}

void ExactTextBox::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly() || !canInsertFromMimeData(source))
        return;
    const std::u16string data = fromMimeData(source);
    const QTextCursor selection = textCursor();
    userReplace(toTextPosition(selection.selectionStart()), toTextPosition(selection.selectionEnd()), data);
    ensureCursorVisible();
}

void ExactTextBox::dropEvent(QDropEvent *event)
{
    const QMimeData *source = event->mimeData();
    if (isReadOnly() || !canInsertFromMimeData(source)) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    // Ends the editor's drag feedback (drop caret, autoscroll); the drop itself is ours.
    QDragLeaveEvent leave;
    QPlainTextEdit::dragLeaveEvent(&leave);

    const std::size_t at = toTextPosition(cursorForPosition(event->position().toPoint()).position());
    const QTextCursor selection = textCursor();
    const bool fromHere = event->source() == this || event->source() == viewport();
    if (fromHere && event->dropAction() == Qt::MoveAction && selection.hasSelection()) {
        const std::size_t begin = toTextPosition(selection.selectionStart());
        const std::size_t end = toTextPosition(selection.selectionEnd());
        if (at >= begin && at <= end) {
            event->ignore();
            return;
        }
        // One step over the span from the first place touched to the last.
        const std::u16string moved = m_text.substr(begin, end - begin);
        if (at < begin)
            userReplace(at, end, moved + m_text.substr(at, begin - at));
        else
            userReplace(begin, at, m_text.substr(end, at - end) + moved);
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    userReplace(at, at, fromMimeData(source));
    event->acceptProposedAction();
}

void ExactTextBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    for (QAction *action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo")) {
            const bool undo = name == QLatin1String("edit-undo");
            action->disconnect();
            action->setEnabled(!isReadOnly() && (undo ? isUndoAvailable() : isRedoAvailable()));
            connect(action, &QAction::triggered, this, undo ? &ExactTextBox::undoEdit : &ExactTextBox::redoEdit);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ExactTextBox::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // Whatever font the box is given: shaping costs about half of laying out a long
    // line again, and an edit control draws Western text without it (no kerning, no
    // ligatures). Scripts that need shaping are still shaped.
    if (event->type() == QEvent::FontChange && !(font().styleStrategy() & QFont::PreferNoShaping)) {
        QFont unshaped = font();
        unshaped.setStyleStrategy(QFont::StyleStrategy(unshaped.styleStrategy() | QFont::PreferNoShaping));
        setFont(unshaped);
    }
}

bool ExactTextBox::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QPlainTextEdit::viewportEvent(event);
    // A mark's tooltip names its code unit.
    const QPoint at = static_cast<QHelpEvent *>(event)->pos();
    const QTextCursor near = cursorForPosition(at);
    for (const int position : {near.position() - 1, near.position()}) {
        const QTextBlock block = document()->findBlock(position);
        if (position < 0 || !block.isValid() || position - block.position() >= block.length() - 1)
            continue;
        QTextCursor first(document());
        first.setPosition(position);
        QTextCursor second(document());
        second.setPosition(position + 1);
        const QRect left = cursorRect(first);
        const QRect right = cursorRect(second);
        if (left.top() != right.top() || at.x() < std::min(left.left(), right.left()) || at.x() >= std::max(left.left(), right.left())
            || at.y() < left.top() || at.y() > left.bottom())
            continue;
        const char16_t unit = m_text[toTextPosition(position)];
        if (!isMarked(unit))
            break;
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                           tr("%1 (U+%2)").arg(mnemonic(unit)).arg(static_cast<unsigned>(unit), 4, 16, QLatin1Char('0')).toUpper(),
                           viewport());
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void ExactTextBox::paintEvent(QPaintEvent *event)
{
    if (document()->isEmpty()) {
        QPlainTextEdit::paintEvent(event); // placeholder text, caret
        return;
    }
    // The editor's own painting, with the marks and the wavy underlines drawn over
    // the text and under the caret.
    QPainter painter(viewport());
    QPointF offset(contentOffset());
    QRect exposed = event->rect();
    const QRect viewportRect = viewport()->rect();
    const qreal maximumWidth = document()->documentLayout()->documentSize().width();
    painter.setBrushOrigin(offset);
    const int maxX = static_cast<int>(offset.x() + std::max<qreal>(viewportRect.width(), maximumWidth)
                                      - document()->documentMargin() + cursorWidth());
    exposed.setRight(std::min(exposed.right(), maxX));
    painter.setClipRect(exposed);

    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    painter.setPen(context.palette.text().color());
    const bool editable = !isReadOnly();

    QFont markFont;
    markFont.setFamilies({QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow")});
    markFont.setStretch(QFont::SemiCondensed);
    const int boxPixels = QFontInfo(font()).pixelSize();
    markFont.setPixelSize(std::max(7, (boxPixels * 70 + 50) / 100));

    const QColor text = context.palette.text().color();
    const QColor base = context.palette.base().color();

    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF r = blockBoundingRect(block).translated(offset);
        QTextLayout *layout = block.layout();
        if (!block.isVisible()) {
            offset.ry() += r.height();
            continue;
        }
        if (r.bottom() >= exposed.top() && r.top() <= exposed.bottom()) {
            const int blpos = block.position();
            const int bllen = block.length();
            QList<QTextLayout::FormatRange> selections;
            QTextLayout::FormatRange selected; // the text selection, if any, for the marks
            selected.start = 0;                // (FormatRange leaves both uninitialised)
            selected.length = 0;
            for (const QAbstractTextDocumentLayout::Selection &range : context.selections) {
                const int selStart = range.cursor.selectionStart() - blpos;
                const int selEnd = range.cursor.selectionEnd() - blpos;
                if (selStart < bllen && selEnd > 0 && selEnd > selStart) {
                    QTextLayout::FormatRange o;
                    o.start = selStart;
                    o.length = selEnd - selStart;
                    o.format = range.format;
                    selections.append(o);
                    selected = o;
                } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection)
                           && block.contains(range.cursor.position())) {
                    QTextLayout::FormatRange o;
                    const QTextLine l = layout->lineForTextPosition(range.cursor.position() - blpos);
                    o.start = l.textStart();
                    o.length = l.textLength();
                    if (o.start + o.length == bllen - 1)
                        ++o.length;
                    o.format = range.format;
                    selections.append(o);
                }
            }
            layout->draw(&painter, offset, selections, exposed);

            const std::size_t blockText = static_cast<std::size_t>(blpos) + static_cast<std::size_t>(block.blockNumber());
            const QPointF origin = offset + layout->position();
            // An input method's preedit sits in the layout, not in the Text.
            const int preeditAt = layout->preeditAreaPosition();
            const int preeditLength = static_cast<int>(layout->preeditAreaText().size());
            const bool inPreedit = preeditLength > 0;
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const qreal top = origin.y() + line.y();
                if (top > exposed.bottom() || top + line.height() < exposed.top())
                    continue;
                const int lineEnd = std::min(line.textStart() + line.textLength(), bllen - 1 + preeditLength);
                for (int p = line.textStart(); p < lineEnd; ++p) {
                    int inBlock = p;
                    if (inPreedit && p >= preeditAt) {
                        if (p < preeditAt + preeditLength)
                            continue;
                        inBlock -= preeditLength;
                    }
                    const char16_t unit = m_text[blockText + static_cast<std::size_t>(inBlock)];
                    if (!isMarked(unit))
                        continue;
                    const qreal x0 = origin.x() + line.cursorToX(p);
                    const qreal x1 = origin.x() + line.cursorToX(p + 1);
                    const bool isSelected = selected.length > 0 && p >= selected.start && p < selected.start + selected.length;
                    const QColor cell = isSelected ? selected.format.background().color() : base;
                    const QColor ink = isSelected ? selected.format.foreground().color() : text;
                    // To the next whole pixel on the right: the stand-in's glyph reaches the edge of
                    // its advance, and a part pixel there would show as a stub beside the mark.
                    const qreal cellLeft = std::round(std::min(x0, x1));
                    const qreal cellRight = std::ceil(std::max(x0, x1));
                    const QRectF cellRect(cellLeft, top, cellRight - cellLeft, line.height());
                    painter.fillRect(cellRect, cell);
                    const QRectF box = cellRect.adjusted(0.5, 1.0, -0.5, -1.0);
                    DrawMark(painter, box, markFont, mnemonic(unit), ink, cell);
                }
                // The characters the owner marked: a red wave under each run.
                if (!m_marked.empty() && !inPreedit) {
                    const std::size_t first = blockText + static_cast<std::size_t>(line.textStart());
                    const std::size_t last = blockText + static_cast<std::size_t>(lineEnd);
                    auto it = std::lower_bound(m_marked.begin(), m_marked.end(), first + 1);
                    const qreal y = top + line.ascent() + std::min<qreal>(line.descent() - 0.5, 2.5);
                    while (it != m_marked.end() && *it <= last) {
                        const int from = static_cast<int>(*it - 1 - blockText);
                        int to = from + 1;
                        ++it;
                        while (it != m_marked.end() && *it <= last && static_cast<int>(*it - 1 - blockText) == to) {
                            ++to;
                            ++it;
                        }
                        const qreal a = origin.x() + line.cursorToX(from);
                        const qreal b = origin.x() + line.cursorToX(to);
                        DrawWave(painter, std::min(a, b), std::max(a, b), y);
                    }
                }
            }

            const bool drawCursor = (editable || (textInteractionFlags() & Qt::TextSelectableByKeyboard))
                                    && context.cursorPosition >= blpos && context.cursorPosition < blpos + bllen;
            if (drawCursor || (editable && context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty())) {
                int cpos = context.cursorPosition;
                if (cpos < -1)
                    cpos = layout->preeditAreaPosition() - (cpos + 2);
                else
                    cpos -= blpos;
                layout->drawCursor(&painter, offset, cpos, cursorWidth());
            }
        }
        offset.ry() += r.height();
        if (offset.y() > viewportRect.height())
            break;
    }
}
