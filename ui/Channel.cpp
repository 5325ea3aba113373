#include "ui/Channel.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

TChannelForm::TChannelForm(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ChannelForm"));
    setWindowTitle(QStringLiteral("Channel to use"));
    setFixedSize(203, 68);
    setModal(true);

    FileEdit = new QLineEdit(this);
    FileEdit->setObjectName(QStringLiteral("FileEdit"));
    FileEdit->setReadOnly(true);
    FileEdit->setGeometry(8, 8, 187, 21);

    LeftButton = new QPushButton(QStringLiteral("Left"), this);
    LeftButton->setObjectName(QStringLiteral("LeftButton"));
    LeftButton->setGeometry(24, 36, 75, 25);
    RightButton = new QPushButton(QStringLiteral("Right"), this);
    RightButton->setObjectName(QStringLiteral("RightButton"));
    RightButton->setGeometry(104, 36, 75, 25);

    connect(LeftButton, &QPushButton::clicked, this, &TChannelForm::LeftButtonClick);
    connect(RightButton, &QPushButton::clicked, this, &TChannelForm::RightButtonClick);
}

void TChannelForm::AskChannel(const std::string& fileName, int* piChannel)
{
    m_piChannel = piChannel;
    FileEdit->setText(QString::fromStdString(fileName));
    const bool bOfferLeft = piChannel != nullptr && *piChannel != 0;
    LeftButton->setDefault(bOfferLeft);
    RightButton->setDefault(!bOfferLeft);
    (bOfferLeft ? LeftButton : RightButton)->setFocus();
    if (const QScreen* pScreen = QGuiApplication::primaryScreen())
        move(pScreen->availableGeometry().center() - rect().center());
    exec();
}

void TChannelForm::LeftButtonClick()
{
    if (m_piChannel != nullptr)
        *m_piChannel = 0;
    accept();
}

void TChannelForm::RightButtonClick()
{
    if (m_piChannel != nullptr)
        *m_piChannel = 1;
    accept();
}
