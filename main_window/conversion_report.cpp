// The conversion report: which character, where, how many more, and what becomes of them.
#include "main_window/conversion_report.h"

#include "text_view/layout/invisible_marks.h"
#include "window_placement/window_style.h"

#include <QFontMetrics>
#include <QPalette>

namespace {

// 8.25 points at 96 dots per inch.
constexpr int ReportPixels = 11;
constexpr QRgb ProblemColour = qRgb(255, 120, 120);
constexpr QRgb StatusColour = qRgb(200, 200, 200);

} // namespace

ConversionReport::ConversionReport(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("conversionReport"));
    setFont(window_style::arial(ReportPixels));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    hide();
}

void ConversionReport::setColour(const QColor &colour)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, colour);
    setPalette(colours);
}

QString ConversionReport::nameOf(char32_t character)
{
    if (character < 0x10000 && marks::isMark(static_cast<char16_t>(character)))
        return marks::label(static_cast<char16_t>(character));
    if (QChar::isSpace(character) || QChar::category(character) == QChar::Other_Surrogate)
        return QStringLiteral("U+%1").arg(static_cast<unsigned>(character), 4, 16, QLatin1Char('0')).toUpper();
    QString shown = QString::fromUcs4(&character, 1);
    // A combining mark alone is drawn on a dotted circle, as character charts show it.
    if (const QChar::Category category = QChar::category(character); category == QChar::Mark_NonSpacing
                                                                     || category == QChar::Mark_SpacingCombining
                                                                     || category == QChar::Mark_Enclosing)
        shown.prepend(QChar(0x25CC));
    // First strong isolate ... pop directional isolate.
    return tr("\u201C%1\u201D").arg(QChar(0x2068) + shown + QChar(0x2069));
}

QStringList ConversionReport::wordings(Problem problem, char32_t first, std::size_t position, std::size_t more,
                                       std::size_t questionMarks)
{
    const QString name = nameOf(first);
    const QString at = QString::number(position);
    const QString n = QString::number(more);
    switch (problem) {
    case Problem::CannotEncrypt:
        if (more == 0)
            return {tr("Not up to date: %1 at %2 cannot be encrypted").arg(name, at),
                    tr("%1 at %2 cannot be encrypted").arg(name, at), tr("%1 at %2: no encrypted form").arg(name, at)};
        return {tr("Not up to date: %1 at %2 and %3 more cannot be encrypted").arg(name, at, n),
                tr("%1 at %2 and %3 more cannot be encrypted").arg(name, at, n),
                tr("%1 at %2, %3 more: not encryptable").arg(name, at, n), tr("%1 at %2 +%3").arg(name, at, n)};
    case Problem::CannotDecrypt:
        if (more == 0)
            return {tr("Not up to date: %1 at %2 cannot be decrypted").arg(name, at),
                    tr("%1 at %2 cannot be decrypted").arg(name, at), tr("%1 at %2: no plain form").arg(name, at)};
        return {tr("Not up to date: %1 at %2 and %3 more cannot be decrypted").arg(name, at, n),
                tr("%1 at %2 and %3 more cannot be decrypted").arg(name, at, n),
                tr("%1 at %2, %3 more: not decryptable").arg(name, at, n), tr("%1 at %2 +%3").arg(name, at, n)};
    case Problem::ComesBackAsQuestionMark:
        // A character past U+FFFF is two UTF-16 units, and each converts as "?".
        if (questionMarks > more + 1) {
            if (more == 0)
                return {tr("%1 at %2 will come back as \u201C??\u201D").arg(name, at),
                        tr("%1 at %2 comes back as \u201C??\u201D").arg(name, at),
                        tr("%1 at %2 \u2192 \u201C??\u201D").arg(name, at)};
            const QString marks = QString::number(questionMarks);
            return {tr("%1 at %2 and %3 more will come back as %4 question marks").arg(name, at, n, marks),
                    tr("%1 at %2 and %3 more come back as %4 \u201C?\u201D").arg(name, at, n, marks),
                    tr("%1 at %2 +%3 \u2192 %4 \u201C?\u201D").arg(name, at, n, marks)};
        }
        if (more == 0)
            return {tr("%1 at %2 will come back as \u201C?\u201D").arg(name, at),
                    tr("%1 at %2 comes back as \u201C?\u201D").arg(name, at),
                    tr("%1 at %2 \u2192 \u201C?\u201D").arg(name, at)};
        return {tr("%1 at %2 and %3 more will come back as \u201C?\u201D").arg(name, at, n),
                tr("%1 at %2 and %3 more come back as \u201C?\u201D").arg(name, at, n),
                tr("%1 at %2 +%3 \u2192 \u201C?\u201D").arg(name, at, n)};
    }
    return {};
}

void ConversionReport::report(Problem problem, char32_t first, std::size_t position, std::size_t more, const QRect &row,
                              std::size_t questionMarks)
{
    const QStringList words = wordings(problem, first, position, more, questionMarks);
    setGeometry(row);
    const QFontMetrics metrics(font());
    QString shown = words.last();
    for (const QString &wording : words) {
        if (metrics.horizontalAdvance(wording) <= row.width()) {
            shown = wording;
            break;
        }
    }
    setColour(QColor(ProblemColour));
    setText(shown);
    setToolTip(words.first());
    setAccessibleName(words.first());
    show();
}

void ConversionReport::showProgress(int percent, const QRect &row)
{
    const QString status = tr("Converting\u2026 %1 %").arg(percent);
    // Skips the update when the same percentage is already shown in the same row. Hiding keeps
    // text and geometry, so a hidden label must still go on to show(). After report() the text
    // differs, so the colour, tooltip and accessible name are replaced too.
    if (!isHidden() && text() == status && geometry() == row)
        return;
    setGeometry(row);
    setColour(QColor(StatusColour));
    setText(status);
    setToolTip(status);
    // A screen reader hears that it converts, not each step of the count.
    setAccessibleName(tr("Converting\u2026"));
    show();
}

void ConversionReport::showStatus(const QString &status, bool problem, const QRect &row)
{
    setGeometry(row);
    setColour(QColor(problem ? ProblemColour : StatusColour));
    setText(status);
    setToolTip(status);
    setAccessibleName(status);
    show();
    raise();
}
