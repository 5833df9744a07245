// libFuzzer target: random user edits and program writes on the exact text box, each
// checked against a plain string kept by a model of its own.
#include "main_window/exact_text_box.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each input gets a new box and an empty UTF-16 string as its model, and its bytes choose
// operations until they run out. For Enter, pastes, input-method commits and program writes the
// model works out the result itself; for typing, deleting and cutting it replays the first change
// the document reported. After each operation, pending events run and both the box's text and its
// document are compared with the model. A mismatch prints both sides and aborts, which libFuzzer
// records as a crash. The application object is made once and serves all inputs.
QApplication *app = nullptr;

// Reads the fuzzer's bytes as a stream of small numbers.
class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    // Past the end this gives 0, so an operation begun on the last byte still finishes with
    // defined values.
    unsigned byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Two bytes are drawn so that offsets above 255 can be reached; the result is 0 to n - 1. With
    // n = 0 it returns 0, avoiding a division by zero, and uses up no input.
    unsigned below(unsigned n) { return n == 0 ? 0 : (byte() | byte() << 8) % n; }
    char16_t unit()
    {
        static const char16_t awkward[] = {u'\r', u'\n', u'\0', u'\t', 0x1B, 0x7F, 0x81, 0x9D, 0x2028, 0x2029,
                                           0xFDD0, 0xFDD1, 0xFFFC, 0xFEFF, 0xA0, 0x240D, ExactTextBox::StandIn, 0xD800, 0xDC00};
        // CR and LF have a quarter of the draws to themselves, so that pairs, lone halves and
        // reversed pairs come up often. The last case can give any unit, lone surrogates included.
        switch (byte() % 4) {
        case 0: return awkward[byte() % std::size(awkward)];
        case 1: return static_cast<char16_t>(u'a' + byte() % 26);
        case 2: return byte() % 2 ? u'\r' : u'\n';
        default: return static_cast<char16_t>(byte() | byte() << 8);
        }
    }
    std::u16string units(unsigned most)
    {
        std::u16string s;
        for (unsigned n = below(most + 1); n > 0; --n)
            s += unit();
        return s;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

void Dump(const char *name, std::u16string_view text)
{
    std::fprintf(stderr, "%s:", name);
    for (const char16_t c : text)
        std::fprintf(stderr, " %04x", static_cast<unsigned>(c));
    std::fprintf(stderr, "\n");
}

// Both point at the current input's locals, so that Fail can print the two sides without each
// caller passing them.
const std::u16string *shownModel = nullptr;
const ExactTextBox *shownBox = nullptr;

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "mismatch: %s\n", what);
    if (shownModel && shownBox) {
        Dump("model", *shownModel);
        Dump("box  ", shownBox->text());
        const QString document = shownBox->document()->toRawText();
        // The view only borrows the QString's units, so the string is held in a named local until
        // they are printed.
        Dump("document", std::u16string_view(reinterpret_cast<const char16_t *>(document.utf16()), static_cast<std::size_t>(document.size())));
    }
    std::abort();
}

bool Marked(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC;
}

// The model's own mapping: a CR LF is one document position, every other unit one.
std::size_t TextPosition(const std::u16string &text, int documentPosition)
{
    std::size_t i = 0;
    // For "a", CR, LF, "b", document position 2 gives offset 3: one unit for the "a", two for the
    // pair. A position past the end gives the text's size.
    for (int d = 0; d < documentPosition && i < text.size(); ++d)
        i += (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
    return i;
}

QString DisplayForm(const std::u16string &text)
{
    QString display;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            display += QChar::ParagraphSeparator;
            ++i;
        } else {
            display += QChar(Marked(text[i]) ? ExactTextBox::StandIn : text[i]);
        }
    }
    return display;
}

// Each CR LF, lone CR or lone LF becomes one CR LF. CR, CR, LF, LF therefore gives three breaks:
// the first CR alone, the pair, and the last LF alone.
std::u16string Normalized(const std::u16string &text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            out += u"\r\n";
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One contentsChange signal, counted in document positions rather than model units. The added text
// is copied when the signal arrives, because a later change in the same operation may alter it.
struct DocumentChange {
    int position, removed, added;
    QString addedText;
};

// sendEvent delivers at once, so the edit has been handled when this returns. The character typed
// comes from the text argument, not from the key code.
void Key(QWidget &box, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(&box, &release);
}

} // namespace

// Random code units reach scripts that no installed font shapes; Qt says so for each.
static void QuietFontWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("OpenType support missing")))
        return;
    qt_message_output(type, context, message);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt picks its platform plugin when the application is constructed, so this has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietFontWarnings);
    app = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    ExactTextBox box;
    box.resize(200, 120);
    box.show();

    std::vector<DocumentChange> changes;
    QObject::connect(box.document(), &QTextDocument::contentsChange, &box, [&](int position, int removed, int added) {
        QTextCursor c(box.document());
        c.setPosition(position);
        // characterCount includes the final paragraph separator, so the last valid cursor position
        // is one less; a reported range that reaches further is cut there.
        c.setPosition(std::min(position + added, box.document()->characterCount() - 1), QTextCursor::KeepAnchor);
        changes.push_back({position, removed, added, c.selectedText()});
    });

    std::u16string model;
    std::u16string base; // the text of the last program write: where undoing all ends
    bool normalize = false;
    shownModel = &model;
    shownBox = &box;
    const bool trace = qEnvironmentVariableIsSet("TEVRIN_FUZZ_TRACE");
    while (!in.done()) {
        const QTextCursor selection = box.textCursor();
        // Taken before the operation, while the model and document still agree: the replacements
        // below need offsets into the old text.
        const std::size_t from = TextPosition(model, selection.selectionStart());
        const std::size_t to = TextPosition(model, selection.selectionEnd());
        bool qtEdit = false; // the editor's own edit: the model follows what the document did
        changes.clear();
        const unsigned op = in.below(12);
        if (trace) {
            std::fprintf(stderr, "op %u selection %zu-%zu\n", op, from, to);
            Dump("  model", model);
        }
        switch (op) {
        case 0: case 1: { // the program writes a text that differs in one place, or not at all
            std::u16string next = model;
            const std::size_t at = in.below(static_cast<unsigned>(next.size() + 1));
            next.replace(at, std::min<std::size_t>(in.below(4), next.size() - at), in.units(4));
            box.setText(next);
            // Undo is expected to stop at the last write that changed something. A write of the
            // same text leaves that point where it was, so the user's edits before it must still
            // be undoable.
            if (next != model)
                base = next;
            model = next;
            break;
        }
        case 2: { // select
            QTextCursor c = box.textCursor();
            const int end = box.document()->characterCount() - 1;
            c.setPosition(static_cast<int>(in.below(static_cast<unsigned>(end + 1))));
            // The second position may lie before the first, so selections run both ways or are
            // empty.
            c.setPosition(static_cast<int>(in.below(static_cast<unsigned>(end + 1))), QTextCursor::KeepAnchor);
            box.setTextCursor(c);
            break;
        }
        case 3: { // type a character
            const char16_t c = in.byte() % 8 == 0 ? ExactTextBox::StandIn : static_cast<char16_t>(u' ' + in.below(0x60));
            Key(box, Qt::Key_A, Qt::NoModifier, QString(QChar(c)));
            qtEdit = true;
            break;
        }
        case 4:
            Key(box, in.byte() % 2 ? Qt::Key_Backspace : Qt::Key_Delete);
            // How much one key removes is the editor's decision, so the model takes it from the
            // recorded change.
            qtEdit = true;
            break;
        case 5:
            Key(box, Qt::Key_Return);
            model.replace(from, to - from, u"\r\n");
            break;
        case 6: { // copy, then check what was copied
            Key(box, Qt::Key_C, Qt::ControlModifier);
            if (from != to) {
                const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(ExactTextBox::ExactMimeType);
                if (std::u16string(reinterpret_cast<const char16_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()) / 2)
                    != model.substr(from, to - from))
                    Fail("copy");
            }
            break;
        }
        case 7:
            Key(box, Qt::Key_X, Qt::ControlModifier);
            qtEdit = true;
            break;
        case 8: { // paste something of the fuzzer's
            const std::u16string clip = in.units(6);
            auto *mime = new QMimeData;
            mime->setData(ExactTextBox::ExactMimeType,
                          QByteArray(reinterpret_cast<const char *>(clip.data()), static_cast<qsizetype>(clip.size() * 2)));
            // The clipboard takes ownership of the data, so it is not deleted here.
            QGuiApplication::clipboard()->setMimeData(mime);
            Key(box, Qt::Key_V, Qt::ControlModifier);
            // Only pastes are normalised. An empty clip is still expected to remove the selection.
            model.replace(from, to - from, normalize ? Normalized(clip) : clip);
            break;
        }
        case 9: { // undo everything, then redo everything
            const std::u16string before = model;
            // The limit ends the loop if the box goes on reporting that undo is available.
            for (int i = 0; i < 1000 && box.isUndoAvailable(); ++i)
                Key(box, Qt::Key_Z, Qt::ControlModifier);
            // Before any program write the base is empty, so undoing must then end at an empty
            // text.
            if (box.text() != base)
                Fail("undo to the last program write");
            for (int i = 0; i < 1000 && box.isRedoAvailable(); ++i)
                Key(box, Qt::Key_Y, Qt::ControlModifier);
            // Undoing and redoing everything cancel out, so the model itself is left alone.
            if (box.text() != before)
                Fail("redo");
            break;
        }
        case 10: { // an input method's commit, composed first or not
            const bool compose = in.byte() % 2 == 1;
            const std::u16string commit = in.units(3);
            if (trace) {
                std::fprintf(stderr, "  compose %d\n", compose);
                Dump("  commit", commit);
            }
            std::size_t at = from;
            std::size_t end = to;
            if (compose) {
                QInputMethodEvent preedit(QStringLiteral("xy"), {});
                QApplication::sendEvent(&box, &preedit);
                model.erase(from, to - from); // composing replaces the selection
                // A lone CR and LF that meet become a line break, and the caret goes after it.
                if (at > 0 && at < model.size() && model[at - 1] == u'\r' && model[at] == u'\n')
                    ++at;
                end = at;
            }
            QInputMethodEvent event(QString(), {});
            event.setCommitString(QString(reinterpret_cast<const QChar *>(commit.data()), static_cast<qsizetype>(commit.size())));
            QApplication::sendEvent(&box, &event);
            if (!commit.empty()) // an empty commit leaves the selection
                model.replace(at, end - at, commit);
            break;
        }
        default:
            // The model starts with exact pastes, so it relies on a new box starting in that mode
            // too.
            normalize = !normalize;
            box.setPasteMode(normalize ? ExactTextBox::PasteMode::NormalizeLineBreaks : ExactTextBox::PasteMode::Exact);
            break;
        }
        // A key that changed nothing, such as Backspace at the start, records no change and leaves
        // the model as it is.
        if (qtEdit && !changes.empty()) {
            // The first change is the edit; any later one only joins a CR and an LF.
            const DocumentChange &c = changes.front();
            // Position and removed count refer to the document before the edit, so both ends are
            // converted before the model is altered.
            const std::size_t begin = TextPosition(model, c.position);
            const std::size_t end = TextPosition(model, c.position + c.removed);
            std::u16string added;
            for (const QChar ch : c.addedText)
                added += ch == QChar::ParagraphSeparator ? std::u16string(u"\r\n") : std::u16string(1, ch.unicode());
            model.replace(begin, end - begin, added);
        }
        // Work the operation put off until the event loop runs is done here, so the checks see its
        // effect as well.
        QCoreApplication::processEvents();
        if (box.text() != model)
            Fail("text");
        // The text can be right while the document shows it wrongly, so the two are checked
        // separately.
        if (box.document()->toRawText() != DisplayForm(model))
            Fail("document");
    }
    return 0;
}
