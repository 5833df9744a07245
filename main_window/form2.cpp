// Form2, the main window. (First cut: layout only.)
#include "main_window/form2.h"

#include "main_window/exact_text_box.h"

#include <QPushButton>
#include <QVBoxLayout>

Form2::Form2(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(tr("Tevrin 1.0"));
    auto *layout = new QVBoxLayout(this);
    Text1 = new ExactTextBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text2 = new ExactTextBox(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    auto *about = new QPushButton(tr("About"), this);
    about->setObjectName(QStringLiteral("Command3"));
    layout->addWidget(Text1);
    layout->addWidget(Text2);
    layout->addWidget(about);
    connect(about, &QPushButton::clicked, this, &Form2::aboutRequested);
}
