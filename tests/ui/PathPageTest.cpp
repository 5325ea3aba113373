// The Motion page's Path tab: the points a click adds and a right click removes, the text a user
// types, Smooth and Clear, the input that cannot be a path, and the result it renders against
// the core's render of the same path.

#include "UiTestSupport.h"

#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/Routers.h"
#include "ui/Controls.h"
#include "ui/ErrorBox.h"
#include "ui/kvMain.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <vector>

using Access = TMainWindowAccess;

namespace
{
// A path as its text, every value in a form that reads back to itself: two paths of the same
// text have the same points and the same timing.
QString TextOf(const TPathSettings& path)
{
    return QString::fromStdString(WritePathText(path));
}

QString StoredPath(const TForm1& form)
{
    return TextOf(Access::Route(form).path);
}

TPaintBox* View(const TForm1& form)
{
    return Child<TPaintBox>(form, "PaintBox1");
}

TLinesEdit* PathEdit(const TForm1& form)
{
    return Child<TLinesEdit>(form, "PathEdit");
}

// The Path tab chosen, and the view painted once so that clicks have its scale.
void ShowPathPage(TForm1& form)
{
    Child<TPageControl>(form, "LineCircPageControl")
        ->SetActivePage(Child<QWidget>(form, "PathTabSheet"));
    View(form)->grab();
}

// Replaces the edit's text as a user types it, line by line with Enter between; nothing ends
// the editing.
void Type(TLinesEdit* pEdit, const QString& text)
{
    pEdit->setFocus();
    pEdit->selectAll();
    QTest::keyClick(pEdit, Qt::Key_Delete);
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
    {
        if (i > 0)
            QTest::keyClick(pEdit, Qt::Key_Return);
        QTest::keyClicks(pEdit, lines[i]);
    }
}

void CtrlEnter(TLinesEdit* pEdit)
{
    QTest::keyClick(pEdit, Qt::Key_Return, Qt::ControlModifier);
}

const QString DefaultPath = QStringLiteral("-2,1\n0,3\n2,1\n");
} // namespace

class TPathPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void TheTabSitsBesideLineAndCircleAndFits();
    void ClicksAddPointsAndARightClickRemovesTheNearest();
    void TheNearestPointIsTheNearestOnTheScreen();
    void ATypedPathIsDrawnAsItReads();
    void BadInputLeavesTheLastGoodPath_data();
    void BadInputLeavesTheLastGoodPath();
    void SmoothAndClear();
    void TheTabRendersWhatTheCoreRendersForThePath();
    void EveryScaleAndEveryPathPaints_data();
    void EveryScaleAndEveryPathPaints();

private:
    std::unique_ptr<TForm1> LoadedWindow()
    {
        return ShowMainWindowWith(m_Dir.filePath(QStringLiteral("tone.wav")));
    }

    QTemporaryDir m_Dir;
};

void TPathPageTest::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    // A fifth of a second of a sweep: every change of the path changes the result.
    std::vector<std::int16_t> values(4410);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const double t = static_cast<double>(i);
        values[i] = static_cast<std::int16_t>(9000 * std::sin(t * (0.02 + t * 0.00002)));
    }
    WriteTestWave(m_Dir.filePath(QStringLiteral("tone.wav")).toStdString(), 1, 22050, values);
}

void TPathPageTest::TheTabSitsBesideLineAndCircleAndFits()
{
    auto pForm = ShowMainWindow();
    QTabBar* pTabs = Child<TPageControl>(*pForm, "LineCircPageControl")->Tabs();
    QCOMPARE(pTabs->count(), 3);
    QCOMPARE(pTabs->tabText(0), QStringLiteral("L&ine"));
    QCOMPARE(pTabs->tabText(1), QStringLiteral("Circle"));
    QCOMPARE(pTabs->tabText(2), QStringLiteral("Pat&h"));
    // All three captions show at once: the last tab ends inside the strip, so the strip needs
    // no scroll buttons.
    QVERIFY2(
        pTabs->tabRect(2).right() < pTabs->width(),
        qPrintable(QStringLiteral("%1 of %2").arg(pTabs->tabRect(2).right()).arg(pTabs->width())));
    auto* pPage = Child<QWidget>(*pForm, "PathTabSheet");
    QCOMPARE(pPage->size(), QSize(113, 101));
    for (const char* pszName : {"PathEdit", "SmoothCheckBox", "ClearButton"})
    {
        const QRect geometry = Child<QWidget>(*pForm, pszName)->geometry();
        QVERIFY2(pPage->rect().contains(geometry), pszName);
    }
    QVERIFY(!Child<QWidget>(*pForm, "SmoothCheckBox")
                 ->geometry()
                 .intersects(Child<QWidget>(*pForm, "ClearButton")->geometry()));
    // The default path, in the text a user types.
    QCOMPARE(PathEdit(*pForm)->toPlainText(), DefaultPath);
    QCOMPARE(StoredPath(*pForm), DefaultPath);

    ShowPathPage(*pForm);
    QCOMPARE(View(*pForm)->toolTip(),
             QStringLiteral("Click to add a point, right click to remove one"));
    // Back on the Line page its own hint returns.
    Child<TPageControl>(*pForm, "LineCircPageControl")
        ->SetActivePage(Child<QWidget>(*pForm, "LineTabSheet"));
    QCOMPARE(View(*pForm)->toolTip(), QStringLiteral("Click to set the Start point"));
}

void TPathPageTest::ClicksAddPointsAndARightClickRemovesTheNearest()
{
    auto pForm = ShowMainWindow();
    ShowPathPage(*pForm);
    // At the default scale a metre is 27.2 pixels across and 29 up from the centre (136, 145);
    // the click's value keeps the digits a pixel can mean.
    QTest::mouseClick(View(*pForm), Qt::LeftButton, {}, QPoint(136 + 68, 145 - 29));
    QTest::mouseClick(View(*pForm), Qt::LeftButton, {}, QPoint(136 - 1, 145 + 51));
    const QString added = DefaultPath + QStringLiteral("2.5,1\n-0.04,-1.76\n");
    QCOMPARE(StoredPath(*pForm), added);
    QCOMPARE(PathEdit(*pForm)->toPlainText(), added);
    // Another button adds nothing.
    QTest::mouseClick(View(*pForm), Qt::MiddleButton, {}, QPoint(20, 20));
    QCOMPARE(StoredPath(*pForm), added);

    // A right click near (0, 3), at (136, 58), removes it; then one between (2, 1) and
    // (2.5, 1), nearer the second, removes that.
    QTest::mouseClick(View(*pForm), Qt::RightButton, {}, QPoint(140, 62));
    QCOMPARE(StoredPath(*pForm), QStringLiteral("-2,1\n2,1\n2.5,1\n-0.04,-1.76\n"));
    QTest::mouseClick(View(*pForm), Qt::RightButton, {}, QPoint(199, 118));
    QCOMPARE(StoredPath(*pForm), QStringLiteral("-2,1\n2,1\n-0.04,-1.76\n"));
    QCOMPARE(PathEdit(*pForm)->toPlainText(), QStringLiteral("-2,1\n2,1\n-0.04,-1.76\n"));

    // On a timed path the new point comes a second after the last.
    Type(PathEdit(*pForm), QStringLiteral("0,0,0\n1,1,2.5"));
    QTest::mouseClick(View(*pForm), Qt::LeftButton, {}, QPoint(136 + 68, 145 - 29));
    QCOMPARE(StoredPath(*pForm), QStringLiteral("0,0,0\n1,1,2.5\n2.5,1,3.5\n"));

    // The line's points are untouched.
    QCOMPARE(Access::Route(*pForm).dFromX, -2.0);
    QCOMPARE(Access::Route(*pForm).dToX, 2.0);
    QCOMPARE(Child<QLineEdit>(*pForm, "FromXEdit")->text(), QStringLiteral("-2"));
}

void TPathPageTest::TheNearestPointIsTheNearestOnTheScreen()
{
    // At 50 m across and 5 m up, (0, 3) is 14 pixels from (150, 60) and (2, 1) 56 pixels,
    // though in metres (2, 1) is the nearer.
    auto pForm = ShowMainWindow();
    Child<QLineEdit>(*pForm, "HorizEdit")->setText(QStringLiteral("50"));
    ShowPathPage(*pForm);
    QTest::mouseClick(View(*pForm), Qt::RightButton, {}, QPoint(150, 60));
    QCOMPARE(StoredPath(*pForm), QStringLiteral("-2,1\n2,1\n"));
}

void TPathPageTest::ATypedPathIsDrawnAsItReads()
{
    auto pForm = ShowMainWindow();
    ShowPathPage(*pForm);
    TModalAnswerer answerer;
    const QImage before = View(*pForm)->grab().toImage();
    // Spaces, a comment and a blank line are allowed.
    Type(PathEdit(*pForm), QStringLiteral("# a turn\n-3, 2\n\n3 ,2"));
    QCOMPARE(StoredPath(*pForm), QStringLiteral("-3,2\n3,2\n"));
    const QImage typed = View(*pForm)->grab().toImage();
    QVERIFY(typed != before);
    // A line half typed leaves the path that read last, and no box interrupts the typing.
    QTest::keyClick(PathEdit(*pForm), Qt::Key_Return);
    QTest::keyClicks(PathEdit(*pForm), QStringLiteral("3,"));
    QCOMPARE(StoredPath(*pForm), QStringLiteral("-3,2\n3,2\n"));
    QCOMPARE(View(*pForm)->grab().toImage(), typed);
    QTest::keyClicks(PathEdit(*pForm), QStringLiteral("-1"));
    QCOMPARE(StoredPath(*pForm), QStringLiteral("-3,2\n3,2\n3,-1\n"));
    CtrlEnter(PathEdit(*pForm));
    QCOMPARE(StoredPath(*pForm), QStringLiteral("-3,2\n3,2\n3,-1\n"));
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
    // Ctrl+Enter ends the editing without a new line.
    QCOMPARE(PathEdit(*pForm)->toPlainText(), QStringLiteral("# a turn\n-3, 2\n\n3 ,2\n3,-1"));
}

void TPathPageTest::BadInputLeavesTheLastGoodPath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // The path that read last on the way, as the text was typed.
    QTest::addColumn<QString>("kept");
    // Left with Tab rather than Ctrl+Enter.
    QTest::addColumn<bool>("tab");
    QTest::newRow("one point") << "1,2"
                               << "A path needs at least two points; the text has 1." << DefaultPath
                               << false;
    QTest::newRow("no points") << "# nothing"
                               << "A path needs at least two points; the text has 0." << DefaultPath
                               << true;
    QTest::newRow("times that do not increase")
        << "0,0,1\n1,1,2\n2,0,2"
        << "Line 3: the time 2 is not after the time of line 2, 2."
        << "0,0,1\n1,1,2\n"
        << false;
    QTest::newRow("a number that cannot be read")
        << "0,0\n1,abc"
        << "Line 2: 'abc' is not a number." << DefaultPath << true;
    QTest::newRow("a decimal comma") << "0,5\n1,5,2"
                                     << "Line 2: '1,5,2' has a time, but line 1 has none."
                                     << "0,5\n1,5\n"
                                     << false;
}

void TPathPageTest::BadInputLeavesTheLastGoodPath()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, kept);
    QFETCH(bool, tab);
    auto pForm = LoadedWindow();
    ShowPathPage(*pForm);
    pForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pForm.get()));
    const QImage before = View(*pForm)->grab().toImage();
    TModalAnswerer answerer;
    Type(PathEdit(*pForm), text);
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
    const QImage typed = View(*pForm)->grab().toImage();
    if (tab)
        QTest::keyClick(PathEdit(*pForm), Qt::Key_Tab);
    else
        CtrlEnter(PathEdit(*pForm));
    QTRY_COMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Kirvane"));
    QCOMPARE(answerer.Seen().front().text, message);
    QCOMPARE(answerer.Seen().front().eIcon, QMessageBox::Critical);
    // The last good path stays, drawn as it was; the text stays for the user to mend.
    QCOMPARE(StoredPath(*pForm), kept);
    QCOMPARE(View(*pForm)->grab().toImage(), typed);
    if (kept == DefaultPath)
        QCOMPARE(typed, before);
    QCOMPARE(PathEdit(*pForm)->toPlainText(), text);

    // Play reads the text again, says why once more and renders nothing.
    Child<QPushButton>(*pForm, "PlayButton")->click();
    QTRY_COMPARE(answerer.Seen().size(), std::size_t(2));
    QCOMPARE(answerer.Seen().back().text, message);
    QVERIFY(!Access::Services(*pForm).PlayingBuffer);
    QCOMPARE(Access::LeftBlock(*pForm).m_iSize, 0);
    // So does a click, which would add to the typed path.
    QTest::mouseClick(View(*pForm), Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_COMPARE(answerer.Seen().size(), std::size_t(3));
    QCOMPARE(StoredPath(*pForm), kept);

    // Mended, the text is the path, and no box follows.
    Type(PathEdit(*pForm), QStringLiteral("0,0\n1,1"));
    CtrlEnter(PathEdit(*pForm));
    QCOMPARE(StoredPath(*pForm), QStringLiteral("0,0\n1,1\n"));
    QCoreApplication::processEvents();
    QCOMPARE(answerer.Seen().size(), std::size_t(3));
}

void TPathPageTest::SmoothAndClear()
{
    auto pForm = LoadedWindow();
    ShowPathPage(*pForm);
    TModalAnswerer answerer;
    const QImage straight = View(*pForm)->grab().toImage();
    Child<QCheckBox>(*pForm, "SmoothCheckBox")->click();
    QVERIFY(Access::Route(*pForm).path.bSmooth);
    QCOMPARE(StoredPath(*pForm), DefaultPath);
    QVERIFY(View(*pForm)->grab().toImage() != straight);

    Child<QPushButton>(*pForm, "ClearButton")->click();
    QCOMPARE(Access::Route(*pForm).path.points.size(), std::size_t(0));
    QCOMPARE(PathEdit(*pForm)->toPlainText(), QString());
    // Smooth stays as it is for the points to come.
    QVERIFY(Access::Route(*pForm).path.bSmooth);
    QVERIFY(Child<QCheckBox>(*pForm, "SmoothCheckBox")->isChecked());
    QCOMPARE(answerer.Seen().size(), std::size_t(0));

    // Fewer than two points stop a render with the path's message.
    const QString saved = m_Dir.filePath(QStringLiteral("cleared.wav"));
    QTest::mouseClick(View(*pForm), Qt::LeftButton, {}, QPoint(136, 145 - 58));
    QCOMPARE(StoredPath(*pForm), QStringLiteral("0,2\n"));
    RunCommand(pForm.get(), [&] { pForm->SaveTo(saved); });
    QTRY_COMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().text, QStringLiteral("A path needs at least two points."));
    QVERIFY(!QFile::exists(saved));
    // A second point, and the path renders.
    QTest::mouseClick(View(*pForm), Qt::LeftButton, {}, QPoint(136 + 68, 145 - 29));
    RunCommand(pForm.get(), [&] { pForm->SaveTo(saved); });
    QVERIFY(QFile::exists(saved));
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
}

void TPathPageTest::TheTabRendersWhatTheCoreRendersForThePath()
{
    auto pForm = LoadedWindow();
    ShowPathPage(*pForm);
    Type(PathEdit(*pForm), QStringLiteral("-3,1,0\n0,4,0.05\n2,0.5,0.12\n4,2,0.18"));
    CtrlEnter(PathEdit(*pForm));
    Child<QCheckBox>(*pForm, "SmoothCheckBox")->click();
    const QString saved = m_Dir.filePath(QStringLiteral("path.wav"));
    RunCommand(pForm.get(), [&] { pForm->SaveTo(saved); });

    // The same path and the window's default receivers, rendered by the core.
    TRouteSettings route;
    route.ePage = rpPath;
    route.path.points = {{-3, 1, 0}, {0, 4, 0.05}, {2, 0.5, 0.12}, {4, 2, 0.18}};
    route.path.bTimed = true;
    route.path.bSmooth = true;
    Block left;
    Block right;
    Block delays;
    delays.SetSize(ManualPointCount);
    const TSampleBuffer expected =
        RenderRouted(Access::Sound(*pForm), route, TRoutedSettings(), left, right, delays);
    QVERIFY(expected);
    QVERIFY(Elements(Access::LeftBlock(*pForm)) == Elements(left));
    QVERIFY(Elements(Access::RightBlock(*pForm)) == Elements(right));
    // The Manual page's curve takes the path's delays, as it takes a line's.
    QVERIFY(Elements(Access::ManualDelays(*pForm)) == Elements(delays));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto iBytes = static_cast<qsizetype>(expected.iCount * sizeof(std::int16_t));
    QCOMPARE(bytes.size(), 44 + iBytes);
    QVERIFY(std::memcmp(bytes.constData() + 44, expected.pData.get(),
                        static_cast<std::size_t>(iBytes)) == 0);
}

// Extreme scales and paths paint, take a click and render without a box: a click on a path
// timed far out still adds a later point.
void TPathPageTest::EveryScaleAndEveryPathPaints_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("path");
    QTest::newRow("default") << "5" << DefaultPath;
    QTest::newRow("scale 1e300") << "1e300" << DefaultPath;
    QTest::newRow("scale 1e-300") << "1e-300" << DefaultPath;
    QTest::newRow("a path 1e300 wide") << "5"
                                       << "-1e300,0\n1e300,1";
    QTest::newRow("a smooth path 1e300 wide") << "5"
                                              << "-1e300,0\n0,1e300\n1e300,1";
    QTest::newRow("a path of a nanometre") << "5"
                                           << "0,0\n1e-9,1e-9";
    QTest::newRow("timed 1e300 seconds") << "5"
                                         << "-2,1,0\n2,1,1e300";
}

void TPathPageTest::EveryScaleAndEveryPathPaints()
{
    QFETCH(QString, scale);
    QFETCH(QString, path);
    auto pForm = LoadedWindow();
    ShowPathPage(*pForm);
    // Paths of three points are smooth.
    Child<QCheckBox>(*pForm, "SmoothCheckBox")->setChecked(path.count(u'\n') > 1);
    TModalAnswerer answerer;
    Child<QLineEdit>(*pForm, "HorizEdit")->setText(scale);
    Child<QLineEdit>(*pForm, "VertEdit")->setText(scale);
    Type(PathEdit(*pForm), path);
    CtrlEnter(PathEdit(*pForm));
    View(*pForm)->grab();
    QTest::mouseClick(View(*pForm), Qt::LeftButton, {}, QPoint(30, 30));
    View(*pForm)->grab();
    // A file of the row's own, so that one left by an earlier row does not count.
    const QString saved =
        m_Dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".wav"));
    RunCommand(pForm.get(), [&] { pForm->SaveTo(saved); });
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
    QVERIFY(QFile::exists(saved));
}

QTEST_MAIN(TPathPageTest)
#include "PathPageTest.moc"
