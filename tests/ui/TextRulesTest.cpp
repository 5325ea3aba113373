// The number rule, the comma formatting and the caption's path shortening.

#include "ui/TextRules.h"

#include <QtTest>

#include <cmath>

// Checks the text helpers for numbers and paths, without a GUI. Qt Test runs a slot once per row
// of the _data slot that shares its name. The rows pin two ways of reading a number: text holding
// a point is read leniently up to where the number ends, while other text must be a number as a
// whole or EConvertError is thrown.
class TTextRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void ReadNumberAcceptsBothSeparators_data();
    void ReadNumberAcceptsBothSeparators();
    void ReadNumberRejectsNonNumbersStrictly_data();
    void ReadNumberRejectsNonNumbersStrictly();
    void ConversionErrorNamesTheText();
    void LeadingNumberReadsTheScaleItems();
    void FormatFixedUsesTheComma_data();
    void FormatFixedUsesTheComma();
    void ShortenPathKeepsShortPathsAndCutsLongOnes();
};

void TTextRulesTest::ReadNumberAcceptsBothSeparators_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("comma") << "0,5" << 0.5;
    QTest::newRow("point") << "0.5" << 0.5;
    QTest::newRow("integer") << "2" << 2.0;
    // The point selects the lenient reading, so the tail is dropped; the same kind of tail without
    // a point, "12x", is refused in the strict table below.
    QTest::newRow("point text with a tail") << "1.5abc" << 1.5;
    QTest::newRow("lone point before letters") << ".abc" << 0.0;
    // Lenient reading starts at the front of the text, so the letters end it at once and the
    // result is 0, not 0.5.
    QTest::newRow("point after letters") << "abc.5" << 0.0;
    QTest::newRow("blanks, sign, exponent") << "  -1,25E2 " << -125.0;
    QTest::newRow("plus sign") << "+3" << 3.0;
    QTest::newRow("fraction only") << ",25" << 0.25;
    QTest::newRow("negative exponent") << "15e-1" << 1.5;
    QTest::newRow("lenient exponent") << " -2.5e1x" << -25.0;
    QTest::newRow("lenient exponent without digits") << "2.5e" << 2.5;
    QTest::newRow("lenient leading blanks") << "   7.25" << 7.25;
}

void TTextRulesTest::ReadNumberAcceptsBothSeparators()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(ReadNumberText(text), expected);
}

void TTextRulesTest::ReadNumberRejectsNonNumbersStrictly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("semicolon") << "0;5";
    QTest::newRow("trailing letters") << "12x";
    // The commas do not make the reading lenient: a valid "1,5" followed by one more character is
    // still refused.
    QTest::newRow("two commas") << "1,5,";
    QTest::newRow("sign only") << "-";
    QTest::newRow("exponent without digits") << "1e";
    // The text is well formed, but 1e999 exceeds the range of a double, and that counts as a
    // failed conversion, not as infinity.
    QTest::newRow("overflow") << "1e999";
    QTest::newRow("inner blank") << "1 5";
}

void TTextRulesTest::ReadNumberRejectsNonNumbersStrictly()
{
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(EConvertError, ReadNumberText(text));
}

void TTextRulesTest::ConversionErrorNamesTheText()
{
    try
    {
        ReadNumberText(QStringLiteral("abc"));
        QFAIL("no conversion error");
    }
    catch (const EConvertError& error)
    {
        // The exception's text has no full stop; the message box checked in the up-and-down
        // window's tests shows the sentence with one.
        QCOMPARE(QString::fromStdString(error.what()),
                 QStringLiteral("'abc' is not a valid floating point value"));
    }
}

void TTextRulesTest::LeadingNumberReadsTheScaleItems()
{
    QCOMPARE(LeadingNumber(QStringLiteral("10 cm")), 10.0);
    QCOMPARE(LeadingNumber(QStringLiteral("1 m")), 1.0);
    QCOMPARE(LeadingNumber(QStringLiteral("100 m")), 100.0);
    // Text without a leading number gives 0 and no exception, unlike ReadNumberText.
    QCOMPARE(LeadingNumber(QStringLiteral("m")), 0.0);
}

void TTextRulesTest::FormatFixedUsesTheComma_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("negative") << -1.25 << "-1,25";
    QTest::newRow("padded") << 2.5 << "2,50";
    QTest::newRow("delta") << -12.5 << "-12,50";
    QTest::newRow("zero") << 0.0 << "0,00";
    // -0.001 rounds to zero at two decimals, and the sign must go with it.
    QTest::newRow("tiny negative shows no sign") << -0.001 << "0,00";
    QTest::newRow("rounded") << 0.3676470588 << "0,37";
    QTest::newRow("large") << 12345678.0 << "12345678,00";
    // Nine digits before the separator switch to exponent form with eight significant digits:
    // 1.23456789 rounds to 1,2345679.
    QTest::newRow("beyond eight digits") << 123456789.0 << "1,2345679E+08";
}

void TTextRulesTest::FormatFixedUsesTheComma()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatFixed(value, 2), expected);
}

void TTextRulesTest::ShortenPathKeepsShortPathsAndCutsLongOnes()
{
    // 21 + 24 + 4 characters make 49, the longest length shown here to pass unchanged.
    const QString path49 =
        QStringLiteral("/home/someone/sounds/") + QString(24, u'a') + QStringLiteral(".wav");
    QCOMPARE(path49.size(), 49);
    QCOMPARE(ShortenPath(path49), path49);

    const QString path50 = path49 + QStringLiteral("x");
    const QString shortened = ShortenPath(path50);
    // The cut keeps the first 7 characters and the last 25 around a 5-character gap: 7 + 5 + 25 =
    // 37.
    QCOMPARE(shortened, QStringLiteral("/home/s ... ") + path50.right(25));
    QCOMPARE(shortened.size(), 37);
}

QTEST_GUILESS_MAIN(TTextRulesTest)
#include "TextRulesTest.moc"
