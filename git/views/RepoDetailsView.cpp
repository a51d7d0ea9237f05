/*
 * Builds the detail panel of one repository: a conflict banner, action buttons, a commit composer,
 * the list of changes, a loading row and the recent history, stacked in one column. setRepo swaps
 * in a new RepoInfo, and showRepo refreshes only the sections whose inputs differ; setHistory
 * rebuilds the commit rows only when the list changes. The commit draft lives in AppState, keyed
 * by the repository's path: the field writes every edit there, and syncDraft copies it back.
 * focusHandOff chooses where focus goes when the next state drops the widget that holds it.
 */
#include "git/views/RepoDetailsView.h"

#include "ui/Palette.h"
#include "ui/SystemColors.h"
#include "git/AppState.h"
#include "ui/ElidedLabel.h"
#include "git/views/ChangeListModel.h"
#include "git/views/ChangeListView.h"
#include "git/views/GraphNodeView.h"
#include "ui/MiniSpinner.h"
#include "ui/Chip.h"
#include "ui/PillButton.h"
#include "git/views/RepoRowModel.h"
#include "ui/ViewStyle.h"

#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>
#include <utility>

namespace {

// The action an action button runs (RepoRowModel::Action::Kind).
const char *const kActionKind = "repoActionKind";

// A QLabel made plain through ViewStyle, with the given text, font and text colour, parented to
// parent.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    ViewStyle::makePlain(label);
    label->setText(text);
    label->setFont(font);
    ViewStyle::setTextColor(label, color);
    return label;
}

// A small DemiBold pill with no stroke, radius 3 and tight padding, used for the reference chips
// and the LOCAL badge.
PillLook chipLook(const QColor &text, const QColor &fill)
{
    PillLook look;
    look.font = ViewStyle::font(9, QFont::DemiBold);
    look.text = text;
    look.fill = fill;
    look.stroke = Qt::transparent;
    look.radius = 3;
    look.padding = QMargins(4, 1, 4, 1);
    return look;
}

// One history row: the graph node aligned to the top, then a column holding the hash line, the
// message and the author with the date.
QWidget *commitRow(const CommitInfo &commit, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new GraphNodeView(RepoRowModel::graphNode(commit), row), 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    // Many or long references run off the row's edge instead of widening the whole list.
    auto *hashLineWidget = new QWidget(row);
    hashLineWidget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *hashLine = new QHBoxLayout(hashLineWidget);
    // No size constraint stops the layout from forcing its widget's minimum width up to the total
    // width of the chips.
    hashLine->setSizeConstraint(QLayout::SetNoConstraint);
    hashLine->setContentsMargins(0, 0, 0, 0);
    hashLine->setSpacing(4);
    // The hash is drawn at 80% of the secondary colour's own alpha.
    QLabel *hash = plainLabel(commit.hashShort, ViewStyle::monospaced(10),
                              ViewStyle::withOpacity(ViewStyle::secondary(), ViewStyle::secondary().alphaF() * 0.8),
                              hashLineWidget);
    hash->setObjectName(QStringLiteral("commitHash"));
    hashLine->addWidget(hash);
    for (const CommitInfo::Ref &ref : commit.parsedRefs()) {
        const RepoRowModel::ChipStyle style = RepoRowModel::refChipStyle(ref);
        // A reference chip whose style has no valid text colour falls back to the secondary
        // colour.
        auto *chip = new Chip(style.text,
                              chipLook(style.textColor.isValid() ? style.textColor : ViewStyle::secondary(),
                                       style.fill),
                              hashLineWidget);
        chip->setObjectName(QStringLiteral("refChip"));
        hashLine->addWidget(chip);
    }
    // Commits that isLocalOnly reports get an orange LOCAL badge on an 18% orange fill.
    if (commit.isLocalOnly()) {
        auto *local = new Chip(QStringLiteral("LOCAL"),
                               chipLook(SystemColors::orange(), ViewStyle::withOpacity(SystemColors::orange(), 0.18)),
                               hashLineWidget);
        local->setObjectName(QStringLiteral("localBadge"));
        hashLine->addWidget(local);
    }
    // The stretch packs the hash and the chips to the left.
    hashLine->addStretch(1);
    column->addWidget(hashLineWidget);

    // At most two lines.
    auto *message = new ElidedLabel(row, Qt::ElideRight, 2);
    message->setObjectName(QStringLiteral("commitMessage"));
    message->setFont(ViewStyle::font(11));
    message->setColor(ViewStyle::primary());
    message->setText(commit.message);
    column->addWidget(message);
    // Author and relative date are joined by a middle dot.
    column->addWidget(plainLabel(commit.author + QStringLiteral(" · ") + commit.dateRelative,
                                 ViewStyle::font(9), ViewStyle::secondary(), row));
    // Stretch 1 lets the text column take all the width beside the fixed-size node.
    layout->addLayout(column, 1);
    return row;
}

} // namespace

// The sections are created and added to the vertical layout in the order they appear on screen,
// top to bottom.
RepoDetailsView::RepoDetailsView(AppState *app, const RepoInfo &repo, QWidget *parent)
    : QWidget(parent), m_app(app), m_repo(repo)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(4);

    m_banner = new QLabel(this);
    ViewStyle::makePlain(m_banner);
    m_banner->setObjectName(QStringLiteral("conflictBanner"));
    m_banner->setFont(ViewStyle::font(11));
    // Red text on an 8% red fill. The 32 px side padding lines the text up with the inset the
    // other sections use.
    m_banner->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; padding: 4px 32px; }")
                                .arg(ViewStyle::cssColor(Palette::red()),
                                     ViewStyle::cssColor(ViewStyle::withOpacity(Palette::red(), 0.08))));
    layout->addWidget(m_banner);

    m_actions = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actions);
    // A 32 px left inset, the same one used by the composer, the loading row and the history.
    actions->setContentsMargins(32, 4, 0, 4);
    actions->setSpacing(6);
    layout->addWidget(m_actions);

    auto *composer = new QWidget(this);
    auto *composerLayout = new QVBoxLayout(composer);
    composerLayout->setContentsMargins(32, 4, 32, 4);
    composerLayout->setSpacing(4);
    m_field = new QLineEdit(composer);
    m_field->setObjectName(QStringLiteral("commitMessageField"));
    m_field->setAccessibleName(QStringLiteral("Mensaje del commit"));
    m_field->setFont(ViewStyle::font(12));
    // A pasted message is committed whole: the field's own limit would cut it at 32,767 characters.
    m_field->setMaxLength(std::numeric_limits<int>::max());
    composerLayout->addWidget(m_field);
    m_commitButton = new QPushButton(QStringLiteral("✓ Commit"), composer);
    m_commitButton->setObjectName(QStringLiteral("commitButton"));
    m_commitButton->setFont(ViewStyle::font(12));
    ViewStyle::makeProminent(m_commitButton, QStringLiteral("3px"));
    composerLayout->addWidget(m_commitButton);
    layout->addWidget(composer);

    m_changes = new QWidget(this);
    auto *changes = new QVBoxLayout(m_changes);
    changes->setContentsMargins(0, 0, 0, 0);
    changes->setSpacing(1);
    auto *changesHeader = new QHBoxLayout;
    // The header's 28 px inset is narrower than the other sections' 32.
    changesHeader->setContentsMargins(28, 0, 12, 0);
    changesHeader->setSpacing(4);
    changesHeader->addWidget(plainLabel(QStringLiteral("▾"), ViewStyle::font(9), ViewStyle::primary(), m_changes));
    changesHeader->addWidget(plainLabel(QStringLiteral("Changes"), ViewStyle::font(11, QFont::DemiBold),
                                        ViewStyle::primary(), m_changes));
    m_changesBadge = new Chip(QString(), PillLook::countBadge(ViewStyle::font(10)), m_changes);
    m_changesBadge->setObjectName(QStringLiteral("changesBadge"));
    changesHeader->addWidget(m_changesBadge);
    changesHeader->addStretch(1);
    changes->addLayout(changesHeader);
    // Painted rows: a repository with tens of thousands of changed files opens and closes at
    // once, where a row of widgets per file took seconds and kept its memory.
    m_changeList = new ChangeListView(m_changes);
    changes->addWidget(m_changeList);
    layout->addWidget(m_changes);

    m_loadingRow = new QWidget(this);
    auto *loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(32, 4, 0, 4);
    loading->setSpacing(6);
    m_spinner = new MiniSpinner(m_loadingRow);
    loading->addWidget(m_spinner);
    loading->addWidget(plainLabel(QStringLiteral("Cargando commits…"), ViewStyle::font(10), ViewStyle::secondary(),
                                  m_loadingRow));
    loading->addStretch(1);
    layout->addWidget(m_loadingRow);

    m_history = new QWidget(this);
    auto *history = new QVBoxLayout(m_history);
    history->setContentsMargins(32, 4, 32, 0);
    history->setSpacing(4);
    layout->addWidget(m_history);

    // textEdited fires only on the user's edits and not on setText, so syncDraft's own setText
    // does not write a draft back.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_app->setCommitDraft(m_repo.path, text);
    });
    // Return and the button both commit the draft stored in AppState.
    connect(m_field, &QLineEdit::returnPressed, this, &RepoDetailsView::commitDraft);
    connect(m_commitButton, &QPushButton::clicked, this, &RepoDetailsView::commitDraft);
    // Any change to the drafts, including the emptying after a successful commit, resyncs the
    // field.
    connect(app, &AppState::commitDraftsChanged, this, &RepoDetailsView::syncDraft);

    // A null old repository makes showRepo refresh every section once. rebuildHistory sets the
    // visibility of the history for the still empty list.
    showRepo(nullptr);
    rebuildHistory();
}

void RepoDetailsView::setRepo(const RepoInfo &repo)
{
    // An equal repository changes nothing.
    if (repo == m_repo)
        return;
    // The previous state is kept so showRepo can compare each section's inputs.
    const RepoInfo old = std::exchange(m_repo, repo);
    showRepo(&old);
}

void RepoDetailsView::showRepo(const RepoInfo *old)
{
    // Only what changed is rebuilt, so a rescan that changes nothing here leaves the
    // buttons and rows (and any press in progress) alone.
    if (!old || old->conflicts.size() != m_repo.conflicts.size()) {
        // Only the number of conflicts is compared, and the banner text depends only on that
        // number.
        const QString banner =
            m_repo.conflicts.isEmpty() ? QString() : RepoRowModel::conflictBannerText(m_repo.conflicts.size());
        m_banner->setText(banner);
        m_banner->setVisible(!banner.isEmpty());
    }
    // The actions are rebuilt only when the computed list differs.
    if (!old || RepoRowModel::actions(*old) != RepoRowModel::actions(m_repo))
        syncActions();
    // The placeholder and the enabled state are always set again; neither rebuilds any widget.
    m_field->setPlaceholderText(RepoRowModel::commitPlaceholder(m_repo.branch));
    m_commitButton->setEnabled(RepoRowModel::commitButtonEnabled(m_repo));
    // The changes are refreshed when any of the staged, modified or untracked lists differ.
    if (!old || old->staged != m_repo.staged || old->modified != m_repo.modified || old->untracked != m_repo.untracked)
        showChanges();
    // A different path loads that repository's own draft into the field.
    if (!old || old->path != m_repo.path)
        syncDraft();
}

void RepoDetailsView::setHistory(const QList<CommitInfo> &commits, bool loading)
{
    // The new list is compared before it is stored, so an unchanged history keeps its rows.
    const bool commitsChanged = commits != m_commits;
    m_commits = commits;
    m_loading = loading;
    if (commitsChanged)
        rebuildHistory();
    // The loading row shows only while loading with no commits yet, so commits already shown stay
    // visible during a reload.
    m_loadingRow->setVisible(m_loading && m_commits.isEmpty());
    m_history->setVisible(!m_commits.isEmpty());
}

QList<QWidget *> RepoDetailsView::actionButtons() const
{
    QList<QWidget *> buttons;
    // The buttons are the layout's widget items; the trailing stretch has no widget and is
    // skipped.
    QLayout *layout = m_actions->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget *w = layout->itemAt(i)->widget())
            buttons.append(w);
    }
    return buttons;
}

QString RepoDetailsView::conflictBanner() const
{
    // isVisibleTo checks the banner's own visibility relative to this view, even while the view
    // itself is hidden. The const_cast is there because isVisibleTo takes a non-const pointer.
    return m_banner->isVisibleTo(const_cast<RepoDetailsView *>(this)) ? m_banner->text() : QString();
}

QStringList RepoDetailsView::changeTexts() const
{
    QStringList out;
    for (const ChangeListModel::Row &row : m_changeList->changeModel()->rows())
        out << row.status + QLatin1Char(' ') + row.file;
    return out;
}

bool RepoDetailsView::showsLoadingHistory() const
{
    // The same condition that shows the loading row.
    return m_loading && m_commits.isEmpty();
}

int RepoDetailsView::shownCommitCount() const
{
    return int(m_commits.size());
}

// Commits the draft stored in AppState rather than the field's text. The two agree because every
// edit is written back.
void RepoDetailsView::commitDraft()
{
    // The result is AppState's to handle: a successful commit empties the draft and the
    // field follows it.
    m_app->commitRepo(m_repo.path, m_app->commitDraft(m_repo.path));
}

void RepoDetailsView::syncDraft()
{
    // Only when it differs: setText moves the cursor to the end, which would fight the
    // user's typing since every keystroke is written back as a new draft.
    const QString draft = m_app->commitDraft(m_repo.path);
    if (m_field->text() != draft)
        m_field->setText(draft);
}

// Reuses the buttons by kind. The existing buttons are indexed by their kind property, the layout
// items are removed without deleting their widgets, and the buttons are added again in the new
// order. A kind not seen before gets a new button; buttons left unused are removed.
void RepoDetailsView::syncActions()
{
    auto *layout = static_cast<QHBoxLayout *>(m_actions->layout());
    QHash<int, QWidget *> kept;
    for (QWidget *button : actionButtons())
        kept.insert(button->property(kActionKind).toInt(), button);
    // Deleting a layout item deletes only its wrapper (and the old stretch), not the button.
    while (QLayoutItem *item = layout->takeAt(0))
        delete item; // the buttons stay, to be placed again
    // The handler captures app, path and kind by value. Through the guarded pointer, a click after
    // AppState is gone does nothing.
    QPointer<AppState> app(m_app);
    const QString path = m_repo.path;
    for (const RepoRowModel::Action &action : RepoRowModel::actions(m_repo)) {
        const RepoRowModel::Action::Kind kind = action.kind;
        // take removes the button from kept, so whatever is left in kept afterwards is no longer
        // offered.
        auto *button = static_cast<PillButton *>(kept.take(int(kind)));
        if (button) {
            // A reused button only gets its new text; its look and its connection are kept.
            button->setText(action.text);
        } else {
            button = new PillButton(action.text, PillLook::tinted(action.color, ViewStyle::font(11), 4, QMargins(8, 2, 8, 2)),
                                    m_actions);
            button->setObjectName(QStringLiteral("repoAction"));
            button->setProperty(kActionKind, int(kind));
            button->setCursor(Qt::PointingHandCursor);
            connect(button, &PillButton::clicked, this, [app, path, kind] {
                if (!app)
                    return;
                // Started and left to run: the rescan that follows redraws the row.
                using K = RepoRowModel::Action::Kind;
                switch (kind) {
                case K::fetch: app->fetchRepo(path); break;
                case K::pull: app->pullRepo(path); break;
                case K::push: app->pushRepo(path); break;
                case K::undo: app->undoLastCommit(path); break;
                }
            });
        }
        layout->addWidget(button);
    }
    // The stretch is added back after the buttons, since emptying the layout removed it.
    layout->addStretch(1);
    for (QWidget *gone : std::as_const(kept)) {
        // Hidden at once so it disappears now; deleteLater defers the deletion to the event loop,
        // so a button whose own click led here is not destroyed inside its handler.
        gone->hide();
        gone->deleteLater();
    }
}

// Returns null when focus is outside this view or when the focused stop survives into next.
// Otherwise it returns the next surviving stop in reading order, or fallback if none follows. For
// example, with the stops fetch, push, field and commit, focus on push, and next offering only
// fetch, push is gone and the field is returned. Fallback is reached only from the commit button,
// because the field always stays.
QWidget *RepoDetailsView::focusHandOff(const RepoInfo &next, QWidget *fallback) const
{
    QWidget *focus = window()->focusWidget();
    if (!focus || !isAncestorOf(focus))
        return nullptr;
    QList<int> offered;
    for (const RepoRowModel::Action &action : RepoRowModel::actions(next))
        offered << int(action.kind);
    // The stops in reading order, and whether each stays.
    QList<std::pair<QWidget *, bool>> stops;
    for (QWidget *button : actionButtons())
        stops.append({button, offered.contains(button->property(kActionKind).toInt())});
    stops.append({m_field, true});
    stops.append({m_commitButton, RepoRowModel::commitButtonEnabled(next)});
    qsizetype at = 0;
    while (at < stops.size() && stops.at(at).first != focus)
        ++at;
    // Focus on a widget that is not one of these stops (such as the change list) or on a stop that
    // stays needs no hand-off.
    if (at == stops.size() || stops.at(at).second)
        return nullptr;
    for (qsizetype i = at + 1; i < stops.size(); ++i) {
        if (stops.at(i).second)
            return stops.at(i).first;
    }
    return fallback;
}

void RepoDetailsView::showChanges()
{
    // Merged into the rows shown, so a rescan keeps the place the user scrolled to.
    m_changeList->setRepo(m_repo);
    // The count is read from the model after the merge.
    const int count = m_changeList->changeModel()->rowCount();
    m_changesBadge->setText(QString::number(count));
    // updateGeometry is called because the badge's width grows with the number of digits.
    m_changesBadge->updateGeometry();
    // The whole section hides when there are no changes.
    m_changes->setVisible(count > 0);
}

void RepoDetailsView::rebuildHistory()
{
    auto *layout = static_cast<QVBoxLayout *>(m_history->layout());
    // The old title and commit rows are cleared before the visibility is decided.
    ViewStyle::clearLayout(layout);
    m_loadingRow->setVisible(m_loading && m_commits.isEmpty());
    m_history->setVisible(!m_commits.isEmpty());
    if (m_commits.isEmpty())
        return;
    QLabel *title = plainLabel(QStringLiteral("Últimos commits"), ViewStyle::font(10, QFont::DemiBold),
                               ViewStyle::secondary(), m_history);
    // 2 px of space below the title.
    title->setContentsMargins(0, 0, 0, 2);
    layout->addWidget(title);
    for (const CommitInfo &commit : m_commits)
        layout->addWidget(commitRow(commit, m_history));
}
