// Another program's X11 selection (CLIPBOARD or PRIMARY), read without waiting: the
// request goes out, and the answer, an INCR transfer a chunk at a time included, comes in
// as events on a connection of the reader's own, so the window stays live however slow,
// stopped or gone the owner is.
#pragma once

#include "text_view/input/x11_targets.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

class X11SelectionReader : public QObject
{
    Q_OBJECT

public:
    enum class Selection { Clipboard, Primary };
    enum class Failure {
        GaveUp, // the owner did not answer for the timeout
        OutOfMemory, // the text would not fit in memory
    };
    // Qt's own wait for each answer of an owner.
    static constexpr int DefaultTimeout = 5000;

    // Null when the program does not run on X11 or the display does not answer.
    static std::unique_ptr<X11SelectionReader> Create();
    ~X11SelectionReader() override;

    // Asks the owner for the selection; a read still in flight is dropped.
    void read(Selection selection);
    // Asks a drag's source for its text at the drop's time, as one of the targets the drag
    // named at its start (XDND names them there: no TARGETS is asked). The target chosen
    // is Target::Qt when none is read here: leftToQt() follows at once.
    void readDrop(uint32_t time, const std::vector<std::string> &offered);
    // Drops the read in flight, if any; raises nothing.
    void cancel();
    bool isReading() const { return m_state != State::Idle; }

    // How long an owner may stay silent between two answers.
    void setTimeout(int milliseconds) { m_timeout.setInterval(milliseconds); }
    // Streamed, a read hands each piece of the text on as it comes (chunk()) and says when
    // the last has come (ended()), holding none of it; else it gives the whole text at once
    // (finished()).
    void setStreaming(bool streaming) { m_streaming = streaming; }
    // The size of the text the owner announced, in bytes (an INCR transfer's lower bound);
    // 0 while it is not known.
    std::size_t sizeHint() const { return m_sizeHint; }
    // The most bytes a read may hold (for tests of a short memory).
    void setByteBudget(std::size_t bytes) { m_budget = bytes; }

signals:
    // The whole text, its raw bytes in the target's encoding.
    void finished(const QByteArray &bytes, x11_selection::Target target);
    // Streamed: the next raw bytes of the text, good only during the call (the reply's own
    // memory, not a copy). A slot may cancel() the read.
    void chunk(const QByteArray &bytes, x11_selection::Target target);
    // Streamed: the text has all come, after at least one chunk().
    void ended(x11_selection::Target target);
    // The owner offers nothing this reader takes, or no TARGETS: Qt's reading may.
    void leftToQt();
    // No owner, or an owner that refused: there is no text.
    void nothing();
    void failed(X11SelectionReader::Failure failure);

private:
    enum class State { Idle, Targets, Data, Incr };

    X11SelectionReader(struct xcb_connection_t *connection, unsigned window);
    void readEvents();
    void handle(const void *event); // an xcb_generic_event_t
    void selectionNotify(unsigned property);
    void targetsArrived();
    void dataArrived();
    // Asks the server for the next piece of the property; `then` takes its reply.
    void requestProperty(bool remove, void (X11SelectionReader::*then)(const void *));
    bool takeReply();
    void readPiece();
    void pieceArrived(const void *reply); // an xcb_get_property_reply_t
    void incrChunk();
    void readIncrPiece();
    void incrPieceArrived(const void *reply);
    // Room for a text of so many bytes; false (and the read failed) when it does not fit.
    bool makeRoom(std::size_t bytes);
    void end();
    void ask(unsigned target);
    void fail(Failure failure);
    void done(void (X11SelectionReader::*signal)());
    // Appends; false (and the read failed) when memory runs out.
    bool append(const char *data, std::size_t size);
    // A property of its own for each read, so that what an owner still sends for a read
    // given up never mixes with the next.
    unsigned freshProperty();
    // A read given up: an INCR owner waits for each chunk to be taken before it sends the
    // next and serves no one else meanwhile, so its chunks are taken, unread, until its last.
    void drainChunk(unsigned property);

    struct xcb_connection_t *m_connection = nullptr;
    unsigned m_window = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_timeout;
    State m_state = State::Idle;
    unsigned m_selection = 0;
    unsigned m_property = 0;
    std::vector<unsigned> m_properties; // interned, in the order of their use
    std::vector<unsigned> m_draining; // of reads given up, the oldest first
    unsigned m_targetsAtom = 0;
    unsigned m_incrAtom = 0;
    unsigned m_clipboardAtom = 0;
    unsigned m_time = 0; // of the request: the drop's, or the server's current time
    unsigned m_asked = 0;
    uint32_t m_offset = 0; // of the next piece of a property, in 32-bit units
    unsigned m_pending = 0; // the sequence number of the property request in flight
    void (X11SelectionReader::*m_then)(const void *) = nullptr;
    bool m_chunkWaiting = false; // the next INCR chunk is there, to read once m_then is done
    x11_selection::Target m_target = x11_selection::Target::Qt;
    bool m_streaming = false;
    std::size_t m_sizeHint = 0;
    std::size_t m_received = 0; // bytes of the text so far
    unsigned m_generation = 0; // of the read: a slot that cancels it or starts another moves it on
    QByteArray m_bytes;
    std::size_t m_budget = static_cast<std::size_t>(-1);
};
