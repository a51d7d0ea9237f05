/*
 * Tests for the main container view. The fixture registers a content factory for every main tab
 * and one for status pages, and each factory names its widget after what made it, so a test can
 * tell which content is on screen from its object name. Tests steer containers only through the
 * stored active-tab key, the shared tab state and the strip, then read back the shown widget and
 * the stored key. Together they cover fallback for unknown keys, the powered-off placeholder,
 * state shared between two containers, per-container page pools, and shared widgets that outlive a
 * content swap.
 */
#include "app/views/MainContainer.h"

#include "app/views/PoweredOffPlaceholder.h"
#include "app/views/TabStrip.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class MainContainerTest : public ::testing::Test {
protected:
    // Gives each test its own home, so the defaults file and the status-pages data folder start
    // empty and no test sees another's state.
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    // Held by pointer so a test can replace it with a fresh store after writing status-pages.json
    // itself; the placeholder test relies on the new store holding the file's page at index 0.
    std::unique_ptr<StatusPagesStore> store = std::make_unique<StatusPagesStore>();
    TabContent::Registry tabs;

    void SetUp() override
    {
        // Content views tagged with what made them, so the table can be checked by name.
        for (MainTab tab : MainTabs::allCases()) {
            // Names the widget "<raw value>/v" or "/h" from the context's notes orientation, so
            // explorer in a vertical container shows as "explorer/v".
            tabs.setMain(tab, [tab](const TabContent::Context &c) {
                auto *w = new QWidget;
                w->setObjectName(MainTabs::rawValue(tab) + (c.notesOrientation == Qt::Vertical ? "/v" : "/h"));
                return w;
            });
        }
        // Page content is named "page/<id>", which is how tests tell a live page from the
        // placeholder, whose object name is "poweredOffPlaceholder".
        tabs.setPage([](const StatusPage &page, const TabContent::Context &) {
            auto *w = new QWidget;
            w->setObjectName(QStringLiteral("page/") + page.id);
            return w;
        });
    }
    // Shows the container before returning it, because some work waits for the first appearance,
    // such as rewriting an unknown active key (see UnknownTabFallsBack...).
    std::unique_ptr<MainContainer> make(Qt::Orientation notes = Qt::Horizontal)
    {
        MainContainer::Options options;
        options.notesOrientation = notes;
        options.tabs = &tabs;
        auto container = std::make_unique<MainContainer>(nullptr, *store, defaults, options);
        container->resize(800, 600);
        container->show();
        return container;
    }
    // Returns an empty string when the container has no content widget, so a comparison fails
    // cleanly instead of dereferencing null.
    QString shown(const MainContainer &c) const { return c.contentWidget() ? c.contentWidget()->objectName() : ""; }
    // The container reacts to this write at once: the tests read the shown content on the very
    // next line, with no event processing in between.
    void setActive(const QString &raw) { defaults.setValue(MainTabs::activeTabKey, raw); }
    QString active() const { return defaults.stringValue(MainTabs::activeTabKey); }
};

TEST_F(MainContainerTest, ContentFollowsTheActiveTab)
{
    store->add(QStringLiteral("On"), QStringLiteral("on.example"), false);
    store->add(QStringLiteral("Off"), QStringLiteral("off.example"), false);
    const QString on = store->pages().at(0).id, off = store->pages().at(1).id;
    // The second page is switched off so that one case in the table hits the placeholder path
    // while the first stays live.
    store->setEnabled(off, false);
    auto container = make(Qt::Vertical);

    struct Case {
        QString raw, content, keyAfter;
    };
    // Each row gives the key written, the content expected and the key expected afterwards. A
    // disabled page shows the placeholder but keeps its key; a wrongly cased tab, an empty page id
    // or an unknown page id all fall back to mirrowDale and overwrite the stored key.
    const QList<Case> cases = {
        {"notas", "notas/v", "notas"},
        {"terminal", "terminal/v", "terminal"},
        {"database", "database/v", "database"},
        {"explorer", "explorer/v", "explorer"},
        {"mirrowDale", "mirrowDale/v", "mirrowDale"},
        {"page:" + on, "page/" + on, "page:" + on},
        {"page:" + off, "poweredOffPlaceholder", "page:" + off},
        {"Notas", "mirrowDale/v", "mirrowDale"},
        {"page:", "mirrowDale/v", "mirrowDale"},
        {"page:gone", "mirrowDale/v", "mirrowDale"},
    };
    for (const Case &c : cases) {
        setActive(c.raw);
        EXPECT_EQ(shown(*container), c.content) << c.raw.toStdString();
        EXPECT_EQ(active(), c.keyAfter) << c.raw.toStdString();
    }
}

// The key is written before the container exists, and the container is built with default options,
// so the content it makes is its own rather than the fixture's.
TEST_F(MainContainerTest, UnknownTabFallsBackOnceShownWithoutRebuildingTheDashboard)
{
    setActive(QStringLiteral("zzz"));
    MainContainer container(nullptr, *store, defaults, {});
    // Construction alone leaves the bad key untouched; only showing the container rewrites it.
    EXPECT_EQ(active(), QStringLiteral("zzz")); // not on screen yet
    QWidget *dashboard = container.contentWidget();
    container.show();
    EXPECT_EQ(active(), QStringLiteral("mirrowDale"));
    // The fallback on show rewrites the key but keeps the content widget made at construction
    // instead of building a new one.
    EXPECT_EQ(container.contentWidget(), dashboard);
}

TEST_F(MainContainerTest, SwitchingTheActivePageOffShowsThePlaceholderAndEncenderBringsItBack)
{
    // A page without a name can only come from the file.
    QFile file(home.dataFolder() + QStringLiteral("/status-pages.json"));
    // Writes a single disabled page with an empty name straight to the data file, since adding
    // through the store would not produce that.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"([{"id":"nameless","name":"","url":"https://n.example","enabled":false}])");
    file.close();
    store = std::make_unique<StatusPagesStore>();
    store->add(QStringLiteral("Estado"), QStringLiteral("estado.example/x"), false);
    // Index 1, because the page loaded from the file is at index 0.
    const QString id = store->pages().at(1).id;
    auto container = make();
    setActive("page:" + id);
    EXPECT_EQ(shown(*container), "page/" + id);

    container->strip()->togglePagePower(id);
    auto *placeholder = qobject_cast<PoweredOffPlaceholder *>(container->contentWidget());
    ASSERT_TRUE(placeholder);
    // The identity carries an "-off" or "-on" suffix after the page id, so a change in power state
    // counts as different content even though the id is the same.
    EXPECT_EQ(container->contentIdentity(), id + "-off");
    EXPECT_EQ(placeholder->titleLabel()->text(), QStringLiteral("Estado está apagada"));
    EXPECT_EQ(placeholder->urlLabel()->text(), QStringLiteral("https://estado.example/x"));
    EXPECT_EQ(placeholder->noteLabel()->text(),
              QStringLiteral("RAM liberada — al encender se vuelve a cargar desde cero"));
    EXPECT_EQ(placeholder->powerOnButton()->text(), QStringLiteral("Encender"));

    // Power-on goes through the store (enabled becomes true), and the container then swaps the
    // placeholder for the page's own content.
    placeholder->powerOnButton()->click();
    EXPECT_TRUE(store->page(id)->enabled);
    EXPECT_EQ(shown(*container), "page/" + id);
    EXPECT_EQ(container->contentIdentity(), id + "-on");

    // A page without a name: the title starts with the suffix's space.
    setActive(QStringLiteral("page:nameless"));
    // The nameless page from the file is disabled, so selecting it goes straight to the
    // placeholder.
    placeholder = qobject_cast<PoweredOffPlaceholder *>(container->contentWidget());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->titleLabel()->text(), QStringLiteral(" está apagada"));
}

TEST_F(MainContainerTest, ActiveTabIsSharedLiveOrderOnlyOnTheNextShow)
{
    // Both containers share the fixture's defaults, which is where the active tab and the tab
    // order live.
    auto main = make();
    auto panel = make(Qt::Vertical);
    main->tabState().mainTabTapped(MainTab::explorer);
    // A tap in one container moves the other at once, and each keeps its own orientation suffix.
    EXPECT_EQ(shown(*panel), QStringLiteral("explorer/v"));
    EXPECT_EQ(shown(*main), QStringLiteral("explorer/h"));

    // The swap is not reflected in the panel right away; it picks up the new order only when
    // hidden and shown again, and then both its tab ids and its strip items follow it.
    main->tabState().swapMainTabs(MainTab::mirrowDale, MainTab::explorer);
    EXPECT_EQ(panel->tabIDs().first(), QStringLiteral("mirrowDale"));
    panel->hide();
    panel->show();
    EXPECT_EQ(panel->tabIDs().first(), QStringLiteral("explorer"));
    EXPECT_EQ(panel->strip()->itemIDs().first(), QStringLiteral("explorer"));
}

// A pool that records what it drops, bound the way the real one is: replacing its connection.
class RecordingPool : public QObject {
public:
    using QObject::QObject;
    // Ids received through discardRequested, in the order they were delivered.
    QStringList dropped;
    // Kept so the bind function can disconnect the previous connection before making a new one,
    // which leaves at most one live connection per pool.
    QMetaObject::Connection binding;
};

TEST_F(MainContainerTest, EachAppearanceRebindsItsOwnPoolBeforeRestoringTheOrder)
{
    QStringList events;
    // The first function makes a pool parented to its container; the second binds it to the store
    // and logs the container's first tab id at that moment, which shows whether the tab order had
    // been restored yet.
    tabs.setPagePool({
        [](QObject *owner) { return new RecordingPool(owner); },
        [&](QObject *p, StatusPagesStore &store) {
            auto *pool = static_cast<RecordingPool *>(p);
            events << static_cast<MainContainer *>(pool->parent())->tabIDs().first();
            QObject::disconnect(pool->binding);
            pool->binding = QObject::connect(&store, &StatusPagesStore::discardRequested, pool,
                                             [pool](const QString &id) { pool->dropped << id; }, Qt::QueuedConnection);
        },
    });
    auto main = make();
    auto panel = make(Qt::Vertical);
    auto *mainPool = static_cast<RecordingPool *>(main->pagePool());
    auto *panelPool = static_cast<RecordingPool *>(panel->pagePool());
    ASSERT_TRUE(mainPool && panelPool);
    EXPECT_NE(mainPool, panelPool);

    // Binding comes first: at that moment the order stored meanwhile is not read yet.
    panel->hide();
    defaults.setValue(MainTabs::tabOrderKey, QStringLiteral(R"(["explorer"])"));
    // Five binds are expected: main when made and when shown in make(), the panel the same, then
    // the panel again here. All five log mirrowDale, including the last, because binding comes
    // before the stored order is read.
    panel->show();
    // Each container binds when made (its content may make pages before it is ever shown), then
    // at each appearance.
    EXPECT_EQ(events, (QStringList{"mirrowDale", "mirrowDale", "mirrowDale", "mirrowDale", "mirrowDale"}));
    EXPECT_EQ(panel->tabIDs().first(), QStringLiteral("explorer"));

    store->add(QStringLiteral("P"), QStringLiteral("p.example"), false);
    const QString id = store->pages().first().id;
    setActive("page:" + id);
    main->strip()->togglePagePower(id);
    // The connection is queued, so nothing arrives while togglePagePower is still running.
    EXPECT_TRUE(mainPool->dropped.isEmpty()); // delivered on a later turn
    ASSERT_TRUE(waitUntil([&] { return !mainPool->dropped.isEmpty() && !panelPool->dropped.isEmpty(); }));
    // One more pass of the event loop lets any second queued delivery land before the counts are
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(mainPool->dropped, QStringList{id});
    // The panel was bound three times, but each bind dropped the old connection first.
    EXPECT_EQ(panelPool->dropped, QStringList{id}); // shown twice, still one delivery
    // The active page was switched off, so main now shows the placeholder.
    EXPECT_EQ(qobject_cast<PoweredOffPlaceholder *>(main->contentWidget()) != nullptr, true);
}

TEST_F(MainContainerTest, SharedWidgetsAreHandedBackNotDeleted)
{
    // The label is marked with the corvenmoorShared property, and the factory moves it into a new
    // wrapper widget on each call.
    auto *shared = new QLabel(QStringLiteral("terminal"));
    shared->setProperty("corvenmoorShared", true);
    QPointer<QLabel> guard(shared);
    tabs.setMain(MainTab::terminal, [shared](const TabContent::Context &) {
        auto *w = new QWidget;
        shared->setParent(w);
        return w;
    });
    auto container = make();
    setActive(QStringLiteral("terminal"));
    // The wrapper holding the label has the same parent as the content widget.
    EXPECT_EQ(shared->parent()->parent(), container->contentWidget()->parent());
    setActive(QStringLiteral("notas"));
    // Runs any pending deleteLater calls, so a disposed content tree would already be gone when
    // the guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(guard);
    // Swapping content away detaches the marked label (its parent becomes null) instead of
    // deleting it along with the old wrapper.
    EXPECT_EQ(shared->parent(), nullptr);
    setActive(QStringLiteral("terminal"));
    EXPECT_TRUE(guard);
    // A container that goes (a closed window, a rebuilt panel) hands it back too.
    container.reset();
    ASSERT_TRUE(guard);
    EXPECT_EQ(shared->parent(), nullptr);
    // The label has no parent now, so the test deletes it itself.
    delete shared;
}

} // namespace
