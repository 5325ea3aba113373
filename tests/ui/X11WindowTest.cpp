// What the windows tell an X11 window manager, read back from the X server: the channel dialog's
// title bar without buttons, and the icon every window carries. Run on a virtual X display
// (tests/ui/CMakeLists.txt starts one).

#include "UiTestSupport.h"

#include "ui/Channel.h"
#include "ui/ErrorBox.h"

#include <QPushButton>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
xcb_connection_t* Connection()
{
    auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return pX11 != nullptr ? pX11->connection() : nullptr;
}

// The 32-bit values of a window's property; empty when it has none.
std::vector<std::uint32_t> Property(const QWidget& window, const char* pszName)
{
    xcb_connection_t* pConnection = Connection();
    xcb_intern_atom_reply_t* pAtom = xcb_intern_atom_reply(
        pConnection,
        xcb_intern_atom(pConnection, 1, static_cast<std::uint16_t>(std::strlen(pszName)), pszName),
        nullptr);
    if (pAtom == nullptr)
        return {};
    const xcb_atom_t atom = pAtom->atom;
    std::free(pAtom);
    if (atom == XCB_ATOM_NONE)
        return {};
    xcb_get_property_reply_t* pReply = xcb_get_property_reply(
        pConnection,
        xcb_get_property(pConnection, 0, static_cast<xcb_window_t>(window.winId()), atom,
                         XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr);
    std::vector<std::uint32_t> values;
    if (pReply != nullptr && pReply->format == 32)
    {
        const auto* p = static_cast<const std::uint32_t*>(xcb_get_property_value(pReply));
        values.assign(p, p + xcb_get_property_value_length(pReply) / 4);
    }
    std::free(pReply);
    return values;
}
} // namespace

class TX11WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void TheChannelDialogHasATitleBarWithoutButtons();
    void TheMainWindowCarriesTheIcon();
};

void TX11WindowTest::initTestCase()
{
    QVERIFY2(Connection() != nullptr, "not on an X11 display");
}

void TX11WindowTest::TheChannelDialogHasATitleBarWithoutButtons()
{
    TChannelForm dialog;
    std::vector<std::uint32_t> hints;
    TModalAnswerer answerer;
    answerer.Then(
        [&](QWidget*)
        {
            hints = Property(dialog, "_MOTIF_WM_HINTS");
            Child<QPushButton>(dialog, "LeftButton")->click();
        });
    int iChannel = 1;
    dialog.AskChannel("stereo.wav", &iChannel);
    QCOMPARE(iChannel, 0);
    // Flags, functions, decorations: both counted; moving alone allowed (no "all", no
    // minimise 8, maximise 16 or close 32); the border and the title drawn, nothing else.
    QVERIFY(hints.size() >= 3);
    QCOMPARE(hints[0] & 3u, 3u);
    QCOMPARE(hints[1], 4u);
    QCOMPARE(hints[2], 2u | 8u);
}

void TX11WindowTest::TheMainWindowCarriesTheIcon()
{
    auto pForm = ShowMainWindow();
    // Images one after another, each its width, its height and that many ARGB pixels.
    const std::vector<std::uint32_t> icon = Property(*pForm, "_NET_WM_ICON");
    std::vector<std::uint32_t> widths;
    for (std::size_t at = 0; at + 2 <= icon.size(); at += 2 + icon[at] * icon[at + 1])
    {
        QCOMPARE(icon[at], icon[at + 1]);
        widths.push_back(icon[at]);
    }
    QVERIFY2(widths.size() >= 4, qPrintable(QString::number(icon.size())));
    QVERIFY(std::find(widths.begin(), widths.end(), 48u) != widths.end());
}

int main(int argc, char** argv)
{
    TKirvaneApplication app(argc, argv);
    TX11WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "X11WindowTest.moc"
