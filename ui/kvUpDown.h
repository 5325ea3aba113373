#pragma once

#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"
#include "synthesis/UpDown.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TCanvas;
class TImageView;
class TPaintBox;
class TServices;
class TStatusBar;
struct TWindowLinks;

// The up-and-down window: the sound mixed with a slightly later copy of itself whose weight
// follows a 16-point level curve drawn by hand. It holds its own copy of the source (both
// channels of the file) and renders afresh for every command. Created once at start-up and
// shown modally by the main window's "&Up-Down". It shows the spectrum window of the links it is
// handed.
class TUpDownForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 454;
    static constexpr int ClientHeight = 353;

    TUpDownForm(TServices& services, const TWindowLinks& windows, QWidget* pParent = nullptr);

    TWaveSound UpDownSource;
    std::int32_t UpDownPointCount = ::UpDownPointCount;
    // The level curve, every point in (0, 1]; 0.5 at start.
    Block UpDownCurve;
    Block UpDownLeft;
    Block UpDownRight;

    // Loads both channels of the file into this window's source; true when it has samples.
    bool LoadUpDownSource(const QString& fileName);

    // Save's steps after the dialog, for a chosen file name.
    void SaveTo(const QString& fileName);

    // Renders with the current curve and "Diff, cm" (a bad text throws before anything is
    // rendered), draws the preview and packs the result; none when it is empty or silent.
    TSampleBuffer RenderResult();

private:
    // The controls, by their design names; tests reach them by object name.
    TImageView* Image1;
    TPaintBox* PaintBox1;
    QFrame* Panel1;
    QPushButton* PlayButton;
    QPushButton* SaveButton;
    QPushButton* SpectrumButton;
    QLabel* Label1;
    QLineEdit* DiffEdit;
    QPushButton* CloseButton;
    TStatusBar* StatusBar1;

    // Command and event handlers, each run through the one command guard.
    void PaintBox1Paint(TCanvas& canvas, const QRect& clip);
    void PaintBox1MouseDown(Qt::MouseButton button, int iX, int iY);
    void PaintBox1MouseMove(int iX, int iY);
    void PlayButtonClick();
    void SaveButtonClick();
    void SpectrumButtonClick();
    void CloseButtonClick();

    // The width of one point's column in the curve editor.
    double ColumnWidth() const;
    void WriteProgress(std::int32_t iIndex, std::int32_t iTotal);

    TServices& m_Services;
    const TWindowLinks& m_Windows;
};
