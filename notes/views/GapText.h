#pragma once

#include <QString>
#include <QStringView>

#include <utility>

// A long text kept with a gap at the place it was last changed: a change next to the one before
// moves no text, however long the text is, and one elsewhere moves only what lies between.
class GapText {
public:
    void assign(QString text);
    qsizetype size() const { return m_buffer.size() - m_gapSize; }
    // The stretch [from, from + length) in one piece (the gap is moved out of it).
    QStringView stretch(qsizetype from, qsizetype length);
    // Puts `added` in place of the `removed` characters at `at`.
    void replace(qsizetype at, qsizetype removed, QStringView added);
    // The stretch [from, to) in two pieces, before the gap and after it (either may be empty).
    std::pair<QStringView, QStringView> pieces(qsizetype from, qsizetype to) const;

private:
    void moveGap(qsizetype to);
    // Makes the gap at least `needed` characters wider.
    void widenGap(qsizetype needed);

    QString m_buffer; // the text with the gap inside it
    qsizetype m_gapAt = 0;
    qsizetype m_gapSize = 0;
};
