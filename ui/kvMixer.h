#pragma once

#include "signal/Block.h"
#include "synthesis/Mixer.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QTabBar;
class TImageView;
class TServices;
class TStatusBar;
struct TWindowLinks;

// A tab control: a strip of tabs over one client area whose controls serve every tab. Selecting
// a tab from the program does not report a change; only the user's choice does.
class TTabControl : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TabHeight = 24;

    explicit TTabControl(QWidget* pParent);

    void AddTab(const QString& caption);
    int TabIndex() const;
    void SetTabIndex(int iIndex);
    QString TabCaption(int iIndex) const;
    void SetTabCaption(int iIndex, const QString& caption);
    QTabBar* Tabs() const { return m_pTabs; }

    // The user chose another tab.
    std::function<void()> OnChange;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QTabBar* m_pTabs;
};

// The mixer window: five slots of results and their sum (the core TMixer), one tab each, with a
// gain and an inversion per slot. Results arrive only through the main window's Add. Created
// once at start-up; shown modally by the main window's "Mixer" and non-modally after an Add.
// It shows the spectrum window of the links it is handed.
class TMixerForm : public QDialog
{
    Q_OBJECT

public:
    TMixerForm(TServices& services, const TWindowLinks& windows, QWidget* pParent = nullptr);

    // Slots, SumReady and MixRate.
    TMixer Mixer;

    // Puts a copy of a result into slot iIndex, names its tab and shows it. The rate becomes
    // the mixer's rate even when the index is out of range.
    void AddToSlot(int iIndex, const QString& name, std::int32_t iRate, const Block& left,
                   const Block& right);

    // Save's steps after the dialog, for a chosen file name.
    void SaveTo(const QString& fileName);

signals:
    // Clear emptied slot iSlot (0 to 4); the slot prompt marks it free.
    void SlotCleared(int iSlot);

private:
    // The controls, by their design names; tests reach them by object name.
    TTabControl* TabControl1;
    TImageView* Image1;
    QSlider* VolumeTrackBar;
    QLabel* Image2;
    QCheckBox* InvertCheckBox;
    QPushButton* PlayButton;
    QPushButton* SpectrumButton;
    QPushButton* SaveButton;
    QPushButton* ClearButton;
    QPushButton* CloseButton;
    TStatusBar* StatusBar1;

    // Command and event handlers, each run through the one command guard.
    void TabControl1Change();
    void VolumeTrackBarChange();
    void InvertCheckBoxClick();
    void ClearButtonClick();
    void PlayButtonClick();
    void SaveButtonClick();
    void SpectrumButtonClick();
    void CloseButtonClick();

    // The selected tab's slot: 0 to 4, or TMixer::SumIndex.
    int SelectedIndex() const;

    TServices& m_Services;
    const TWindowLinks& m_Windows;
};
