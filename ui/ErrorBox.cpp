#include "ui/ErrorBox.h"

#include "ui/Icon.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <deque>

namespace
{
// A box's label wraps at spaces only, and cuts off a word wider than the box can grow: each
// word wider than a third of the screen (and 400 pixels) is shortened in its middle with an
// ellipsis, so that its start and its end both show.
QString ShortenLongWords(const QString& text, const QMessageBox& box)
{
    const QFontMetrics metrics(box.font());
    int iWidth = 400;
    if (const QScreen* pScreen = box.screen())
        iWidth = std::min(iWidth, pScreen->availableGeometry().width() / 3);
    QString shown;
    qsizetype i = 0;
    while (i < text.size())
    {
        if (text.at(i).isSpace())
        {
            shown += text.at(i++);
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && !text.at(j).isSpace())
            ++j;
        const QString word = text.mid(i, j - i);
        shown += metrics.horizontalAdvance(word) > iWidth
                     ? metrics.elidedText(word, Qt::ElideMiddle, iWidth)
                     : word;
        i = j;
    }
    return shown;
}

int HoldCount = 0;
std::deque<std::function<void()>>& WaitingBoxes()
{
    static std::deque<std::function<void()>> boxes;
    return boxes;
}

// Shows the boxes that waited, one after the other; a box that waits again (a hold taken while
// one is open) stays in the queue.
void ShowWaitingBoxes()
{
    while (!TBoxHold::Held() && !WaitingBoxes().empty())
    {
        std::function<void()> fnShow = std::move(WaitingBoxes().front());
        WaitingBoxes().pop_front();
        fnShow();
    }
}
} // namespace

TBoxHold::TBoxHold()
{
    ++HoldCount;
}

TBoxHold::~TBoxHold()
{
    if (--HoldCount == 0 && !WaitingBoxes().empty())
        // Shown from the event loop the program returns to, not from inside the releasing code.
        QMetaObject::invokeMethod(
            qApp, [] { ShowWaitingBoxes(); }, Qt::QueuedConnection);
}

bool TBoxHold::Held()
{
    return HoldCount > 0;
}

void ShowBoxWhenFree(std::function<void()> fnShow)
{
    if (TBoxHold::Held())
    {
        WaitingBoxes().push_back(std::move(fnShow));
        return;
    }
    fnShow();
}

void ShowStandardError(const QString& text, QWidget* pOwner)
{
    if (pOwner == nullptr)
        pOwner = QApplication::activeWindow();
    const QPointer<QWidget> owner(pOwner);
    ShowBoxWhenFree(
        [text, owner]
        {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Kirvane"), QString(),
                            QMessageBox::Ok, owner.data());
            // A box keeps the desktop's font, not the condensed one of its owner's design.
            box.setFont(QApplication::font());
            box.setText(ShortenLongWords(text + QStringLiteral("."), box));
            box.exec();
        });
}

void ShowOutOfMemoryError(QWidget* pOwner)
{
    if (pOwner == nullptr)
        pOwner = QApplication::activeWindow();
    const QPointer<QWidget> owner(pOwner);
    ShowBoxWhenFree(
        [owner]
        {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                            QStringLiteral("Not enough memory for this command."), QMessageBox::Ok,
                            owner.data());
            box.setFont(QApplication::font());
            box.exec();
        });
}

TKirvaneApplication::TKirvaneApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Kirvane"));
    // Every window carries the icon, and the desktop matches the windows to kirvane.desktop.
    setWindowIcon(KirvaneIcon());
    setDesktopFileName(QStringLiteral("kirvane"));
}

bool TKirvaneApplication::notify(QObject* pReceiver, QEvent* pEvent)
{
    try
    {
        return QApplication::notify(pReceiver, pEvent);
    }
    catch (const std::bad_alloc&)
    {
        ShowOutOfMemoryError();
        return true;
    }
    catch (const std::exception& error)
    {
        ShowStandardError(QString::fromStdString(error.what()));
        return true;
    }
}
