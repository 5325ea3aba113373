/*
 * Asks which mixer slot takes the next result, using the radio button captions as the only record
 * of which slots are taken. Each showing preselects a free slot, PutName then writes the result's
 * name on the checked button, and MarkEmpty restores the free caption later. PutName relies on the
 * selection, so it belongs after the dialog has been answered.
 */
#include "ui/kvPrompt.h"

#include "ui/Controls.h"

#include <QPushButton>
#include <QRadioButton>

namespace
{
// The outer design size is 365 x 241; this is its client area inside a usual frame, as for the
// main window.
constexpr int ClientWidth = 357;
constexpr int ClientHeight = 214;
} // namespace

TPromptForm::TPromptForm(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_EmptyCaption(QStringLiteral("[") + QString(20, u' ') + QStringLiteral("]"))
{
    setObjectName(QStringLiteral("PromptForm"));
    setWindowTitle(QStringLiteral("Choose the Mixer Slot"));
    setFont(DesignFont());
    setFixedSize(ClientWidth, ClientHeight);
    setModal(true);

    // Addresses of the named members, so one loop fills both them and SlotButtons with the same
    // buttons in slot order.
    QRadioButton** const buttons[] = {&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4,
                                      &RadioButton5};
    for (int i = 0; i < SlotCount; ++i)
    {
        // One group: radio buttons with the same parent exclude each other.
        auto* pButton = new QRadioButton(m_EmptyCaption, this);
        pButton->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        pButton->setGeometry(16, 16 + 36 * i, 250, 17);
        *buttons[i] = pButton;
        SlotButtons[i] = pButton;
    }
    RadioButton1->setChecked(true);

    OkButton = new QPushButton(QStringLiteral("&Ok"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setGeometry(276, 16, 75, 25);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(276, 172, 75, 25);
    // Keeps Cancel from becoming the default button when it has the focus, so Enter stays with Ok.
    CancelButton->setAutoDefault(false);
    // Escape rejects the dialog as Cancel does.
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TPromptForm::showEvent(QShowEvent* pEvent)
{
    FormActivate();
    QDialog::showEvent(pEvent);
}

void TPromptForm::FormActivate()
{
    for (QRadioButton* pButton : SlotButtons)
    {
        // Only an exact match counts as free. With names in slots 0 and 1, slot 2 gets checked,
        // which unchecks the others.
        if (pButton->text() == m_EmptyCaption)
        {
            pButton->setChecked(true);
            return;
        }
    }
}

int TPromptForm::PutName(const QString& name)
{
    for (int i = 0; i < SlotCount; ++i)
    {
        if (SlotButtons[i]->isChecked())
        {
            // A taken slot is relabelled too, which is how a result replaces another when none is
            // free.
            SlotButtons[i]->setText(name);
            return i;
        }
    }
    return -1;
}

void TPromptForm::MarkEmpty(int iSlot)
{
    if (iSlot >= 0 && iSlot < SlotCount)
        SlotButtons[iSlot]->setText(m_EmptyCaption);
}
