#include "ui/kvMain.h"

#include "sound/WaveReader.h"
#include "sound/WaveWriter.h"
#include "synthesis/RenderManual.h"
#include "synthesis/Views.h"
#include "ui/ErrorBox.h"
#include "ui/QtCanvas.h"
#include "ui/Services.h"
#include "ui/TextRules.h"
#include "ui/WindowLinks.h"
#include "ui/kvMixer.h"
#include "ui/kvPrompt.h"
#include "ui/kvUpDown.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>

namespace
{

// The half-widths of the Manual page's scale items, in the combo box's order.
const char* const ScaleItems[] = {"10 cm", "50 cm", "1 m", "5 m", "10 m", "50 m", "100 m"};
constexpr int ScaleItemCount = 7;

// The frame's heights: the pages above the preview, the preview above the status bar.
constexpr int StatusHeight = 19;
constexpr int ImageHeight = 159;
constexpr int PagesHeight = TForm1::ClientHeight - StatusHeight - ImageHeight;

// A real truncated toward zero to a pixel coordinate. Far-off values are pinned well outside
// any box, so that nothing drawn depends on an out-of-range conversion.
int Pixel(double dValue)
{
    constexpr double Limit = 1e6;
    if (std::isnan(dValue))
        return static_cast<int>(-Limit);
    if (dValue > Limit)
        return static_cast<int>(Limit);
    if (dValue < -Limit)
        return static_cast<int>(-Limit);
    return static_cast<int>(dValue);
}

// A clicked coordinate rounded to the decimal digits a pixel of dMetresPerPixel can mean, so
// that the path's text shows the point as a user would type it.
double ClickedValue(double dValue, double dMetresPerPixel)
{
    if (dValue == 0.0 || !std::isfinite(dValue) || !(dMetresPerPixel > 0.0) ||
        !std::isfinite(dMetresPerPixel))
        return dValue;
    // A click lands a whole number of pixels from the centre, so the value is at least one
    // pixel's size and keeps at least one digit.
    const double dDigits =
        std::floor(std::log10(std::abs(dValue))) - std::floor(std::log10(dMetresPerPixel)) + 1;
    const int iDigits = static_cast<int>(std::clamp(dDigits, 1.0, 17.0));
    char text[40];
    const auto written =
        std::to_chars(text, text + sizeof text, dValue, std::chars_format::scientific, iDigits - 1);
    double dRounded = dValue;
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, dRounded);
    return dRounded;
}

QLabel* MakeLabel(QWidget* pParent, const QString& caption, int iLeft, int iTop,
                  const QString& objectName)
{
    auto* pLabel = new QLabel(caption, pParent);
    pLabel->setObjectName(objectName);
    pLabel->move(iLeft, iTop);
    pLabel->resize(pLabel->sizeHint());
    return pLabel;
}

QLineEdit* MakeEdit(QWidget* pParent, const QString& text, int iLeft, int iTop, int iWidth,
                    const QString& objectName)
{
    auto* pEdit = new QLineEdit(text, pParent);
    pEdit->setObjectName(objectName);
    pEdit->setGeometry(iLeft, iTop, iWidth, 21);
    return pEdit;
}

QPushButton* MakeButton(QWidget* pParent, const QString& caption, int iTop, const QString& hint,
                        const QString& objectName)
{
    auto* pButton = new QPushButton(caption, pParent);
    pButton->setObjectName(objectName);
    pButton->setGeometry(432, iTop, 59, 25);
    pButton->setToolTip(hint);
    pButton->setAutoDefault(false);
    return pButton;
}

} // namespace

TForm1::TForm1(TServices& services, const TWindowLinks& windows, QWidget* pParent)
    : QWidget(pParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_Services(services), m_Windows(windows), m_pSound(std::make_shared<TWaveSound>()),
      m_Live({[this] { return LiveActive(); }, [this] { return LiveInput(); },
              [this](TLiveResult& result) { return TakeLiveResult(result); }})
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kirvane - 1.0"));
    setFont(DesignFont());
    setFixedSize(ClientWidth, ClientHeight);

    CreateButtons();
    CreatePageControl();
    CreatePreviewAndStatus();
    ConnectFrame();
    CreateMotionView();
    CreateRoutePages();
    CreateReceiverControls();
    CreateScaleControls();
    ConnectMotionPage();
    CreateManualPage();
    m_Services.RegisterPlayButton(PlayButton);
    m_Services.SetProgressPanel(StatusBar1, 2);

    // The stored points come from the coordinate edits once; afterwards only clicks change them.
    for (const TRoutePoint& point : m_RoutePoints)
    {
        m_Route.*point.pdX = ReadNumber(point.pXEdit);
        m_Route.*point.pdY = ReadNumber(point.pYEdit);
    }
    WritePathEdit();
    SmoothCheckBox->setChecked(m_Route.path.bSmooth);

    UpdateHint();
    DirectionCheckBoxClick();
    m_ManualDelays.SetSize(ManualPointCount);
}

TForm1::~TForm1() = default;

void TForm1::CreateButtons()
{
    // Created in tab order: the buttons, then the page control.
    BrowseButton = MakeButton(this, QStringLiteral("Br&owse"), 22,
                              QStringLiteral("Load source sound"), QStringLiteral("BrowseButton"));
    UpDownButton = MakeButton(this, QStringLiteral("&Up-Down"), 54,
                              QStringLiteral("Load source sound"), QStringLiteral("UpDownButton"));
    PlayButton =
        MakeButton(this, QStringLiteral("&Play"), 106,
                   QStringLiteral("Plays the result of calculation"), QStringLiteral("PlayButton"));
    AddButton =
        MakeButton(this, QStringLiteral("&Add"), 138,
                   QStringLiteral("Adds the result of calculation to one of five Mixer slots"),
                   QStringLiteral("AddButton"));
    MixButton = MakeButton(this, QStringLiteral("Mixer"), 170, QStringLiteral("Shows Mixer dialog"),
                           QStringLiteral("MixButton"));
    SaveButton = MakeButton(this, QStringLiteral("&Save"), 216,
                            QStringLiteral("Writes the result of calculation to a file"),
                            QStringLiteral("SaveButton"));
    ExitButton =
        MakeButton(this, QStringLiteral("E&xit"), 293, QString(), QStringLiteral("ExitButton"));
    SetLoadedButtons(false);
    // In the free space between Save and Exit, and between them in the tab order too.
    LiveCheckBox = new QCheckBox(QStringLiteral("Li&ve"), this);
    LiveCheckBox->setObjectName(QStringLiteral("LiveCheckBox"));
    LiveCheckBox->setGeometry(432, 256, 59, 17);
    LiveCheckBox->setToolTip(QStringLiteral("Play loops and follows every change"));
}

void TForm1::CreatePageControl()
{
    MainPageControl = new TPageControl(this);
    MainPageControl->setObjectName(QStringLiteral("MainPageControl"));
    MainPageControl->setGeometry(0, 0, 425, PagesHeight);
    MotionTabSheet =
        MainPageControl->AddPage(QStringLiteral("Motion"), QStringLiteral("MotionTabSheet"));
    ManualTabSheet =
        MainPageControl->AddPage(QStringLiteral("Manual"), QStringLiteral("ManualTabSheet"));
    setTabOrder(BrowseButton, UpDownButton);
    setTabOrder(UpDownButton, PlayButton);
    setTabOrder(PlayButton, AddButton);
    setTabOrder(AddButton, MixButton);
    setTabOrder(MixButton, SaveButton);
    setTabOrder(SaveButton, LiveCheckBox);
    setTabOrder(LiveCheckBox, ExitButton);
    setTabOrder(ExitButton, MainPageControl->Tabs());
}

void TForm1::CreatePreviewAndStatus()
{
    Image1 = new TImageView(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, PagesHeight, ClientWidth, ImageHeight);

    // The two coordinate panels hold the widest value the view can show: a sign, eight digits
    // and two decimals, or past that the exponent form, after "X= " or "Y= ".
    int iCoordinateWidth = 50;
    for (const QString& widest :
         {QStringLiteral("X= -99999999,99"), QStringLiteral("X= -9,9999999E+300"),
          QStringLiteral("Y= -99999999,99"), QStringLiteral("Y= -9,9999999E+300")})
        iCoordinateWidth = std::max(iCoordinateWidth, fontMetrics().horizontalAdvance(widest) +
                                                          TStatusBar::PanelMargin);
    StatusBar1 = new TStatusBar(this, {iCoordinateWidth, iCoordinateWidth, 50});
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, ClientHeight - StatusHeight, ClientWidth, StatusHeight);
    StatusBar1->SetPanelText(0, QStringLiteral("X"));
    StatusBar1->SetPanelText(1, QStringLiteral("Y"));
}

void TForm1::ConnectFrame()
{
    const auto command = [this](void (TForm1::*pHandler)())
    { return [this, pHandler] { RunCommand(this, [this, pHandler] { (this->*pHandler)(); }); }; };
    connect(BrowseButton, &QPushButton::clicked, this, command(&TForm1::BrowseButtonClick));
    connect(UpDownButton, &QPushButton::clicked, this, command(&TForm1::UpDownButtonClick));
    connect(PlayButton, &QPushButton::clicked, this, command(&TForm1::PlayButtonClick));
    connect(AddButton, &QPushButton::clicked, this, command(&TForm1::AddButtonClick));
    connect(MixButton, &QPushButton::clicked, this, command(&TForm1::MixButtonClick));
    connect(SaveButton, &QPushButton::clicked, this, command(&TForm1::SaveButtonClick));
    connect(ExitButton, &QPushButton::clicked, this, command(&TForm1::ExitButtonClick));
    connect(LiveCheckBox, &QCheckBox::toggled, this, command(&TForm1::LiveCheckBoxClick));
    connect(MainPageControl, &TPageControl::Change, this, command(&TForm1::LiveChange));
}

void TForm1::CreateMotionView()
{
    QWidget* pPage = MotionTabSheet;
    PaintBox1 = new TPaintBox(pPage);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setGeometry(0, 0, 273, pPage->height());
    PaintBox1->setToolTip(QStringLiteral("Click to set the Start point"));
    PaintBox1->OnPaint = [this](TCanvas& canvas, const QRect& clip)
    { PaintGuarded(m_MotionPaintError, [&] { PaintBox1Paint(canvas, clip); }); };
    PaintBox1->OnMouseMove = [this](int iX, int iY)
    { RunCommand(this, [&] { PaintBox1MouseMove(iX, iY); }); };
    PaintBox1->OnMouseDown = [this](Qt::MouseButton button, int iX, int iY)
    { RunCommand(this, [&] { PaintBox1MouseDown(button, iX, iY); }); };
}

void TForm1::CreateRoutePages()
{
    LineCircPageControl = new TPageControl(MotionTabSheet);
    LineCircPageControl->setObjectName(QStringLiteral("LineCircPageControl"));
    LineCircPageControl->setGeometry(280, 1, 121, 129);
    LineTabSheet =
        LineCircPageControl->AddPage(QStringLiteral("L&ine"), QStringLiteral("LineTabSheet"));
    CircTabSheet =
        LineCircPageControl->AddPage(QStringLiteral("Circle"), QStringLiteral("CircTabSheet"));
    PathTabSheet =
        LineCircPageControl->AddPage(QStringLiteral("Pat&h"), QStringLiteral("PathTabSheet"));
    // Three captions in the width the design gave two.
    LineCircPageControl->SetTabPadding(12);

    StartRadioButton = new QRadioButton(QStringLiteral("&From"), LineTabSheet);
    StartRadioButton->setObjectName(QStringLiteral("StartRadioButton"));
    StartRadioButton->setGeometry(5, 4, 60, 17);
    StartRadioButton->setChecked(true);
    EndRadioButton = new QRadioButton(QStringLiteral("&To"), LineTabSheet);
    EndRadioButton->setObjectName(QStringLiteral("EndRadioButton"));
    EndRadioButton->setGeometry(69, 4, 40, 17);
    FromXEdit =
        MakeEdit(LineTabSheet, QStringLiteral("-2"), 5, 24, 36, QStringLiteral("FromXEdit"));
    FromYEdit = MakeEdit(LineTabSheet, QStringLiteral("1"), 5, 48, 36, QStringLiteral("FromYEdit"));
    ToXEdit = MakeEdit(LineTabSheet, QStringLiteral("2"), 69, 24, 36, QStringLiteral("ToXEdit"));
    ToYEdit = MakeEdit(LineTabSheet, QStringLiteral("1"), 69, 48, 36, QStringLiteral("ToYEdit"));

    CentreRadioButton = new QRadioButton(QStringLiteral("Ce&ntre"), CircTabSheet);
    CentreRadioButton->setObjectName(QStringLiteral("CentreRadioButton"));
    CentreRadioButton->setGeometry(5, 4, 62, 17);
    CentreRadioButton->setChecked(true);
    AtRadioButton = new QRadioButton(QStringLiteral("S&tart"), CircTabSheet);
    AtRadioButton->setObjectName(QStringLiteral("AtRadioButton"));
    AtRadioButton->setGeometry(69, 4, 44, 17);
    CentreXEdit =
        MakeEdit(CircTabSheet, QStringLiteral("0,5"), 5, 24, 36, QStringLiteral("CentreXEdit"));
    CentreYEdit =
        MakeEdit(CircTabSheet, QStringLiteral("1"), 5, 48, 36, QStringLiteral("CentreYEdit"));
    StartXEdit =
        MakeEdit(CircTabSheet, QStringLiteral("2"), 69, 24, 36, QStringLiteral("StartXEdit"));
    StartYEdit =
        MakeEdit(CircTabSheet, QStringLiteral("1"), 69, 48, 36, QStringLiteral("StartYEdit"));
    Label5 = MakeLabel(CircTabSheet, QStringLiteral("&RPM"), 40, 80, QStringLiteral("Label5"));
    RpmEdit = MakeEdit(CircTabSheet, QStringLiteral("60"), 69, 76, 36, QStringLiteral("RpmEdit"));
    Label5->setBuddy(RpmEdit);

    PathEdit = new TLinesEdit(PathTabSheet);
    PathEdit->setObjectName(QStringLiteral("PathEdit"));
    PathEdit->setGeometry(5, 4, 103, 70);
    PathEdit->setToolTip(
        QStringLiteral("A point a line: x,y in metres, or x,y,t with t in seconds"));
    SmoothCheckBox = new QCheckBox(QStringLiteral("S&mooth"), PathTabSheet);
    SmoothCheckBox->setObjectName(QStringLiteral("SmoothCheckBox"));
    SmoothCheckBox->setGeometry(5, 80, 58, 17);
    SmoothCheckBox->setToolTip(QStringLiteral("A smooth curve through the points"));
    ClearButton = new QPushButton(QStringLiteral("&Clear"), PathTabSheet);
    ClearButton->setObjectName(QStringLiteral("ClearButton"));
    ClearButton->setGeometry(64, 77, 44, 22);
    ClearButton->setToolTip(QStringLiteral("Removes every point of the path"));
    ClearButton->setAutoDefault(false);

    // Each page's two radio buttons take turns: a click places the chosen point and chooses the
    // other one.
    m_RoutePoints = {{
        {LineTabSheet, StartRadioButton, EndRadioButton, &TRouteSettings::dFromX,
         &TRouteSettings::dFromY, FromXEdit, FromYEdit, QStringLiteral("Start point")},
        {LineTabSheet, EndRadioButton, StartRadioButton, &TRouteSettings::dToX,
         &TRouteSettings::dToY, ToXEdit, ToYEdit, QStringLiteral("End point")},
        {CircTabSheet, CentreRadioButton, AtRadioButton, &TRouteSettings::dCentreX,
         &TRouteSettings::dCentreY, CentreXEdit, CentreYEdit, QStringLiteral("Circle Center")},
        {CircTabSheet, AtRadioButton, CentreRadioButton, &TRouteSettings::dStartX,
         &TRouteSettings::dStartY, StartXEdit, StartYEdit, QStringLiteral("Start Point")},
    }};
}

void TForm1::CreateReceiverControls()
{
    QWidget* pPage = MotionTabSheet;
    Label6 = MakeLabel(pPage, QStringLiteral("Bas&e, cm"), 353, 132, QStringLiteral("Label6"));
    BaseEdit = MakeEdit(pPage, QStringLiteral("18"), 353, 147, 49, QStringLiteral("BaseEdit"));
    Label6->setBuddy(BaseEdit);
    Label6->setToolTip(QStringLiteral("Distance between receivers (ears)"));
    BaseEdit->setToolTip(QStringLiteral("Distance between receivers (ears)"));

    AmplCheckBox = new QCheckBox(QStringLiteral("Amplit&ude"), pPage);
    AmplCheckBox->setObjectName(QStringLiteral("AmplCheckBox"));
    AmplCheckBox->setGeometry(280, 157, 72, 17);
    AmplCheckBox->setToolTip(QStringLiteral("Check to apply distance fading"));
    DirectionCheckBox = new QCheckBox(QStringLiteral("D&irection"), pPage);
    DirectionCheckBox->setObjectName(QStringLiteral("DirectionCheckBox"));
    DirectionCheckBox->setGeometry(280, 177, 72, 17);
    DirectionCheckBox->setToolTip(QStringLiteral("Unidirectional receivers, if unchecked"));

    Label4 = MakeLabel(pPage, QStringLiteral("Angl&e"), 353, 177, QStringLiteral("Label4"));
    AngleEdit = MakeEdit(pPage, QStringLiteral("30"), 352, 193, 49, QStringLiteral("AngleEdit"));
    AngleEdit->setToolTip(QStringLiteral("Controls receiver sensitiitvity diagram"));
    Label4->setBuddy(AngleEdit);
}

void TForm1::CreateScaleControls()
{
    QWidget* pPage = MotionTabSheet;
    GroupBox1 = new QGroupBox(QStringLiteral("Scale, m"), pPage);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(280, 208, 65, 73);
    Label1 = MakeLabel(GroupBox1, QStringLiteral("X"), 8, 24, QStringLiteral("Label1"));
    HorizEdit = MakeEdit(GroupBox1, QStringLiteral("5"), 24, 20, 33, QStringLiteral("HorizEdit"));
    Label2 = MakeLabel(GroupBox1, QStringLiteral("Y"), 9, 47, QStringLiteral("Label2"));
    VertEdit = MakeEdit(GroupBox1, QStringLiteral("5"), 24, 44, 33, QStringLiteral("VertEdit"));

    // Beside the scale, and after it in the tab order: the smallest distance fading divides by.
    Label3 = MakeLabel(pPage, QStringLiteral("Min. dist, cm"), 352, 244, QStringLiteral("Label3"));
    MinDistEdit =
        MakeEdit(pPage, QStringLiteral("30"), 352, 260, 57, QStringLiteral("MinDistEdit"));
}

void TForm1::ConnectMotionPage()
{
    // Every edit the view depends on repaints it on each keystroke.
    for (QLineEdit* pEdit : {RpmEdit, BaseEdit, AngleEdit, HorizEdit, VertEdit, MinDistEdit})
        connect(pEdit, &QLineEdit::textChanged, PaintBox1, [this] { PaintBox1->update(); });
    connect(DirectionCheckBox, &QCheckBox::toggled, this,
            [this] { RunCommand(this, [this] { DirectionCheckBoxClick(); }); });
    connect(LineCircPageControl, &TPageControl::Change, this,
            [this] { RunCommand(this, [this] { PageControl1Change(); }); });
    connect(PathEdit, &QPlainTextEdit::textChanged, this,
            [this] { RunCommand(this, [this] { PathEditChange(); }); });
    connect(PathEdit, &TLinesEdit::EditingFinished, this,
            [this] { RunCommand(this, [this] { PathEditFinished(); }); });
    connect(SmoothCheckBox, &QCheckBox::toggled, this,
            [this] { RunCommand(this, [this] { SmoothCheckBoxClick(); }); });
    connect(ClearButton, &QPushButton::clicked, this,
            [this] { RunCommand(this, [this] { ClearButtonClick(); }); });

    // What else alters the result, for Live: an accepted edit of a number the renderer reads,
    // and the two check boxes.
    for (QLineEdit* pEdit : {RpmEdit, BaseEdit, AngleEdit, MinDistEdit})
        connect(pEdit, &QLineEdit::editingFinished, this,
                [this, pEdit]
                {
                    if (!pEdit->isModified())
                        return;
                    pEdit->setModified(false);
                    RunCommand(this, [this] { LiveChange(); });
                });
    for (QCheckBox* pBox : {AmplCheckBox, DirectionCheckBox})
        connect(pBox, &QCheckBox::toggled, this,
                [this] { RunCommand(this, [this] { LiveChange(); }); });
}

void TForm1::CreateManualPage()
{
    QWidget* pPage = ManualTabSheet;
    ManualPaintBox = new TPaintBox(pPage);
    ManualPaintBox->setObjectName(QStringLiteral("ManualPaintBox"));
    ManualPaintBox->setGeometry(0, 0, 273, pPage->height());
    ManualPaintBox->OnPaint = [this](TCanvas& canvas, const QRect& clip)
    { PaintGuarded(m_ManualPaintError, [&] { ManualPaintBoxPaint(canvas, clip); }); };
    ManualPaintBox->OnMouseMove = [this](int iX, int iY)
    { RunCommand(this, [&] { ManualPaintBoxMouseMove(iX, iY); }); };
    ManualPaintBox->OnMouseDown = [this](Qt::MouseButton button, int iX, int iY)
    { RunCommand(this, [&] { ManualPaintBoxMouseDown(button, iX, iY); }); };

    ManualLabel = new QLabel(pPage);
    ManualLabel->setObjectName(QStringLiteral("ManualLabel"));
    ManualLabel->setGeometry(280, 8, 129, 81);
    ManualLabel->setWordWrap(true);
    ManualLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DeltaLabel = new QLabel(pPage);
    DeltaLabel->setObjectName(QStringLiteral("DeltaLabel"));
    DeltaLabel->setGeometry(280, 104, 129, 13);

    Label7 = MakeLabel(pPage, QStringLiteral("Sca&le"), 280, 237, QStringLiteral("Label7"));
    ManualScaleComboBox = new QComboBox(pPage);
    ManualScaleComboBox->setObjectName(QStringLiteral("ManualScaleComboBox"));
    ManualScaleComboBox->setGeometry(280, 256, 73, 21);
    for (const char* pszItem : ScaleItems)
        ManualScaleComboBox->addItem(QString::fromLatin1(pszItem));
    Label7->setBuddy(ManualScaleComboBox);
    connect(ManualScaleComboBox, &QComboBox::activated, this,
            [this] { RunCommand(this, [this] { ManualScaleComboBoxChange(); }); });

    CreateScalePopup();
}

void TForm1::CreateScalePopup()
{
    // The paint box's popup: one radio group; an item chooses its scale, as the combo box does.
    PopupMenu1 = new QMenu(ManualPaintBox);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_pScaleGroup = new QActionGroup(PopupMenu1);
    m_pScaleGroup->setExclusive(true);
    const char* const menuItems[] = {"10 cm", "50 cm", "100 cm", "5 m", "10 m", "50 m", "100 m"};
    const char* const menuNames[] = {"N10cm1", "N50cm1", "N100cm1", "N5m1",
                                     "N10m1",  "N50m1",  "N100m1"};
    QAction** const actions[] = {&N10cm1, &N50cm1, &N100cm1, &N5m1, &N10m1, &N50m1, &N100m1};
    for (int i = 0; i < ScaleItemCount; ++i)
    {
        QAction* pAction = PopupMenu1->addAction(QString::fromLatin1(menuItems[i]));
        pAction->setObjectName(QString::fromLatin1(menuNames[i]));
        pAction->setCheckable(true);
        m_pScaleGroup->addAction(pAction);
        *actions[i] = pAction;
        connect(pAction, &QAction::triggered, this,
                [this, i] { RunCommand(this, [this, i] { ChooseManualScale(i); }); });
    }
    ManualPaintBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ManualPaintBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ManualPaintBox->mapToGlobal(at)); });
}

void TForm1::SetLoadedButtons(bool bEnabled)
{
    for (QPushButton* pButton : {PlayButton, AddButton, MixButton, SaveButton, UpDownButton})
        pButton->setEnabled(bEnabled);
}

double TForm1::ReadNumber(const QLineEdit* pEdit)
{
    return TServices::ReadNumber(pEdit);
}

TRouteSettings TForm1::CurrentRouteSettings() const
{
    TRouteSettings settings = m_Route;
    QWidget* pPage = LineCircPageControl->ActivePage();
    settings.ePage = pPage == LineTabSheet   ? rpLine
                     : pPage == CircTabSheet ? rpCircle
                     : pPage == PathTabSheet ? rpPath
                                             : rpNone;
    if (settings.ePage == rpCircle)
        settings.dRpm = ReadNumber(RpmEdit);
    return settings;
}

std::unique_ptr<TRouter> TForm1::MakeRouter(double dDuration) const
{
    return MakeRouterFrom(CurrentRouteSettings(), dDuration);
}

TRoutedSettings TForm1::CurrentRoutedSettings() const
{
    TRoutedSettings settings;
    settings.dBaseCm = ReadNumber(BaseEdit);
    settings.dMinDistCm = ReadNumber(MinDistEdit);
    settings.bDirection = DirectionCheckBox->isChecked();
    // Read even when Direction is off, so a bad angle stops the pass either way.
    settings.dAngleDeg = ReadNumber(AngleEdit);
    settings.bFading = AmplCheckBox->isChecked();
    return settings;
}

TRenderInput TForm1::ReadRenderInput() const
{
    TRenderInput input;
    input.bManual = MainPageControl->ActivePage() == ManualTabSheet;
    if (!input.bManual)
    {
        input.settings = CurrentRoutedSettings();
        input.route = CurrentRouteSettings();
        // A path of fewer than two points (cleared, or points removed) stops the command.
        if (input.route.ePage == rpPath)
            if (const std::string fault = CheckPath(input.route.path); !fault.empty())
                throw std::runtime_error(fault);
    }
    input.pSound = m_pSound;
    input.delays = Block(m_ManualDelays);
    return input;
}

TSampleBuffer TForm1::RenderChosen()
{
    // Rendered into fresh blocks that replace the last result (and the curve, which a route
    // rewrites) only once the pass is complete: a pass that runs out of memory leaves them all
    // as they were.
    TRenderInput input;
    Block left;
    Block right;
    Block delays;
    TSampleBuffer buffer;
    try
    {
        if (PathPageActive())
            TakeTypedPath();
        input = ReadRenderInput();
        buffer = RenderInput(input, left, right, delays, m_Services.ProgressWriter());
    }
    catch (const std::bad_alloc&)
    {
        // The pass may have stopped between two progress reports.
        m_Services.WriteProgress(0, 0);
        throw;
    }
    if (buffer)
    {
        m_LeftBlock = std::move(left);
        m_RightBlock = std::move(right);
        if (!input.bManual)
            m_ManualDelays = std::move(delays);
    }
    return buffer;
}

void TForm1::UpdatePreview()
{
    DrawStereoInto(Image1, m_LeftBlock, m_RightBlock);
}

void TForm1::PlayButtonClick()
{
    m_Services.PlayCommand(
        [this]
        {
            TSampleBuffer buffer = RenderChosen();
            // Nothing rendered (no source): the preview shows two empty elements.
            if (!buffer)
            {
                m_LeftBlock.SetSize(2);
                m_RightBlock.SetSize(2);
            }
            UpdatePreview();
            return buffer;
        },
        this, LiveCheckBox->isChecked());
}

bool TForm1::LiveActive() const
{
    return LiveCheckBox->isChecked() && m_Services.PlayingFor(this);
}

void TForm1::LiveCheckBoxClick()
{
    // Only this window's result follows the edits; turned off, it plays to its end.
    if (m_Services.PlayingFor(this))
        m_Services.SetLooping(LiveCheckBox->isChecked());
}

void TForm1::LiveChange()
{
    m_Live.Change();
}

std::shared_ptr<const TRenderInput> TForm1::LiveInput()
{
    // A bad number leaves the sound as it plays; its box is shown once (the Motion view's
    // repaint may have shown it already).
    TRenderInput input;
    try
    {
        if (PathPageActive())
            TakeTypedPath();
        input = ReadRenderInput();
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory is the command guard's to show.
        throw;
    }
    catch (const std::exception& error)
    {
        const QString message = QString::fromStdString(error.what());
        const bool bShown = message == m_LiveError || message == m_MotionPaintError;
        m_LiveError = message;
        if (!bShown)
        {
            m_MotionPaintError = message;
            ShowStandardError(message, this);
        }
        return nullptr;
    }
    m_LiveError.clear();
    return std::make_shared<const TRenderInput>(std::move(input));
}

bool TForm1::TakeLiveResult(TLiveResult& result)
{
    if (result.bOutOfMemory)
    {
        ShowOutOfMemoryError(this);
        return false;
    }
    // Handed over first, drawn afterwards: the preview of a long result takes a while.
    if (!result.buffer || !LiveActive() || !m_Services.SwapPlaying(std::move(result.buffer)))
        return false;
    // What was last heard is the last result, for Add, Save and Up-Down.
    std::swap(m_LeftBlock, result.left);
    std::swap(m_RightBlock, result.right);
    if (!result.pInput->bManual)
    {
        m_ManualDelays = std::move(result.delays);
        ManualPaintBox->update();
    }
    UpdatePreview();
    emit LiveSwapped();
    return true;
}

void TForm1::BrowseButtonClick()
{
    const QString fileName = m_Services.AskOpenName(this);
    if (fileName.isEmpty())
        return;
    BrowseFile(fileName);
}

void TForm1::BrowseFile(const QString& fileName)
{
    const std::string name = fileName.toStdString();
    // Loaded beside the current source: a file whose samples do not fit in memory leaves the
    // source (and the file it came from) as they were, after the reader's message.
    auto pLoaded = std::make_shared<TWaveSound>();
    pLoaded->m_iRate = m_pSound->m_iRate;
    TNoticingPrompts prompts(m_Services.Prompts());
    if (MainPageControl->ActivePage() == ManualTabSheet)
        LoadTwoChannels(*pLoaded, name, prompts);
    else
        LoadSingleChannel(*pLoaded, name, prompts);
    if (prompts.m_bOutOfMemory)
        return;
    m_Services.SetOpenFileName(fileName);
    m_pSound = std::move(pLoaded);
    if (m_pSound->m_pFirst)
    {
        SetLoadedButtons(true);
        setWindowTitle(QStringLiteral("Kirvane - ") + ::ShortenPath(fileName) +
                       QString::fromLatin1(m_pSound->ChannelTag()));
        // The new source alters the result: with Live it is heard as any other change is.
        LiveChange();
    }
    else
    {
        SetLoadedButtons(false);
        setWindowTitle(QStringLiteral("Kirvane [not loaded]"));
    }
}

void TForm1::SaveButtonClick()
{
    const QString fileName = m_Services.AskSaveName(this);
    if (fileName.isEmpty())
        return;
    SaveTo(fileName);
}

void TForm1::SaveTo(const QString& fileName)
{
    const TSampleBuffer buffer = RenderChosen();
    if (buffer && buffer.iCount != 0 && buffer.iRate != 0)
        WriteWave(fileName.toStdString(), buffer.pData.get(), buffer.iCount, 2, buffer.iRate,
                  m_Services.Prompts());
}

QString TForm1::SlotNameOf(const QString& caption)
{
    // After a load the caption ends in the file name and its channel tag ("voice.wav [L]"),
    // which follows the last "/" of a Linux path or the last "\" of a path written with those.
    const qsizetype iSeparator = std::max(caption.lastIndexOf(u'\\'), caption.lastIndexOf(u'/'));
    return caption.mid(iSeparator + 1);
}

void TForm1::AddButtonClick()
{
    TPromptForm& prompt = *m_Windows.pPrompt;
    TMixerForm& mixer = *m_Windows.pMixer;
    // The slot is chosen before anything is rendered.
    if (prompt.exec() != QDialog::Accepted)
        return;
    // The result is taken from LeftBlock and RightBlock; the buffer itself is not needed.
    const std::int32_t iRate = RenderChosen().iRate;
    const QString name = SlotNameOf(windowTitle());
    const int iSlot = prompt.PutName(name);
    mixer.AddToSlot(iSlot, name, iRate, m_LeftBlock, m_RightBlock);
    mixer.show();
    mixer.raise();
}

void TForm1::MixButtonClick()
{
    TMixerForm& mixer = *m_Windows.pMixer;
    // A mixer already showing after an Add cannot become modal; it comes to the front.
    if (mixer.isVisible())
    {
        mixer.raise();
        mixer.activateWindow();
        return;
    }
    mixer.exec();
}

void TForm1::UpDownButtonClick()
{
    TUpDownForm& upDown = *m_Windows.pUpDown;
    if (upDown.LoadUpDownSource(m_Services.OpenFileName()))
        upDown.exec();
}

void TForm1::ExitButtonClick()
{
    close();
}

void TForm1::FormCloseQuery(bool& bCanClose)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kirvane"), QStringLiteral("Exit?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setFont(QApplication::font());
    bCanClose = box.exec() == QMessageBox::Yes;
}

void TForm1::closeEvent(QCloseEvent* pEvent)
{
    bool bCanClose = false;
    RunCommand(this, [&] { FormCloseQuery(bCanClose); });
    if (!bCanClose)
    {
        pEvent->ignore();
        return;
    }
    pEvent->accept();
    emit Closed();
}

bool TForm1::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::WindowActivate)
        RunCommand(this, [this] { FormActivate(); });
    return QWidget::event(pEvent);
}

void TForm1::FormActivate()
{
    ManualLabel->setText(QStringLiteral("Left click to adjust delays."));
    {
        const QSignalBlocker block(ManualScaleComboBox);
        ManualScaleComboBox->setCurrentIndex(1);
    }
    ManualScaleComboBoxChange();
}

void TForm1::PaintGuarded(QString& lastError, const std::function<void()>& fnPaint)
{
    try
    {
        fnPaint();
        lastError.clear();
    }
    catch (const std::exception& error)
    {
        // A box opened inside the paint would paint again beneath it; show it afterwards, and
        // only once for the same failing text, since closing the box repaints the view.
        const QString message = QString::fromStdString(error.what());
        if (message == lastError)
            return;
        lastError = message;
        QTimer::singleShot(0, this, [this, message] { ShowStandardError(message, this); });
    }
}

bool TForm1::ViewToWorld(int iX, int iY, double& dX, double& dY) const
{
    // With a zero or unbounded scale the box shows nothing to point at.
    if (!m_MotionView.Usable())
        return false;
    dX = m_MotionView.WorldX(iX);
    dY = m_MotionView.WorldY(iY);
    return true;
}

void TForm1::PaintBox1Paint(TCanvas& canvas, const QRect& clip)
{
    // Each value is read just before the piece of the view that needs it, so that a bad text
    // abandons the repaint with what was drawn so far left standing.
    DrawMotionBackground(canvas, ToBox(clip));
    const double dBaseCm = ReadNumber(BaseEdit);
    const double dScaleX = ReadNumber(HorizEdit);
    const double dScaleY = ReadNumber(VertEdit);
    m_MotionView = TMotionGeometry::For(PaintBox1->width(), PaintBox1->height(), dScaleX, dScaleY);
    const TMotionGeometry& view = m_MotionView;
    // A zero or unbounded scale leaves nothing that can be placed: the white box stays.
    if (!view.Usable())
        return;
    const TBox box{0, 0, PaintBox1->width(), PaintBox1->height()};
    DrawMotionGrid(canvas, view, box, dScaleX, dScaleY);
    if (std::unique_ptr<TRouter> pRouter = MakeRouter(0))
        DrawMotionRoute(canvas, view, box, *pRouter);
    const int iLeftX = DrawReceivers(canvas, view, box, dBaseCm);
    if (DirectionCheckBox->isChecked())
        DrawLeftPattern(canvas, view, box, iLeftX, ReadNumber(AngleEdit));
}

void TForm1::PaintBox1MouseMove(int iX, int iY)
{
    double dX = 0.0;
    double dY = 0.0;
    if (!ViewToWorld(iX, iY, dX, dY))
        return;
    StatusBar1->SetPanelText(0, QStringLiteral("X= ") + FormatFixed(dX, 2));
    StatusBar1->SetPanelText(1, QStringLiteral("Y= ") + FormatFixed(dY, 2));
}

const TForm1::TRoutePoint* TForm1::ChosenRoutePoint() const
{
    const QWidget* pPage = LineCircPageControl->ActivePage();
    for (const TRoutePoint& point : m_RoutePoints)
        if (point.pPage == pPage && point.pChooser->isChecked())
            return &point;
    return nullptr;
}

void TForm1::PaintBox1MouseDown(Qt::MouseButton button, int iX, int iY)
{
    if (LineCircPageControl->ActivePage() == PathTabSheet)
    {
        PathMouseDown(button, iX, iY);
        return;
    }
    double dX = 0.0;
    double dY = 0.0;
    if (!ViewToWorld(iX, iY, dX, dY))
        return;
    if (const TRoutePoint* pPoint = ChosenRoutePoint())
    {
        m_Route.*pPoint->pdX = dX;
        m_Route.*pPoint->pdY = dY;
        pPoint->pXEdit->setText(FormatFixed(dX, 2));
        pPoint->pYEdit->setText(FormatFixed(dY, 2));
        pPoint->pOther->setChecked(true);
    }
    UpdateHint();
    PaintBox1->update();
    LiveChange();
}

void TForm1::UpdateHint()
{
    if (LineCircPageControl->ActivePage() == PathTabSheet)
        PaintBox1->setToolTip(QStringLiteral("Click to add a point, right click to remove one"));
    else if (const TRoutePoint* pPoint = ChosenRoutePoint())
        PaintBox1->setToolTip(QStringLiteral("Click to set the ") + pPoint->hint);
}

bool TForm1::PathPageActive() const
{
    return MainPageControl->ActivePage() == MotionTabSheet &&
           LineCircPageControl->ActivePage() == PathTabSheet;
}

void TForm1::PathMouseDown(Qt::MouseButton button, int iX, int iY)
{
    double dX = 0.0;
    double dY = 0.0;
    if (!ViewToWorld(iX, iY, dX, dY))
        return;
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    // A text typed meanwhile is the path the click changes.
    TakeTypedPath();
    TPathSettings path = m_Route.path;
    if (button == Qt::RightButton)
    {
        if (path.points.empty())
            return;
        // Nearest on the screen, where the two scales may differ.
        const auto Distance = [&](const TPathPoint& point)
        {
            const double dDX = m_MotionView.PixelX(point.dX) - iX;
            const double dDY = m_MotionView.PixelY(point.dY) - iY;
            return dDX * dDX + dDY * dDY;
        };
        path.points.erase(std::min_element(path.points.begin(), path.points.end(),
                                           [&](const TPathPoint& a, const TPathPoint& b)
                                           { return Distance(a) < Distance(b); }));
    }
    else
    {
        TPathPoint point{ClickedValue(dX, m_MotionView.dMetresPerPixelX),
                         ClickedValue(dY, m_MotionView.dMetresPerPixelY), 0.0};
        // On a timed path the new point comes a second after the last (or just after it, at
        // times too large for a second to count).
        if (path.bTimed && !path.points.empty())
        {
            const double dLast = path.points.back().dT;
            point.dT = std::max(dLast + 1, std::nextafter(dLast, HUGE_VAL));
        }
        path.points.push_back(point);
    }
    SetPath(path);
}

void TForm1::PathEditChange()
{
    if (m_bWritingPath)
        return;
    m_bPathTyped = true;
    // Drawn as it is typed whenever the text reads; a line half typed leaves the last path.
    TPathSettings path = m_Route.path;
    std::string error;
    if (ReadPathText(PathEdit->toPlainText().toStdString(), path, error))
    {
        m_Route.path = path;
        PaintBox1->update();
    }
}

void TForm1::PathEditFinished()
{
    if (TakeTypedPath())
        LiveChange();
}

bool TForm1::TakeTypedPath()
{
    if (!m_bPathTyped)
        return false;
    // Until a text reads, every command that needs the path reads it again and says why not.
    TPathSettings path = m_Route.path;
    std::string error;
    if (!ReadPathText(PathEdit->toPlainText().toStdString(), path, error))
        throw std::runtime_error(error);
    m_Route.path = path;
    m_bPathTyped = false;
    PaintBox1->update();
    return true;
}

void TForm1::SetPath(const TPathSettings& path)
{
    m_Route.path = path;
    WritePathEdit();
    PaintBox1->update();
    // Fewer than two points cannot be rendered: the sound stays as it was until they can.
    if (CheckPath(m_Route.path).empty())
        LiveChange();
}

void TForm1::WritePathEdit()
{
    const QScopedValueRollback<bool> writing(m_bWritingPath, true);
    PathEdit->setPlainText(QString::fromStdString(WritePathText(m_Route.path)));
    m_bPathTyped = false;
}

void TForm1::SmoothCheckBoxClick()
{
    m_Route.path.bSmooth = SmoothCheckBox->isChecked();
    PaintBox1->update();
    if (CheckPath(m_Route.path).empty())
        LiveChange();
}

void TForm1::ClearButtonClick()
{
    TPathSettings path;
    path.bSmooth = SmoothCheckBox->isChecked();
    SetPath(path);
}

void TForm1::DirectionCheckBoxClick()
{
    const bool bEnabled =
        MainPageControl->ActivePage() != ManualTabSheet && DirectionCheckBox->isChecked();
    AngleEdit->setEnabled(bEnabled);
    Label4->setEnabled(bEnabled);
    PaintBox1->update();
}

void TForm1::PageControl1Change()
{
    UpdateHint();
    PaintBox1->update();
    LiveChange();
}

void TForm1::ManualPaintBoxPaint(TCanvas& canvas, const QRect& clip)
{
    DrawManualDelays(canvas, ToBox(clip), ManualPaintBox->width(), ManualPaintBox->height(),
                     m_ManualDelays, ManualPointCount, m_dManualCmPerPixel);
}

void TForm1::ManualPaintBoxMouseDown(Qt::MouseButton button, int iX, int iY)
{
    if (button != Qt::LeftButton)
        return;
    if (!SetManualPoint(iX, iY))
        return;
    ManualPaintBox->update();
    LiveChange();
}

bool TForm1::SetManualPoint(int iX, int iY)
{
    const int iHalf = ManualPaintBox->width() / 2;
    const double h = static_cast<double>(ManualPaintBox->height()) / ManualPointCount;
    const double dValue = (iX - iHalf) * m_dManualCmPerPixel;
    const int k = Pixel(iY / h);
    if (k < 0 || k >= ManualPointCount || m_ManualDelays[k] == dValue)
        return false;
    m_ManualDelays[k] = dValue;
    return true;
}

void TForm1::ManualPaintBoxMouseMove(int iX, int)
{
    const int iHalf = ManualPaintBox->width() / 2;
    const double dValue = (iX - iHalf) * m_dManualCmPerPixel;
    // Only a press sets a point, with Live on or off: moving with the button held shows the
    // delta and nothing more.
    DeltaLabel->setText(QStringLiteral("Delta ") + FormatFixed(dValue, 2) + QStringLiteral(" cm"));
}

void TForm1::ManualScaleComboBoxChange()
{
    const QString text = ManualScaleComboBox->currentText();
    double dHalfWidthCm = LeadingNumber(text);
    if (!text.contains(QStringLiteral("cm")))
        dHalfWidthCm *= 100;
    m_dManualCmPerPixel = dHalfWidthCm / (ManualPaintBox->width() / 2);
    // The popup's radio items show the scale in force.
    const int iItem = ManualScaleComboBox->currentIndex();
    if (iItem >= 0 && iItem < ScaleItemCount)
        m_pScaleGroup->actions().at(iItem)->setChecked(true);
    ManualPaintBox->update();
}

void TForm1::ChooseManualScale(int iItem)
{
    ManualScaleComboBox->setCurrentIndex(iItem);
    ManualScaleComboBoxChange();
}
