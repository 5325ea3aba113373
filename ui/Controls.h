#pragma once

#include <QImage>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class Block;
class QFont;
class QLabel;
class QStackedWidget;
class QTabBar;
class TCanvas;

// A page control with exact geometry: a tab strip of fixed height over a stack of pages inset
// by a fixed frame, so that a page's client size follows from the control's size alone and
// not from the style. Pages are plain widgets with absolutely placed children.
class TPageControl : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TabHeight = 24;
    static constexpr int Frame = 4;

    explicit TPageControl(QWidget* pParent);

    // Adds an empty page with its tab caption (an & marks the mnemonic) and returns it, sized
    // to the control's page area; set the control's geometry first.
    QWidget* AddPage(const QString& caption, const QString& objectName);
    QWidget* ActivePage() const;
    void SetActivePage(QWidget* pPage);
    QTabBar* Tabs() const { return m_pTabs; }
    // Gives each tab iPadding pixels beside its caption instead of the style's own space, so
    // that more tabs fit a narrow control.
    void SetTabPadding(int iPadding);

signals:
    // The user or the program chose another page.
    void Change();

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QTabBar* m_pTabs;
    QStackedWidget* m_pStack;
};

// A paint box: a plain area whose painting and mouse events go to the window's handlers. The
// paint handler draws through a canvas on the box; exceptions are the handlers' business.
class TPaintBox : public QWidget
{
    Q_OBJECT

public:
    explicit TPaintBox(QWidget* pParent);

    std::function<void(TCanvas& canvas, const QRect& clip)> OnPaint;
    std::function<void(Qt::MouseButton button, int iX, int iY)> OnMouseDown;
    std::function<void(int iX, int iY)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
};

// A multi-line edit whose editing is finished, as a line edit's is, when the focus leaves it
// for another control of its window, and on Ctrl+Enter; Enter starts a new line, and Tab moves
// the focus on rather than typing a tab.
class TLinesEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TLinesEdit(QWidget* pParent);

signals:
    void EditingFinished();

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;
};

// An image control: shows its picture at the top left; the picture keeps what was last drawn
// into it until the next drawing.
class TImageView : public QWidget
{
    Q_OBJECT

public:
    explicit TImageView(QWidget* pParent);

    // The picture, sized to the control; draw into it, then call update().
    QImage& Picture();

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QImage m_Picture;
};

// A status bar of fixed-width text panels side by side; the last one extends to the right edge.
class TStatusBar : public QWidget
{
    Q_OBJECT

public:
    // What a panel's frame, indent and spacing take of its width besides the text.
    static constexpr int PanelMargin = 12;

    TStatusBar(QWidget* pParent, const std::vector<int>& widths);

    QString PanelText(int iPanel) const;
    void SetPanelText(int iPanel, const QString& text);
    // Sets the text and paints the panel at once, for a long pass that holds the GUI thread:
    // the user sees it advance while no input is taken, so no other command can start.
    void ShowPanelTextNow(int iPanel, const QString& text);
    // A long pass's progress, at once: "iIndex of iTotal", cleared when iIndex reaches iTotal.
    void ShowProgressNow(int iPanel, std::int32_t iIndex, std::int32_t iTotal);

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    std::vector<int> m_Widths;
    std::vector<QLabel*> m_Panels;
};

// The stereo preview of two blocks (the first, the left channel, in the lower half) drawn into
// an image control; the mixer, the up-and-down window and the main window all show it.
void DrawStereoInto(TImageView* pImage, const Block& first, const Block& second);

// The windows' own font: a small condensed sans serif in the place of the design's 8-point
// dialog font, so that the captions fit the design's absolute geometry. Message boxes and file
// dialogs keep the desktop's font.
QFont DesignFont();
