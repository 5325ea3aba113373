#include "ui/ErrorBox.h"

#include <QMessageBox>

void ShowStandardError(const QString& text, QWidget* pOwner)
{
    if (pOwner == nullptr)
        pOwner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kirvane"), text + QStringLiteral("."),
                    QMessageBox::Ok, pOwner);
    box.exec();
}

void ShowOutOfMemoryError(QWidget* pOwner)
{
    if (pOwner == nullptr)
        pOwner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                    QStringLiteral("Not enough memory for this command."), QMessageBox::Ok, pOwner);
    box.exec();
}

TKirvaneApplication::TKirvaneApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Kirvane"));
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
