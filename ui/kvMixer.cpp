/*
 * Runs the mixer window: a tab strip picks a slot or the sum, and one shared set of controls shows
 * and edits whatever is picked. TabControl1Change is the hub: it reads the selected entry of Mixer
 * and refreshes buttons, gain, picture, duration and an open spectrum. The edit handlers write to
 * Mixer under the selected tab index, so the tab order must match the order of Mixer.Slots. Code
 * that selects a tab itself gets no callback and must call TabControl1Change to refresh the view.
 * Play and Save work on the rendered sum, while the spectrum follows the selected tab.
 */
#include "ui/kvMixer.h"

#include "sound/WaveWriter.h"
#include "ui/Controls.h"
#include "ui/ErrorBox.h"
#include "ui/Services.h"
#include "ui/WindowLinks.h"
#include "ui/kvSpectr.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace
{
// The outer design size is 435 x 362; this is its client area inside a usual frame, as for the
// main window.
constexpr int ClientWidth = 427;
constexpr int ClientHeight = 335;
constexpr int StatusHeight = 19;

// The little loudspeaker beside the volume track bar, 16 x 15.
QPixmap LoudspeakerGlyph()
{
    // The alpha format with a transparent fill lets the window's own colour show around the drawn
    // shape.
    QImage glyph(16, 15, QImage::Format_ARGB32);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    // The magnet and the cone.
    painter.drawRect(1, 5, 2, 4);
    QPainterPath cone;
    cone.moveTo(4, 5);
    cone.lineTo(8, 1);
    cone.lineTo(8, 13);
    cone.lineTo(4, 9);
    cone.closeSubpath();
    painter.drawPath(cone);
    // Two waves in front of it.
    painter.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree, with zero at three o'clock and positive angles running
    // counter-clockwise. Starting at -60 and spanning 120 degrees ends at +60, so each arc bulges
    // to the right, away from the cone.
    painter.drawArc(QRect(7, 4, 5, 6), -60 * 16, 120 * 16);
    painter.drawArc(QRect(7, 1, 8, 12), -60 * 16, 120 * 16);
    painter.end();
    return QPixmap::fromImage(glyph);
}

QPushButton* MakeButton(QWidget* pParent, const QString& caption, int iTop,
                        const QString& objectName)
{
    auto* pButton = new QPushButton(caption, pParent);
    pButton->setObjectName(objectName);
    pButton->setGeometry(362, iTop, 59, 25);
    return pButton;
}
} // namespace

TTabControl::TTabControl(QWidget* pParent) : QWidget(pParent)
{
    m_pTabs = new QTabBar(this);
    m_pTabs->setDrawBase(false);
    m_pTabs->setExpanding(false);
    // All six tabs stay in view: long slot names are elided rather than scrolled out of the
    // strip, and each tab keeps its whole name as its tooltip.
    m_pTabs->setUsesScrollButtons(false);
    m_pTabs->setElideMode(Qt::ElideRight);
    connect(m_pTabs, &QTabBar::currentChanged, this,
            [this]
            {
                if (OnChange)
                    OnChange();
            });
}

void TTabControl::AddTab(const QString& caption)
{
    // QTabBar makes the first tab of an empty strip current and signals that; the block keeps this
    // from passing for a user's choice.
    const QSignalBlocker block(m_pTabs);
    m_pTabs->setTabToolTip(m_pTabs->addTab(caption), caption);
}

int TTabControl::TabIndex() const
{
    return m_pTabs->currentIndex();
}

void TTabControl::SetTabIndex(int iIndex)
{
    const QSignalBlocker block(m_pTabs);
    m_pTabs->setCurrentIndex(iIndex);
}

// Gives the whole caption even where the strip shows it elided, since eliding affects only the
// painting.
QString TTabControl::TabCaption(int iIndex) const
{
    return m_pTabs->tabText(iIndex);
}

void TTabControl::SetTabCaption(int iIndex, const QString& caption)
{
    m_pTabs->setTabText(iIndex, caption);
    m_pTabs->setTabToolTip(iIndex, caption);
}

void TTabControl::resizeEvent(QResizeEvent*)
{
    m_pTabs->setGeometry(2, 0, width() - 4, TabHeight);
}

void TTabControl::paintEvent(QPaintEvent*)
{
    // The frame of the client area below the tabs.
    QPainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    // The frame starts two pixels above the strip's lower edge, so that it meets the tabs without
    // a gap. In the mixer window the control is 335 - 19 = 316 high, which puts the frame at y =
    // 22 with a height of 316 - 24 + 2 = 294.
    option.rect = QRect(0, TabHeight - 2, width(), height() - TabHeight + 2);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}

TMixerForm::TMixerForm(TServices& services, const TWindowLinks& windows, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_Services(services), m_Windows(windows)
{
    setObjectName(QStringLiteral("MixerForm"));
    setWindowTitle(QStringLiteral("Mixer"));
    setFont(DesignFont());
    setFixedSize(ClientWidth, ClientHeight);

    TabControl1 = new TTabControl(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    TabControl1->setGeometry(0, 0, ClientWidth, ClientHeight - StatusHeight);
    for (int i = 0; i < TMixer::SlotCount; ++i)
        TabControl1->AddTab(QStringLiteral("[%1]").arg(i + 1));
    // Added last, so that its index follows the slots' 0 to 4 and equals TMixer::SumIndex, which
    // the handlers compare it with.
    TabControl1->AddTab(QStringLiteral("Sum"));
    TabControl1->SetTabIndex(0);

    Image1 = new TImageView(TabControl1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(4, 26, 349, 288);

    VolumeTrackBar = new QSlider(Qt::Vertical, TabControl1);
    VolumeTrackBar->setObjectName(QStringLiteral("VolumeTrackBar"));
    VolumeTrackBar->setGeometry(360, 28, 30, 100);
    VolumeTrackBar->setRange(0, TMixer::MaxPosition);
    VolumeTrackBar->setValue(0);
    VolumeTrackBar->setSingleStep(4);
    VolumeTrackBar->setPageStep(4);
    VolumeTrackBar->setTickInterval(10);
    VolumeTrackBar->setTickPosition(QSlider::TicksRight);
    // Position 0 (no attenuation) at the top; Down moves towards more attenuation.
    VolumeTrackBar->setInvertedAppearance(true);
    VolumeTrackBar->setInvertedControls(true);

    Image2 = new QLabel(TabControl1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(396, 30, 16, 15);
    Image2->setPixmap(LoudspeakerGlyph());

    InvertCheckBox = new QCheckBox(QStringLiteral("Invert"), TabControl1);
    InvertCheckBox->setObjectName(QStringLiteral("InvertCheckBox"));
    InvertCheckBox->setGeometry(362, 134, 60, 17);
    InvertCheckBox->setToolTip(QStringLiteral("Inverts one channel:  x -1"));

    PlayButton =
        MakeButton(TabControl1, QStringLiteral("&Play"), 158, QStringLiteral("PlayButton"));
    // No change handler runs during construction, so Play and Save are put by hand into the state
    // a slot tab gives them.
    PlayButton->setEnabled(false);
    SpectrumButton =
        MakeButton(TabControl1, QStringLiteral("Sp&ectrum"), 188, QStringLiteral("SpectrumButton"));
    SaveButton =
        MakeButton(TabControl1, QStringLiteral("&Save"), 218, QStringLiteral("SaveButton"));
    SaveButton->setEnabled(false);
    ClearButton =
        MakeButton(TabControl1, QStringLiteral("Clea&r"), 248, QStringLiteral("ClearButton"));
    CloseButton =
        MakeButton(TabControl1, QStringLiteral("&Close"), 285, QStringLiteral("CloseButton"));

    StatusBar1 = new TStatusBar(this, {100, 80});
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, ClientHeight - StatusHeight, ClientWidth, StatusHeight);

    // Turns a handler into a closure that runs it inside RunCommand. The closure takes no
    // arguments and Qt drops those a slot does not accept, so the same form serves valueChanged,
    // clicked and the plain OnChange callback.
    const auto command = [this](void (TMixerForm::*pHandler)())
    { return [this, pHandler] { RunCommand(this, [this, pHandler] { (this->*pHandler)(); }); }; };
    TabControl1->OnChange = command(&TMixerForm::TabControl1Change);
    // Only the user's moves arrive here: the program sets the position with signals blocked.
    connect(VolumeTrackBar, &QSlider::valueChanged, this,
            command(&TMixerForm::VolumeTrackBarChange));
    // Unlike toggled, clicked is not emitted by setChecked, so showing another slot's inversion
    // does not write it back to the mixer.
    connect(InvertCheckBox, &QCheckBox::clicked, this, command(&TMixerForm::InvertCheckBoxClick));
    connect(PlayButton, &QPushButton::clicked, this, command(&TMixerForm::PlayButtonClick));
    connect(SpectrumButton, &QPushButton::clicked, this, command(&TMixerForm::SpectrumButtonClick));
    connect(SaveButton, &QPushButton::clicked, this, command(&TMixerForm::SaveButtonClick));
    connect(ClearButton, &QPushButton::clicked, this, command(&TMixerForm::ClearButtonClick));
    connect(CloseButton, &QPushButton::clicked, this, command(&TMixerForm::CloseButtonClick));

    m_Services.RegisterPlayButton(PlayButton);
}

int TMixerForm::SelectedIndex() const
{
    return TabControl1->TabIndex();
}

void TMixerForm::AddToSlot(int iIndex, const QString& name, std::int32_t iRate, const Block& left,
                           const Block& right)
{
    // A refused result leaves the captions and the selected tab as they were.
    if (!Mixer.AddToSlot(iIndex, iRate, left, right))
        return;
    TabControl1->SetTabCaption(iIndex, name);
    TabControl1->SetTabIndex(iIndex);
    // Called directly because the slot may already be the selected one, with new samples but no
    // change of tab.
    TabControl1Change();
}

void TMixerForm::TabControl1Change()
{
    const int t = SelectedIndex();
    if (t < 0 || t > TMixer::SumIndex)
        return;
    // A reference, not a copy: for the sum tab it is taken before ComputeSum runs, and the drawing
    // below must see the samples as they are afterwards.
    const TMixable& slot = Mixer.Slots[t];
    if (t == TMixer::SumIndex)
    {
        PlayButton->setEnabled(true);
        SaveButton->setEnabled(true);
        ClearButton->setEnabled(false);
        // Computed again whenever the sum tab is shown, so changes made on the slot tabs since the
        // last visit are taken in before drawing.
        Mixer.ComputeSum();
        InvertCheckBox->hide();
        VolumeTrackBar->hide();
        Image2->hide();
        StatusBar1->SetPanelText(1, QString());
    }
    else
    {
        PlayButton->setEnabled(false);
        SaveButton->setEnabled(false);
        ClearButton->setEnabled(true);
        InvertCheckBox->show();
        InvertCheckBox->setChecked(slot.m_bInvert);
        VolumeTrackBar->show();
        // The slot keeps a gain, not a slider position, so the position is derived from it each
        // time and also feeds the gain text.
        const int iPosition = PositionFromGain(slot.m_dGain);
        {
            // Showing the slot's gain must not store it again.
            const QSignalBlocker block(VolumeTrackBar);
            VolumeTrackBar->setValue(iPosition);
        }
        Image2->show();
        StatusBar1->SetPanelText(1, QString::fromStdString(GainText(iPosition, false)));
    }
    DrawStereoInto(Image1, slot.m_Left, slot.m_Right);
    StatusBar1->SetPanelText(
        0, QString::fromStdString(DurationText(slot.m_Left.GetSize(), Mixer.MixRate)));
    // An open spectrum window follows the tabs; a hidden one is left alone, which spares an
    // analysis on every change of tab.
    if (m_Windows.pSpectrum != nullptr && m_Windows.pSpectrum->isVisible())
        SpectrumButtonClick();
}

void TMixerForm::VolumeTrackBarChange()
{
    // The slider is hidden on the sum tab, so a user's move concerns a slot. Only the gain text is
    // refreshed here.
    const int t = SelectedIndex();
    const int iPosition = VolumeTrackBar->value();
    Mixer.SetGain(t, iPosition);
    StatusBar1->SetPanelText(1, QString::fromStdString(GainText(iPosition, true)));
}

void TMixerForm::InvertCheckBoxClick()
{
    Mixer.SetInvert(SelectedIndex(), InvertCheckBox->isChecked());
}

void TMixerForm::ClearButtonClick()
{
    // The upper bound is SlotCount, not SumIndex as in TabControl1Change: the sum has nothing of
    // its own to clear.
    const int t = SelectedIndex();
    if (t < 0 || t >= TMixer::SlotCount)
        return;
    Mixer.ClearSlot(t);
    TabControl1Change();
    // The tab returns to its numbered caption, for example "[3]" for t = 2, the same text the
    // constructor gave it.
    TabControl1->SetTabCaption(t, QStringLiteral("[%1]").arg(t + 1));
    emit SlotCleared(t);
}

void TMixerForm::PlayButtonClick()
{
    // Hands over a function instead of a finished buffer, so rendering is left to PlayCommand. It
    // captures this form, which must still exist when the function is called.
    m_Services.PlayCommand([this] { return Mixer.RenderSum(); });
}

void TMixerForm::SaveButtonClick()
{
    const QString fileName = m_Services.AskSaveName(this);
    if (fileName.isEmpty())
        return;
    SaveTo(fileName);
}

void TMixerForm::SaveTo(const QString& fileName)
{
    const TSampleBuffer buffer = Mixer.RenderSum();
    // Without a buffer, samples or a rate, no file is written. The 2 is the channel count.
    if (buffer && buffer.iCount != 0 && buffer.iRate != 0)
        WriteWave(fileName.toStdString(), buffer.pData.get(), buffer.iCount, 2, buffer.iRate,
                  m_Services.Prompts());
}

void TMixerForm::SpectrumButtonClick()
{
    const int t = SelectedIndex();
    // The slot's own samples stay as they are: looking at a slot does not change the mix.
    const TSampleBuffer buffer = t == TMixer::SumIndex ? Mixer.RenderSum() : Mixer.RenderSlot(t);
    TSpectrumForm& spectrum = *m_Windows.pSpectrum;
    // Nothing to analyse: the window is hidden and loses its slot name, so an earlier slot's
    // picture does not stay up beside an empty one.
    if (!buffer)
    {
        spectrum.setWindowTitle(QStringLiteral("Spectrum"));
        spectrum.hide();
        return;
    }
    // The analysis reads the samples from a worker thread, but BuildSpectrum joins it before
    // returning or throwing, so the local buffer outlives every access.
    spectrum.BuildSpectrum(buffer.pData.get(), buffer.iCount, true);
    spectrum.ShowFor(this, QStringLiteral("Spectrum: ") + TabControl1->TabCaption(t));
}

void TMixerForm::CloseButtonClick()
{
    // Rejecting hides the dialog and ends a modal run without deleting the form, so the slots keep
    // their contents for the next showing.
    reject();
}
