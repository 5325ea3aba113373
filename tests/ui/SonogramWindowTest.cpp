// The spectrum window: the two messages, the number of columns, the colours of one and two
// channels, black for silence, redrawing on resize from the kept picture, and Escape stopping
// an analysis while every other input waits.

#include "UiTestSupport.h"

#include "ui/kvSpectr.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cstdint>
#include <vector>

namespace
{

// Repeatable noise: the unsigned product wraps without undefined behaviour, the shift leaves its
// upper 20 bits, and the remainder less 8000 lies between -8000 and 8000, well inside 16 bits.
// With seed 1, i = 0 gives x = 977, which shifts to 0 and yields -8000; i = 1 shifts to 648055,
// leaves 8015 and yields 15.
std::int16_t Noise(int i, int iSeed)
{
    const std::uint32_t x =
        static_cast<std::uint32_t>(i) * 2654435761u + 977u * static_cast<std::uint32_t>(iSeed);
    return static_cast<std::int16_t>(static_cast<int>((x >> 12) % 16001u) - 8000);
}

std::vector<std::int16_t> NoiseValues(int iCount, int iSeed = 1)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(iCount));
    for (int i = 0; i < iCount; ++i)
        values[static_cast<std::size_t>(i)] = Noise(i, iSeed);
    return values;
}

// Frames of two channels, interleaved.
std::vector<std::int16_t> Interleave(const std::vector<std::int16_t>& left,
                                     const std::vector<std::int16_t>& right)
{
    // The length comes from left alone, so right has to hold at least as many values. {1, 2} and
    // {7, 8} become 1, 7, 2, 8.
    std::vector<std::int16_t> values;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        values.push_back(left[i]);
        values.push_back(right[i]);
    }
    return values;
}

void Build(TSpectrumForm& form, const std::vector<std::int16_t>& values, bool bStereo)
{
    // The count passed is the number of values, not of frames: 256 stereo frames go in as 512.
    form.BuildSpectrum(values.data(), static_cast<std::int32_t>(values.size()), bStereo);
}

bool ColumnIsBlack(const QImage& bitmap, int iColumn)
{
    for (int y = 0; y < bitmap.height(); ++y)
        if (PixelOf(bitmap, iColumn, y) != 0)
            return false;
    return true;
}

} // namespace

class TSpectrumWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void ShortBufferShowsNotEnoughData_data();
    void ShortBufferShowsNotEnoughData();
    void ColumnsFollowTheCount_data();
    void ColumnsFollowTheCount();
    void SilenceShowsEmptyData_data();
    void SilenceShowsEmptyData();
    void OneChannelIsGreyAndTwoAreRedAndBlue();
    void SilentTimeStepIsABlackColumn();
    void ResizeRedrawsTheKeptPicture();
    void EscapeStopsTheAnalysisAfterTheCurrentStep_data();
    void EscapeStopsTheAnalysisAfterTheCurrentStep();
    void OtherInputIsSwallowedDuringTheAnalysis();
};

void TSpectrumWindowTest::ShortBufferShowsNotEnoughData_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("stereo");
    QTest::newRow("300 values") << 300 << false;
    // 511 is the largest count refused, as 512 passes in the next test. The limit applies to
    // values before they are split into channels, hence the same 511 for stereo.
    QTest::newRow("511 values") << 511 << false;
    QTest::newRow("511 stereo values") << 511 << true;
}

void TSpectrumWindowTest::ShortBufferShowsNotEnoughData()
{
    QFETCH(int, count);
    QFETCH(bool, stereo);
    TSpectrumForm form;
    form.show();
    // A successful build comes first, so that there is a picture to drop and one on the screen to
    // compare with.
    Build(form, NoiseValues(2048), false);
    QVERIFY(form.SpectrumBitmap().has_value());
    const QImage before = Child<TStretchImage>(form, "Image1")->Picture();

    TModalAnswerer answerer;
    Build(form, NoiseValues(count), stereo);
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Kirvane"));
    QCOMPARE(answerer.Seen().front().text,
             QStringLiteral("Not enough data: %1 samples only.").arg(count));
    QCOMPARE(answerer.Seen().front().eIcon, QMessageBox::NoIcon);
    // The earlier picture is dropped from the store but stays on the screen.
    QVERIFY(!form.SpectrumBitmap().has_value());
    QCOMPARE(Child<TStretchImage>(form, "Image1")->Picture(), before);
}

void TSpectrumWindowTest::ColumnsFollowTheCount_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("stereo");
    QTest::addColumn<int>("columns");
    // The expected widths fit steps of 512 samples that start every 256: 1 + (frames - 512) / 256,
    // rounded down. 44,100 frames give 1 + 170 = 171, and 256 give 1 - 1 = 0.
    QTest::newRow("512 samples") << 512 << false << 1;
    QTest::newRow("44,100 samples") << 44100 << false << 171;
    QTest::newRow("44,100 stereo frames") << 44100 << true << 171;
    // 512 values pass the length test but leave no time step after halving.
    QTest::newRow("256 stereo frames") << 256 << true << 0;
}

void TSpectrumWindowTest::ColumnsFollowTheCount()
{
    QFETCH(int, frames);
    QFETCH(bool, stereo);
    QFETCH(int, columns);
    TSpectrumForm form;
    TModalAnswerer answerer;
    const std::vector<std::int16_t> values =
        stereo ? Interleave(NoiseValues(frames, 1), NoiseValues(frames, 2)) : NoiseValues(frames);
    Build(form, values, stereo);
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
    QVERIFY(form.SpectrumBitmap().has_value());
    QCOMPARE(form.SpectrumBitmap()->width(), columns);
    // A QImage with no width is a null image whose height is 0 as well, so only a picture with
    // columns can be held to 256 rows.
    if (columns > 0)
        QCOMPARE(form.SpectrumBitmap()->height(), 256);
}

void TSpectrumWindowTest::SilenceShowsEmptyData_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("zeros") << 0;
    // The mean is removed first, so a constant is silence too.
    QTest::newRow("a constant") << 1234;
}

void TSpectrumWindowTest::SilenceShowsEmptyData()
{
    QFETCH(int, value);
    TSpectrumForm form;
    // Leaves a picture behind, so the last check shows that silence drops it.
    Build(form, NoiseValues(4096), false);
    TModalAnswerer answerer;
    // 4,096 values as stereo are 2,048 frames, long enough to pass the length test, so the message
    // comes from the content and not the count.
    Build(form, std::vector<std::int16_t>(4096, static_cast<std::int16_t>(value)), true);
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Error"));
    QCOMPARE(answerer.Seen().front().text, QStringLiteral("Empty data!"));
    QVERIFY(!form.SpectrumBitmap().has_value());
}

void TSpectrumWindowTest::OneChannelIsGreyAndTwoAreRedAndBlue()
{
    TSpectrumForm form;
    const std::vector<std::int16_t> noise = NoiseValues(8192);
    Build(form, noise, false);
    QImage bitmap = *form.SpectrumBitmap();
    int iBrightest = 0;
    for (int x = 0; x < bitmap.width(); ++x)
        for (int y = 0; y < bitmap.height(); ++y)
        {
            const QColor c = bitmap.pixelColor(x, y);
            QVERIFY(c.red() == c.green() && c.green() == c.blue());
            iBrightest = std::max(iBrightest, c.red());
        }
    // The strongest level has to reach the top of the 0 to 255 range; 254 leaves room for one step
    // of rounding.
    QVERIFY(iBrightest >= 254);

    // Identical channels: red and blue alike, magenta.
    Build(form, Interleave(noise, noise), true);
    bitmap = *form.SpectrumBitmap();
    iBrightest = 0;
    for (int x = 0; x < bitmap.width(); ++x)
        for (int y = 0; y < bitmap.height(); ++y)
        {
            const QColor c = bitmap.pixelColor(x, y);
            QVERIFY(c.red() == c.blue() && c.green() == 0);
            iBrightest = std::max(iBrightest, c.red());
        }
    QVERIFY(iBrightest >= 254);

    // A silent left channel leaves only blue.
    Build(form, Interleave(std::vector<std::int16_t>(noise.size(), 0), noise), true);
    bitmap = *form.SpectrumBitmap();
    iBrightest = 0;
    for (int x = 0; x < bitmap.width(); ++x)
        for (int y = 0; y < bitmap.height(); ++y)
        {
            const QColor c = bitmap.pixelColor(x, y);
            QVERIFY(c.red() == 0 && c.green() == 0);
            iBrightest = std::max(iBrightest, c.blue());
        }
    QVERIFY(iBrightest >= 254);
}

void TSpectrumWindowTest::SilentTimeStepIsABlackColumn()
{
    // Noise, then 1,024 zeros, then noise: 3,072 samples, 11 time steps of which 4, 5 and 6
    // read only zeros.
    std::vector<std::int16_t> values = NoiseValues(3072);
    std::fill(values.begin() + 1024, values.begin() + 2048, std::int16_t(0));
    TSpectrumForm form;
    Build(form, values, false);
    const QImage& bitmap = *form.SpectrumBitmap();
    QCOMPARE(bitmap.width(), 11);
    // Column c reads samples 256c to 256c + 511. Column 3 ends at 1279 but still starts in the
    // noise at 768, column 6 ends at 2047 on the last zero, and column 7 reaches the noise again.
    for (int c = 0; c < 11; ++c)
        QCOMPARE(ColumnIsBlack(bitmap, c), c >= 4 && c <= 6);
}

void TSpectrumWindowTest::ResizeRedrawsTheKeptPicture()
{
    TSpectrumForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Spectrum"));
    form.show();
    // Qt holds back the resize event of a hidden widget, so the form has to be visible for
    // resize() below to redraw at once.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Five columns: noise, three silent ones, noise.
    std::vector<std::int16_t> values = NoiseValues(1536);
    std::fill(values.begin() + 256, values.begin() + 1280, std::int16_t(0));
    Build(form, values, false);
    QCOMPARE(form.SpectrumBitmap()->width(), 5);
    // The cache key changes when a QImage is replaced or modified, so the same key after the
    // resize proves that the picture was redrawn without a new analysis.
    const qint64 iAnalysis = form.SpectrumBitmap()->cacheKey();
    QCOMPARE(Child<TStretchImage>(form, "Image1")->Picture().size(), form.size());

    form.resize(250, 100);
    QCOMPARE(form.SpectrumBitmap()->cacheKey(), iAnalysis);
    const QImage& picture = Child<TStretchImage>(form, "Image1")->Picture();
    QCOMPARE(picture.size(), QSize(250, 100));
    // Each column of the picture is 50 pixels wide now: the silent ones are black, the others
    // show their levels.
    bool bFirstLit = false;
    bool bLastLit = false;
    for (int y = 0; y < 100; ++y)
    {
        // Some levels in a noise column may be black, so one lit row is enough; the silent bands
        // at 50 to 99, 100 to 149 and 150 to 199 must be black in each row.
        bFirstLit = bFirstLit || PixelOf(picture, 10, y) != 0;
        for (const int x : {60, 110, 160})
            QCOMPARE(PixelOf(picture, x, y), 0u);
        bLastLit = bLastLit || PixelOf(picture, 240, y) != 0;
    }
    QVERIFY(bFirstLit);
    QVERIFY(bLastLit);
}

void TSpectrumWindowTest::EscapeStopsTheAnalysisAfterTheCurrentStep_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("stops");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
    QTest::newRow("another key") << int(Qt::Key_A) << false;
}

void TSpectrumWindowTest::EscapeStopsTheAnalysisAfterTheCurrentStep()
{
    QFETCH(int, key);
    QFETCH(bool, stops);
    TSpectrumForm form;
    form.show();
    // One thread, so that exactly one step is under way when the key is seen.
    form.SetAnalysisThreads(1);
    // Typed ahead: the key waits in the queue when the analysis begins.
    QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    // Nothing runs the event loop between the post and this call, so it is the analysis itself
    // that takes the key from the queue.
    Build(form, NoiseValues(44100), false);
    const QImage& bitmap = *form.SpectrumBitmap();
    QCOMPARE(bitmap.width(), 171);
    QVERIFY(!ColumnIsBlack(bitmap, 0));
    // With Escape, the step under way fills column 0 and the other 170 stay black, though the
    // picture keeps its full width. With the other key, every column is lit.
    for (int c = 1; c < 171; ++c)
        QCOMPARE(ColumnIsBlack(bitmap, c), stops);

    // The request does not outlive its analysis.
    Build(form, NoiseValues(44100), false);
    // Column 170 is the last one, so light there means the second analysis ran to its end.
    QVERIFY(!ColumnIsBlack(*form.SpectrumBitmap(), 170));
}

void TSpectrumWindowTest::OtherInputIsSwallowedDuringTheAnalysis()
{
    QPushButton button(QStringLiteral("Elsewhere"));
    button.resize(80, 25);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QPushButton::clicked);
    // Both halves are queued rather than sent, since a button reports a click only after a press
    // and a release, and Build has to find them waiting. postEvent takes ownership of the events.
    const auto postClick = [&]
    {
        const QPointF at(10, 10);
        const QPointF global = button.mapToGlobal(at);
        QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                             Qt::LeftButton, Qt::LeftButton, {}));
        QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                             Qt::LeftButton, Qt::NoButton, {}));
    };

    TSpectrumForm form;
    postClick();
    Build(form, NoiseValues(4096), false);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(form.SpectrumBitmap().has_value());

    // The same click outside an analysis reaches the button.
    postClick();
    // A click merely held back during the analysis would arrive here as well and make the count 2.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(TSpectrumWindowTest)
#include "SonogramWindowTest.moc"
