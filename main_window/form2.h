// Form2, the main window: the plain box, the encrypted box, "About" and "Exit", and the
// two timers that keep the boxes converted into each other.
#pragma once

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class ConversionReport;
class SlicedConversion;
class ExactTextView;
class QLabel;
class QPushButton;
class QTimer;
namespace cipher {
enum class Direction;
} // namespace cipher

// How one keystroke travels from Text1 to Text2:
//  1. The user types into Text1; the box updates its text() and raises Change.
//  2. Text1_Change() stops Timer2 and starts Timer1 (unless it already runs); from now
//     on the direction is "plain to encrypted", held only in the two timers.
//  3. Within 10 ms Timer1 ticks: Timer1_Timer() takes the range of Text1 changed since the
//     last conversion, EncryptText converts it, and Text2 takes it in place of that
//     range's old conversion (or whole, when Text2 does not hold Text1's conversion). That
//     write raises no Change, so the direction stays as the user set it and no tick ever
//     writes into the box the user edited last.
//  4. Timer1 keeps ticking for the rest of the run, hidden or shown. A tick whose source
//     has not changed since the last conversion skips it: the result would be the same.
//     After half a second of such ticks it ticks every 100 ms instead, to cost next to
//     nothing while idle; the next Change brings it back to 10 ms.
// An edit of one box while the other's last edit waits for its tick (a paste, then at
// once a key in the other box) would overwrite it, and a move or a select-all would act
// on the text without it: so before any key, click or input-method event acts on a box,
// what the other box has not yet converted is converted into it (and a paste still going
// into either box is put in whole), and the input applies to that. Both edits stand, in
// the order they were made, and each lands where the user put it.
// A switch of box converts nothing of what the two boxes already agree on: when the box
// the user leaves is all converted and converts back to exactly its own text, the first
// tick the other way converts what was typed in the new source alone, as any key.
// If the source holds a character without a converted form, the tick writes nothing;
// the characters are marked in the source and a line on the other box's caption row
// says that box is not up to date, until a tick converts again. A character outside the
// code page converts as "?": it is underlined in its box, and the line says so on the
// source's caption row. Each write of a tick is an undo step of its own in the box it
// writes, so whatever it overwrote is one Ctrl+Z away there.
// A long conversion (a paste of megabytes) runs in slices of a few milliseconds, each on
// a turn of the event loop of its own, into a text of its own (SlicedConversion): the
// destination keeps its text until the whole conversion is known, and takes it in one write. An edit of the
// source meanwhile keeps what was converted before the edit's start; any input in the
// destination first finishes the conversion, so that it acts on the converted text.
// Once a conversion has run for half a second, the destination's caption row says how
// far it is.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    explicit Form2(QWidget *parent = nullptr);
    ~Form2() override;

    // For tests: conversions of more than `longConversion` units run in slices of
    // `sliceUnits` units each (0: as many as a slice's time allows), and the status shows
    // once one has run for `statusDelay` milliseconds.
    void setSlicing(std::size_t longConversion, std::size_t sliceUnits, int statusDelay);

signals:
    // "About" was clicked; the About window's handler takes it from here.
    void aboutRequested();

protected:
    // The close box ends the program, as "Exit" does: no window is left behind.
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void Text1_Change();
    void Text2_Change();
    void Timer1_Timer();
    void Timer2_Timer();
    void Command4_Click();

private:
    // A tick converts in slices what is long; a user edit that waits for the conversion
    // needs it whole, at once.
    enum class Pace { Sliced, AtOnce };

    // False when the source is the one last converted and nothing was done.
    bool convert(ExactTextView &source, ExactTextView &destination, cipher::Direction direction, Pace pace);
    void convertWhole(ExactTextView &source, ExactTextView &destination, cipher::Direction direction);
    void startConversion(ExactTextView &source, ExactTextView &destination, cipher::Direction direction,
                         std::size_t begin, std::size_t unchangedEnd, bool whole);
    // Whether the destination holds the conversion of the source as it was when last
    // converted, so that converting the source's changed range brings the two in step.
    bool inStepWith(const ExactTextView &source, const ExactTextView &destination) const;
    void tookConversion(ExactTextView &destination);
    // The long conversion is all known: written into its destination, or reported.
    void endConversion();
    void convertPendingInto(const ExactTextView &box);
    void startConverting(QTimer &timer);
    void slowDownWhenIdle(QTimer &timer);
    // `pairsBefore`: the surrogate pairs before the character a report names, when they
    // are counted already.
    void showConverted(const ExactTextView &source, std::optional<std::size_t> pairsBefore = {});
    // `positions`: the 1-based positions of the source's characters without a converted form.
    void reportFailure(ExactTextView &source, ExactTextView &destination, cipher::Direction direction,
                       const std::vector<std::size_t> &positions, std::optional<std::size_t> pairsBefore = {});
    // Characters outside the code page convert as "?": said on the source's caption row.
    void reportForeign(const ExactTextView &source, std::optional<std::size_t> pairsBefore);
    QRect reportRow(const ExactTextView &box) const;
    void clearFailure();
    // A paste from another program that waits or failed, and a copy that found no memory,
    // said on the box's caption row.
    void watchTransfers();
    // A conversion that found no memory: said on the destination's caption row, and again
    // after any report of a transfer, until a conversion brings the boxes into step.
    void reportOutOfMemory(const ExactTextView &destination);
    std::uint64_t versionOf(const ExactTextView &box) const;

    ExactTextView *Text1 = nullptr;
    ExactTextView *Text2 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    // The long conversion in flight, if any; while there is one, the destination is not in sync.
    SlicedConversion *m_conversion = nullptr;
    // Says which box is not up to date and why; hidden while the boxes agree.
    ConversionReport *m_conversionReport = nullptr;
    ConversionReport *m_transferReport = nullptr;
    const ExactTextView *m_notUpToDate = nullptr; // the box a conversion could not write
    bool m_showsTransfer = false; // m_transferReport says how a box's transfer went

    // Bumped by every Change of a box (the user's edits): a tick whose source has the
    // version it last converted has nothing to do, and compares no text to find that out.
    std::uint64_t m_text1Version = 0;
    std::uint64_t m_text2Version = 0;
    const ExactTextView *m_lastSource = nullptr;
    std::uint64_t m_lastSourceVersion = 0;
    // The destination holds the conversion of the last source as it was last converted.
    bool m_inSync = false;
    int m_idleTicks = 0;
    // Conversions of more units than this run in slices.
    std::size_t m_longConversion;
};
