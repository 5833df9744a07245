// The exact text view's copies and pastes, and the selection it offers to other programs.
#include "text_view/view/exact_text_view.h"

#include "text_view/input/clipboard.h"
#include "text_view/input/key_input.h"
#include "text_view/input/paste.h"
#include "text_view/input/x11_drop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>

#include <new>

// Moves text between the view and the clipboard, and offers the selection to other programs where
// the platform has a separate selection clipboard. Copying, cutting and publishing share one
// cached snapshot, kept with the positions it was made for. Pastes are handed to m_paste, while
// insertContinuing() adds units at a position without dragging along a caret that stands
// elsewhere. A snapshot that cannot be made is told through reportTransfer(), which signals only
// when the state changes.
void ExactTextView::finishPaste()
{
    m_paste->finish();
}

void ExactTextView::copy()
{
    prepareInput();
    if (const exact_clipboard::Snapshot *snapshot = selectionSnapshot())
        QGuiApplication::clipboard()->setMimeData(exact_clipboard::toMime(*snapshot));
}

// Returns null for an empty selection or when memory runs out, so callers must test it. The
// pointer is to the cached member, which the next rebuild overwrites.
const exact_clipboard::Snapshot *ExactTextView::selectionSnapshot()
{
    if (!hasSelection())
        return nullptr;
    if (!m_snapshot.isNull() && m_snapshotBegin == selectionStart() && m_snapshotEnd == selectionEnd())
        return &m_snapshot;
    try {
        const std::size_t length = selectionEnd().at - selectionStart().at;
        // More than half the budget is refused by the same path as a failed allocation: with a
        // budget of 100, a length of 50 passes and 51 throws.
        if (length > m_memoryBudget / 2)
            throw std::bad_alloc();
        // The old snapshot is dropped before the new one is built, so that the member does not
        // hold on to both at once.
        m_snapshot = {};
        m_snapshot = exact_clipboard::Snapshot(text().sub(selectionStart().at, length));
    } catch (const std::bad_alloc &) {
        reportTransfer(Transfer::OutOfMemory);
        return nullptr;
    }
    m_snapshotBegin = selectionStart();
    m_snapshotEnd = selectionEnd();
    // Success clears an earlier out-of-memory report and leaves other transfer states alone.
    if (m_transfer == Transfer::OutOfMemory)
        reportTransfer(Transfer::Idle);
    return &m_snapshot;
}

void ExactTextView::cut()
{
    // The selection is tested again because preparing the edit may leave none.
    if (!hasSelection() || !prepareUserEdit() || !hasSelection())
        return;
    // A cut that cannot keep its text deletes nothing.
    const exact_clipboard::Snapshot *snapshot = selectionSnapshot();
    if (!snapshot)
        return;
    QGuiApplication::clipboard()->setMimeData(exact_clipboard::toMime(*snapshot));
    userReplace(selectionStart().at, selectionEnd().at, {}, EditHistory::Kind::Other);
}

void ExactTextView::paste()
{
    if (prepareUserEdit())
        pasteFrom(QClipboard::Clipboard);
}

void ExactTextView::pasteFrom(QClipboard::Mode mode)
{
    if (!m_readOnly)
        m_paste->request(mode, normalizesPastes());
}

void ExactTextView::insertContinuing(std::size_t at, std::u16string_view units, std::u16string *owned)
{
    const Before before = snapshot();
    const TextPos caret = m_caret;
    const TextPos anchor = m_anchor;
    const bool following = caret == anchor && caret.at == at;
    if (!m_document.replace(at, at, units, EditHistory::Kind::Continued, owned))
        return;
    if (following) {
        m_input->forgetDesiredX();
    } else {
        // Positions strictly after the insertion shift by its length. With 5 units put in at 10,
        // an anchor at 10 stays and a caret at 12 moves to 17.
        auto stay = [&](TextPos p) { return p.at > at ? TextPos{p.at + units.size()} : p; };
        m_caret = stay(caret);
        m_anchor = stay(anchor);
    }
    announce(before);
    if (following)
        ensureCaretVisible();
    emit textEdited();
}

bool ExactTextView::isPasting() const
{
    return m_paste->isPending();
}

bool ExactTextView::isWaitingForOtherProgram() const
{
    return m_paste->isWaiting() || (m_x11Drop && m_x11Drop->isWaiting());
}

void ExactTextView::setPasteSliceBytes(std::size_t bytes)
{
    m_paste->setSliceBytes(bytes);
}

void ExactTextView::setOtherProgramTimeout(int milliseconds)
{
    m_paste->setOtherProgramTimeout(milliseconds);
    if (m_x11Drop)
        m_x11Drop->setTimeout(milliseconds);
}

void ExactTextView::reportTransfer(Transfer transfer)
{
    if (transfer == m_transfer)
        return;
    m_transfer = transfer;
    emit transferChanged(transfer);
}

void ExactTextView::publishSelection(bool soon)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    if (soon) {
        // Several requests before the event loop runs again share one queued call, so a selection
        // that changes quickly is not copied at each step.
        if (!m_publishPending) {
            m_publishPending = true;
            QMetaObject::invokeMethod(
                this, [this] { publishSelection(false); }, Qt::QueuedConnection);
        }
        return;
    }
    m_publishPending = false;
    if (const exact_clipboard::Snapshot *snapshot = selectionSnapshot())
        clipboard->setMimeData(exact_clipboard::toMime(*snapshot), QClipboard::Selection);
}
