// libFuzzer target: random user edits, moves, drops, menu actions, input-method events
// and program writes on the exact text view, each checked against a model of its own.
// Inputs that start with "F2" drive the whole main window instead: both boxes, the ticks
// of its timers, edits of either box between them (see FormRun).
#include "cipher/shift_cipher.h"
#include "main_window/form2.h"
#include "text_view/document/atoms.h"
#include "text_view/input/clipboard.h"
#include "text_view/input/input_method.h"
#include "text_view/layout/visual_lines.h"
#include "text_view/view/exact_text_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

QApplication *app = nullptr;

// Reads the fuzzer's bytes as a stream of small numbers.
class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool done() const { return m_at >= m_size; }
    unsigned byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    unsigned below(unsigned n) { return n == 0 ? 0 : (byte() | byte() << 8) % n; }
    bool coin() { return byte() % 2 == 1; }
    void units(std::u16string &s)
    {
        static const char16_t awkward[] = {
            u'\r',  u'\n',  u'\0',  u'\t',  0x1B,   0x7F,   0x81,   0x9D,   0xAD,   0xA0,   0x200B,    0x200E,
            0x202A, 0x202E, 0x2066, 0x2069, 0x2028, 0x2029, 0xFDD0, 0xFDD1, 0xFFFC, 0xFEFF, 0x2014,    0x240D,
            0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x05D0, 0x0627, 0x0301, 0x6771, u' ',   u'-',   u'\u00FE', u'\u00AB'};
        switch (byte() % 6) {
        case 0:
        case 1: s += awkward[byte() % std::size(awkward)]; break;
        case 2: s += static_cast<char16_t>(u'a' + byte() % 26); break;
        case 3: s += byte() % 2 ? u'\r' : u'\n'; break;
        case 4: s += u"\U0001F600"; break; // a surrogate pair
        default: s += static_cast<char16_t>(byte() | byte() << 8); break;
        }
    }
    std::u16string text(unsigned most)
    {
        std::u16string s;
        for (unsigned n = below(most + 1); n > 0; --n)
            units(s);
        return s;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// ---- The model's own rules of the text ---------------------------------------------

bool IsHigh(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// One place on screen: a CR LF, a surrogate pair, or any other single unit.
bool PairAt(const std::u16string &t, std::size_t i)
{
    return i + 1 < t.size() && ((t[i] == u'\r' && t[i + 1] == u'\n') || (IsHigh(t[i]) && IsLow(t[i + 1])));
}

bool Inside(const std::u16string &t, std::size_t i)
{
    return i > 0 && i < t.size() && PairAt(t, i - 1);
}

std::size_t SnapForward(const std::u16string &t, std::size_t i)
{
    i = std::min(i, t.size());
    return Inside(t, i) ? i + 1 : i;
}

std::size_t UnitAfter(const std::u16string &t, std::size_t i)
{
    return i >= t.size() ? 0 : PairAt(t, i) ? 2 : 1;
}

std::size_t UnitBefore(const std::u16string &t, std::size_t i)
{
    return i == 0 ? 0 : (i >= 2 && PairAt(t, i - 2)) ? 2 : 1;
}

// Right, Left and Delete go by grapheme cluster, as in Qt's boxes (a CR LF is one).
std::size_t NextCluster(const std::u16string &t, std::size_t i)
{
    if (i >= t.size())
        return t.size();
    if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n')
        return i + 2;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(t.data(), static_cast<qsizetype>(t.size())));
    finder.setPosition(static_cast<qsizetype>(i));
    const qsizetype next = finder.toNextBoundary();
    // Qt's finder puts a boundary inside a surrogate pair when the text also holds some
    // Indic letters (U+0B0B): never a place for the caret.
    return next < 0 ? t.size() : SnapForward(t, static_cast<std::size_t>(next));
}

std::size_t PreviousCluster(const std::u16string &t, std::size_t i)
{
    if (i == 0)
        return 0;
    if (i >= 2 && t[i - 2] == u'\r' && t[i - 1] == u'\n')
        return i - 2;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(t.data(), static_cast<qsizetype>(t.size())));
    finder.setPosition(static_cast<qsizetype>(i));
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous <= 0)
        return 0;
    const auto p = static_cast<std::size_t>(previous);
    return Inside(t, p) ? p - 1 : p;
}

// Scripts whose clusters Qt's finder tells by the text around them (Indic, Thai, Tibetan,
// Myanmar, Khmer...): the view looks at a window of the text, the model at all of it.
bool ShapedScriptIn(const std::u16string &t, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < std::min(to, t.size()); ++i) {
        if ((t[i] >= 0x0900 && t[i] < 0x1100) || (t[i] >= 0x1780 && t[i] < 0x1800) || (t[i] >= 0xA980 && t[i] < 0xAAE0))
            return true;
    }
    return false;
}

// The view's cluster step from `caret` to `got`: the model's, or another place a caret can
// stand on the same side where such a script is near.
bool ClusterStep(const std::u16string &t, std::size_t caret, std::size_t got, std::size_t expected)
{
    if (got == expected)
        return true;
    const std::size_t lo = std::min({caret, got, expected});
    const std::size_t hi = std::max({caret, got, expected});
    const bool sameSide = (got > caret) == (expected > caret) && got != caret;
    return sameSide && !Inside(t, got) && ShapedScriptIn(t, lo > 8 ? lo - 8 : 0, hi + 8);
}

std::u16string CrLfEverywhere(const std::u16string &t)
{
    std::u16string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == u'\r' || t[i] == u'\n') {
            out += u"\r\n";
            i += t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n';
        } else {
            out += t[i];
        }
    }
    return out;
}

std::u16string Units(const QString &s)
{
    return {reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::size_t>(s.size())};
}

QString toQString(const std::u16string &s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), static_cast<qsizetype>(s.size()));
}

QByteArray LittleEndian(const std::u16string &s)
{
    QByteArray bytes;
    for (const char16_t u : s) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

// Well-formed UTF-8 (what QMimeData::setText stores: a lone surrogate already "?").
std::u16string FromUtf8(const QByteArray &bytes)
{
    std::u16string s;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < bytes.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        i += 1 + extra;
        if (c >= 0x10000) {
            s += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            s += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            s += static_cast<char16_t>(c);
        }
    }
    return s;
}

// What pasting or dropping this data puts in: the exact units when they come in our
// format, else other programs' text (its UTF-8 bytes, a leading U+FEFF kept), its line
// breaks made CR LF when normalising. Empty data of either kind is no edit.
std::optional<std::u16string> Incoming(const QMimeData *data, bool normalize)
{
    if (!data)
        return std::nullopt;
    if (data->hasFormat(ExactTextView::ExactMimeType)) {
        const QByteArray bytes = data->data(ExactTextView::ExactMimeType);
        if (!bytes.isEmpty() && bytes.size() % 2 == 0) {
            std::u16string s;
            for (qsizetype i = 0; i < bytes.size(); i += 2)
                s += static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                           | static_cast<unsigned char>(bytes[i + 1]) << 8);
            return s;
        }
    }
    const QByteArray bytes = data->data(QStringLiteral("text/plain"));
    if (bytes.isEmpty())
        return std::nullopt;
    const std::u16string plain = FromUtf8(bytes);
    return normalize ? CrLfEverywhere(plain) : plain;
}

// ---- Reporting -----------------------------------------------------------------------

std::deque<std::string> steps; // what was done, for the report of a mismatch
const ExactTextView *shownView = nullptr;
const std::u16string *shownModel = nullptr;

std::string Hex(const std::u16string &s)
{
    std::string out;
    char buffer[8];
    for (const char16_t u : s) {
        std::snprintf(buffer, sizeof buffer, " %04x", static_cast<unsigned>(u));
        out += buffer;
    }
    return out;
}

void Note(std::string step)
{
    steps.push_back(std::move(step));
    if (steps.size() > 60)
        steps.pop_front();
}

std::string Format(const char *format, auto... values)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

void ReportForm();

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "steps (last %zu):\n", steps.size());
    for (const std::string &s : steps)
        std::fprintf(stderr, "  %s\n", s.c_str());
    std::fprintf(stderr, "mismatch: %s\n", what.c_str());
    if (shownModel && shownView) {
        std::fprintf(stderr, "model:%s\nview: %s\ncaret %zu anchor %zu\n", Hex(*shownModel).c_str(),
                     Hex(shownView->text().copy()).c_str(), shownView->caret().at, shownView->anchor().at);
    }
    ReportForm();
    std::abort();
}

void Expect(bool holds, const std::string &what)
{
    if (!holds)
        Fail(what);
}

// ---- The model of the history --------------------------------------------------------

enum class Kind { Start, Typing, Backspace, Delete, Other, ProgramWrite };

// The text after each undo step, with what made it. Edits of the same kind may join
// the step before (typing runs, backspace runs, program writes in a row); the view
// says by its step count whether one did, and the model checks that it was allowed.
struct History {
    struct Step {
        Kind kind;
        std::u16string text;
    };
    std::vector<Step> steps{{Kind::Start, {}}};
    std::size_t done = 0;
    bool mayJoin = false;

    const std::u16string &text() const { return steps[done].text; }
    bool canUndo() const { return done > 0; }
    bool canRedo() const { return done + 1 < steps.size(); }
};

// Kept from one input to the next: each is costly to make, and none holds state that
// one input could leave for the next (a reset wraps anew; the advances are the font's).
struct Shared {
    QWidget window; // shown once; each input's view is a child of it
    ExactTextView other; // another view of ours, the source of some drops
    VisualLines mirror; // follows every change by edited() alone, at a width of its own
    VisualLines fresh; // a reset at the mirror's width
    VisualLines own; // a reset at the view's width
    QFont font; // the view's, which all three measure in
};
Shared *shared = nullptr;

struct Fixture {
    ExactTextView view{&shared->window};
    ExactTextView &other = shared->other;
    VisualLines &mirror = shared->mirror;
    History history;
    std::u16string model;
    bool normalize = false;
    bool composing = false; // an input method's preedit is showing
    std::u16string preedit; // ... and what it shows
    bool afterDoubleClick = false; // the next press may be a triple click
    int changes = 0;
    int margin = 0;
    std::size_t mirrorBudget = VisualLines::EditBudget; // fresh lines an edit of the mirror wraps at once
    std::optional<bool> undoSignal, redoSignal;
    int caretMoves = 0;
};

// What a press last committed of a composition: an input method that commits it once more
// right after (before any key) has that repeat dropped, by whichever view it reaches.
std::u16string pressCommitted;

void Key(QWidget &to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    if (qobject_cast<ExactTextView *>(&to) && key != Qt::Key_Tab && key != Qt::Key_Backtab)
        pressCommitted.clear();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(&to, &release);
}

void Mouse(QWidget &viewport, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, at, viewport.mapToGlobal(at), button, held, modifiers);
    QApplication::sendEvent(&viewport, &event);
}

// A user's edit has just been tried: the view must hold `expected`, with the caret after
// what went in, one textEdited raised when anything was replaced, and the history grown by
// one step or (when allowed) the last step grown.
void UserEdit(Fixture &f, std::size_t begin, std::size_t end, const std::u16string &with, Kind kind,
              std::size_t stepsBefore, int changesBefore, bool caretAfter = true)
{
    if (begin == end && with.empty()) {
        Expect(f.changes == changesBefore, "textEdited without an edit");
        Expect(f.view.history().stepCount() == stepsBefore, "an undo step without an edit");
        return;
    }
    f.model.replace(begin, end - begin, with);
    Expect(f.view.text() == f.model, "text after a user edit");
    Expect(f.changes == changesBefore + 1,
           Format("textEdited raised %d times for one edit", f.changes - changesBefore));
    const std::size_t caret = SnapForward(f.model, begin + with.size());
    if (caretAfter) {
        Expect(f.view.caret().at == caret && f.view.anchor().at == caret,
               Format("caret after the edit: %zu, not %zu", f.view.caret().at, caret));
    }

    History &h = f.history;
    const bool tail = h.canRedo();
    const bool joined = !tail && f.view.history().stepCount() == stepsBefore;
    if (joined) {
        Expect(h.mayJoin && h.steps[h.done].kind == kind && kind != Kind::Other,
               "an edit joined to a step it may not join");
        h.steps[h.done].text = f.model;
    } else {
        h.steps.resize(h.done + 1);
        h.steps.push_back({kind, f.model});
        ++h.done;
        h.mayJoin = kind != Kind::Other;
    }
}

void ProgramWrite(Fixture &f, const std::u16string &next, std::size_t stepsBefore)
{
    if (next == f.model)
        return;
    History &h = f.history;
    const bool joined = !h.canRedo() && f.view.history().stepCount() == stepsBefore;
    if (joined) {
        Expect(h.mayJoin && h.steps[h.done].kind == Kind::ProgramWrite, "a program write joined the user's edit");
        h.steps[h.done].text = next;
    } else {
        h.steps.resize(h.done + 1);
        h.steps.push_back({Kind::ProgramWrite, next});
        ++h.done;
        h.mayJoin = true;
    }
    f.model = next;
}

void Undo(Fixture &f, int changesBefore, const char *how)
{
    History &h = f.history;
    if (h.canUndo()) {
        --h.done;
        h.mayJoin = false;
        Expect(f.changes == changesBefore + 1,
               Format("%s: textEdited raised %d times", how, f.changes - changesBefore));
    } else {
        Expect(f.changes == changesBefore, Format("%s with nothing to undo raised textEdited", how));
    }
    f.model = h.text();
    Expect(f.view.text() == f.model, Format("%s: text", how));
}

void Redo(Fixture &f, int changesBefore, const char *how)
{
    History &h = f.history;
    if (h.canRedo()) {
        ++h.done;
        h.mayJoin = false;
        Expect(f.changes == changesBefore + 1,
               Format("%s: textEdited raised %d times", how, f.changes - changesBefore));
    } else {
        Expect(f.changes == changesBefore, Format("%s with nothing to redo raised textEdited", how));
    }
    f.model = h.text();
    Expect(f.view.text() == f.model, Format("%s: text", how));
}

// Where the caret or anchor at p (the other end of the selection at `other`) goes when the
// program replaces [begin, end) of `before` units by `inserted` units, as a QTextCursor's
// would: before the range it stays, after it it moves with its text, in it or at its edges
// it goes after what came in. A selection of the whole text stays one.
std::size_t Follow(const std::u16string &after, std::size_t p, std::size_t other, std::size_t before, std::size_t begin,
                   std::size_t end, std::size_t inserted)
{
    if (p != other && std::min(p, other) == 0 && std::max(p, other) == before)
        return p == 0 ? 0 : after.size();
    if (p > end)
        p = p - (end - begin) + inserted;
    else if (p >= begin)
        p = begin + inserted;
    return SnapForward(after, p);
}

// The mirror's lines: while some are an estimate, only in order; once exact, the same
// as a fresh wrap.
void CheckMirror(Fixture &f)
{
    const std::u16string &text = f.model;
    const VisualLines &m = f.mirror;
    Expect(m.count().index >= 1 && m.start(LineNo{0}).at == 0, "the mirror's first line starts at 0");
    for (std::size_t l = 1; l < m.count().index; ++l) {
        Expect(m.start(LineNo{l}) > m.start(LineNo{l - 1}) && m.start(LineNo{l}).at <= text.size(),
               Format("the mirror's line %zu starts at %zu, after line %zu at %zu", l, m.start(LineNo{l}).at, l - 1,
                      m.start(LineNo{l - 1}).at));
    }
    if (!m.isComplete())
        return;
    VisualLines &fresh = shared->fresh;
    fresh.setWidth(m.width());
    fresh.reset(text);
    Expect(fresh.count().index >= 1 && fresh.start(LineNo{0}).at == 0, "the first line starts at 0");
    for (std::size_t l = 1; l < fresh.count().index; ++l) {
        const std::size_t s = fresh.start(LineNo{l}).at;
        Expect(s > fresh.start(LineNo{l - 1}).at && s <= text.size() && !Inside(text, s),
               Format("line %zu starts at %zu", l, s));
    }
    Expect(m.count() == fresh.count(), Format("edited() gives %zu lines, reset() %zu (width %.1f)", m.count().index,
                                              fresh.count().index, m.width()));
    for (std::size_t l = 0; l < fresh.count().index; ++l) {
        Expect(m.start(LineNo{l}) == fresh.start(LineNo{l}),
               Format("edited() starts line %zu at %zu, reset() at %zu (width %.1f)", l, m.start(LineNo{l}).at,
                      fresh.start(LineNo{l}).at, m.width()));
    }
}

void CheckLines(Fixture &f, const std::u16string &before)
{
    const std::u16string &text = f.model;
    // The mirror takes the step as one replacement, as the view takes a program write.
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < text.size() && before[prefix] == text[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < text.size() - prefix
           && before[before.size() - 1 - suffix] == text[text.size() - 1 - suffix])
        ++suffix;
    if (before != text)
        f.mirror.edited(text, prefix, before.size() - prefix - suffix, text.size() - prefix - suffix, f.mirrorBudget);
    // What is left is wrapped a small slice at a time, so that later edits land on
    // lines that are still an estimate.
    if (!f.mirror.isComplete())
        f.mirror.continueWrap(text, 2);
    CheckMirror(f);

    // The view's own lines: the same as a reset at its width. A unit's rectangle shows
    // which line the view puts it on.
    f.view.finishLayout();
    VisualLines &own = shared->own;
    own.setWidth(f.view.viewport()->width() - 2 * f.margin - 1);
    own.reset(text);
    Expect(f.view.visualLineCount() == own.count(),
           Format("view has %zu lines, a reset %zu", f.view.visualLineCount().index, own.count().index));
    const long first = static_cast<long>(f.view.firstVisibleLine().index);
    const int height = f.view.lineHeight();
    Expect(height > 0, "line height");
    auto lineOf = [&](std::size_t p) {
        const double y = f.view.atomRect(TextPos{p}).top() - f.margin;
        return first + static_cast<long>(std::floor(y / height + 0.5));
    };
    for (std::size_t l = 0; l < own.count().index; ++l) {
        const std::size_t s = own.start(LineNo{l}).at;
        Expect(lineOf(s) == static_cast<long>(l), Format("view puts %zu on line %ld, not %zu", s, lineOf(s), l));
        if (s > 0)
            Expect(lineOf(s - 1) == static_cast<long>(l) - 1,
                   Format("view puts %zu on line %ld, not %zu", s - 1, lineOf(s - 1), l - 1));
    }
}

void CheckStep(Fixture &f, const std::u16string &before)
{
    const ExactTextView &v = f.view;
    Expect(v.text() == f.model, "text");
    const std::size_t n = f.model.size();
    Expect(v.caret().at <= n && v.anchor().at <= n, "caret or anchor past the end");
    Expect(!Inside(f.model, v.caret().at), Format("caret %zu inside a line break or surrogate pair", v.caret().at));
    Expect(!Inside(f.model, v.anchor().at), Format("anchor %zu inside a line break or surrogate pair", v.anchor().at));
    Expect(v.isUndoAvailable() == f.history.canUndo(), "undo available");
    Expect(v.isRedoAvailable() == f.history.canRedo(), "redo available");
    Expect(v.history().stepCount() + 1 == f.history.steps.size(),
           Format("%zu undo steps, the model has %zu", v.history().stepCount(), f.history.steps.size() - 1));
    Expect(f.undoSignal.value_or(false) == v.isUndoAvailable(), "undoAvailable last said otherwise");
    Expect(f.redoSignal.value_or(false) == v.isRedoAvailable(), "redoAvailable last said otherwise");
    CheckLines(f, before);
}

// ---- Steps -----------------------------------------------------------------------------

QPointF PointIn(Fixture &f, Input &in)
{
    const QWidget *port = f.view.viewport();
    return QPointF(in.below(static_cast<unsigned>(port->width())) + 0.5,
                   in.below(static_cast<unsigned>(port->height())) + 0.5);
}

void MoveKeys(Fixture &f, Input &in)
{
    struct Move {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    static const Move moves[] = {
        {"Right", Qt::Key_Right, Qt::NoModifier},
        {"Left", Qt::Key_Left, Qt::NoModifier},
        {"Up", Qt::Key_Up, Qt::NoModifier},
        {"Down", Qt::Key_Down, Qt::NoModifier},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier},
        {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier},
        {"Home", Qt::Key_Home, Qt::NoModifier},
        {"End", Qt::Key_End, Qt::NoModifier},
        {"PgUp", Qt::Key_PageUp, Qt::NoModifier},
        {"PgDn", Qt::Key_PageDown, Qt::NoModifier},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
    };
    const ExactTextView &v = f.view;
    const std::size_t n = f.model.size();
    if (in.byte() % 13 == 0) {
        Note("Ctrl+A");
        Key(f.view, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
        Expect(v.anchor().at == 0 && v.caret().at == n, "Ctrl+A selects all");
        return;
    }
    const Move &m = moves[in.byte() % std::size(moves)];
    const bool shift = in.coin();
    const std::size_t caret = v.caret().at;
    const std::size_t anchor = v.anchor().at;
    const std::size_t from = std::min(caret, anchor);
    const std::size_t to = std::max(caret, anchor);
    Note(Format("%s%s (caret %zu anchor %zu)", shift ? "Shift+" : "", m.name, caret, anchor));
    Key(f.view, m.key, m.modifiers | (shift ? Qt::ShiftModifier : Qt::NoModifier));
    if (shift)
        Expect(v.anchor().at == anchor, Format("Shift+%s moved the anchor", m.name));
    else
        Expect(v.anchor() == v.caret(), Format("%s left a selection", m.name));
    const std::size_t now = v.caret().at;
    if (m.key == Qt::Key_Right && m.modifiers == Qt::NoModifier) {
        const std::size_t expected = !shift && from != to ? to : NextCluster(f.model, caret);
        Expect(now == expected || ((shift || from == to) && ClusterStep(f.model, caret, now, expected)),
               Format("Right: caret %zu, not %zu", now, expected));
    } else if (m.key == Qt::Key_Left && m.modifiers == Qt::NoModifier) {
        const std::size_t expected = !shift && from != to ? from : PreviousCluster(f.model, caret);
        Expect(now == expected || ((shift || from == to) && ClusterStep(f.model, caret, now, expected)),
               Format("Left: caret %zu, not %zu", now, expected));
    } else if (m.key == Qt::Key_Right) {
        Expect(caret == n ? now == n : now > caret, "Ctrl+Right goes forward");
    } else if (m.key == Qt::Key_Left) {
        Expect(caret == 0 ? now == 0 : now < caret, "Ctrl+Left goes back");
    } else if (m.modifiers == Qt::ControlModifier) {
        Expect(now == (m.key == Qt::Key_Home ? 0 : n), Format("%s: caret %zu", m.name, now));
    } else if (m.key == Qt::Key_Up || m.key == Qt::Key_PageUp || m.key == Qt::Key_Home) {
        Expect(now <= caret, Format("%s went forward", m.name));
    } else {
        Expect(now >= caret, Format("%s went back", m.name));
    }
}

void MouseSteps(Fixture &f, Input &in)
{
    QWidget &port = *f.view.viewport();
    const ExactTextView &v = f.view;
    const QPointF a = PointIn(f, in);
    const unsigned what = in.byte() % 4;
    // A press commits a composition where it was typed, before the caret moves.
    const bool commits = f.composing;
    f.composing = false;
    const std::size_t stepsBefore = v.history().stepCount();
    const int changesBefore = f.changes;
    const std::size_t begin = v.selectionStart().at;
    const std::size_t end = v.selectionEnd().at;
    const std::u16string preedit = f.preedit;
    if (commits) {
        Note(Format("(a press commits the preedit%s)", Hex(preedit).c_str()));
        pressCommitted = preedit;
    }
    const bool triple = f.afterDoubleClick || commits;
    f.afterDoubleClick = false;
    struct Committed {
        Fixture &f;
        bool commits;
        std::size_t begin, end, stepsBefore;
        int changesBefore;
        const std::u16string &preedit;
        ~Committed()
        {
            if (commits)
                UserEdit(f, begin, end, preedit, Kind::Other, stepsBefore, changesBefore, false);
        }
    } committed{f, commits, begin, end, stepsBefore, changesBefore, preedit};
    if (what == 0 || what == 1) { // a click, with Shift or not
        const bool shift = what == 1;
        const TextPos at = v.positionAt(a);
        const TextPos anchor = v.anchor();
        Note(Format("%sclick at %.1f,%.1f (position %zu)", shift ? "Shift+" : "", a.x(), a.y(), at.at));
        Mouse(port, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton,
              shift ? Qt::ShiftModifier : Qt::NoModifier);
        Mouse(port, QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton,
              shift ? Qt::ShiftModifier : Qt::NoModifier);
        if (!triple) {
            Expect(v.caret() == at, Format("click: caret %zu, not %zu", v.caret().at, at.at));
            Expect(v.anchor() == (shift ? anchor : at), "click: anchor");
        }
    } else if (what == 2) { // a drag-select
        const QPointF b = PointIn(f, in);
        Note(Format("drag from %.1f,%.1f to %.1f,%.1f", a.x(), a.y(), b.x(), b.y()));
        const TextPos start = v.positionAt(a);
        const bool inSelection =
            commits || (v.hasSelection() && start >= v.selectionStart() && start < v.selectionEnd());
        Mouse(port, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        const TextPos dragEnd = v.positionAt(b);
        Mouse(port, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
        if (!triple && !inSelection) {
            Expect(v.anchor() == start && v.caret() == dragEnd,
                   Format("drag selects %zu-%zu, not %zu-%zu", v.anchor().at, v.caret().at, start.at, dragEnd.at));
        }
    } else { // a double click selects a word; a press right after it, the line
        Note(Format("double click at %.1f,%.1f", a.x(), a.y()));
        Mouse(port, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton);
        Mouse(port, QEvent::MouseButtonDblClick, a, Qt::LeftButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton);
        f.afterDoubleClick = true;
    }
}

void Drop(Fixture &f, Input &in)
{
    ExactTextView &v = f.view;
    const QPoint at = PointIn(f, in).toPoint(); // drag events take whole pixels
    const std::size_t place = v.positionAt(at).at;
    // Drags out of a view of this program are told by the drag under way (QDropEvent::source),
    // which only a real drag has: the X11 test makes them. Here every drop is another program's.
    const unsigned from = in.byte() % 2;
    const bool move = in.coin();
    const bool cancelled = in.byte() % 8 == 0; // the user takes the drag away again
    std::u16string units = in.text(5);
    QMimeData *mime = nullptr;
    const char *source = "";
    if (from == 0) {
        source = "another program, exact";
        mime = new QMimeData;
        mime->setData(ExactTextView::ExactMimeType, LittleEndian(units));
        mime->setText(QStringLiteral("not this"));
    } else {
        source = "another program, text/plain";
        mime = new QMimeData;
        mime->setText(toQString(units));
    }
    Note(Format("%s from %s (%s) at %.1f,%.1f (position %zu):%s", cancelled ? "drag away" : "drop", source,
                move ? "move" : "copy", at.x() * 1.0, at.y() * 1.0, place, Hex(units).c_str()));
    const std::optional<std::u16string> incoming = Incoming(mime, f.normalize);
    const std::size_t stepsBefore = v.history().stepCount();
    const int changesBefore = f.changes;
    // As a drag arrives: Qt hands the drop only to the widget that took the enter.
    const Qt::KeyboardModifiers modifiers = move ? Qt::ShiftModifier : Qt::ControlModifier;
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(v.viewport(), &enter);
    QDragMoveEvent over(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(v.viewport(), &over);
    if (cancelled) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(v.viewport(), &leave);
    } else {
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, modifiers);
        drop.setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
        QApplication::sendEvent(v.viewport(), &drop);
    }
    delete mime;
    if (cancelled || !incoming) {
        Expect(v.text() == f.model && f.changes == changesBefore,
               "a drag that was not dropped, or of nothing, changed the text");
        return;
    }

    // What was dropped is selected.
    const std::u16string with = incoming.value_or(u"");
    UserEdit(f, place, place, with, Kind::Other, stepsBefore, changesBefore, false);
    Expect(v.anchor().at == SnapForward(f.model, place) && v.caret().at == SnapForward(f.model, place + with.size()),
           Format("drop selects %zu-%zu", v.anchor().at, v.caret().at));
}

void MenuAction(Fixture &f, Input &in)
{
    static const char *names[] = {"edit-undo",  "edit-redo",   "edit-cut",  "edit-copy",
                                  "edit-paste", "edit-delete", "select-all"};
    ExactTextView &v = f.view;
    const char *name = names[in.byte() % std::size(names)];
    const QPointF at = PointIn(f, in);
    Note(Format("context menu at %.1f,%.1f: %s (selection %zu-%zu)", at.x(), at.y(), name, v.selectionStart().at,
                v.selectionEnd().at));
    QContextMenuEvent event(QContextMenuEvent::Mouse, at.toPoint(), v.viewport()->mapToGlobal(at.toPoint()));
    QApplication::sendEvent(v.viewport(), &event);
    QMenu *menu = nullptr;
    for (QMenu *m : v.findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
        if (m->isVisible())
            menu = m;
    }
    Expect(menu != nullptr, "no context menu");
    QAction *action = menu->findChild<QAction *>(QLatin1String(name));
    Expect(action != nullptr, Format("no action %s", name));

    const bool selection = v.hasSelection();
    const std::string n = name;
    bool enabled = true;
    if (n == "edit-undo")
        enabled = f.history.canUndo();
    else if (n == "edit-redo")
        enabled = f.history.canRedo();
    else if (n == "edit-cut" || n == "edit-copy" || n == "edit-delete")
        enabled = selection;
    else if (n == "select-all")
        enabled = !f.model.empty();
    if (n != "edit-paste")
        Expect(action->isEnabled() == enabled, Format("%s enabled: %d", name, action->isEnabled()));

    const std::size_t begin = v.selectionStart().at;
    const std::size_t end = v.selectionEnd().at;
    const std::size_t stepsBefore = v.history().stepCount();
    const int changesBefore = f.changes;
    const std::optional<std::u16string> clip = Incoming(QGuiApplication::clipboard()->mimeData(), f.normalize);
    const bool pasteEnabled = action->isEnabled();
    action->trigger();
    menu->close();
    delete menu;

    if (n == "edit-undo") {
        Undo(f, changesBefore, name);
    } else if (n == "edit-redo") {
        Redo(f, changesBefore, name);
    } else if (n == "edit-cut" || n == "edit-delete") {
        if (n == "edit-cut" && selection) {
            Expect(Incoming(QGuiApplication::clipboard()->mimeData(), false) == f.model.substr(begin, end - begin),
                   "cut copies");
        }
        UserEdit(f, begin, end, u"", Kind::Other, stepsBefore, changesBefore);
    } else if (n == "edit-paste") {
        if (pasteEnabled && clip)
            UserEdit(f, begin, end, *clip, Kind::Other, stepsBefore, changesBefore);
        else
            Expect(v.text() == f.model && f.changes == changesBefore, "a paste of nothing changed the text");
    } else if (n == "select-all") {
        if (enabled)
            Expect(v.anchor().at == 0 && v.caret().at == f.model.size(), "Select All");
    } else if (selection) { // copy
        Expect(Incoming(QGuiApplication::clipboard()->mimeData(), false) == f.model.substr(begin, end - begin), "copy");
    }
}

void InputMethod(Fixture &f, Input &in)
{
    ExactTextView &v = f.view;
    const unsigned what = in.byte() % 4;
    const std::size_t stepsBefore = v.history().stepCount();
    const int changesBefore = f.changes;
    if (what == 0) { // neither preedit nor commit: a cancelled composition, a focus change
        const TextPos caret = v.caret();
        const TextPos anchor = v.anchor();
        QList<QInputMethodEvent::Attribute> attributes;
        if (in.coin())
            attributes.append({QInputMethodEvent::Cursor, 0, 1});
        Note(Format("input method: nothing (caret %zu anchor %zu)", caret.at, anchor.at));
        QInputMethodEvent nothing(QString(), attributes);
        QApplication::sendEvent(&v, &nothing);
        f.composing = false;
        Expect(v.text() == f.model && f.changes == changesBefore,
               "an input-method event with nothing in it changed the text");
        Expect(v.caret() == caret && v.anchor() == anchor, "an input-method event with nothing in it moved the caret");
        return;
    }
    if (what == 1) { // a preedit alone
        std::u16string preedit = in.text(3);
        if (preedit.empty())
            preedit = u"xy";
        Note(Format("input method: preedit%s (selection %zu-%zu)", Hex(preedit).c_str(), v.selectionStart().at,
                    v.selectionEnd().at));
        QList<QInputMethodEvent::Attribute> attributes;
        attributes.append(
            {QInputMethodEvent::Cursor, static_cast<int>(in.below(static_cast<unsigned>(preedit.size() + 2))), 1});
        if (in.coin()) {
            QTextCharFormat format;
            format.setFontUnderline(true);
            attributes.append({QInputMethodEvent::TextFormat, 0, static_cast<int>(preedit.size()), format});
        }
        const std::size_t begin = v.selectionStart().at;
        const std::size_t end = v.selectionEnd().at;
        QInputMethodEvent event(toQString(preedit), attributes);
        QApplication::sendEvent(&v, &event);
        pressCommitted.clear();
        // A composition that starts over a selection replaces it.
        if (!f.composing && begin != end)
            UserEdit(f, begin, end, u"", Kind::Other, stepsBefore, changesBefore);
        else
            Expect(v.text() == f.model && f.changes == changesBefore, "a preedit changed the text");
        f.composing = true;
        f.preedit = preedit;
        return;
    }
    // A commit, with a replacement around the caret or not, and a new preedit or not.
    const std::u16string commit = in.text(3);
    int replaceStart = 0;
    int replaceLength = 0;
    if (what == 3) {
        replaceStart = static_cast<int>(in.below(7)) - 4;
        replaceLength = static_cast<int>(in.below(5));
    }
    const std::u16string preedit = in.coin() ? std::u16string(u"z") : std::u16string();
    Note(Format("input method: commit%s replacing %d,%d%s (caret %zu anchor %zu)", Hex(commit).c_str(), replaceStart,
                replaceLength, preedit.empty() ? "" : " with preedit", v.caret().at, v.anchor().at));
    // As Qt's text control: the selection goes, and the replacement is counted from the
    // caret in the text without it; its ends never split a line break or a surrogate pair
    // (an insertion inside one goes after it), and the caret ends after the later of its
    // own place and the commit.
    const std::size_t sb = v.selectionStart().at;
    const std::size_t se = v.selectionEnd().at;
    const bool selection = sb != se;
    const std::u16string t = f.model;
    const std::u16string post = t.substr(0, sb) + t.substr(se);
    const long postSize = static_cast<long>(post.size());
    std::size_t from = static_cast<std::size_t>(std::clamp<long>(static_cast<long>(sb) + replaceStart, 0, postSize));
    std::size_t to = static_cast<std::size_t>(std::min<long>(static_cast<long>(from) + replaceLength, postSize));
    // A pair that only the removed selection brings together is no unit.
    auto inside = [&](std::size_t p) { return Inside(post, p) && !(selection && p == sb); };
    if (inside(from))
        from = from == to ? ++to : from - 1;
    if (inside(to))
        ++to;
    std::u16string after = post;
    after.replace(from, to - from, commit);
    // A CR at the commit's end and an LF after it are one line break: the caret goes after it.
    const std::size_t caretAfter = SnapForward(after, std::max(sb, to) - (to - from) + commit.size());
    QInputMethodEvent event(toQString(preedit), {});
    event.setCommitString(toQString(commit), replaceStart, replaceLength);
    const bool repeat = !pressCommitted.empty() && preedit.empty() && replaceLength == 0 && commit == pressCommitted;
    if (!commit.empty() || !preedit.empty())
        pressCommitted.clear();
    QApplication::sendEvent(&v, &event);
    if (repeat) {
        Note("(the repeat of what the press committed: dropped)");
        Expect(v.text() == f.model && f.changes == changesBefore, "the repeat of a press's commit went in");
        return;
    }
    const bool wasComposing = f.composing;
    f.composing = !preedit.empty();
    f.preedit = preedit;
    if (!commit.empty() || replaceLength > 0) {
        // One replacement, of the selection and the range together: an edit even where it
        // puts back the same text.
        const auto original = [&](std::size_t p) { return p <= sb ? p : p + (se - sb); };
        const std::size_t begin = std::min(sb, original(from));
        const std::size_t end = std::max(se, original(to));
        UserEdit(f, begin, end, after.substr(begin, after.size() - (t.size() - end) - begin), Kind::Other, stepsBefore,
                 changesBefore, false);
        if (after != t)
            Expect(v.caret().at == caretAfter && v.anchor().at == caretAfter,
                   Format("caret after the commit: %zu, not %zu", v.caret().at, caretAfter));
    } else if (!preedit.empty() && !wasComposing && selection) { // a composition starts over the selection
        UserEdit(f, sb, se, u"", Kind::Other, stepsBefore, changesBefore);
    } else {
        Expect(v.text() == f.model && f.changes == changesBefore, "an empty commit changed the text");
    }
}

void Paste(Fixture &f, Input &in)
{
    ExactTextView &v = f.view;
    const unsigned what = in.byte() % 5;
    const std::u16string units = in.text(6);
    const char *kind = "";
    if (what < 4) {
        auto *mime = new QMimeData;
        if (what == 0) {
            kind = "own format";
            mime->setData(ExactTextView::ExactMimeType, LittleEndian(units));
        } else if (what == 1) {
            kind = "text/plain";
            mime->setText(toQString(units));
        } else {
            // An odd number of bytes is not ours: text/plain, if any, goes in instead.
            QByteArray bytes = LittleEndian(units);
            bytes += 'x';
            mime->setData(ExactTextView::ExactMimeType, bytes);
            kind = "odd-length own format";
            if (what == 3) {
                kind = "odd-length own format and text/plain";
                mime->setText(toQString(units));
            }
        }
        QGuiApplication::clipboard()->setMimeData(mime);
        Note(Format("Ctrl+V of %s%s (selection %zu-%zu)", kind, Hex(units).c_str(), v.selectionStart().at,
                    v.selectionEnd().at));
    } else {
        Note(
            Format("Ctrl+V of the clipboard as it is (selection %zu-%zu)", v.selectionStart().at, v.selectionEnd().at));
    }
    const std::optional<std::u16string> clip = Incoming(QGuiApplication::clipboard()->mimeData(), f.normalize);
    const std::size_t stepsBefore = v.history().stepCount();
    const int changesBefore = f.changes;
    const std::size_t begin = v.selectionStart().at;
    const std::size_t end = v.selectionEnd().at;
    Key(v, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    if (clip)
        UserEdit(f, begin, end, *clip, Kind::Other, stepsBefore, changesBefore);
    else
        Expect(v.text() == f.model && f.changes == changesBefore, "a paste of nothing changed the text");
}

void Step(Fixture &f, Input &in)
{
    ExactTextView &v = f.view;
    const std::size_t begin = v.selectionStart().at;
    const std::size_t end = v.selectionEnd().at;
    const std::size_t caret = v.caret().at;
    const std::size_t n = f.model.size();
    const std::size_t stepsBefore = v.history().stepCount();
    const int changesBefore = f.changes;
    switch (in.below(22)) {
    case 0:
    case 1: { // the program writes a text that differs in one place, or not at all
        std::u16string next = f.model;
        if (in.byte() % 8 != 0) {
            const std::size_t at = in.below(static_cast<unsigned>(n + 1));
            next.replace(at, std::min<std::size_t>(in.below(4), n - at), in.text(4));
        }
        std::size_t prefix = 0;
        while (prefix < n && prefix < next.size() && f.model[prefix] == next[prefix])
            ++prefix;
        std::size_t suffix = 0;
        while (suffix < n - prefix && suffix < next.size() - prefix
               && f.model[n - 1 - suffix] == next[next.size() - 1 - suffix])
            ++suffix;
        Note(Format("program writes%s (caret %zu anchor %zu)", Hex(next).c_str(), caret, v.anchor().at));
        const std::size_t anchor = v.anchor().at;
        v.setText(next);
        Expect(f.changes == changesBefore, "setText raised textEdited");
        Expect(v.text() == next, "text after setText");
        if (next != f.model) {
            const std::size_t inserted = next.size() - prefix - suffix;
            const std::size_t e = n - suffix;
            Expect(v.caret().at == Follow(next, caret, anchor, n, prefix, e, inserted),
                   Format("setText moved the caret to %zu", v.caret().at));
            Expect(v.anchor().at == Follow(next, anchor, caret, n, prefix, e, inserted),
                   Format("setText moved the anchor to %zu", v.anchor().at));
        } else {
            Expect(v.caret().at == caret && v.anchor().at == anchor, "setText of the same text moved the caret");
        }
        ProgramWrite(f, next, stepsBefore);
        if (in.byte() % 4 == 0) { // what the user typed is one undo away
            Note("Ctrl+Z");
            const int c = f.changes;
            Key(v, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
            Undo(f, c, "undo after a program write");
        }
        break;
    }
    case 2: { // select through the API, perhaps inside a line break
        const std::size_t a = in.below(static_cast<unsigned>(n + 2));
        const std::size_t c = in.below(static_cast<unsigned>(n + 2));
        Note(Format("setSelection(%zu, %zu)", a, c));
        v.setSelection(TextPos{a}, TextPos{c});
        Expect(v.anchor().at == SnapForward(f.model, a) && v.caret().at == SnapForward(f.model, c), "setSelection");
        break;
    }
    case 3:
    case 4: { // type a character: printable, a mark, a control that must not go in, or an emoji
        static const char16_t marks[] = {0xAD, 0x200B, 0x202E, 0x2066, 0xFEFF, 0x2028, 0xFFFC, 0x2014, 0xA0};
        static const char16_t controls[] = {0x1B, 0x7F, 0x08, u'\t', 0x85};
        std::u16string typed;
        switch (in.byte() % 8) {
        case 0: typed = marks[in.byte() % std::size(marks)]; break;
        case 1: typed = controls[in.byte() % std::size(controls)]; break;
        case 2: typed = u"\U0001F600"; break;
        case 3: typed = static_cast<char16_t>(0xA1 + in.byte() % 0x5F); break;
        default: typed = static_cast<char16_t>(u' ' + in.byte() % 0x5F); break;
        }
        Note(Format("type%s (selection %zu-%zu)", Hex(typed).c_str(), begin, end));
        Key(v,
            typed[0] < 0x80 && typed[0] >= u'a' && typed[0] <= u'z' ? Qt::Key_A + (typed[0] - u'a') : Qt::Key_unknown,
            Qt::NoModifier, toQString(typed));
        bool control = false;
        for (const char16_t u : typed)
            control = control || QChar(u).category() == QChar::Other_Control;
        if (control)
            Expect(v.text() == f.model && f.changes == changesBefore, "a control character went in");
        else
            UserEdit(f, begin, end, typed, typed.size() == 1 && begin == end ? Kind::Typing : Kind::Other, stepsBefore,
                     changesBefore);
        break;
    }
    case 5: { // Backspace, Delete, and Ctrl with them
        const unsigned which = in.byte() % 4;
        const bool word = which >= 2;
        const bool back = which % 2 == 0;
        Note(Format("%s%s (selection %zu-%zu)", word ? "Ctrl+" : "", back ? "Backspace" : "Delete", begin, end));
        Key(v, back ? Qt::Key_Backspace : Qt::Key_Delete, word ? Qt::ControlModifier : Qt::NoModifier);
        if (begin != end) {
            UserEdit(f, begin, end, u"", Kind::Other, stepsBefore, changesBefore);
        } else if (!word) {
            if (back)
                UserEdit(f, caret - UnitBefore(f.model, caret), caret, u"", Kind::Backspace, stepsBefore,
                         changesBefore);
            else {
                // The end the view chose, where the model's finder may differ (see ClusterStep).
                const std::size_t expected = NextCluster(f.model, caret);
                const std::size_t gone = n - std::min(n, v.text().size());
                const std::size_t removedTo = caret + gone;
                Expect(removedTo <= n && v.text() == f.model.substr(0, caret) + f.model.substr(removedTo)
                           && ClusterStep(f.model, caret, removedTo, expected),
                       Format("Delete at %zu removed up to %zu, not %zu", caret, removedTo, expected));
                UserEdit(f, caret, removedTo, u"", Kind::Delete, stepsBefore, changesBefore);
            }
        } else {
            // A word goes: whatever went is one run next to the caret, ending at a whole unit.
            const std::u16string now = v.text().copy();
            const std::size_t gone = n - std::min(n, now.size());
            if (back) {
                Expect(caret == 0 ? gone == 0 : gone > 0, "Ctrl+Backspace removed nothing");
                Expect(now.size() <= n && now == f.model.substr(0, caret - gone) + f.model.substr(caret),
                       "Ctrl+Backspace removed something else");
                Expect(!Inside(f.model, caret - gone), "Ctrl+Backspace split a unit");
                UserEdit(f, caret - gone, caret, u"", Kind::Other, stepsBefore, changesBefore);
            } else {
                Expect(caret == n ? gone == 0 : gone > 0, "Ctrl+Delete removed nothing");
                Expect(now.size() <= n && now == f.model.substr(0, caret) + f.model.substr(caret + gone),
                       "Ctrl+Delete removed something else");
                Expect(!Inside(f.model, caret + gone), "Ctrl+Delete split a unit");
                UserEdit(f, caret, caret + gone, u"", Kind::Other, stepsBefore, changesBefore);
            }
        }
        break;
    }
    case 6: { // Enter is CR LF
        const unsigned which = in.byte() % 3;
        Note(Format("%s (selection %zu-%zu)",
                    which == 0   ? "Return"
                    : which == 1 ? "Enter"
                                 : "Shift+Return",
                    begin, end));
        Key(v, which == 1 ? Qt::Key_Enter : Qt::Key_Return, which == 2 ? Qt::ShiftModifier : Qt::NoModifier,
            QStringLiteral("\r"));
        UserEdit(f, begin, end, u"\r\n", Kind::Other, stepsBefore, changesBefore);
        break;
    }
    case 7: { // Ctrl+C, Ctrl+X
        const bool cut = in.coin();
        Note(Format("%s (selection %zu-%zu)", cut ? "Ctrl+X" : "Ctrl+C", begin, end));
        QGuiApplication::clipboard()->clear();
        Key(v, cut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier, cut ? QStringLiteral("\x18") : QStringLiteral("\x03"));
        if (begin != end) {
            const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
            const std::u16string selected = f.model.substr(begin, end - begin);
            Expect(copied && Incoming(copied, false) == selected, "copied in the own format");
            // Other programs get every unit, a lone surrogate as the replacement character.
            std::u16string plain = selected;
            for (std::size_t i = 0; i < plain.size(); ++i) {
                if (IsHigh(plain[i]) && i + 1 < plain.size() && IsLow(plain[i + 1]))
                    ++i;
                else if (IsHigh(plain[i]) || IsLow(plain[i]))
                    plain[i] = 0xFFFD;
            }
            Expect(Units(copied->text()) == plain, "copied as text/plain");
        }
        if (cut)
            UserEdit(f, begin, end, u"", Kind::Other, stepsBefore, changesBefore);
        break;
    }
    case 8:
    case 9: Paste(f, in); break;
    case 10:
    case 11: MoveKeys(f, in); break;
    case 12: MouseSteps(f, in); break;
    case 13: Drop(f, in); break;
    case 14: MenuAction(f, in); break;
    case 15: { // one undo or one redo, by key
        const bool undo = in.coin();
        Note(undo ? "Ctrl+Z" : "Ctrl+Y");
        Key(v, undo ? Qt::Key_Z : Qt::Key_Y, Qt::ControlModifier,
            undo ? QStringLiteral("\x1a") : QStringLiteral("\x19"));
        if (undo)
            Undo(f, changesBefore, "Ctrl+Z");
        else
            Redo(f, changesBefore, "Ctrl+Y");
        break;
    }
    case 16: { // undo everything, then redo everything
        Note("undo all, redo all");
        while (v.isUndoAvailable() && f.history.canUndo()) {
            const int c = f.changes;
            v.undoEdit();
            Undo(f, c, "undo all");
        }
        Expect(!v.isUndoAvailable() && v.text().empty(), "undo all ends at the empty start");
        while (v.isRedoAvailable() && f.history.canRedo()) {
            const int c = f.changes;
            v.redoEdit();
            Redo(f, c, "redo all");
        }
        Expect(!v.isRedoAvailable() && v.text() == f.history.steps.back().text, "redo all ends at the last step");
        break;
    }
    case 17:
    case 18: InputMethod(f, in); break;
    case 19: // the user pauses: the window paints, timers run
        Note("pause");
        QCoreApplication::processEvents();
        break;
    case 20: { // the window is resized: every line wraps anew
        const int width = static_cast<int>(60 + in.below(340));
        const int height = static_cast<int>(40 + in.below(160));
        Note(Format("resize to %dx%d", width, height));
        const TextPos anchor = v.anchor();
        v.resize(width, height);
        Expect(v.caret().at == caret && v.anchor() == anchor && v.text() == f.model,
               "a resize changed the text or the caret");
        break;
    }
    default:
        f.normalize = !f.normalize;
        Note(f.normalize ? "paste mode: normalise line breaks" : "paste mode: exact");
        v.setPasteMode(f.normalize ? ExactTextView::PasteMode::NormalizeLineBreaks : ExactTextView::PasteMode::Exact);
        break;
    }
}

// ---- The main window: both boxes and the tick ------------------------------------------
//
// A whole Form2, its two timers and its slice timer ticked by the fuzzer alone (never by
// the clock), user edits in either box between ticks, program writes, pastes that fail.
// Each box has a model: a user edit applies to the model of its box, a tick (or the slice
// that ends a long conversion) applies the conversion of the source's model to the
// other's; while a long conversion is in flight the other box keeps its model. Before any
// key, click or input-method event in one box acts on it, an edit of the other box that
// no tick has converted yet must have been converted into it, and a paste still going into
// either box must be all in (the view's aboutToAct): so no edit the user typed is lost, each
// box holds its model, and every input acts on the text as if the paste had gone in whole.
// Pastes go in slices of a few bytes. While one goes into the source, a tick converts what
// is in: the other box's model is not known until a conversion of all of it.

// Keeps Qt from ticking a timer by the clock: the fuzzer ticks them.
class NoClockTicks : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Timer; }
};
NoClockTicks *noClockTicks = nullptr;

std::optional<std::u16string> Convert(bool encrypt, const std::u16string &text)
{
    cipher::ConversionResult result = encrypt ? cipher::EncryptText(text) : cipher::DecryptText(text);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

struct BoxModel {
    ExactTextView *view = nullptr;
    const char *name = "";
    std::u16string model;
    int changes = 0;
    bool prepared = false; // aboutToAct since this step began, or since the last textEdited
    bool pasting = false; // a paste went in part; its slices raise textEdited with no aboutToAct
    bool stale = false; // converted from part of a paste into the source: the model is unknown
    bool allSelected = false; // Ctrl+A was the last input here: it must still select all
    bool atEnd = false; // Ctrl+End was the last input here: the caret must still be at the end
    bool normalize = false;
    int margin = 0;
    // The selection the user's edit found, after any conversion it waited for.
    std::size_t selBegin = 0, selEnd = 0, caret = 0;
};

struct FormFixture {
    Form2 form;
    BoxModel box[2];
    QTimer *timer[2] = {}; // Timer1 converts Text1 into Text2, Timer2 the reverse
    QTimer *slices = nullptr; // runs while a long conversion is in flight
    int source = -1; // the box the user changed last
    bool pending = false; // its last user edit not yet converted
    bool written = false; // a program write into the source since its last conversion
    bool converts = true; // the last conversion succeeded
    int ticks = 0;
};
FormFixture *shownForm = nullptr;

void ReportForm()
{
    if (!shownForm)
        return;
    FormFixture &ff = *shownForm;
    std::fprintf(stderr, "source %d pending %d written %d converts %d; Timer1 %d Timer2 %d slices %d\n", ff.source,
                 ff.pending, ff.written, ff.converts, ff.timer[0]->isActive(), ff.timer[1]->isActive(),
                 ff.slices->isActive());
    for (const BoxModel &b : ff.box) {
        std::fprintf(stderr, "%s model:%s\n%s view: %s\ncaret %zu anchor %zu\n", b.name, Hex(b.model).c_str(), b.name,
                     Hex(b.view->text().copy()).c_str(), b.view->caret().at, b.view->anchor().at);
    }
}

// What a tick (or a conversion a user edit waits for) does to the models.
void ConvertModel(FormFixture &ff)
{
    if (ff.source < 0 || !ff.pending)
        return;
    BoxModel &destination = ff.box[1 - ff.source];
    const std::optional<std::u16string> converted = Convert(ff.source == 0, ff.box[ff.source].model);
    if (converted)
        destination.model = *converted;
    else if (destination.stale) // it keeps the conversion of the part that was in
        destination.model = destination.view->text().copy();
    destination.stale = false;
    // An emptied box has nothing selected: the text written into it later leaves the caret
    // at its end, as around any program write at the caret.
    if (destination.model.empty())
        destination.allSelected = false;
    ff.converts = converted.has_value();
    ff.pending = false;
    ff.written = false;
}

// A tick or a slice has run: the conversion it finished, if any, is in the models. While
// a paste goes into the source, what it wrote into the other box is not the model's.
void AfterClock(FormFixture &ff)
{
    if (ff.source >= 0 && ff.box[ff.source].view->isPasting()) {
        ff.box[1 - ff.source].stale = true;
        return;
    }
    if (!ff.slices->isActive())
        ConvertModel(ff);
}

// The box holds its model, or, while a paste goes in, all of it but a run still to come.
bool Holds(const BoxModel &b)
{
    const std::u16string t = b.view->text().copy();
    if (!b.view->isPasting())
        return t == b.model;
    if (t.size() > b.model.size())
        return false;
    std::size_t prefix = 0;
    while (prefix < t.size() && t[prefix] == b.model[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < t.size() - prefix && t[t.size() - 1 - suffix] == b.model[b.model.size() - 1 - suffix])
        ++suffix;
    return prefix + suffix == t.size();
}

void PrepareSlot(FormFixture &ff, int x)
{
    BoxModel &b = ff.box[x];
    if (ff.source == 1 - x)
        ConvertModel(ff);
    Expect(!b.view->isPasting() && !ff.box[1 - x].view->isPasting(), Format("%s: input during a paste", b.name));
    Expect(b.view->text() == b.model,
           Format("%s: an edit of the other box was not converted before this box's input", b.name));
    if (b.allSelected) {
        Expect(b.view->anchor().at == 0 && b.view->caret().at == b.model.size(),
               Format("%s: a select-all became %zu-%zu", b.name, b.view->anchor().at, b.view->caret().at));
    }
    if (b.atEnd) {
        Expect(b.view->anchor().at == b.model.size() && b.view->caret().at == b.model.size(),
               Format("%s: a caret at the end went to %zu", b.name, b.view->caret().at));
    }
    b.allSelected = b.atEnd = false;
    b.prepared = true;
    b.selBegin = b.view->selectionStart().at;
    b.selEnd = b.view->selectionEnd().at;
    b.caret = b.view->caret().at;
}

void ChangeSlot(FormFixture &ff, int x)
{
    BoxModel &b = ff.box[x];
    if (!b.prepared) {
        // A slice of a paste, as a user edit of its own; the model has all of it already.
        Expect(b.pasting, Format("%s: textEdited without aboutToAct before it", b.name));
        ff.source = x;
        ff.pending = true;
        return;
    }
    b.prepared = false;
    ++b.changes;
    ff.source = x;
    ff.pending = true;
}

int FocusedBox(FormFixture &ff)
{
    QWidget *focus = ff.form.focusWidget();
    for (int x = 0; x < 2; ++x) {
        if (focus == ff.box[x].view)
            return x;
    }
    return -1;
}

// Tab until a box has the focus, as a user would.
int BoxWithFocus(FormFixture &ff)
{
    for (int i = 0; i < 4 && FocusedBox(ff) < 0; ++i) {
        QWidget *focus = ff.form.focusWidget();
        Note("Tab (to a box)");
        Key(focus ? *focus : ff.form, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    }
    if (FocusedBox(ff) < 0) {
        ff.box[0].view->setFocus(Qt::TabFocusReason);
        Note("(focus put in Text1)");
    }
    const int x = FocusedBox(ff);
    Expect(x >= 0, "no box takes the focus");
    return x;
}

void CheckLineStarts(const ExactTextView &v, const char *name, const char *when)
{
    const std::u16string t = v.text().copy();
    const std::size_t count = v.visualLineCount().index;
    Expect(count >= 1 && v.visualLineStart(LineNo{0}).at == 0,
           Format("%s: the first line starts at 0 (%s)", name, when));
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t s = v.visualLineStart(LineNo{i}).at;
        Expect(s > v.visualLineStart(LineNo{i - 1}).at && s <= t.size(),
               Format("%s: line %zu starts at %zu, after line %zu at %zu (%s)", name, i, s, i - 1,
                      v.visualLineStart(LineNo{i - 1}).at, when));
        Expect(!exact_text::isInsideAtom(t, s),
               Format("%s: line %zu starts at %zu, inside an atom (%s)", name, i, s, when));
    }
}

// Every line finished: the same as a fresh wrap at the box's width.
void CheckFinishedLines(BoxModel &b)
{
    b.view->finishLayout();
    CheckLineStarts(*b.view, b.name, "finished");
    if (b.view->font() != shared->font)
        return;
    VisualLines &own = shared->own;
    own.setWidth(b.view->viewport()->width() - 2 * b.margin - 1);
    own.reset(b.view->text());
    Expect(b.view->visualLineCount() == own.count(),
           Format("%s has %zu lines, a fresh wrap %zu", b.name, b.view->visualLineCount().index, own.count().index));
    for (std::size_t l = 0; l < own.count().index; ++l) {
        Expect(b.view->visualLineStart(LineNo{l}) == own.start(LineNo{l}),
               Format("%s starts line %zu at %zu, a fresh wrap at %zu", b.name, l,
                      b.view->visualLineStart(LineNo{l}).at, own.start(LineNo{l}).at));
    }
}

void CheckForm(FormFixture &ff)
{
    for (BoxModel &b : ff.box) {
        const std::u16string t = b.view->text().copy();
        Expect(b.stale || Holds(b), Format("%s does not hold its model: an edit was lost or misapplied", b.name));
        if (!b.view->isPasting())
            b.pasting = false;
        Expect(!exact_text::isInsideAtom(t, b.view->caret().at) && b.view->caret().at <= t.size(),
               Format("%s: caret %zu inside an atom", b.name, b.view->caret().at));
        Expect(!exact_text::isInsideAtom(t, b.view->anchor().at) && b.view->anchor().at <= t.size(),
               Format("%s: anchor %zu inside an atom", b.name, b.view->anchor().at));
        CheckLineStarts(*b.view, b.name, "estimates may be pending");
    }
    if (ff.source < 0) {
        Expect(!ff.timer[0]->isActive() && !ff.timer[1]->isActive(), "a timer runs before any edit");
        return;
    }
    Expect(ff.timer[ff.source]->isActive() && !ff.timer[1 - ff.source]->isActive(),
           Format("the timers do not name %s as the source", ff.box[ff.source].name));
    Expect(!ff.slices->isActive() || ff.pending, "a long conversion in flight with no edit to convert");
    if (!ff.pending && !ff.written && ff.converts) {
        const std::optional<std::u16string> converted = Convert(ff.source == 0, ff.box[ff.source].view->text().copy());
        Expect(converted && *converted == ff.box[1 - ff.source].view->text(), "the boxes do not agree");
    }
}

void Tick(FormFixture &ff)
{
    for (int x = 0; x < 2; ++x) {
        if (ff.timer[x]->isActive()) {
            Note(Format("tick of Timer%d", x + 1));
            ++ff.ticks;
            QMetaObject::invokeMethod(ff.timer[x], "timeout");
            // A long conversion it starts is written by the slice that ends it.
            if (ff.source == x)
                AfterClock(ff);
            return;
        }
    }
}

// A turn of the event loop while a long conversion is in flight.
void Slice(FormFixture &ff)
{
    Note("slice");
    QMetaObject::invokeMethod(ff.slices, "timeout");
    AfterClock(ff);
}

void SendKey(FormFixture &ff, int x, int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    Key(*ff.box[x].view, key, modifiers, text);
}

// After a user's action in box x: `expected` is the box's text when the action's result is
// known (applied to the text the edit found), or nothing when it is read from the box.
void AfterEdit(FormFixture &ff, int x, int changesBefore, bool edits, const std::optional<std::u16string> &expected,
               const char *what)
{
    BoxModel &b = ff.box[x];
    if (!edits) {
        Expect(b.changes == changesBefore, Format("%s: %s raised textEdited", b.name, what));
        Expect(b.view->text() == b.model, Format("%s: %s changed the text", b.name, what));
        return;
    }
    Expect(b.changes == changesBefore + 1,
           Format("%s: %s raised textEdited %d times", b.name, what, b.changes - changesBefore));
    if (expected) {
        b.model = *expected;
        Expect(Holds(b), Format("%s: text after %s", b.name, what));
    } else {
        Expect(!b.view->isPasting(), Format("%s: %s left a paste going in", b.name, what));
        b.model = b.view->text().copy();
    }
}

std::u16string Replaced(const BoxModel &b, const std::u16string &with)
{
    std::u16string t = b.model;
    t.replace(b.selBegin, b.selEnd - b.selBegin, with);
    return t;
}

bool Typable(const std::u16string &t)
{
    if (t.empty())
        return false;
    for (const char16_t u : t) {
        if (QChar(u).category() == QChar::Other_Control)
            return false;
    }
    return true;
}

void FormStep(FormFixture &ff, Input &in)
{
    for (BoxModel &b : ff.box) {
        b.prepared = false;
        b.selBegin = b.view->selectionStart().at;
        b.selEnd = b.view->selectionEnd().at;
        b.caret = b.view->caret().at;
    }
    switch (in.below(18)) {
    case 0:
    case 1: { // the clock: one tick or a few, or the slices of a long conversion
        for (unsigned n = 1 + in.byte() % 3; n > 0; --n) {
            if (ff.slices->isActive() && in.coin())
                Slice(ff);
            else
                Tick(ff);
        }
        break;
    }
    case 2:
    case 3:
    case 4: { // a key with a text: one unit, or several (an emoji, a combining sequence...)
        static const char16_t *const texts[] = {u"e\u0301",       u"\U0001F600",   u"\U0001F1EB\U0001F1F7",
                                                u"a\u0301\u0302", u"\u05D0\u05B8", u"ab",
                                                u"\u00FE",        u"\u00FF",       u"\u20AC",
                                                u"\u6771",        u"\uFEFF",       u"\u00AD",
                                                u"\u0301",        u"\u0001",       u"\u001B",
                                                u"x\u0008"};
        const int x = BoxWithFocus(ff);
        std::u16string typed;
        const unsigned kind = in.byte() % 4;
        if (kind == 0)
            typed = texts[in.byte() % std::size(texts)];
        else if (kind == 1)
            typed = static_cast<char16_t>(0x80 + in.byte() % 0x80);
        else
            typed = static_cast<char16_t>(u' ' + in.byte() % 0x5F);
        Note(Format("%s: type%s (selection %zu-%zu)", ff.box[x].name, Hex(typed).c_str(), ff.box[x].selBegin,
                    ff.box[x].selEnd));
        const int before = ff.box[x].changes;
        SendKey(ff, x,
                typed.size() == 1 && typed[0] >= u'a' && typed[0] <= u'z' ? Qt::Key_A + (typed[0] - u'a')
                                                                          : Qt::Key_unknown,
                Qt::NoModifier, toQString(typed));
        const bool edits = Typable(typed);
        AfterEdit(ff, x, before, edits, Replaced(ff.box[x], typed), "typing");
        break;
    }
    case 5: { // Enter, Backspace, Delete, and Ctrl with the last two
        const int x = BoxWithFocus(ff);
        BoxModel &b = ff.box[x];
        const unsigned which = in.byte() % 5;
        static const char *names[] = {"Return", "Backspace", "Delete", "Ctrl+Backspace", "Ctrl+Delete"};
        Note(Format("%s: %s (selection %zu-%zu)", b.name, names[which], b.selBegin, b.selEnd));
        const int before = b.changes;
        if (which == 0) {
            SendKey(ff, x, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            AfterEdit(ff, x, before, true, Replaced(b, u"\r\n"), "Return");
            break;
        }
        const bool back = which % 2 == 1;
        SendKey(ff, x, back ? Qt::Key_Backspace : Qt::Key_Delete, which >= 3 ? Qt::ControlModifier : Qt::NoModifier,
                {});
        // What it found, after any conversion it waited for.
        const std::size_t caret = b.caret;
        if (b.selBegin != b.selEnd) {
            AfterEdit(ff, x, before, true, Replaced(b, u""), names[which]);
        } else if (which == 1) {
            std::u16string t = b.model;
            t.erase(caret - UnitBefore(t, caret), UnitBefore(t, caret));
            AfterEdit(ff, x, before, caret > 0, t, names[which]);
        } else {
            // A grapheme cluster, or a word: some run next to the caret, ending at a whole unit.
            const bool edits = back ? caret > 0 : caret < b.model.size();
            const std::u16string found = b.model;
            AfterEdit(ff, x, before, edits, std::nullopt, names[which]);
            if (edits) {
                const std::u16string now = b.view->text().copy();
                const std::size_t gone = found.size() - std::min(found.size(), now.size());
                Expect(gone > 0 && now.size() < found.size(), Format("%s removed nothing", names[which]));
                if (back) {
                    Expect(now == found.substr(0, caret - gone) + found.substr(caret),
                           Format("%s removed something else", names[which]));
                } else {
                    Expect(now == found.substr(0, caret) + found.substr(caret + gone),
                           Format("%s removed something else", names[which]));
                    Expect(gone >= UnitAfter(found, caret), "Delete split a unit");
                }
            }
        }
        break;
    }
    case 6: { // Tab or Shift+Tab: to the other box, or on to the buttons
        QWidget *focus = ff.form.focusWidget();
        const bool shift = in.coin();
        Note(shift ? "Shift+Tab" : "Tab");
        Key(focus ? *focus : ff.form, shift ? Qt::Key_Backtab : Qt::Key_Tab, shift ? Qt::ShiftModifier : Qt::NoModifier,
            QStringLiteral("\t"));
        for (BoxModel &b : ff.box)
            Expect(b.stale || Holds(b), "Tab changed a text");
        break;
    }
    case 7:
    case 8: { // a paste: of our format, of other programs' text, or one that fails
        const int x = BoxWithFocus(ff);
        BoxModel &b = ff.box[x];
        const unsigned what = in.byte() % 6;
        const std::u16string units = in.text(6);
        const char *kind = "";
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (what == 5) {
            kind = "a cleared clipboard";
            clipboard->clear();
        } else {
            auto *mime = new QMimeData;
            if (what == 0 || what == 1) {
                kind = "own format";
                mime->setData(ExactTextView::ExactMimeType, LittleEndian(units));
            } else if (what == 2) {
                kind = "text/plain";
                mime->setText(toQString(units));
            } else if (what == 3) {
                kind = "empty data (an owner that never answered)";
            } else {
                kind = "empty own format and empty text";
                mime->setData(ExactTextView::ExactMimeType, {});
                mime->setText({});
            }
            clipboard->setMimeData(mime);
        }
        Note(Format("%s: Ctrl+V of %s%s (selection %zu-%zu)", b.name, kind, Hex(units).c_str(), b.selBegin, b.selEnd));
        const std::optional<std::u16string> clip = Incoming(clipboard->mimeData(), b.normalize);
        const int before = b.changes;
        SendKey(ff, x, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        b.pasting = b.view->isPasting();
        AfterEdit(ff, x, before, clip.has_value(), clip ? Replaced(b, *clip) : b.model, "a paste");
        break;
    }
    case 9: { // cut or copy
        const int x = BoxWithFocus(ff);
        BoxModel &b = ff.box[x];
        const bool cut = in.coin();
        Note(Format("%s: %s (selection %zu-%zu)", b.name, cut ? "Ctrl+X" : "Ctrl+C", b.selBegin, b.selEnd));
        const int before = b.changes;
        QGuiApplication::clipboard()->clear();
        SendKey(ff, x, cut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier,
                cut ? QStringLiteral("\x18") : QStringLiteral("\x03"));
        const bool edits = cut && b.selBegin != b.selEnd;
        if (b.selBegin != b.selEnd) {
            Expect(Incoming(QGuiApplication::clipboard()->mimeData(), false)
                       == b.model.substr(b.selBegin, b.selEnd - b.selBegin),
                   "copied in the own format");
        }
        AfterEdit(ff, x, before, edits, Replaced(b, u""), cut ? "Ctrl+X" : "Ctrl+C");
        break;
    }
    case 10: { // undo or redo: what it brings back is read from the box
        const int x = BoxWithFocus(ff);
        BoxModel &b = ff.box[x];
        const bool undo = in.coin();
        Note(Format("%s: %s", b.name, undo ? "Ctrl+Z" : "Ctrl+Y"));
        const int before = b.changes;
        SendKey(ff, x, undo ? Qt::Key_Z : Qt::Key_Y, Qt::ControlModifier,
                undo ? QStringLiteral("\x1a") : QStringLiteral("\x19"));
        Expect(b.changes <= before + 1, "undo raised textEdited more than once");
        AfterEdit(ff, x, before, b.changes > before, std::nullopt, undo ? "Ctrl+Z" : "Ctrl+Y");
        break;
    }
    case 11: { // a move, with Shift or not, or Select All, or a selection by the API
        const int x = BoxWithFocus(ff);
        BoxModel &b = ff.box[x];
        static const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Down};
        const unsigned what = in.byte() % 9;
        if (what == 6) {
            Note(Format("%s: Ctrl+A", b.name));
            SendKey(ff, x, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
            Expect(b.view->anchor().at == 0 && b.view->caret().at == b.model.size(), "Ctrl+A did not select all");
            b.allSelected = !b.model.empty();
        } else if (what == 8) {
            Note(Format("%s: Ctrl+End", b.name));
            SendKey(ff, x, Qt::Key_End, Qt::ControlModifier, {});
            Expect(b.view->caret().at == b.model.size(), "Ctrl+End did not go to the end");
            b.atEnd = true;
        } else if (what == 7) {
            const std::size_t n = b.model.size();
            const std::size_t a = in.below(static_cast<unsigned>(n + 1));
            const std::size_t c = in.below(static_cast<unsigned>(n + 1));
            Note(Format("%s: setSelection(%zu, %zu)", b.name, a, c));
            b.view->finishPaste(); // the program's own: no input that puts in a paste first
            // Not an input either: a conversion pending into the box stays pending, and a
            // box the conversion of a paste left behind keeps what it shows.
            const std::u16string before = b.view->text().copy();
            b.view->setSelection(TextPos{a}, TextPos{c});
            Expect(b.view->text() == before, "setSelection changed the text");
            b.allSelected = b.atEnd = false;
        } else {
            const bool shift = in.coin();
            Note(Format("%s: %smove key %u", b.name, shift ? "Shift+" : "", what));
            SendKey(ff, x, keys[what], shift ? Qt::ShiftModifier : Qt::NoModifier, {});
        }
        Expect(b.stale || b.view->text() == b.model, "a move changed the text");
        break;
    }
    case 12:
    case 13: { // the program writes a range of a box (the source, if there is one)
        const int x = ff.source >= 0 ? ff.source : static_cast<int>(in.byte() % 2);
        BoxModel &b = ff.box[x];
        const std::size_t n = b.model.size();
        const std::size_t a = in.below(static_cast<unsigned>(n + 1));
        const std::size_t e = a + in.below(static_cast<unsigned>(std::min<std::size_t>(4, n - a) + 1));
        std::u16string with = in.text(4);
        if (in.byte() % 4 == 0) { // a long one: lines left as estimates
            std::u16string chunk = with.empty() ? std::u16string(u"lorem ipsum ") : with + u" ";
            with.clear();
            for (unsigned k = 20 + in.below(300); k > 0; --k)
                with += chunk;
        }
        Note(Format("%s: writeRange(%zu, %zu,%s)", b.name, a, e, with.size() > 40 ? " (long)" : Hex(with).c_str()));
        const int before = b.changes;
        const bool wasPasting = b.view->isPasting();
        const std::size_t anchor = b.view->anchor().at;
        const std::size_t caret = b.view->caret().at;
        // It puts in the rest of a paste first, and names places in the whole of it.
        b.view->writeRange(TextPos{a}, TextPos{e}, with);
        b.model.replace(a, e - a, with);
        Expect(wasPasting
                   || (b.view->caret().at == Follow(b.model, caret, anchor, n, a, e, with.size())
                       && b.view->anchor().at == Follow(b.model, anchor, caret, n, a, e, with.size())),
               Format("a program write moved the selection %zu-%zu to %zu-%zu", anchor, caret, b.view->anchor().at,
                      b.view->caret().at));
        Expect(b.changes == before, "a program write raised textEdited");
        Expect(b.view->text() == b.model, "text after a program write");
        // A select-all stands while its ends follow the write to the text's ends; an emptied
        // box has nothing selected, and a later write at the caret leaves the caret after it.
        if (b.allSelected)
            b.allSelected = !b.model.empty() && Follow(b.model, anchor, caret, n, a, e, with.size()) == 0
                            && Follow(b.model, caret, anchor, n, a, e, with.size()) == b.model.size();
        if (x == ff.source)
            ff.written = true;
        break;
    }
    case 14: { // a click into a box: the focus, and the caret where the click is
        const int x = static_cast<int>(in.byte() % 2);
        BoxModel &b = ff.box[x];
        QWidget &port = *b.view->viewport();
        const QPointF at(in.below(static_cast<unsigned>(port.width())) + 0.5,
                         in.below(static_cast<unsigned>(port.height())) + 0.5);
        Note(Format("click into %s at %.1f,%.1f", b.name, at.x(), at.y()));
        b.view->setFocus(Qt::MouseFocusReason);
        Mouse(port, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        Expect(b.view->text() == b.model, "a click changed the text");
        break;
    }
    case 15: // the user pauses: the window paints, the views' own timers run
        Note("pause");
        QCoreApplication::processEvents();
        break;
    case 16: { // every line finished in both boxes
        Note("finish the layout");
        for (BoxModel &b : ff.box)
            CheckFinishedLines(b);
        break;
    }
    default: { // a burst: keys in one box, Tab, a key in the other, with no tick between
        const int x = BoxWithFocus(ff);
        const std::u16string typed = in.text(3);
        Note(Format("burst: %s types%s, Tab, the next box types q", ff.box[x].name, Hex(typed).c_str()));
        BoxModel &b = ff.box[x];
        for (const char16_t u : typed) {
            const std::u16string one(1, u);
            b.prepared = false;
            b.selBegin = b.view->selectionStart().at;
            b.selEnd = b.view->selectionEnd().at;
            const int before = b.changes;
            SendKey(ff, x, Qt::Key_unknown, Qt::NoModifier, toQString(one));
            // A lone surrogate is a key text of its own here.
            AfterEdit(ff, x, before, Typable(one), Replaced(b, one), "typing in a burst");
        }
        Key(*b.view, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        if (const int y = FocusedBox(ff); y >= 0) {
            BoxModel &c = ff.box[y];
            c.prepared = false;
            c.selBegin = c.view->selectionStart().at;
            c.selEnd = c.view->selectionEnd().at;
            const int before = c.changes;
            SendKey(ff, y, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
            AfterEdit(ff, y, before, true, Replaced(c, u"q"), "typing after Tab");
        }
        break;
    }
    }
}

int FormRun(Input &in)
{
    FormFixture ff;
    ff.box[0].view = ff.form.findChild<ExactTextView *>(QStringLiteral("Text1"));
    ff.box[1].view = ff.form.findChild<ExactTextView *>(QStringLiteral("Text2"));
    Expect(ff.box[0].view && ff.box[1].view, "Form2 has no Text1 or Text2");
    ff.box[0].name = "Text1";
    ff.box[1].name = "Text2";
    ff.box[0].normalize = true;
    const QList<QTimer *> timers = ff.form.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
    for (QTimer *t : timers) {
        t->installEventFilter(noClockTicks);
        if (t->objectName() == QLatin1String("Timer1"))
            ff.timer[0] = t;
        else if (t->objectName() == QLatin1String("Timer2"))
            ff.timer[1] = t;
        else if (t->objectName() == QLatin1String("sliceTimer"))
            ff.slices = t;
    }
    Expect(ff.timer[0] && ff.timer[1] && ff.slices, "Form2 has no Timer1, Timer2 or slice timer");
    // Texts of a few dozen units already convert in slices, a dozen units each, and say so.
    ff.form.setSlicing(40, 12, 0);
    for (int x = 0; x < 2; ++x) {
        ff.box[x].view->setPasteSliceBytes(4);
        // After Form2's own: these see what its slots did.
        QObject::connect(ff.box[x].view, &ExactTextView::aboutToAct, ff.box[x].view, [&ff, x] { PrepareSlot(ff, x); });
        QObject::connect(ff.box[x].view, &ExactTextView::textEdited, ff.box[x].view, [&ff, x] { ChangeSlot(ff, x); });
    }
    ff.form.show();
    QApplication::setActiveWindow(&ff.form);
    for (BoxModel &b : ff.box)
        b.margin = b.view->caretRect().top();
    shownForm = &ff;
    Note("Form2 shown");
    while (!in.done()) {
        FormStep(ff, in);
        CheckForm(ff);
    }
    // The ticks settle: the other box holds the conversion of every edit.
    for (BoxModel &b : ff.box)
        b.view->finishPaste();
    Tick(ff);
    for (int slice = 0; slice < 100000 && ff.slices->isActive(); ++slice)
        Slice(ff);
    Expect(!ff.slices->isActive(), "a long conversion never ends");
    CheckForm(ff);
    Expect(!ff.pending, "an edit is still not converted after a tick");
    for (BoxModel &b : ff.box)
        CheckFinishedLines(b);
    // TEVRIN_FUZZ_STEPS=1 shows what an input did (with -runs=1 on one file).
    if (qEnvironmentVariableIsSet("TEVRIN_FUZZ_STEPS")) {
        for (const std::string &step : steps)
            std::fprintf(stderr, "  %s\n", step.c_str());
        ReportForm();
    }
    shownForm = nullptr;
    QApplication::setActiveWindow(&shared->window);
    return 0;
}
} // namespace

// Random code units reach scripts that no installed font shapes, and the offscreen
// platform cannot raise or grab for a context menu; Qt says so each time.
static void QuietFontWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("OpenType support missing"))
        || message.startsWith(QLatin1String("This plugin does not support")))
        return;
    qt_message_output(type, context, message);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietFontWarnings);
    app = new QApplication(*argc, *argv);
    // The main window's boxes are in 13-pixel Arial.
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    QApplication::setFont(arial);
    // A press in the selection and a move would start a real drag, whose loop waits for
    // a mouse that never comes; drops are sent as events instead.
    QApplication::setStartDragDistance(1 << 20);
    shared = new Shared;
    shared->window.resize(420, 220);
    shared->window.show();
    QApplication::setActiveWindow(&shared->window);
    shared->font = shared->other.font();
    noClockTicks = new NoClockTicks;
    for (VisualLines *lines : {&shared->mirror, &shared->fresh, &shared->own})
        lines->setFont(shared->font);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    steps.clear();
    // Nothing of one input reaches the next: a paste of the clipboard "as it is" pastes only
    // what this input put there.
    ExactTextInputMethod::forgetPressCommit();
    QGuiApplication::clipboard()->clear();
    pressCommitted.clear();
    // Inputs that start with "F2" drive the whole main window; the rest, one view.
    if (size >= 2 && data[0] == 'F' && data[1] == '2') {
        Input in(data + 2, size - 2);
        return FormRun(in);
    }
    Input in(data, size);
    Fixture f;
    f.view.resize(static_cast<int>(60 + in.below(340)), static_cast<int>(40 + in.below(160)));
    f.view.show();
    f.view.setFocus();
    f.margin = f.view.caretRect().top();
    Expect(f.view.font() == shared->font, "the view's font");
    f.mirror.setWidth(1 + in.below(300));
    f.mirror.reset(u"");
    // Mostly a budget of a few lines, so that the mirror's edits leave estimates behind.
    const auto mirrorWidth = static_cast<std::size_t>(f.mirror.width());
    f.mirrorBudget = mirrorWidth % 4 == 0 ? VisualLines::EditBudget : 1 + mirrorWidth % 5;
    Note(Format("view %dx%d, mirror width %.0f, budget %zu", f.view.width(), f.view.height(), f.mirror.width(),
                f.mirrorBudget));
    QObject::connect(&f.view, &ExactTextView::textEdited, &f.view, [&f] { ++f.changes; });
    QObject::connect(&f.view, &ExactTextView::undoAvailable, &f.view, [&f](bool on) { f.undoSignal = on; });
    QObject::connect(&f.view, &ExactTextView::redoAvailable, &f.view, [&f](bool on) { f.redoSignal = on; });
    shownView = &f.view;
    shownModel = &f.model;
    while (!in.done()) {
        const std::u16string before = f.model;
        Step(f, in);
        CheckStep(f, before);
    }
    // Painting every step would take most of the run's time; it comes with the pauses
    // and once at the end.
    QCoreApplication::processEvents();
    for (int slice = 0; slice < 100000 && !f.mirror.isComplete(); ++slice)
        f.mirror.continueWrap(f.model, static_cast<std::size_t>(1 + slice % 3));
    Expect(f.mirror.isComplete(), "the mirror's wrap never ends");
    CheckMirror(f);
    shownView = nullptr;
    shownModel = nullptr;
    return 0;
}
