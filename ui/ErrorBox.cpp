#include "ui/ErrorBox.h"

#include "ui/Icon.h"

#include <QMessageBox>
#include <QPointer>

#include <deque>

namespace
{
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
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Kirvane"),
                            text + QStringLiteral("."), QMessageBox::Ok, owner.data());
            // A box keeps the desktop's font, not the condensed one of its owner's design.
            box.setFont(QApplication::font());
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
