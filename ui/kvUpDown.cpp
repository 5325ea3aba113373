/*
 * Lets the user draw a level curve with the mouse and turns the loaded sound into a mixed result
 * for playing, saving or spectrum display. LoadUpDownSource has to fill the source first; mouse
 * presses then change single curve points. Play, Save and Spectrum all go through RenderResult,
 * which reads the number field, renders both channels, keeps them for the preview and returns a
 * packed buffer. No packed buffer is kept between commands, so an edit to the curve or the field
 * takes effect at the next command.
 */
#include "ui/kvUpDown.h"

#include "signal/Canvas.h"
#include "sound/WaveReader.h"
#include "sound/WaveWriter.h"
#include "synthesis/Views.h"
#include "ui/Controls.h"
#include "ui/ErrorBox.h"
#include "ui/QtCanvas.h"
#include "ui/Services.h"
#include "ui/TextRules.h"
#include "ui/WindowLinks.h"
#include "ui/kvSpectr.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <new>
#include <utility>

namespace
{
QPushButton* MakeButton(QWidget* pParent, const QString& caption, int iLeft,
                        const QString& objectName)
{
    // The parent widget owns the button and deletes it, so callers keep a plain pointer and must
    // not free it.
    auto* pButton = new QPushButton(caption, pParent);
    pButton->setObjectName(objectName);
    pButton->setGeometry(iLeft, 4, 59, 25);
    return pButton;
}
} // namespace

TUpDownForm::TUpDownForm(TServices& services, const TWindowLinks& windows, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_Services(services), m_Windows(windows)
{
    setObjectName(QStringLiteral("UpDownForm"));
    setWindowTitle(QStringLiteral("Moving Up and Down"));
    setFont(DesignFont());
    // The size is fixed because the children are placed by absolute coordinates: the curve editor
    // ends at 168 + 137 = 305, where the panel starts, and 305 + 48 = 353 fills ClientHeight.
    setFixedSize(ClientWidth, ClientHeight);
    move(263, 119);

    Image1 = new TImageView(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, ClientWidth, 161);

    PaintBox1 = new TPaintBox(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setGeometry(0, 168, ClientWidth, 137);
    PaintBox1->OnPaint = [this](TCanvas& canvas, const QRect& clip)
    { PaintBox1Paint(canvas, clip); };
    PaintBox1->OnMouseDown = [this](Qt::MouseButton button, int iX, int iY)
    { RunCommand(this, [&] { PaintBox1MouseDown(button, iX, iY); }); };
    PaintBox1->OnMouseMove = [this](int iX, int iY)
    { RunCommand(this, [&] { PaintBox1MouseMove(iX, iY); }); };

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 305, ClientWidth, 48);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);

    // Created in tab order: Play, Save, Spectrum, the "Diff, cm" field, Close.
    PlayButton = MakeButton(Panel1, QStringLiteral("&Play"), 16, QStringLiteral("PlayButton"));
    // As the default button, Play is also clicked by Enter while the number field has the focus.
    PlayButton->setDefault(true);
    SaveButton = MakeButton(Panel1, QStringLiteral("&Save"), 88, QStringLiteral("SaveButton"));
    SpectrumButton =
        MakeButton(Panel1, QStringLiteral("Sp&ectrum"), 160, QStringLiteral("SpectrumButton"));
    Label1 = new QLabel(QStringLiteral("Diff, cm"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(253, 10, 44, 13);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DiffEdit = new QLineEdit(QStringLiteral("1.5"), Panel1);
    DiffEdit->setObjectName(QStringLiteral("DiffEdit"));
    DiffEdit->setGeometry(301, 6, 33, 21);
    CloseButton = MakeButton(Panel1, QStringLiteral("&Close"), 384, QStringLiteral("CloseButton"));

    StatusBar1 = new TStatusBar(Panel1, {150});
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(1, 32, 452, 15);

    // Wraps a member handler into a slot that runs under RunCommand. The handler pointer is
    // captured by value since the slot outlives this constructor.
    const auto command = [this](void (TUpDownForm::*pHandler)())
    { return [this, pHandler] { RunCommand(this, [this, pHandler] { (this->*pHandler)(); }); }; };
    connect(PlayButton, &QPushButton::clicked, this, command(&TUpDownForm::PlayButtonClick));
    connect(SaveButton, &QPushButton::clicked, this, command(&TUpDownForm::SaveButtonClick));
    connect(SpectrumButton, &QPushButton::clicked, this,
            command(&TUpDownForm::SpectrumButtonClick));
    connect(CloseButton, &QPushButton::clicked, this, command(&TUpDownForm::CloseButtonClick));

    UpDownCurve.SetSize(UpDownPointCount);
    UpDownCurve.Fill(UpDownInitialLevel);

    m_Services.RegisterPlayButton(PlayButton);
}

bool TUpDownForm::LoadUpDownSource(const QString& fileName)
{
    // Loaded beside the window's own copy, which stays when the samples do not fit in memory.
    TWaveSound loaded;
    // The current rate is the starting value, so it survives the swap if the load sets none.
    loaded.m_iRate = UpDownSource.m_iRate;
    TNoticingPrompts prompts(m_Services.Prompts());
    LoadTwoChannels(loaded, fileName.toStdString(), prompts);
    if (prompts.m_bOutOfMemory)
        return false;
    // The old samples now belong to the local object and are freed on return. False from the next
    // line therefore means the source was replaced by an empty one, unlike the false above, which
    // leaves it untouched.
    UpDownSource.Swap(loaded);
    return UpDownSource.m_iCount != 0;
}

double TUpDownForm::ColumnWidth() const
{
    // The division must stay fractional: 454 / 16 is 28.375, whereas a whole 28 would put x = 448
    // and beyond at index 16, past the last point.
    return static_cast<double>(PaintBox1->width()) / UpDownPointCount;
}

void TUpDownForm::PaintBox1Paint(TCanvas& canvas, const QRect& clip)
{
    DrawUpDownCurve(canvas, ToBox(clip), PaintBox1->width(), PaintBox1->height(), UpDownCurve,
                    UpDownPointCount);
}

void TUpDownForm::PaintBox1MouseDown(Qt::MouseButton button, int iX, int iY)
{
    if (button != Qt::LeftButton)
        return;
    const int H = PaintBox1->height();
    const int k = static_cast<int>(iX / ColumnWidth());
    if (k < 0 || k >= UpDownPointCount || H == 0)
        return;
    // The level falls from 1 at the top edge to just above 0 at the bottom row: with H = 137, y =
    // 0 gives 1 and y = 136 gives 1/137. A press at x = 100 sets point 3, as 100 / 28.375 is about
    // 3.5.
    UpDownCurve[k] = static_cast<double>(H - iY) / H;
    PaintBox1->update();
}

void TUpDownForm::PaintBox1MouseMove(int iX, int)
{
    const int W = PaintBox1->width();
    if (W == 0)
        return;
    // Position as a fraction of the width, so x = 227 of 454 looks up the level at 0.50.
    const double f = static_cast<double>(iX) / W;
    StatusBar1->SetPanelText(0, FormatFixed(f, 2) + QStringLiteral(" ---> ") +
                                    FormatFixed(UpDownLevelAt(UpDownCurve, f), 2));
}

void TUpDownForm::WriteProgress(std::int32_t iIndex, std::int32_t iTotal)
{
    StatusBar1->ShowProgressNow(0, iIndex, iTotal);
}

TSampleBuffer TUpDownForm::RenderResult()
{
    const double dDiffCm = TServices::ReadNumber(DiffEdit);
    // Rendered into fresh blocks that replace the last result only when the pass and its
    // packing are complete, so that running out of memory leaves the window as it was.
    Block left;
    Block right;
    TSampleBuffer buffer;
    try
    {
        // The pass fills left and right and returns the peak that packing needs, so the two calls
        // cannot change places.
        const double dPeak = RenderUpDown(UpDownSource, UpDownCurve, dDiffCm, left, right,
                                          [this](std::int32_t iIndex, std::int32_t iTotal)
                                          { WriteProgress(iIndex, iTotal); });
        buffer = PackUpDown(UpDownSource, left, right, dPeak);
    }
    catch (const std::bad_alloc&)
    {
        // Replaces the count at which the pass stopped, then passes the error on to the caller;
        // the stored channels have not been touched yet.
        WriteProgress(0, 0);
        throw;
    }
    UpDownLeft = std::move(left);
    UpDownRight = std::move(right);
    // The preview is redrawn even when the packed buffer is empty.
    DrawStereoInto(Image1, UpDownLeft, UpDownRight);
    return buffer;
}

void TUpDownForm::PlayButtonClick()
{
    // The render is handed over as a callable, so it runs when PlayCommand calls it.
    m_Services.PlayCommand([this] { return RenderResult(); });
}

void TUpDownForm::SaveButtonClick()
{
    // The name is asked for first, so cancelling costs no render and leaves the preview unchanged.
    const QString fileName = m_Services.AskSaveName(this);
    if (fileName.isEmpty())
        return;
    SaveTo(fileName);
}

void TUpDownForm::SaveTo(const QString& fileName)
{
    const TSampleBuffer buffer = RenderResult();
    // An empty result or a zero rate ends the save without creating a file. The buffer keeps
    // ownership of the samples while they are written.
    if (buffer && buffer.iCount != 0 && buffer.iRate != 0)
        WriteWave(fileName.toStdString(), buffer.pData.get(), buffer.iCount, buffer.iChannels,
                  buffer.iRate, m_Services.Prompts());
}

void TUpDownForm::SpectrumButtonClick()
{
    const TSampleBuffer buffer = RenderResult();
    // The link is read at each click because the spectrum window is made after this one; it must
    // be set before the first click.
    TSpectrumForm& spectrum = *m_Windows.pSpectrum;
    if (!buffer)
    {
        // With no result the spectrum window is hidden, so that it does not go on showing an
        // earlier render.
        spectrum.setWindowTitle(QStringLiteral("Spectrum"));
        spectrum.hide();
        return;
    }
    spectrum.BuildSpectrum(buffer.pData.get(), buffer.iCount, UpDownSource.IsStereo());
    spectrum.ShowFor(this, QStringLiteral("Spectrum: ") + ShortenPath(m_Services.OpenFileName()));
}

void TUpDownForm::CloseButtonClick()
{
    // Closing hides the dialog without destroying it, so the source, the curve and the field text
    // are still there when it is next shown.
    reject();
}
