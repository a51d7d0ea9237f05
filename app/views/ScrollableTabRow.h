#pragma once

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QPropertyAnimation;
class QScrollArea;

// The rules of the tab row, as pure functions over the items' identifiers, their rectangles
// relative to the scroll view's visible area (x < 0 when scrolled out to the left) and the
// visible width.
namespace TabRow {

using Frames = QHash<QString, QRectF>;

bool isAtStart(const QStringList &ids, const Frames &frames);
bool isAtEnd(const QStringList &ids, const Frames &frames, qreal visibleWidth);
bool overflows(const QStringList &ids, const Frames &frames, qreal visibleWidth);
bool canScrollBack(const QStringList &ids, const Frames &frames, qreal visibleWidth);
bool canScrollForward(const QStringList &ids, const Frames &frames, qreal visibleWidth);
// The item at, or partly hidden behind, the leading edge; 0 when none qualifies.
int firstVisibleIndex(const QStringList &ids, const Frames &frames);
// The index a press of `step` scrolls to, or nullopt when it would not move.
std::optional<int> scrollTarget(const QStringList &ids, const Frames &frames, int step);
QString backHelp(bool enabled, int step);
QString forwardHelp(bool enabled, int step);

} // namespace TabRow

// A round chevron button of the tab row.
class ChevronButton : public QToolButton {
    Q_OBJECT
public:
    ChevronButton(const QString &symbol, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

// A horizontal scroller for the tab strip with two chevrons that page through the tabs,
// `stepSize` tabs per press, each press ending with a tab at the leading edge.
class ScrollableTabRow : public QWidget {
    Q_OBJECT
public:
    explicit ScrollableTabRow(int stepSize, QWidget *parent = nullptr);

    // The strip; the row owns it.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    // The items' identifiers in display order and the widget of each (inside the content).
    void setItems(const QStringList &ids, const QHash<QString, QWidget *> &items);

    QStringList tabIDs() const { return m_ids; }
    int stepSize() const { return m_step; }
    // Every item's rectangle in the visible area's coordinates, measured now.
    TabRow::Frames frames() const;
    qreal visibleWidth() const;

    ChevronButton *backButton() const { return m_back; }
    ChevronButton *forwardButton() const { return m_forward; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // How many scroll animations have started (a press that does not move starts none).
    int animationsStarted() const { return m_animationsStarted; }

    void scrollBy(int step);
    // Scrolls just enough to show the item whole, once the strip is laid out and on screen.
    // Nothing else ever moves the row: changes of the strip keep its scroll position.
    void revealItem(const QString &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateButtons();
    void fitContent();
    void applyReveal();

    int m_step;
    QStringList m_ids;
    QHash<QString, QPointer<QWidget>> m_items;
    QPointer<QWidget> m_content;
    QScrollArea *m_scroll = nullptr;
    ChevronButton *m_back = nullptr;
    ChevronButton *m_forward = nullptr;
    QPropertyAnimation *m_animation = nullptr;
    int m_animationsStarted = 0;
    QString m_pendingReveal;
};
