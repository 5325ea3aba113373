/*
 * Supplies the small widgets that the windows are built from: tabbed pages, a box painted by a
 * callback, a multi-line edit, a kept picture, and a status bar, along with the interface font.
 * The tabbed control pairs a tab bar with a stack of pages by index, so a page change starts at
 * the bar, moves the stack and then reaches listeners. The paint box holds no drawing of its own
 * and hands painting and mouse input to its callbacks. The picture view works the other way:
 * callers draw into its image, then ask for an update, as the stereo drawing here does.
 */
#include "ui/Controls.h"

#include "signal/Block.h"
#include "ui/QtCanvas.h"

#include <QFocusEvent>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace
{
// The application's style, but for the space beside a tab's caption.
class TTabPaddingStyle : public QProxyStyle
{
public:
    explicit TTabPaddingStyle(int iPadding) : m_iPadding(iPadding) {}

    int pixelMetric(PixelMetric eMetric, const QStyleOption* pOption,
                    const QWidget* pWidget) const override
    {
        // This metric is the total for both sides of the caption, so a padding of 12 leaves about
        // 6 pixels on each.
        if (eMetric == PM_TabBarTabHSpace)
            return m_iPadding;
        return QProxyStyle::pixelMetric(eMetric, pOption, pWidget);
    }

private:
    int m_iPadding;
};
} // namespace

TPageControl::TPageControl(QWidget* pParent) : QWidget(pParent)
{
    m_pTabs = new QTabBar(this);
    m_pTabs->setDrawBase(false);
    m_pTabs->setExpanding(false);
    m_pStack = new QStackedWidget(this);
    m_pStack->setFrameShape(QFrame::NoFrame);
    // Clicks and SetActivePage both arrive here. The stack moves before Change is emitted, so a
    // listener that calls ActivePage gets the new page.
    connect(m_pTabs, &QTabBar::currentChanged, this,
            [this](int iIndex)
            {
                m_pStack->setCurrentIndex(iIndex);
                emit Change();
            });
}

QWidget* TPageControl::AddPage(const QString& caption, const QString& objectName)
{
    auto* pPage = new QWidget;
    pPage->setObjectName(objectName);
    m_pStack->addWidget(pPage);
    // Sized now, so that children placed against the page's size see its final size.
    pPage->resize(width() - 2 * Frame, height() - TabHeight - Frame);
    // The first tab added becomes current and would emit Change while the window is still being
    // built. Blocking is harmless because the stack also makes its first page current, so both
    // stand at index 0.
    const QSignalBlocker block(m_pTabs);
    m_pTabs->addTab(caption);
    return pPage;
}

QWidget* TPageControl::ActivePage() const
{
    return m_pStack->currentWidget();
}

void TPageControl::SetActivePage(QWidget* pPage)
{
    const int iIndex = m_pStack->indexOf(pPage);
    // A widget that is not one of the pages gives -1 and changes nothing; choosing the page
    // already shown emits no Change.
    if (iIndex >= 0)
        m_pTabs->setCurrentIndex(iIndex);
}

void TPageControl::SetTabPadding(int iPadding)
{
    // Owned by the control, made after its tab bar, so that the bar goes first.
    auto* pStyle = new TTabPaddingStyle(iPadding);
    // QWidget::setStyle does not take ownership, so the parent is what frees the style.
    pStyle->setParent(this);
    m_pTabs->setStyle(pStyle);
}

void TPageControl::resizeEvent(QResizeEvent*)
{
    m_pTabs->setGeometry(2, 0, width() - 4, TabHeight);
    m_pStack->setGeometry(Frame, TabHeight, width() - 2 * Frame, height() - TabHeight - Frame);
}

void TPageControl::paintEvent(QPaintEvent*)
{
    // The frame around the pages, in the inset that resizeEvent leaves free.
    QPainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    // Starts 2 pixels above the bottom of the tab bar, so the tabs overlap the frame's top edge,
    // and ends exactly at the control's bottom.
    option.rect = QRect(0, TabHeight - 2, width(), height() - TabHeight + 2);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}

TPaintBox::TPaintBox(QWidget* pParent) : QWidget(pParent)
{
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // Qt no longer clears the background before painting, so OnPaint must cover the whole
    // rectangle it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::paintEvent(QPaintEvent* pEvent)
{
    QPainter painter(this);
    TQtCanvas canvas(painter);
    if (OnPaint)
        OnPaint(canvas, pEvent->rect());
}

void TPaintBox::mousePressEvent(QMouseEvent* pEvent)
{
    if (OnMouseDown)
    {
        const QPoint at = pEvent->position().toPoint();
        OnMouseDown(pEvent->button(), at.x(), at.y());
    }
}

void TPaintBox::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (OnMouseMove)
    {
        const QPoint at = pEvent->position().toPoint();
        OnMouseMove(at.x(), at.y());
    }
}

TLinesEdit::TLinesEdit(QWidget* pParent) : QPlainTextEdit(pParent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TLinesEdit::keyPressEvent(QKeyEvent* pEvent)
{
    const bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    // Plain Enter falls through to the base class and starts a new line; with Ctrl it ends editing
    // and leaves the text alone.
    if (bEnter && (pEvent->modifiers() & Qt::ControlModifier))
    {
        emit EditingFinished();
        return;
    }
    QPlainTextEdit::keyPressEvent(pEvent);
}

void TLinesEdit::focusOutEvent(QFocusEvent* pEvent)
{
    QPlainTextEdit::focusOutEvent(pEvent);
    // Another window taking the focus (a box opened meanwhile, a popup) does not end editing:
    // the focus comes back to the edit.
    if (pEvent->reason() != Qt::ActiveWindowFocusReason && pEvent->reason() != Qt::PopupFocusReason)
        emit EditingFinished();
}

TImageView::TImageView(QWidget* pParent) : QWidget(pParent) {}

// A change of widget size replaces the image and drops what was drawn, so callers must draw again
// after a resize. Drawing into the result shows nothing until update() is called.
QImage& TImageView::Picture()
{
    if (m_Picture.size() != size())
    {
        QImage picture(size(), QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels.
        picture.fill(palette().color(QPalette::Window));
        m_Picture = picture;
    }
    return m_Picture;
}

void TImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_Picture.isNull())
        painter.drawImage(0, 0, m_Picture);
}

TStatusBar::TStatusBar(QWidget* pParent, const std::vector<int>& widths)
    : QWidget(pParent), m_Widths(widths)
{
    for (std::size_t i = 0; i < widths.size(); ++i)
    {
        auto* pPanel = new QLabel(this);
        pPanel->setFrameShape(QFrame::Panel);
        pPanel->setFrameShadow(QFrame::Sunken);
        pPanel->setIndent(2);
        pPanel->setObjectName(QStringLiteral("Panel%1").arg(i));
        m_Panels.push_back(pPanel);
    }
}

QString TStatusBar::PanelText(int iPanel) const
{
    return m_Panels.at(static_cast<std::size_t>(iPanel))->text();
}

void TStatusBar::SetPanelText(int iPanel, const QString& text)
{
    m_Panels.at(static_cast<std::size_t>(iPanel))->setText(text);
}

void TStatusBar::ShowPanelTextNow(int iPanel, const QString& text)
{
    QLabel* pPanel = m_Panels.at(static_cast<std::size_t>(iPanel));
    pPanel->setText(text);
    // Paints at once instead of waiting for the event loop, so the text appears even during a long
    // computation that does not return to it.
    pPanel->repaint();
}

void TStatusBar::ShowProgressNow(int iPanel, std::int32_t iIndex, std::int32_t iTotal)
{
    // 3 of 10 shows "3 of 10"; reaching 10 of 10 clears the panel.
    ShowPanelTextNow(iPanel, iIndex == iTotal ? QString()
                                              : QStringLiteral("%1 of %2").arg(iIndex).arg(iTotal));
}

void TStatusBar::resizeEvent(QResizeEvent*)
{
    int iLeft = 0;
    for (std::size_t i = 0; i < m_Panels.size(); ++i)
    {
        const bool bLast = i + 1 == m_Panels.size();
        // The last panel takes the remaining width but never less than its own: widths 100 and 50
        // in a bar of 400 give it 300, drawn as 298 to leave a gap.
        const int iWidth = bLast ? std::max(m_Widths[i], width() - iLeft) : m_Widths[i];
        m_Panels[i]->setGeometry(iLeft, 2, iWidth - 2, height() - 2);
        iLeft += m_Widths[i];
    }
}

void DrawStereoInto(TImageView* pImage, const Block& first, const Block& second)
{
    QImage& picture = pImage->Picture();
    {
        // The inner scope ends the painter before the view is asked to show the picture.
        QPainter painter(&picture);
        TQtCanvas canvas(painter);
        DrawStereo(canvas, picture.width(), picture.height(), first, second);
    }
    pImage->update();
}

QFont DesignFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels, unlike one in points, does not vary with the screen's DPI, which suits
    // layouts placed by pixel.
    font.setPixelSize(11);
    font.setStretch(QFont::SemiCondensed);
    return font;
}
