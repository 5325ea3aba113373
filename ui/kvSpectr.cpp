#include "ui/kvSpectr.h"

#include "signal/Sonogram.h"
#include "ui/ErrorBox.h"
#include "ui/GuiPrompts.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>

#include <exception>
#include <thread>
#include <utility>

namespace
{
// The outer design size is 435 x 300; this is its client area inside a usual frame, as for the
// main window.
constexpr int ClientWidth = 427;
constexpr int ClientHeight = 273;

bool IsUserInput(const QEvent* pEvent)
{
    switch (pEvent->type())
    {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    case QEvent::Close:
        // The window manager's close button; a window the program closes goes through.
        return pEvent->spontaneous();
    default:
        return false;
    }
}
} // namespace

// While an analysis runs the GUI thread keeps delivering events (painting, the player's
// report), but no window may be used: every input event of the application is swallowed
// here, and an Escape key press asks the analysis to stop. A message box asked for meanwhile
// (a repaint that reads a bad number) could not be answered, so boxes wait for the end.
class TAnalysisGuard : public QObject
{
public:
    explicit TAnalysisGuard(std::atomic<bool>& bStop) : m_bStop(bStop)
    {
        m_bStop.store(false);
        qApp->installEventFilter(this);
    }
    ~TAnalysisGuard() override { qApp->removeEventFilter(this); }
    TAnalysisGuard(const TAnalysisGuard&) = delete;
    TAnalysisGuard& operator=(const TAnalysisGuard&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (!IsUserInput(pEvent))
            return false;
        if (pEvent->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape)
            m_bStop.store(true);
        return true;
    }

private:
    const TBoxHold m_BoxHold;
    std::atomic<bool>& m_bStop;
};

TStretchImage::TStretchImage(QWidget* pParent) : QWidget(pParent) {}

QImage& TStretchImage::NewPicture()
{
    QImage picture(size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    m_Picture = picture;
    return m_Picture;
}

void TStretchImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_Picture.isNull())
        painter.drawImage(rect(), m_Picture);
}

TSpectrumForm::TSpectrumForm(QWidget* pParent) : QWidget(pParent, Qt::Window)
{
    setObjectName(QStringLiteral("SpectrumForm"));
    setWindowTitle(QStringLiteral("Spectrum"));
    move(200, 108);
    resize(ClientWidth, ClientHeight);
    Image1 = new TStretchImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());
}

void TSpectrumForm::BuildSpectrum(const std::int16_t* pSamples, std::int32_t iCount, bool bStereo)
{
    // Kept aside, so that an analysis that runs out of memory leaves the picture shown.
    std::optional<QImage> previous = std::move(m_SpectrumBitmap);
    m_SpectrumBitmap.reset();

    TSpectrumResult result;
    {
        const TAnalysisGuard guard(m_bStopRequested);
        // Keys typed before the analysis began count as pressed during it.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        // The analysis runs beside the GUI thread, which spins a local loop until it is done;
        // the loop only ends through the worker's queued call, so nothing here waits on time.
        QEventLoop loop;
        std::exception_ptr pFailure;
        std::thread worker(
            [&]
            {
                try
                {
                    result = BuildSpectrumPicture(
                        pSamples, iCount, bStereo, [this] { return m_bStopRequested.load(); },
                        m_iAnalysisThreads);
                }
                catch (...)
                {
                    pFailure = std::current_exception();
                }
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
        loop.exec();
        worker.join();
        if (pFailure)
        {
            m_SpectrumBitmap = std::move(previous);
            std::rethrow_exception(pFailure);
        }
    }

    if (result.eKind != TSpectrumResult::srPicture)
    {
        TGuiPrompts().ShowError(result.message, result.caption);
        return;
    }

    QImage bitmap(result.iWidth, TSpectrumResult::Height, QImage::Format_RGB32);
    for (int y = 0; y < TSpectrumResult::Height && !bitmap.isNull(); ++y)
    {
        auto* pLine = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < result.iWidth; ++x)
            pLine[x] = 0xFF000000u | result.Pixel(x, y);
    }
    m_SpectrumBitmap = std::move(bitmap);
    DrawSpectrum();
}

void TSpectrumForm::ShowFor(QWidget* pCaller, const QString& caption)
{
    setWindowTitle(caption);
    // A window shown modally blocks every window outside its own family. Made a child window
    // of the caller (the mixer or the up-and-down window, either of which may run modally),
    // this window keeps answering while the caller runs.
    if (pCaller != nullptr && parentWidget() != pCaller)
    {
        const QRect place = geometry();
        const bool bWasVisible = isVisible();
        setParent(pCaller, windowFlags() | Qt::Window);
        if (bWasVisible || testAttribute(Qt::WA_Moved))
            setGeometry(place);
    }
    show();
    raise();
    activateWindow();
}

void TSpectrumForm::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Escape)
    {
        close();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

void TSpectrumForm::DrawSpectrum()
{
    if (!m_SpectrumBitmap)
        return;
    QImage& picture = Image1->NewPicture();
    if (!m_SpectrumBitmap->isNull())
    {
        QPainter painter(&picture);
        painter.drawImage(picture.rect(), *m_SpectrumBitmap);
    }
    Image1->update();
}

void TSpectrumForm::FormResize()
{
    DrawSpectrum();
}

void TSpectrumForm::resizeEvent(QResizeEvent*)
{
    Image1->setGeometry(rect());
    FormResize();
}
