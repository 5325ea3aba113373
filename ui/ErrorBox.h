#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

class QWidget;

// While the spectrum analysis runs, its local event loop swallows every input event, so a
// message box opened then could never be answered. The analysis holds a TBoxHold for its whole
// run; every box asked for meanwhile waits, in order, until the last hold is released and the
// program is back in an event loop that takes input.
class TBoxHold
{
public:
    TBoxHold();
    ~TBoxHold();
    TBoxHold(const TBoxHold&) = delete;
    TBoxHold& operator=(const TBoxHold&) = delete;

    static bool Held();
};

// Runs fnShow (which opens a message box) now, or after the holds end.
void ShowBoxWhenFree(std::function<void()> fnShow);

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
