#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QRadioButton;

// The question which mixer slot takes the next result. The dialog is also the record of which
// slots are taken: a slot's radio button shows the name of the result in it, or
// EmptyCaption() while it is free. Created once at start-up and hidden between questions.
class TPromptForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int SlotCount = 5;

    explicit TPromptForm(QWidget* pParent = nullptr);

    // "[", 20 blanks, "]": the caption of a free slot.
    const QString& EmptyCaption() const { return m_EmptyCaption; }

    // Labels the selected slot with the name and returns its index (0 to 4), or -1 when no
    // button is selected.
    int PutName(const QString& name);
    // The mixer has cleared slot iSlot.
    void MarkEmpty(int iSlot);

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    // Selects the first free slot; with none free the last selection stays. Runs on every
    // showing of the dialog.
    void FormActivate();

    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QRadioButton* RadioButton4;
    QRadioButton* RadioButton5;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    const QString m_EmptyCaption;
    // RadioButton1 to RadioButton5, in slot order.
    QRadioButton* SlotButtons[SlotCount];
};
