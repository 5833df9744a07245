// The line on a caption row that says why a box is not up to date, or which characters
// will not come back as they are, or how far a long conversion into the box is.
#pragma once

#include <QLabel>

#include <cstddef>

// Non-modal and never focused: it sits right of a box's caption, on the caption's row.
class ConversionReport : public QLabel
{
    Q_OBJECT

public:
    enum class Problem {
        CannotEncrypt, // the plain text holds characters without an encrypted form
        CannotDecrypt, // the encrypted text holds characters without a plain form
        ComesBackAsQuestionMark, // characters outside the code page convert as "?"
    };

    explicit ConversionReport(QWidget *parent = nullptr);

    // Shows the report for the first such character, at its 1-based position, and how many
    // more there are, in the row given (window coordinates). Words get shorter until it fits.
    // Characters are code points, as a reader counts them: an emoji is one. `questionMarks`:
    // how many "?" all of them come back as, one for each of their UTF-16 units (an emoji
    // has two), when that is more than one for each character.
    void report(Problem problem, char32_t first, std::size_t position, std::size_t more, const QRect &row,
                std::size_t questionMarks = 0);
    // While a long conversion runs: how far it is, in per cent, in the destination's row.
    void showProgress(int percent, const QRect &row);
    // A line of its own: how a paste from another program, or a copy, goes; a `problem`
    // in the problem's colour.
    void showStatus(const QString &status, bool problem, const QRect &row);

    // How a character is named: itself in quotes where it shows, else its mark's name or
    // its code. The quoted character is isolated from the sentence's direction, so a
    // right-to-left letter turns neither the sentence nor its quotes round.
    static QString nameOf(char32_t character);
    // The report in full words, and the shorter forms tried when the row is too narrow.
    static QStringList wordings(Problem problem, char32_t first, std::size_t position, std::size_t more,
                                std::size_t questionMarks = 0);

private:
    void setColour(const QColor &colour);
};
