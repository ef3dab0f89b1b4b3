#pragma once

// The Qt widgets that show the controls: each draws what its control's
// properties say and hands the user's input back to the control. Only the
// controls make them; the windows never see them.

#include "accessibility.h"
#include "twips.h"

#include <QColor>
#include <QListWidget>
#include <QPixmap>
#include <QWidget>

namespace kestrava {

class Image;
class Label;
class Line;
class ListBox;

QColor qColour(Colour colour);

// Captions are set on a 12-pixel line, the line the windows were laid out
// for: the baseline 10 pixels down, 2 pixels left below it for descenders.
// The interface font draws its ideographs a little taller than the line
// (anti-aliasing adds a faint row above and below), so the widget reaches
// that far beyond the line on both sides and no glyph is ever cut; the
// label's own Top and Height stay the line's.
inline constexpr int kLineAscentPx = 10;
inline constexpr int kLinePx = 12;
inline constexpr int kInkOverhangPx = 2;

// A picture and, where the art program drew one, its rendition at twice the
// size for high-density screens.
class Picture {
public:
    explicit Picture(const QString& name);
    QSize size() const { return m_normal.size(); }
    const QPixmap& forRatio(qreal ratio) const { return ratio > 1.0 && !m_doubled.isNull() ? m_doubled : m_normal; }

private:
    QPixmap m_normal;
    QPixmap m_doubled;
};

class ImageWidget final : public QWidget, public accessibility::Described {
public:
    ImageWidget(Image& control, QWidget* parent);
    QSize pictureSize() const { return m_picture.size(); }

    QAccessible::Role accessibleRole() const override;
    bool pressable() const override;
    void press() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Image& m_control;
    Picture m_picture;
    Qt::MouseButton m_pressed = Qt::NoButton;
};

class LabelWidget final : public QWidget, public accessibility::Described {
public:
    LabelWidget(Label& control, QWidget* parent);

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString shownText() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A label takes the mouse and does nothing with it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Label& m_control;
};

class LineWidget final : public QWidget, public accessibility::Described {
public:
    LineWidget(Line& control, QWidget* parent);
    QAccessible::Role accessibleRole() const override { return QAccessible::Separator; }
    // Places the widget around the line, with room for the pen.
    void follow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Line& m_control;
    QPoint m_from;
    QPoint m_to;
};

class ListWidget final : public QListWidget {
public:
    ListWidget(ListBox& control, QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ListBox& m_control;
    QColor m_back;
};

} // namespace kestrava
