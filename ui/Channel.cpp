#include "ui/Channel.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// The Motif window manager hints: which of the fields below count, the window manager's
// functions allowed on the window, and the parts of the frame it draws.
constexpr std::uint32_t MotifFunctionsHint = 1u << 0;
constexpr std::uint32_t MotifDecorationsHint = 1u << 1;
constexpr std::uint32_t MotifMoveFunction = 1u << 2;
constexpr std::uint32_t MotifBorderDecoration = 1u << 1;
constexpr std::uint32_t MotifTitleDecoration = 1u << 3;

// A title bar with nothing in it on X11. For a title-only dialog Qt allows only moving and
// resizing and says nothing of the frame, which window managers draw as usual, minimise,
// maximise and close buttons included, though none of them does anything; these hints ask for
// the title and the border alone and allow only moving. Elsewhere the flags alone speak.
void AskForTitleOnly(QWidget& window)
{
    auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (pX11 == nullptr || pX11->connection() == nullptr)
        return;
    xcb_connection_t* pConnection = pX11->connection();
    const char* const pszName = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* pAtom = xcb_intern_atom_reply(
        pConnection,
        xcb_intern_atom(pConnection, 0, static_cast<std::uint16_t>(std::strlen(pszName)), pszName),
        nullptr);
    if (pAtom == nullptr)
        return;
    const xcb_atom_t atom = pAtom->atom;
    std::free(pAtom);
    // Flags, functions, decorations, input mode, status.
    const std::uint32_t hints[5] = {MotifFunctionsHint | MotifDecorationsHint, MotifMoveFunction,
                                    MotifBorderDecoration | MotifTitleDecoration, 0, 0};
    xcb_change_property(pConnection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), atom, atom, 32, 5, hints);
    xcb_flush(pConnection);
}
} // namespace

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
    m_piChannel = nullptr; // the answer's place lives only as long as the question
}

void TChannelForm::showEvent(QShowEvent* pEvent)
{
    // The native window exists by now, and is mapped after this event.
    AskForTitleOnly(*this);
    QDialog::showEvent(pEvent);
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
