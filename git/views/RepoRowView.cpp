#include "git/views/RepoRowView.h"

#include "ui/Palette.h"
#include "git/AppState.h"
#include "git/GitEngine.h"
#include "ui/ElidedLabel.h"
#include "git/views/FolderGlyph.h"
#include "ui/Accessibility.h"
#include "ui/Chip.h"
#include "git/views/RepoDetailsView.h"
#include "git/views/RemovingMenuEntry.h"
#include "git/views/RepoListAccessible.h"
#include "git/views/RepoRowModel.h"
#include "ui/ViewStyle.h"
#include "ui/MenuStyle.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kHistoryLimit = 4;
} // namespace

RepoRowView::RepoRowView(AppState *app, const RepoInfo &repo, bool expanded, HistoryReader reader,
                         QWidget *parent)
    : QWidget(parent), m_app(app), m_repo(repo), m_reader(std::move(reader))
{
    if (!m_reader) {
        m_reader = [](const QString &path, int limit) { return GitEngine::shared().log(path, limit); };
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    RepoListAccessible::install();
    m_header = new QWidget(this);
    // The dashboard's list reads it as its item (RepoListAccessible), named by the repository and
    // its health; opened and closed from the keyboard as by a click: Return or Space, or "press".
    m_header->setObjectName(QStringLiteral("repoRowHeader"));
    m_header->setFocusPolicy(Qt::StrongFocus);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->installEventFilter(this);
    auto *line = new QHBoxLayout(m_header);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(6);

    m_chevron = new QLabel(m_header);
    ViewStyle::makePlain(m_chevron);
    m_chevron->setFont(ViewStyle::font(9, QFont::DemiBold));
    m_chevron->setFixedWidth(12);
    m_chevron->setAlignment(Qt::AlignCenter);
    ViewStyle::setTextColor(m_chevron, ViewStyle::secondary());
    line->addWidget(m_chevron);

    m_folder = new FolderGlyph(m_header);
    line->addWidget(m_folder);

    m_name = new ElidedLabel(m_header, Qt::ElideMiddle);
    m_name->setObjectName(QStringLiteral("repoName"));
    m_name->setFont(ViewStyle::font(13));
    line->addWidget(m_name);

    m_badge = new Chip(QString(), PillLook::countBadge(ViewStyle::font(9)), m_header);
    line->addWidget(m_badge);

    line->addSpacing(4);
    line->addStretch(1);

    // The name gives way first (cut in the middle); the branch keeps its whole text while the
    // name can still shrink, and is cut at the end only when nothing else is left to give.
    m_branch = new ElidedLabel(m_header, Qt::ElideRight);
    m_branch->setObjectName(QStringLiteral("branch"));
    m_branch->setFont(ViewStyle::font(10));
    m_branch->setColor(ViewStyle::secondary());
    line->addWidget(m_branch);

    m_pills = new QWidget(m_header);
    m_pills->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pillsLayout = new QHBoxLayout(m_pills);
    m_pillsLayout->setContentsMargins(0, 0, 0, 0);
    m_pillsLayout->setSpacing(4);
    line->addWidget(m_pills);

    layout->addWidget(m_header);

    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu *menu = createContextMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_header->mapToGlobal(pos));
    });

    updateHeader();
    setExpanded(expanded);
}

void RepoRowView::setRepo(const RepoInfo &repo)
{
    if (repo == m_repo)
        return;
    m_repo = repo;
    updateHeader();
    if (m_details) { // only while open
        // A control in focus that goes (a button turned disabled, an action no longer offered)
        // hands the focus on within the row first: nothing outside it is focused on the way.
        if (QWidget *to = m_details->focusHandOff(repo, m_header))
            to->setFocus(Qt::TabFocusReason);
        m_details->setRepo(repo);
        placeDetailsInTabOrder();
    }
    // The history follows the branch and the counts, not the changed files.
    if (m_expanded && RepoRowModel::recentCommitsTaskKey(repo) != m_historyKey)
        loadRecentCommits();
}

void RepoRowView::rebind(const RepoInfo &repo)
{
    setExpanded(false);
    m_recentCommits.clear();
    m_loadingCommits = false;
    cancelRecentCommits();
    setRepo(repo);
}

void RepoRowView::placeDetailsInTabOrder()
{
    // The details are made when the row opens and their pills again on each update: a new
    // widget joins the window's focus chain at its end, after the rows below and the rest of
    // the window. Tab reads them right after the header, as they stand (their children were
    // made top to bottom, so the depth-first order of findChildren is the reading order).
    QWidget *previous = m_header;
    for (QWidget *w : m_details->findChildren<QWidget *>()) {
        if (w->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

void RepoRowView::setExpanded(bool expanded)
{
    if (expanded == m_expanded && (m_details || !expanded))
        return;
    const bool toggled = expanded != m_expanded;
    m_expanded = expanded;
    if (expanded) {
        if (!m_details) {
            m_details = new RepoDetailsView(m_app, m_repo, this);
            layout()->addWidget(m_details);
        }
        m_details->setRepo(m_repo);
        m_details->show();
        showHistory();
        placeDetailsInTabOrder();
        loadRecentCommits();
    } else {
        cancelRecentCommits();
        // The details exist only while the row is open: the draft lives in AppState and the
        // last commits in the row, so nothing is lost. The focus in them goes to the row first.
        if (m_details && m_details->isAncestorOf(window()->focusWidget()))
            m_header->setFocus(Qt::TabFocusReason);
        if (m_details) {
            layout()->removeWidget(m_details);
            m_details->hide();
            m_details->deleteLater();
            m_details = nullptr;
        }
    }
    updateHeader();
    if (toggled && m_header->hasFocus() && QAccessible::isActive()) {
        // The bridge to Linux screen readers passes no expanded-state change on; the row in focus
        // is given the focus event again, so that it is read anew with its state.
        QAccessibleEvent event(m_header, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void RepoRowView::loadRecentCommits()
{
    m_historyKey = RepoRowModel::recentCommitsTaskKey(m_repo);
    const quint64 generation = ++m_historyGeneration;
    m_loadingCommits = true;
    showHistory();
    m_reader(m_repo.path, kHistoryLimit).then(this, [this, generation](const QList<CommitInfo> &commits) {
        if (generation != m_historyGeneration)
            return;
        m_recentCommits = commits;
        m_loadingCommits = false;
        showHistory();
    });
}

void RepoRowView::cancelRecentCommits()
{
    ++m_historyGeneration;
    m_historyKey.clear();
}

void RepoRowView::showHistory()
{
    if (m_details)
        m_details->setHistory(m_recentCommits, m_loadingCommits);
}

void RepoRowView::updateHeader()
{
    const RepoRowModel::Header h = RepoRowModel::headerModel(m_repo, m_expanded);
    m_chevron->setText(h.chevronDown ? QStringLiteral("▾") : QStringLiteral("▸"));
    m_folder->setColor(h.color);
    m_name->setText(m_repo.name);
    m_name->setColor(h.color);
    m_badge->setText(QString::number(h.badge));
    m_badge->updateGeometry();
    m_badge->setVisible(h.badge > 0);
    m_branch->setText(h.branchText);

    ViewStyle::clearLayout(m_pillsLayout);
    for (const RepoRowModel::Pill &pill : h.pills) {
        // The pills only inform: a click on one is a click on the header.
        m_pillsLayout->addWidget(
            new Chip(pill.text, PillLook::tinted(pill.color, ViewStyle::font(9), 3, QMargins(5, 1, 5, 1)), m_pills));
    }
    m_pills->setVisible(!h.pills.isEmpty());
    m_header->setAccessibleName(accessibleName(m_repo));
    m_header->setAccessibleDescription(accessibleDescription(m_repo, m_expanded));
    Accessibility::setExpanded(m_header, m_expanded);
    fitBranch();
}

void RepoRowView::fitBranch()
{
    // What the row needs with the name at its smallest; the branch may have the rest, up to
    // its whole text. Equal shrinking (the layout's own rule) would cut both at once.
    QLayout *line = m_header->layout();
    const int whole = m_branch->sizeHint().width();
    const int others = line->sizeHint().width() - m_name->sizeHint().width() - whole
        + m_name->minimumSizeHint().width();
    const int smallest = m_branch->ElidedLabel::minimumSizeHint().width();
    const int room = m_header->width() - others;
    const int wanted = std::clamp(room, smallest, std::max(whole, smallest));
    if (m_branch->minimumWidth() != wanted)
        m_branch->setMinimumWidth(wanted);
    // The width handed to the branch stays inside the row: the row itself may still narrow to
    // both texts at their smallest, or the list could never get narrower than it once was.
    if (m_header->minimumWidth() != others + smallest)
        m_header->setMinimumWidth(others + smallest);
}

QString RepoRowView::accessibleName(const RepoInfo &repo)
{
    return repo.name + QStringLiteral(", ") + Palette::healthLabel(repo.health());
}

QString RepoRowView::accessibleDescription(const RepoInfo &repo, bool expanded)
{
    // The pills only inform, so they are read with the branch rather than as controls.
    const RepoRowModel::Header h = RepoRowModel::headerModel(repo, expanded);
    QString description = h.branchText;
    for (const RepoRowModel::Pill &pill : h.pills)
        description += QStringLiteral(", ") + pill.text;
    return description;
}

QStringList RepoRowView::pillTexts() const
{
    QStringList texts;
    if (m_pills->isHidden())
        return texts;
    for (int i = 0; i < m_pillsLayout->count(); ++i) {
        if (auto *pill = qobject_cast<Chip *>(m_pillsLayout->itemAt(i)->widget()))
            texts << pill->text();
    }
    return texts;
}

QString RepoRowView::badgeText() const
{
    return m_badge->isHidden() ? QString() : m_badge->text();
}

QString RepoRowView::branchText() const
{
    return m_branch->text();
}

QString RepoRowView::chevronText() const
{
    return m_chevron->text();
}

QColor RepoRowView::healthColor() const
{
    return m_name->color();
}

QMenu *RepoRowView::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QPointer<AppState> app(m_app);
    const QString path = m_repo.path;
    // No confirmation: the repository only leaves this station's list.
    QAction *remove = MenuStyle::markDestructive(menu->addAction(QStringLiteral("Eliminar repo de Corvenmoor"), menu, [app, path] {
        if (app)
            app->excludeRepo(path);
    }));
    RemovingMenuEntry::install(menu, remove);
    return menu;
}

void RepoRowView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_expanded)
        p.fillRect(rect(), ViewStyle::withOpacity(Qt::white, 0.05));
    if (Accessibility::showsFocus(m_header))
        Accessibility::paintFocusRing(p, this, QRectF(m_header->geometry()), 4);
}

bool RepoRowView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::Resize)
        fitBranch();
    if (watched == m_header && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update(m_header->geometry());
    if (watched == m_header && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)
            && !(key->modifiers() & ~Qt::KeypadModifier)) {
            // A held key toggles once, not open and shut with each repeat.
            if (!key->isAutoRepeat())
                Q_EMIT toggleRequested();
            return true;
        }
        if (Accessibility::opensContextMenu(key)) {
            Accessibility::popupWithFirstItem(createContextMenu(this), m_header->mapToGlobal(QPoint(0, m_header->height())));
            return true;
        }
    }
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_header->rect().contains(mouse->position().toPoint())) {
            Q_EMIT toggleRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
