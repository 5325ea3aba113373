// The application object as start-up makes it: the desktop entry its windows belong to, and the
// icon they carry, which is the picture of the installed kirvane.svg.

#include "UiTestSupport.h"

#include "ui/ErrorBox.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <map>

class TApplicationTest : public QObject
{
    Q_OBJECT

private slots:
    void TheWindowsBelongToTheDesktopEntryAndCarryTheIcon();
    void TheIconShowsTheShapesOfTheInstalledPicture();
};

void TApplicationTest::TheWindowsBelongToTheDesktopEntryAndCarryTheIcon()
{
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("kirvane"));
    QVERIFY(!QApplication::windowIcon().isNull());
    auto pForm = ShowMainWindow();
    const QIcon icon = pForm->windowIcon();
    QVERIFY(!icon.isNull());
    // Sharp at the sizes a desktop shows, not scaled from one picture.
    for (const int iSize : {16, 32, 48, 64, 128})
        QVERIFY2(icon.availableSizes().contains(QSize(iSize, iSize)),
                 qPrintable(QString::number(iSize)));
}

void TApplicationTest::TheIconShowsTheShapesOfTheInstalledPicture()
{
    QFile file(QStringLiteral(KV_ICON_SVG));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());
    const QImage image =
        QApplication::windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(64, 64));

    // Every filled rectangle and circle of the SVG (in its 64 x 64 units), at its centre, where
    // nothing drawn later covers it: the colour the SVG fills it with, opaque.
    const QRegularExpression element(QStringLiteral("<(rect|circle)\\b([^>]*)>"));
    const QRegularExpression attribute(QStringLiteral("([\\w-]+)=\"([^\"]*)\""));
    int iShapes = 0;
    for (const QRegularExpressionMatch& shape : element.globalMatch(svg))
    {
        std::map<QString, QString> a;
        for (const QRegularExpressionMatch& pair : attribute.globalMatch(shape.captured(2)))
            a[pair.captured(1)] = pair.captured(2);
        const auto Number = [&](const char* pszName)
        { return a[QString::fromLatin1(pszName)].toDouble(); };
        double dX = 0;
        double dY = 0;
        if (shape.captured(1) == QStringLiteral("rect"))
        {
            dX = Number("x") + Number("width") / 2;
            dY = Number("y") + Number("height") / 2;
        }
        else
        {
            dX = Number("cx");
            dY = Number("cy");
        }
        const QRgb pixel =
            image.pixel(static_cast<int>(std::floor(dX)), static_cast<int>(std::floor(dY)));
        const QString drawn =
            QColor(pixel).name() + QStringLiteral(" alpha ") + QString::number(qAlpha(pixel));
        QVERIFY2(drawn == a[QStringLiteral("fill")] + QStringLiteral(" alpha 255"),
                 qPrintable(shape.captured(0) + QStringLiteral(" is drawn ") + drawn));
        ++iShapes;
    }
    QVERIFY(iShapes > 0);
    // The tile's rounded corner leaves the icon's corner clear.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

int main(int argc, char** argv)
{
    TKirvaneApplication app(argc, argv);
    TApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
