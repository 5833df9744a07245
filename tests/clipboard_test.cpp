// The clipboard and drag data of the exact text view: what is offered, and what a paste
// or a drop takes from the data.
#include "text_view/input/clipboard.h"

#include "text_view/document/atoms.h"
#include "text_view/document/qt_string.h"
#include "text_view/input/x11_selection_reader.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Units = std::optional<std::u16string>;

// Writes two bytes a unit, low byte first whatever the host's byte order, so 0xD800 becomes 00 D8.
// Pairing is not checked, which lets a row carry a lone surrogate that UTF-8 could not.
QByteArray Utf16le(std::u16string_view text)
{
    QByteArray bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Data offered as (format, bytes) pairs, as another program's clipboard or drop offers it.
std::unique_ptr<QMimeData> Offer(std::vector<std::pair<QString, QByteArray>> formats)
{
    auto data = std::make_unique<QMimeData>();
    for (auto &[format, bytes] : formats)
        data->setData(format, bytes);
    return data;
}

// To QMimeData these are two separate formats, so a row can offer both with different bytes to
// show which one wins.
const QString Plain = QStringLiteral("text/plain");
const QString Utf8 = QStringLiteral("text/plain;charset=utf-8");

TEST(exact_clipboard, what_a_paste_takes_from_the_data)
{
    struct Row {
        const char *name;
        std::vector<std::pair<QString, QByteArray>> offered;
        Units exact; // a paste into the encrypted box
        Units normalized; // a paste into the plain box
    };
    // The rows fix the order of choice and what counts as no answer. Our own format comes first,
    // but only with a whole number of units: three bytes or none fall through to the text formats.
    // UTF-8 text comes next and ends the search even when it is empty, giving nothing although
    // plain text is there. Only text read from the text formats has its line breaks changed; our
    // own units keep a lone LF or CR in both columns.
    const std::vector<Row> table = {
        {"nothing offered", {}, std::nullopt, std::nullopt},
        {"our own units, line breaks as they are",
         {{exact_clipboard::ExactMimeType, Utf16le(u"a\nb\r\xD800")}, {Plain, "a\nb\r?"}},
         u"a\nb\r\xD800",
         u"a\nb\r\xD800"},
        {"our own format with an odd byte is not ours",
         {{exact_clipboard::ExactMimeType, "abc"}, {Plain, "x"}},
         u"x",
         u"x"},
        {"our own format empty", {{exact_clipboard::ExactMimeType, ""}}, std::nullopt, std::nullopt},
        {"our own format empty, beside plain text: the plain text",
         {{exact_clipboard::ExactMimeType, ""}, {Plain, "a\nb"}},
         u"a\nb",
         u"a\r\nb"},
        {"plain text, line breaks made CR LF in the plain box",
         {{Plain, "one\ntwo\rthree\r\n"}},
         u"one\ntwo\rthree\r\n",
         u"one\r\ntwo\r\nthree\r\n"},
        {"line breaks at both ends and beside multi-byte characters",
         {{Utf8, "\n\xC3\xA9\r\xE2\x82\xAC\r\n\r"}},
         u"\n\u00E9\r\u20AC\r\n\r",
         u"\r\n\u00E9\r\n\u20AC\r\n\r\n"},
        {"plain text empty: a failed paste", {{Plain, ""}}, std::nullopt, std::nullopt},
        {"leading U+FEFF from UTF-8 text kept",
         {{Utf8, "\xEF\xBB\xBF"
                 "ab"}},
         u"\uFEFFab",
         u"\uFEFFab"},
        {"leading U+FEFF from plain text kept",
         {{Plain, "\xEF\xBB\xBF"
                  "ab"}},
         u"\uFEFFab",
         u"\uFEFFab"},
        {"trailing NUL of UTF-8 text kept",
         {{Utf8, QByteArray("ab\0", 3)}},
         std::u16string(u"ab\0", 3),
         std::u16string(u"ab\0", 3)},
        {"UTF-8 text before plain text", {{Utf8, "utf8"}, {Plain, "plain"}}, u"utf8", u"utf8"},
        {"UTF-8 text empty: the owner's answer, not the plain text",
         {{Utf8, ""}, {Plain, "plain"}},
         std::nullopt,
         std::nullopt},
        {"charset in capitals",
         {{QStringLiteral("text/plain;charset=UTF-8"), "\xEF\xBB\xBFx"}},
         u"\uFEFFx",
         u"\uFEFFx"},
        {"bytes that are no UTF-8 become the replacement character",
         {{Utf8, "a\xFF"
                 "b"}},
         u"a\uFFFDb",
         u"a\uFFFDb"},
        {"a sequence cut short by a line break: each byte a replacement character",
         {{Utf8, "a\xE2\x82\nb"}},
         u"a\uFFFD\uFFFD\nb",
         u"a\uFFFD\uFFFD\r\nb"},
        {"astral character", {{Utf8, "\xF0\x9F\x98\x80"}}, u"\U0001F600", u"\U0001F600"},
        {"only a format that is no text", {{QStringLiteral("image/png"), "png"}}, std::nullopt, std::nullopt},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QMimeData> data = Offer(row.offered);
        // Both reads use the same data, so the first must leave it as it was for the second.
        EXPECT_EQ(exact_clipboard::from(data.get(), false), row.exact);
        EXPECT_EQ(exact_clipboard::from(data.get(), true), row.normalized);
    }
    // A null pointer is answered like data that holds no text.
    EXPECT_EQ(exact_clipboard::from(nullptr, true), std::nullopt);
}

TEST(exact_clipboard, copied_units_come_back_exactly)
{
    // The NUL row gives its length, 14 characters and the NUL, because a string built from the
    // pointer alone would stop before the NUL.
    const std::vector<std::u16string> table = {
        u"plain",
        u"a\r\nb",
        u"lone\rCR and\nLF",
        u"\uFEFFleading mark",
        std::u16string(u"NUL at the end\0", 15),
        u"lone \xD800 surrogate",
        u"\U0001F468\u200D\U0001F469",
    };
    for (const std::u16string &units : table) {
        SCOPED_TRACE(QString::fromStdU16String(units).toStdString());
        const std::unique_ptr<QMimeData> copied(exact_clipboard::toMime(units));
        // Normalizing is on to show that it does not touch our own units: read through a text
        // format, the lone CR and LF would come back as CR LF and the lone surrogate as U+FFFD.
        EXPECT_EQ(exact_clipboard::from(copied.get(), true), units);
        EXPECT_EQ(exact_clipboard::exactFrom(copied.get()), units);
    }
}

TEST(exact_clipboard, other_programs_see_every_character_a_lone_surrogate_replaced)
{
    // A lone 0xD800 has no UTF-8 form, so the text formats carry U+FFFD in its place, while the
    // surrogate pair after it stays one character.
    const std::unique_ptr<QMimeData> copied(exact_clipboard::toMime(u"\uFEFFa\xD800\U0001F600"));
    EXPECT_EQ(toView(copied->text()), u"\uFEFFa\uFFFD\U0001F600");
    // Read back as another program's text: the mark at the start survives there too.
    EXPECT_EQ(exact_clipboard::from(Offer({{Utf8, copied->data(Utf8)}}).get(), false), u"\uFEFFa\uFFFD\U0001F600");
}

TEST(exact_clipboard, empty_copy_is_no_edit)
{
    // Zero units come back as nothing, not as an empty string, so a caller can tell this from a
    // paste that replaces a selection.
    const std::unique_ptr<QMimeData> copied(exact_clipboard::toMime(u""));
    EXPECT_EQ(exact_clipboard::from(copied.get(), true), std::nullopt);
    EXPECT_EQ(exact_clipboard::exactFrom(copied.get()), std::nullopt);
}

// The decoded text is the string the box keeps: text of three bytes a unit must not keep
// a buffer sized for one unit a byte.
TEST(exact_clipboard, decoded_text_holds_little_more_than_itself)
{
    for (const bool normalize : {false, true}) {
        SCOPED_TRACE(normalize ? "line breaks made CR LF" : "as it is");
        QByteArray cjk;
        // Every fiftieth unit is a LF: 98000 characters of three bytes and 2000 line breaks make
        // 296000 bytes for 100000 units.
        for (int i = 0; i < 100000; ++i)
            cjk += (i % 50 == 49) ? QByteArray("\n") : QByteArray("\xE6\xBC\xA2"); // U+6F22, LF
        const std::unique_ptr<QMimeData> data = Offer({{Utf8, cjk}});
        const std::optional<std::u16string> text = exact_clipboard::from(data.get(), normalize);
        ASSERT_TRUE(text);
        // Each of the 2000 LFs gains a CR when normalized, hence 102000.
        EXPECT_EQ(text->size(), normalize ? 102000u : 100000u);
        // The room allowed beyond the text is a quarter of it and 4096 units: 129096 in all for
        // 100000 units, far below the 296000 of a buffer with one unit a byte.
        EXPECT_LE(text->capacity(), text->size() + text->size() / 4 + 4096);
    }
}

} // namespace

namespace {

// A long paste is read a slice at a time: whatever the slice size, the slices make what a
// whole read gives, and none ends inside a character, a CR LF or a surrogate pair.
TEST(exact_clipboard, slices_of_a_paste_join_to_the_whole)
{
    // Holds characters of one to four bytes, a lone CR and a lone LF, a CR before a CR LF, and a
    // CR as the last byte, where no LF can follow. The literal is broken after BF because the "c"
    // that comes next would be read as part of the hex escape.
    const QByteArray utf8 = QByteArrayLiteral("\xEF\xBB\xBF"
                                              "caf\xC3\xA9\r\nna\xC3\xAF"
                                              "ve\rlone\nLF\r\r\n\xE6\x9D\xB1\xF0\x9F\x98\x80 end\r");
    // The same traps in our own units, with a high surrogate followed by "x", which makes no pair.
    const std::u16string exact = u"a\r\nb\U0001F600c\r\r\n\xD800x\r\n";
    struct Row {
        const char *name;
        std::vector<std::pair<QString, QByteArray>> offered;
        bool normalize;
    };
    const std::vector<Row> table = {
        {"UTF-8 as it is", {{Utf8, utf8}}, false},
        {"UTF-8, line breaks made CR LF", {{Utf8, utf8}}, true},
        {"our own units", {{exact_clipboard::ExactMimeType, Utf16le(exact)}}, true},
    };
    for (const Row &row : table) {
        const std::unique_ptr<QMimeData> data = Offer(row.offered);
        const Units whole = exact_clipboard::from(data.get(), row.normalize);
        ASSERT_TRUE(whole.has_value()) << row.name;
        // The small sizes matter most: a four-byte character, or a CR LF in our own units, does
        // not fit into 1 to 3 bytes, so a slice has to go beyond the size asked for rather than
        // cut it.
        for (std::size_t bytes = 1; bytes <= 9; ++bytes) {
            SCOPED_TRACE(std::string(row.name) + ", slices of " + std::to_string(bytes));
            // Each size needs a new Reader, since reading moves it forward to the end.
            std::optional<exact_clipboard::Reader> reader = exact_clipboard::Reader::Open(data.get(), row.normalize);
            ASSERT_TRUE(reader.has_value());
            std::u16string joined;
            std::vector<std::size_t> ends;
            while (!reader->atEnd()) {
                const std::u16string slice = reader->next(bytes);
                // An empty slice before the end could keep this loop running for ever, so it stops
                // the test at once.
                ASSERT_FALSE(slice.empty());
                joined += slice;
                ends.push_back(joined.size());
            }
            EXPECT_EQ(joined, *whole);
            // The ends are checked only once the whole text is joined. A slice that stops between
            // CR and LF looks complete until the LF of the next slice is there, so a check inside
            // the loop would miss it.
            for (const std::size_t end : ends)
                EXPECT_FALSE(exact_text::isInsideAtom(joined, end)) << "a slice ends inside an atom at " << end;
            EXPECT_EQ(reader->unitsLeft(), 0u);
        }
    }
    // Empty UTF-8 text gives no Reader, just as a whole read of it gives nothing. The offered data
    // is a temporary that lives to the end of this statement, long enough for the call.
    EXPECT_FALSE(exact_clipboard::Reader::Open(Offer({{Utf8, {}}}).get(), true).has_value());
}

} // namespace

// The target a paste asks another program's X11 selection for: the most exact it offers.
TEST(exact_clipboard, x11_target_is_the_most_exact_offered)
{
    using x11_selection::Target;
    // The rank of a target decides, not its place in the offer: exact units, UTF-8 plain text,
    // UTF8_STRING, then STRING. Case is ignored in the charset, as "UTF-8" shows, but not in the
    // target name UTF8_STRING. An offer with none of these, even an empty one, gives Target::Qt.
    const struct {
        const char *name;
        std::vector<std::string> offered;
        Target chosen;
    } table[] = {
        {"our own format first",
         {"UTF8_STRING", "text/plain;charset=utf-8", "application/x-tevrin-text-utf16le"},
         Target::Exact},
        {"UTF-8 plain text before UTF8_STRING",
         {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8"},
         Target::Utf8Plain},
        {"UTF-8 spelt in capitals", {"text/plain;charset=UTF-8"}, Target::Utf8Plain},
        {"UTF8_STRING alone, as terminals offer", {"TARGETS", "UTF8_STRING", "STRING", "TEXT"}, Target::Utf8String},
        {"Latin-1 only", {"STRING", "TEXT", "COMPOUND_TEXT"}, Target::Latin1String},
        {"UTF8_STRING before STRING", {"STRING", "UTF8_STRING"}, Target::Utf8String},
        {"the locale's encodings only: left to Qt", {"TEXT", "COMPOUND_TEXT"}, Target::Qt},
        {"plain text of no charset: left to Qt", {"text/plain"}, Target::Qt},
        {"a near miss is no match", {"utf8_string", "text/plain;charset=utf-16"}, Target::Qt},
        {"nothing offered", {}, Target::Qt},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(x11_selection::Choose(row.offered), row.chosen);
    }
}
