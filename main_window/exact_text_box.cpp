// The exact text box. (First cut: whole-document writes; to be refined.)
#include "main_window/exact_text_box.h"

#include <QTextBlock>

namespace {

QString toDocument(std::u16string_view text)
{
    QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

std::u16string fromDocument(const QString &document)
{
    QString s = document;
    s.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    s.replace(QChar::LineFeed, QStringLiteral("\r\n"));
    return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::size_t>(s.size()));
}

} // namespace

ExactTextBox::ExactTextBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_programWrite)
            return;
        m_text = fromDocument(document()->toRawText());
        emit Change();
    });
}

void ExactTextBox::setText(std::u16string_view text)
{
    if (text == m_text)
        return;
    m_programWrite = true;
    setPlainText(toDocument(text));
    m_programWrite = false;
    m_text.assign(text);
}

void ExactTextBox::setMarkedPositions(const std::vector<std::size_t> &positions)
{
    m_marked = positions;
}
