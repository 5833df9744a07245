// A paste into an exact text view: a long one goes in a slice at a time, each on a turn of
// the event loop of its own, so the box shows the start at the caret at once and stays live.
// On X11 another program's text is read without waiting for it, and goes in as it comes: the
// box stays live however slow the program is and shows the start while the rest is on its
// way. Until the program has sent all of it, any input, or Esc, drops the paste, and a paste
// that fails (the program stops answering, memory runs out) is taken back: the box is as
// it was before.
#pragma once

#include "text_view/editing/text_editing.h"
#include "text_view/input/clipboard.h"
#include "text_view/input/paste_decoder.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class QMimeData;
class X11SelectionReader;

class ExactTextPaste : public QObject
{
public:
    // Bytes of the clipboard's data a slice decodes: a few milliseconds of work.
    static constexpr std::size_t DefaultSliceBytes = 2 * 1024 * 1024;
    // How long a wait for another program goes before the view says it waits.
    static constexpr int WaitingStatusDelay = 500;
    // How long another program's chunks gather before they go in, at most.
    static constexpr int BatchMilliseconds = 10;
    // A streamed piece of at least this many units goes in without a copy.
    static constexpr std::size_t TakenUnits = 64 * 1024;
    // The room made for another program's text of a length it does not say, in units.
    static constexpr std::size_t UnknownRoom = 128 * 1024 * 1024;

    explicit ExactTextPaste(TextEditing &view);
    ~ExactTextPaste() override;

    // Pastes the clipboard, or X11's selection, over the selection when it comes.
    void request(QClipboard::Mode mode, bool normalize);
    // Puts the data in over the selection: the first slice now, the rest later, all of it
    // one undo step. Nothing when the data holds no text.
    void start(const QMimeData *data, bool normalize);
    // A paste with units still to go in; another program's until all of it is in. A long
    // conversion of the whole box waits for it, while each piece that goes in raises the
    // box's Change as any edit does.
    bool isPending() const { return m_reader.has_value() || (m_stream && !m_stream->closing); }
    bool isWaiting() const;
    // Drops a paste that still waits for another program, what of it went in taken back.
    void cancelWaiting();
    // Puts in all that is left, now: before any other edit of the view, so that the edit
    // lands on the whole paste. A paste still waiting for another program, or still coming
    // from it, is dropped.
    void finish();

    void setSliceBytes(std::size_t bytes) { m_sliceBytes = bytes; }
    void setOtherProgramTimeout(int milliseconds);

private:
    // Another program's text as it comes.
    struct Stream {
        PasteDecoder decoder;
        TextPos anchor; // the selection it goes over
        TextPos caret;
        std::size_t at = 0; // where the next units go
        std::size_t room = 0; // the units after the start that the text has room for
        bool started = false; // the first units are in: its undo step is made
        bool ended = false; // the program has sent all of it
        bool closing = false; // its last units are going in
        std::u16string decoded; // not in yet
        std::size_t mostUnits = 0; // the units the last chunk's bytes could have made
    };

    X11SelectionReader *x11Reader();
    void chunkArrived(const QByteArray &bytes, bool exact);
    void streamEnded();
    // Makes room for a text of unknown length whose first chunk is so long; how much.
    std::size_t roomForUnknown(std::size_t first);
    void insertStreamed(bool all);
    // Takes back what of the stream went in: the text, the selection and the steps before
    // it are as they were, with no redo of it.
    void dropStream();
    // The same for a paste of our own whose slice could not get its memory, then says so.
    void sliceFailed();
    void streamFailed(TextEditing::Transfer transfer);
    void stopWaiting();
    void begin(std::optional<exact_clipboard::Reader> reader);
    void slice();
    // The units go in at m_at as the rest of the paste's undo step. A caret left at the
    // paste's end follows it; one the user put elsewhere meanwhile stays on its text.
    void insertRest(std::u16string_view units);

    TextEditing &m_view;
    std::optional<exact_clipboard::Reader> m_reader;
    std::size_t m_at = 0; // where the next slice goes
    std::size_t m_pasteStart = 0; // where the paste began
    TextPos m_anchorBefore; // the selection the paste replaced, to put back on a take-back
    TextPos m_caretBefore;
    std::size_t m_sliceBytes = DefaultSliceBytes;
    QTimer m_timer;
    QTimer m_batch; // another program's chunks gathering

    std::optional<Stream> m_stream;
    bool m_opening = false; // the stream's first units are about to go in
    bool m_saidWaiting = false;
    std::unique_ptr<X11SelectionReader> m_x11;
    bool m_x11Tried = false;
    int m_timeout = -1;
    QClipboard::Mode m_mode = QClipboard::Clipboard;
    bool m_normalize = false;
    QTimer m_waitingStatus;
};
