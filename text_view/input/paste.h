// A paste into an exact text view: a long one goes in a slice at a time, each on a turn of
// the event loop of its own, so the box shows the start at the caret at once and stays live.
// On X11 another program's text is read without waiting for it: the box stays live however
// slow the program is, and any edit meanwhile, or Esc, drops the paste.
#pragma once

#include "text_view/editing/text_editing.h"
#include "text_view/input/clipboard.h"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <memory>
#include <optional>

class QMimeData;
class X11SelectionReader;

class ExactTextPaste : public QObject
{
public:
    // Bytes of the clipboard's data a slice decodes: a few milliseconds of work.
    static constexpr std::size_t DefaultSliceBytes = 2 * 1024 * 1024;
    // How long a wait for another program goes before the view says it waits.
    static constexpr int WaitingStatusDelay = 500;

    explicit ExactTextPaste(TextEditing &view);
    ~ExactTextPaste() override;

    // Pastes the clipboard, or X11's selection, over the selection when it comes.
    void request(QClipboard::Mode mode, bool normalize);
    // Puts the data in over the selection: the first slice now, the rest later, all of it
    // one undo step. Nothing when the data holds no text.
    void start(const QMimeData *data, bool normalize);
    bool isPending() const { return m_reader.has_value(); }
    bool isWaiting() const;
    // Drops a paste that still waits for another program: nothing changes.
    void cancelWaiting();
    // Puts in all that is left, now: before any other edit of the view, so that the edit
    // lands on the whole paste. A paste still waiting for another program is dropped.
    void finish();

    void setSliceBytes(std::size_t bytes) { m_sliceBytes = bytes; }
    void setOtherProgramTimeout(int milliseconds);

private:
    X11SelectionReader *x11Reader();
    void arrived(const QByteArray &bytes, bool exact);
    void stopWaiting();
    void begin(std::optional<exact_clipboard::Reader> reader);
    void slice();
    // The units go in at m_at as the rest of the paste's undo step. A caret left at the
    // paste's end follows it; one the user put elsewhere meanwhile stays on its text.
    void insertRest(std::u16string_view units);

    TextEditing &m_view;
    std::optional<exact_clipboard::Reader> m_reader;
    std::size_t m_at = 0; // where the next slice goes
    std::size_t m_sliceBytes = DefaultSliceBytes;
    QTimer m_timer;

    std::unique_ptr<X11SelectionReader> m_x11;
    bool m_x11Tried = false;
    int m_timeout = -1;
    QClipboard::Mode m_mode = QClipboard::Clipboard;
    bool m_normalize = false;
    QTimer m_waitingStatus;
};
