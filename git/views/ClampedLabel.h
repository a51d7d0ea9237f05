#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

// Plain text wrapped onto at most a given number of lines, the last one ending in an
// ellipsis when the text goes on. Unlike a word-wrapping QLabel it never asks for more width
// than it is given (a long URL breaks anywhere) and never shows a half-cut line.
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ClampedLabel(int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);

    // The lines drawn at `width`.
    QStringList linesForWidth(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    int m_maxLines;
};
