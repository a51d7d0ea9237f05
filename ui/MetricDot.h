#pragma once

#include <QColor>
#include <QWidget>

// A filled circle of a fixed diameter, the coloured status dot of a figure.
class MetricDot : public QWidget {
public:
    explicit MetricDot(int diameter, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
