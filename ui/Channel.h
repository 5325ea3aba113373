#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

// The question which channel of a two-channel file to take. Created once at start-up and
// hidden between questions; the user leaves it only with Left or Right.
class TChannelForm : public QDialog
{
    Q_OBJECT

public:
    explicit TChannelForm(QWidget* pParent = nullptr);

    // Shows the file name and asks modally; the button pressed stores 0 (Left) or 1 (Right)
    // through piChannel. The default button offers the channel other than *piChannel.
    void AskChannel(const std::string& fileName, int* piChannel);

public slots:
    // Escape and the window manager's close do not leave the dialog: there is no Cancel.
    void reject() override {}

protected:
    // Asks the window manager for a title bar without buttons before the dialog is mapped.
    void showEvent(QShowEvent* pEvent) override;

private:
    QLineEdit* FileEdit;
    QPushButton* LeftButton;
    QPushButton* RightButton;

    void LeftButtonClick();
    void RightButtonClick();

    int* m_piChannel = nullptr;
};
