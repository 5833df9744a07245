// Form2's report of what a tick could not convert, and of characters that come back as "?".
#include "main_window/form2.h"

#include "cipher/shift_cipher.h"
#include "main_window/box_text.h"
#include "main_window/conversion_report.h"
#include "main_window/sliced_conversion.h"
#include "text_view/document/positions.h"
#include "text_view/view/exact_text_view.h"

#include <QLabel>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using box_text::unitCount;
using box_text::units;

char32_t CodePointAt(TextRef text, std::size_t i)
{
    if (i + 1 < text.size() && QChar::isHighSurrogate(text[i]) && QChar::isLowSurrogate(text[i + 1]))
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i];
}

} // namespace

void Form2::showConverted(const ExactTextView &source, std::optional<std::size_t> pairsBefore)
{
    clearFailure();
    if (source.warningCount() > 0)
        reportForeign(source, pairsBefore);
}

QRect Form2::reportRow(const ExactTextView &box) const
{
    // The box's caption row, right of the caption, down to the top of the box (the caption
    // itself reaches one pixel into the box).
    const QLabel &caption = &box == Text1 ? *Label1 : *Label2;
    const int left = caption.geometry().right() + 5;
    return QRect(left, caption.y(), box.geometry().right() + 1 - left, box.y() - caption.y());
}

void Form2::reportFailure(ExactTextView &source, ExactTextView &destination, cipher::Direction direction,
                          const std::vector<std::size_t> &positions, std::optional<std::size_t> pairsBefore)
{
    source.setErrorPositions(positions);
    if (!destination.errorPositions().empty())
        destination.setErrorPositions({});
    const auto problem = direction == cipher::Direction::Encrypt ? ConversionReport::Problem::CannotEncrypt
                                                                 : ConversionReport::Problem::CannotDecrypt;
    // Only characters of the code page fail to convert, each a single unit; the units
    // before the first may hold surrogate pairs.
    const std::size_t first = positions.front() - 1;
    const std::size_t position = (pairsBefore ? first - *pairsBefore : source.codePointsBefore(TextPos{first})) + 1;
    m_conversionReport->report(problem, units(source, first, first + 1)[0], position, positions.size() - 1,
                               reportRow(destination));
}

void Form2::reportForeign(const ExactTextView &source, std::optional<std::size_t> pairsBefore)
{
    const std::optional<TextPos> first = source.firstWarning();
    if (!first)
        return;
    const std::size_t at = first->at;
    // Both units of a surrogate pair are outside the code page, and flagged: the pair is
    // one character, which converts unit by unit as two "?".
    const std::size_t pairs = source.surrogatePairCount();
    m_conversionReport->report(ConversionReport::Problem::ComesBackAsQuestionMark,
                               CodePointAt(units(source, at, std::min(at + 2, unitCount(source))), 0),
                               (pairsBefore ? at - *pairsBefore : source.codePointsBefore(TextPos{at})) + 1,
                               source.warningCount() - pairs - 1, reportRow(source), source.warningCount());
}

void Form2::clearFailure()
{
    for (ExactTextView *box : {Text1, Text2}) {
        if (!box->errorPositions().empty())
            box->setErrorPositions({});
    }
    if (!m_conversionReport->isHidden())
        m_conversionReport->hide();
}

void Form2::reportOutOfMemory(const ExactTextView &destination)
{
    m_notUpToDate = &destination;
    m_showsTransfer = false;
    m_transferReport->showStatus(tr("Not enough memory to convert: not up to date"), true, reportRow(destination));
}

void Form2::watchTransfers()
{
    m_transferReport = new ConversionReport(this);
    m_transferReport->setObjectName(QStringLiteral("transferReport"));
    connect(m_conversion, &SlicedConversion::outOfMemory, this, [this] {
        if (const ExactTextView *destination = m_conversion->destination())
            reportOutOfMemory(*destination);
    });
    for (ExactTextView *box : {Text1, Text2}) {
        connect(box, &ExactTextView::transferChanged, this, [this, box](ExactTextView::Transfer transfer) {
            using Transfer = ExactTextView::Transfer;
            m_showsTransfer = transfer != Transfer::Idle;
            switch (transfer) {
            case Transfer::Idle:
                // The transfer's news goes; that a box is behind stays said.
                if (m_notUpToDate)
                    reportOutOfMemory(*m_notUpToDate);
                else
                    m_transferReport->hide();
                return;
            case Transfer::Waiting:
                m_transferReport->showStatus(tr("Waiting for the other program\u2026"), false, reportRow(*box));
                return;
            case Transfer::GaveUp:
                m_transferReport->showStatus(tr("The other program did not answer: nothing was pasted"), true,
                                             reportRow(*box));
                return;
            case Transfer::OutOfMemory:
                m_transferReport->showStatus(tr("Not enough memory: nothing was changed"), true, reportRow(*box));
                return;
            }
        });
    }
}
