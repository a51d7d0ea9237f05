#pragma once

#include <QColor>
#include <QWidget>

// A filled folder shape in the repository's health colour, sized like a 13 px glyph.
class FolderGlyph : public QWidget {
    Q_OBJECT
public:
    explicit FolderGlyph(QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
