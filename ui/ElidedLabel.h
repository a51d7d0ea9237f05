#pragma once

#include <QColor>
#include <QLabel>
#include <QStringList>

// Plain text that gives up what does not fit instead of asking for more width, which QLabel
// cannot do by itself. On one line (the default) it is cut at the end, in the middle or at the
// head; with more lines allowed it wraps (a long URL breaks anywhere) and the last line ends in
// an ellipsis when the text goes on. Recomputed at every width. text() is always the whole
// text, which is also what assistive technology reads.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle, int maxLines = 1);

    // What is drawn at the current width, one entry a line.
    QString shownText() const { return linesForWidth(width()).join(QLatin1Char('\n')); }
    QStringList linesForWidth(int width) const;
    // The text colour; without one, the palette's window text.
    void setColor(const QColor &color);
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString elided(const QString &text, Qt::TextElideMode mode, int width) const;
    // The whole text's width, measured once per text and font: sizing and painting a row ask
    // for it again and again.
    qreal advance() const;

    QColor m_color;
    mutable QString m_measured;
    mutable qreal m_advance = -1;
    mutable int m_ellipsisWidth = -1; // of "…", per font
    Qt::TextElideMode m_mode;
    int m_maxLines;
};
