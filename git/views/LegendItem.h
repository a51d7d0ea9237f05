#pragma once

#include <QColor>
#include <QWidget>

// One entry of the health legend: a 7 × 7 dot and the label, both in the health's colour.
class LegendItem : public QWidget {
    Q_OBJECT
public:
    LegendItem(const QString &label, const QColor &color, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QColor m_color;
};
