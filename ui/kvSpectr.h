#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <optional>

// An image control that stretches its picture over the whole control, so that a picture keeps
// filling the window as it changes size.
class TStretchImage : public QWidget
{
    Q_OBJECT

public:
    explicit TStretchImage(QWidget* pParent);

    // A fresh white picture of the control's current size, to draw into; call update() after.
    QImage& NewPicture();
    const QImage& Picture() const { return m_Picture; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QImage m_Picture;
};

// The time-frequency picture of a result: one column per half-overlapping stretch of 512
// samples, 256 frequency rows with the lowest at the bottom, 60 dB of level as brightness;
// left channel red, right channel blue, a single channel grey. Created once at start-up; the
// mixer and the up-and-down window hand it their buffers, caption it and show it.
class TSpectrumForm : public QWidget
{
    Q_OBJECT

public:
    explicit TSpectrumForm(QWidget* pParent = nullptr);

    // The last finished analysis at its natural size, q columns by 256 rows; none before the
    // first analysis and after one that ended with a message. A picture of no columns is a
    // null image that is present.
    const std::optional<QImage>& SpectrumBitmap() const { return m_SpectrumBitmap; }
    // Threads of the analysis; 0 (the default) is one per core.
    void SetAnalysisThreads(int iThreads) { m_iAnalysisThreads = iThreads; }

    // Analyses iCount 16-bit values (interleaved frames when bStereo) into a new
    // SpectrumBitmap() and draws it, or shows why there is no picture. The caller keeps the
    // samples. Escape stops the analysis after the current time step; the rest of the picture
    // stays black.
    void BuildSpectrum(const std::int16_t* pSamples, std::int32_t iCount, bool bStereo);
    // Captions the window and shows it in front, answering Close and Escape even while the
    // caller runs modally.
    void ShowFor(QWidget* pCaller, const QString& caption);

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    // SpectrumBitmap stretched over the whole window.
    void DrawSpectrum();
    void FormResize();

    TStretchImage* Image1;
    std::optional<QImage> m_SpectrumBitmap;
    int m_iAnalysisThreads = 0;
    // Set on the GUI thread when Escape is pressed during an analysis; read by the analysis.
    std::atomic<bool> m_bStopRequested{false};
};
