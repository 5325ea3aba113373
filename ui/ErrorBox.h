#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <new>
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
// icon and OK. A word too wide for the box (a long number in a conversion error) is shown
// shortened in its middle.
void ShowStandardError(const QString& text, QWidget* pOwner = nullptr);

// The box for a command that ran out of memory: caption "Error", a stop icon and OK. The
// command has been abandoned; the window keeps the source and result it had before.
void ShowOutOfMemoryError(QWidget* pOwner = nullptr);

// Runs one command of a window. A conversion error (or any other exception) abandons the
// command and is shown in the standard error box, running out of memory in the out-of-memory
// box; the program goes on. Every handler that a control triggers runs through here, so
// nothing is ever thrown into Qt's event dispatch.
template <class F> void RunCommand(QWidget* pOwner, F&& fnCommand)
{
    try
    {
        std::forward<F>(fnCommand)();
    }
    catch (const std::bad_alloc&)
    {
        ShowOutOfMemoryError(pOwner);
    }
    catch (const std::exception& error)
    {
        ShowStandardError(QString::fromStdString(error.what()), pOwner);
    }
}

// The application object: its name, its windows' icon and the desktop entry they belong to;
// its notify() is the last guard for an exception that escapes an event handler not wrapped by
// RunCommand.
class TKirvaneApplication : public QApplication
{
public:
    TKirvaneApplication(int& argc, char** argv);
    bool notify(QObject* pReceiver, QEvent* pEvent) override;
};
