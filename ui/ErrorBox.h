#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <utility>

class QWidget;

// The standard error box: the error's text followed by a period, the caption "Kirvane", a stop
// icon and OK.
void ShowStandardError(const QString& text, QWidget* pOwner = nullptr);

// Runs one command of a window. A conversion error (or any other exception) abandons the
// command and is shown in the standard error box; the program goes on. Every handler that a
// control triggers runs through here, so nothing is ever thrown into Qt's event dispatch.
template <class F> void RunCommand(QWidget* pOwner, F&& fnCommand)
{
    try
    {
        std::forward<F>(fnCommand)();
    }
    catch (const std::exception& error)
    {
        ShowStandardError(QString::fromStdString(error.what()), pOwner);
    }
}

// The application object: its notify() is the last guard for an exception that escapes an
// event handler not wrapped by RunCommand.
class TKirvaneApplication : public QApplication
{
public:
    TKirvaneApplication(int& argc, char** argv);
    bool notify(QObject* pReceiver, QEvent* pEvent) override;
};
