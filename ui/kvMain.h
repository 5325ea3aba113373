#pragma once

#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"
#include "synthesis/Progress.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/Routers.h"
#include "ui/Controls.h"
#include "ui/GuiPrompts.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

// The main window: it owns the loaded source, the stored route points, the manual delay curve,
// the last result (LeftBlock, RightBlock) and PlayingBuffer, the one buffer the whole program
// plays. The later windows reach it through Form1 for the shared Play command, the save
// dialog, the last opened file, the number rule, the preview and the progress panel.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // The outer design size is 503 x 524; this is its client area inside a usual frame.
    static constexpr int ClientWidth = 495;
    static constexpr int ClientHeight = 497;

    explicit TForm1(QWidget* pParent = nullptr);
    ~TForm1() override;

    // Frame (buttons, preview, status bar, page control).
    TPageControl* MainPageControl;
    QWidget* MotionTabSheet;
    QWidget* ManualTabSheet;
    QPushButton* BrowseButton;
    QPushButton* UpDownButton;
    QPushButton* PlayButton;
    QPushButton* AddButton;
    QPushButton* MixButton;
    QPushButton* SaveButton;
    QPushButton* ExitButton;
    TImageView* Image1;
    TStatusBar* StatusBar1;

    // Motion page.
    TPaintBox* PaintBox1;
    TPageControl* LineCircPageControl;
    QWidget* LineTabSheet;
    QWidget* CircTabSheet;
    QRadioButton* StartRadioButton;
    QRadioButton* EndRadioButton;
    QLineEdit* FromXEdit;
    QLineEdit* FromYEdit;
    QLineEdit* ToXEdit;
    QLineEdit* ToYEdit;
    QRadioButton* CentreRadioButton;
    QRadioButton* AtRadioButton;
    QLineEdit* CentreXEdit;
    QLineEdit* CentreYEdit;
    QLineEdit* StartXEdit;
    QLineEdit* StartYEdit;
    QLabel* Label5;
    QLineEdit* RpmEdit;
    QLabel* Label6;
    QLineEdit* BaseEdit;
    QCheckBox* AmplCheckBox;
    QCheckBox* DirectionCheckBox;
    QLabel* Label4;
    QLineEdit* AngleEdit;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* HorizEdit;
    QLabel* Label2;
    QLineEdit* VertEdit;
    QLabel* Label3;
    QLineEdit* MinDistEdit;

    // Manual page.
    TPaintBox* ManualPaintBox;
    QLabel* ManualLabel;
    QLabel* DeltaLabel;
    QLabel* Label7;
    QComboBox* ManualScaleComboBox;
    QMenu* PopupMenu1;
    QAction* N10cm1;
    QAction* N50cm1;
    QAction* N100cm1;
    QAction* N5m1;
    QAction* N10m1;
    QAction* N50m1;
    QAction* N100m1;

    // State.
    TWaveSound Sound;
    Block LeftBlock;
    Block RightBlock;
    // The stored route points (the page and RPM fields are filled when a router is made).
    TRouteSettings Route;
    int m_iHalfWidth = 0;
    int m_iHalfHeight = 0;
    double m_dMetresPerPixelX = 0.0;
    double m_dMetresPerPixelY = 0.0;
    double ManualCmPerPixel = 0.0;
    Block ManualDelays;
    TSampleBuffer PlayingBuffer;

    // The number rule applied to an edit's text; throws EConvertError.
    static double ReadNumber(const QLineEdit* pEdit);
    static QString ShortenPath(const QString& path);
    TGuiPrompts& Prompts() { return m_Prompts; }

    // The router for the active line/circle page, the stored points and the RPM edit.
    std::unique_ptr<TRouter> MakeRouter(double dDuration) const;
    TRouteSettings CurrentRouteSettings() const;
    TRoutedSettings CurrentRoutedSettings() const;
    // Renders with the renderer of the active main page; the buffer is the caller's.
    TSampleBuffer RenderChosen();
    // The preview of the last result in Image1.
    void UpdatePreview();
    // The stereo preview of two blocks in an image control; any window may use it.
    static void DrawStereoInto(TImageView* pImage, const Block& first, const Block& second);

    // The Play command that every window's Play button runs: stops whatever plays, or renders
    // through fnRender and plays the result, turning every registered Play caption to "Sto&p".
    void PlayCommand(const std::function<TSampleBuffer()>& fnRender);
    // A Play button whose caption follows the playback; the main window's own is registered.
    void RegisterPlayButton(QAbstractButton* pButton);
    void SetPlayCaptions(const QString& caption);

    // The save dialog: the chosen file name, or empty when cancelled.
    QString AskSaveName();
    // The open dialog: the chosen file name, or empty when cancelled.
    QString AskOpenName();
    // The file last chosen in the open dialog.
    QString OpenFileName() const { return m_OpenFileName; }

    // Writes a pass's progress into status panel 2; the end call clears it.
    void WriteProgress(std::int32_t iIndex, std::int32_t iTotal);
    TProgress ProgressWriter();

    // Handlers.
    void BrowseButtonClick();
    // Browse's steps after the dialog, for a chosen file name.
    void BrowseFile(const QString& fileName);
    void PlayButtonClick();
    void PlaybackDone(std::uint64_t iSerial);
    void SaveButtonClick();
    // Save's steps after the dialog, for a chosen file name.
    void SaveTo(const QString& fileName);
    void ExitButtonClick();
    void FormCloseQuery(bool& bCanClose);
    void FormActivate();
    void AddButtonClick();
    void MixButtonClick();
    void UpDownButtonClick();
    // The name a result takes in the mixer: the caption after its last path separator.
    static QString SlotNameOf(const QString& caption);

    void PaintBox1Paint(TCanvas& canvas, const QRect& clip);
    void PaintBox1MouseMove(int iX, int iY);
    void PaintBox1MouseDown(Qt::MouseButton button, int iX, int iY);
    void UpdateHint();
    void DirectionCheckBoxClick();
    void PageControl1Change();

    void ManualPaintBoxPaint(TCanvas& canvas, const QRect& clip);
    void ManualPaintBoxMouseDown(Qt::MouseButton button, int iX, int iY);
    void ManualPaintBoxMouseMove(int iX, int iY);
    void ManualScaleComboBoxChange();

signals:
    // The window has agreed to close; the program ends.
    void Closed();

protected:
    bool event(QEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void CreateFrame();
    void CreateMotionPage();
    void CreateManualPage();
    void SetLoadedButtons(bool bEnabled);
    // The world point under a pixel of the motion view; false when the view has no scale.
    bool ViewToWorld(int iX, int iY, double& dX, double& dY) const;
    // Runs a paint handler; a conversion error is shown once, after the paint, until the
    // failing text changes or a repaint succeeds.
    void PaintGuarded(QString& lastError, const std::function<void()>& fnPaint);
    void ChooseManualScale(int iItem);

    TGuiPrompts m_Prompts;
    QString m_OpenFileName;
    QString m_MotionPaintError;
    QString m_ManualPaintError;
    std::vector<QPointer<QAbstractButton>> m_PlayButtons;
    QActionGroup* m_pScaleGroup = nullptr;
    std::uint64_t m_iPlaySerial = 0;
};

extern TForm1* Form1;
