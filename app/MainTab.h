#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "ui/MainTab.h"

class UserDefaults;

namespace MainTabs {

inline const QString activeTabKey = QStringLiteral("Corvenmoor.activeTab");
inline const QString tabOrderKey = QStringLiteral("Corvenmoor.tabOrder");
inline const QString pagePrefix = QStringLiteral("page:");
inline const QString addButtonID = QStringLiteral("__add_button__");

QList<MainTab> allCases();
QString rawValue(MainTab tab);
QString title(MainTab tab);
QString symbol(MainTab tab);
// Exact, case-sensitive match with a raw value.
std::optional<MainTab> fromRaw(const QString &raw);

// The stored order: the whole text must be a JSON array of strings, else the list is empty;
// strings that name no tab are skipped.
QList<MainTab> decodeOrder(const QString &stored);
// The stored order followed by the tabs it lacks, in declaration order. A tab stored twice
// is kept once, where it first stands (each tab is one item of the strip).
QList<MainTab> restoredOrder(const QString &stored);
// Compact JSON array of raw values: ["mirrowDale","notas",...].
QString encodeOrder(const QList<MainTab> &order);

// The identifiers of the strip's items: main raws, "page:"+id per page, the add button.
QStringList tabIDs(const QList<MainTab> &order, const QStringList &pageIds);

// The tab `step` places after the active one (before it when negative), round the strip's
// tabs (main tabs and pages, not the add button); a stale active tab counts as the dashboard.
QString neighbourTab(const QStringList &tabIds, const QString &activeRaw, int step);

// What "Corvenmoor.activeTab" names, given the status pages' ids in store order.
struct Resolved {
    enum class Kind { Main, Page, Fallback };
    Kind kind = Kind::Fallback;
    MainTab tab = MainTab::mirrowDale; // Main; the dashboard for Fallback
    int pageIndex = -1;                // Page: the first page with that id
};
Resolved resolve(const QString &activeRaw, const QStringList &pageIds);

} // namespace MainTabs

// The tab state of one container: the main tabs' order, reorder mode and the swap
// selection, over the shared active-tab and tab-order keys. The active tab is shared live
// by both containers; the order is read from the key each time the container comes on screen.
class MainTabState : public QObject {
    Q_OBJECT
public:
    explicit MainTabState(UserDefaults &defaults, QObject *parent = nullptr);

    UserDefaults &defaults() const { return m_defaults; }
    QString activeTabRaw() const;
    void setActiveTabRaw(const QString &raw);

    const QList<MainTab> &orderedMainTabs() const { return m_order; }
    bool isReorderMode() const { return m_reorderMode; }
    std::optional<MainTab> swapSelection() const { return m_selection; }

    QList<MainTab> savedTabOrder() const;
    // Always assigns (and announces); never writes the key.
    void restoreTabOrder();
    void saveTabOrder();

    void mainTabTapped(MainTab tab);
    void pageTabTapped(const QString &pageId);
    void swapMainTabs(MainTab a, MainTab b);
    void toggleReorderMode();
    // Leaves reorder mode but keeps the selection for the next time.
    void finishReorderMode();
    void resetActiveTab();

Q_SIGNALS:
    // Order, reorder mode or selection changed.
    void stateChanged();
    // The shared active-tab key changed (from this container or another one).
    void activeTabChanged();

private:
    UserDefaults &m_defaults;
    QList<MainTab> m_order;
    bool m_reorderMode = false;
    std::optional<MainTab> m_selection;
};
