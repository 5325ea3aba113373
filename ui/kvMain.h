#pragma once

#include "base/Progress.h"
#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/Routers.h"
#include "synthesis/Views.h"
#include "ui/Controls.h"
#include "ui/Live.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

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
class TServices;
struct TMainWindowAccess;
struct TWindowLinks;

// The main window: it owns the loaded source, the stored route points, the manual delay curve
// and the last result (LeftBlock, RightBlock). What it shares with the other windows (the Play
// command and its buffer, the dialogs, the last opened file, the progress panel) is the
// services object handed to it, which outlives it; the windows it shows (the slot prompt, the
// mixer, the up-and-down window) come from the links handed to it, which outlive it too.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // The outer design size is 503 x 524; this is its client area inside a usual frame.
    static constexpr int ClientWidth = 495;
    static constexpr int ClientHeight = 497;

    TForm1(TServices& services, const TWindowLinks& windows, QWidget* pParent = nullptr);
    ~TForm1() override;

    // Browse's steps after the dialog, for a chosen file name (also the start-up argument).
    void BrowseFile(const QString& fileName);
    // Save's steps after the dialog, for a chosen file name.
    void SaveTo(const QString& fileName);
    // The name a result takes in the mixer: the caption after its last path separator.
    static QString SlotNameOf(const QString& caption);

signals:
    // The window has agreed to close; the program ends.
    void Closed();
    // A live render has been swapped into the playing sound.
    void LiveSwapped();

protected:
    bool event(QEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    // The controls, by their design names; tests reach them by object name.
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
    QCheckBox* LiveCheckBox;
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
    QWidget* PathTabSheet;
    TLinesEdit* PathEdit;
    QCheckBox* SmoothCheckBox;
    QPushButton* ClearButton;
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

    // Command and event handlers, each run through the one command guard.
    void BrowseButtonClick();
    void PlayButtonClick();
    void SaveButtonClick();
    void ExitButtonClick();
    void FormCloseQuery(bool& bCanClose);
    void AddButtonClick();
    void MixButtonClick();
    void UpDownButtonClick();
    // The activation handler; it resets the Manual page's scale.
    void FormActivate();

    void PaintBox1Paint(TCanvas& canvas, const QRect& clip);
    void PaintBox1MouseMove(int iX, int iY);
    void PaintBox1MouseDown(Qt::MouseButton button, int iX, int iY);
    void UpdateHint();
    void DirectionCheckBoxClick();
    // The Path page: a click adds a point at the end of the path, a right click removes the
    // point nearest to it.
    void PathMouseDown(Qt::MouseButton button, int iX, int iY);
    void PathEditFinished();
    void PathEditChange();
    void SmoothCheckBoxClick();
    void ClearButtonClick();
    void PageControl1Change();

    void ManualPaintBoxPaint(TCanvas& canvas, const QRect& clip);
    void ManualPaintBoxMouseDown(Qt::MouseButton button, int iX, int iY);
    void ManualPaintBoxMouseMove(int iX, int iY);
    void ManualScaleComboBoxChange();
    void ChooseManualScale(int iItem);
    // Sets the curve's point in the row under (iX, iY); false when there is no such row or the
    // point already has that value.
    bool SetManualPoint(int iX, int iY);

    // The window is built in tab order, a group of controls at a time.
    void CreateButtons();
    void CreatePageControl();
    void CreatePreviewAndStatus();
    void ConnectFrame();
    void CreateMotionView();
    void CreateRoutePages();
    void CreateReceiverControls();
    void CreateScaleControls();
    void ConnectMotionPage();
    void CreateManualPage();
    void CreateScalePopup();

    // A point that a click in the Motion view places: the route page it belongs to, the radio
    // button that chooses it for the next click and the page's other one, which the click
    // chooses; where the route stores it, the two edits that show it, and the words that
    // the view's hint names it with.
    struct TRoutePoint
    {
        QWidget* pPage = nullptr;
        QRadioButton* pChooser = nullptr;
        QRadioButton* pOther = nullptr;
        double TRouteSettings::*pdX = nullptr;
        double TRouteSettings::*pdY = nullptr;
        QLineEdit* pXEdit = nullptr;
        QLineEdit* pYEdit = nullptr;
        QString hint;
    };
    // From, To, Centre and Start, in the order the constructor reads their edits.
    std::array<TRoutePoint, 4> m_RoutePoints;
    // The point the next click places on the active route page; none when no page is active.
    const TRoutePoint* ChosenRoutePoint() const;

    // The path's points, in PathEdit as one line each, are the path: a text that reads becomes
    // the stored path (m_Route.path) as it is typed, and is taken (heard with Live) when the
    // edit is left or Ctrl+Enter is pressed; one that does not leaves the last path that read.
    bool PathPageActive() const;
    // Takes a text typed since the path was last stored; a text that does not read throws its
    // message and leaves the path. True when a text was taken.
    bool TakeTypedPath();
    // Stores a path and writes its points into PathEdit; with Live it is heard once it can be
    // rendered.
    void SetPath(const TPathSettings& path);
    void WritePathEdit();

    // The router for the active line/circle page, the stored points and the RPM edit.
    std::unique_ptr<TRouter> MakeRouter(double dDuration) const;
    TRouteSettings CurrentRouteSettings() const;
    TRoutedSettings CurrentRoutedSettings() const;
    // What the active main page renders from, read now (a bad number throws).
    TRenderInput ReadRenderInput() const;
    // Renders with the renderer of the active main page; the buffer is the caller's.
    TSampleBuffer RenderChosen();
    // The preview of the last result in Image1.
    void UpdatePreview();

    // Live: while this window's result plays with Live on, it loops, and every change that
    // alters it is rendered afresh off the GUI thread and swapped into the sound.
    bool LiveActive() const;
    void LiveCheckBoxClick();
    // A change that alters the result: rendered live when Live is on and the result plays.
    void LiveChange();
    // Live's hooks: the values a live render starts from, and its result.
    std::shared_ptr<const TRenderInput> LiveInput();
    bool TakeLiveResult(TLiveResult& result);

    void SetLoadedButtons(bool bEnabled);
    // The world point under a pixel of the motion view; false when the view has no scale.
    bool ViewToWorld(int iX, int iY, double& dX, double& dY) const;
    // Runs a paint handler; a conversion error is shown once, after the paint, until the
    // failing text changes or a repaint succeeds.
    void PaintGuarded(QString& lastError, const std::function<void()>& fnPaint);

    // The number rule on one of this window's edits.
    static double ReadNumber(const QLineEdit* pEdit);

    TServices& m_Services;
    const TWindowLinks& m_Windows;

    // The loaded source. A new load puts another in its place, so that a live render on its
    // way keeps the one it started from.
    std::shared_ptr<const TWaveSound> m_pSound;
    // The last result, as doubles at the 16-bit scale.
    Block m_LeftBlock;
    Block m_RightBlock;
    // The stored route points (the page and RPM fields are filled when a router is made).
    TRouteSettings m_Route;
    // PathEdit holds text typed since the path was last stored; and PathEdit's text is being
    // written from the path (not typed).
    bool m_bPathTyped = false;
    bool m_bWritingPath = false;
    double m_dManualCmPerPixel = 0.0;
    Block m_ManualDelays;
    // The motion view's geometry of the last repaint, for the mouse handlers.
    TMotionGeometry m_MotionView;

    QString m_MotionPaintError;
    QString m_ManualPaintError;
    // The text of the last number a live render could not read.
    QString m_LiveError;
    QActionGroup* m_pScaleGroup = nullptr;
    TLive m_Live;

    // The window tests' way in to the state above (tests/ui/MainWindowAccess.h).
    friend struct TMainWindowAccess;
};
