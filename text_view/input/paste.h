// A paste into an exact text view: a long one goes in a slice at a time, each on a turn of
// the event loop of its own, so the box shows the start at the caret at once and stays live.
#pragma once

#include "text_view/input/clipboard.h"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <optional>

class ExactTextView;
class QMimeData;

class ExactTextPaste : public QObject
{
public:
    // Bytes of the clipboard's data a slice decodes: a few milliseconds of work.
    static constexpr std::size_t DefaultSliceBytes = 2 * 1024 * 1024;

    explicit ExactTextPaste(ExactTextView &view);

    // Puts the data in over the selection: the first slice now, the rest later, all of it
    // one undo step. Nothing when the data holds no text.
    void start(const QMimeData *data, bool normalize);
    bool isPending() const { return m_reader.has_value(); }
    // Puts in all that is left, now: before any other edit of the view, so that the edit
    // lands on the whole paste.
    void finish();

    void setSliceBytes(std::size_t bytes) { m_sliceBytes = bytes; }

private:
    void slice();
    // The units go in at m_at as the rest of the paste's undo step. A caret left at the
    // paste's end follows it; one the user put elsewhere meanwhile stays on its text.
    void insertRest(std::u16string_view units);

    ExactTextView &m_view;
    std::optional<exact_clipboard::Reader> m_reader;
    std::size_t m_at = 0; // where the next slice goes
    std::size_t m_sliceBytes = DefaultSliceBytes;
    QTimer m_timer;
};
