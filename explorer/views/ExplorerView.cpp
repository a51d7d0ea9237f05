/*
 * Builds the explorer tab. A header holds the up button, the current path and the new-folder and
 * reveal buttons; below it come the new-folder row, an error banner and a stack that shows either
 * the entry list or an empty-folder label, with a drop outline laid over everything. An
 * ExplorerState owned by the view holds the data: the sync methods redraw parts of the view from
 * its signals, and user actions call into it. whenListed defers a step until the state finishes
 * listing, which is how focus lands on a created folder or on the row after a trashed one.
 */
#include "explorer/views/ExplorerView.h"

#include "ui/BaseStyle.h"
#include "ui/Divider.h"
#include "ui/SystemColors.h"
#include "explorer/ExplorerListing.h"
#include "explorer/views/ExplorerEntryList.h"
#include "ui/SymbolIcon.h"
#include "explorer/views/ExplorerNewFolderRow.h"
#include "platform/UserDefaults.h"
#include "ui/MenuStyle.h"
#include "ui/ElidedLabel.h"
#include "ui/Accessibility.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace {

// Starts from the widget's own font, so family and style follow it and only size and weight
// change.
QFont pixelFont(const QWidget *w, int px, QFont::Weight weight = QFont::Normal)
{
    QFont font = w->font();
    font.setPixelSize(px);
    font.setWeight(weight);
    return font;
}

// Multiplies the colour's existing alpha, so a colour already at 0.5 asked for 0.5 ends at 0.25.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The round "up a level" button: the arrow centred in a 22 × 22 circle of the primary colour at 8 %.
class UpButton : public QAbstractButton {
public:
    explicit UpButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(22, 22);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::WindowText);
        p.setPen(Qt::NoPen);
        // Pressing doubles the circle's opacity from 8 % to 16 %.
        p.setBrush(withAlpha(primary, isDown() ? 0.16 : 0.08));
        p.drawEllipse(QRectF(rect()));
        const QPixmap arrow = SymbolIcon::pixmap(QStringLiteral("arrow.up"), 11, primary, devicePixelRatioF());
        // The disabled look is the whole glyph at 30 %: a tint alone would miss a full-colour
        // theme icon, which ignores the colour asked for.
        p.setOpacity(isEnabled() ? 1.0 : 0.3);
        // Centres the 11 px arrow in the 22 px circle, at an offset of 5.5 on each axis.
        p.drawPixmap(QPointF((width() - 11) / 2.0, (height() - 11) / 2.0), arrow);
    }
};

// The drop highlight: a 3-point accent outline around the whole view, faded in and out.
class DropOutline : public QWidget {
public:
    explicit DropOutline(QWidget *parent) : QWidget(parent)
    {
        // Mouse events pass through, so the overlay never blocks the list beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // Driven by m_outlineFade; each value triggers a repaint.
    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A fully faded outline paints nothing.
        if (m_opacity <= 0)
            return;
        QPainter p(this);
        p.setPen(QPen(withAlpha(palette().color(QPalette::Highlight), 0.8 * m_opacity), 3));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 3 px pen, so the whole stroke lies inside the widget.
        p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }

private:
    qreal m_opacity = 0;
};

// The default services, except that opening a path hands its URL to the desktop.
ExplorerState::Services desktopServices()
{
    ExplorerState::Services services = ExplorerState::defaultServices();
    services.open = [](const FilePath &path) { QDesktopServices::openUrl(path.toUrl()); };
    return services;
}

} // namespace

// Uses the shared defaults and desktop services.
ExplorerView::ExplorerView(QWidget *parent) : ExplorerView(UserDefaults::shared(), desktopServices(), parent) {}

// The widgets are built before connecting, since the sync methods and handlers use them; each sync
// then runs once so the view matches the state before any signal arrives.
ExplorerView::ExplorerView(UserDefaults &defaults, ExplorerState::Services services, QWidget *parent)
    : QWidget(parent), m_state(new ExplorerState(defaults, std::move(services), this))
{
    setObjectName(QStringLiteral("explorerView"));
    setAcceptDrops(true);
    build();
    connect(m_state, &ExplorerState::currentPathChanged, this, &ExplorerView::syncHeader);
    connect(m_state, &ExplorerState::errorMessageChanged, this, &ExplorerView::syncBanner);
    connect(m_state, &ExplorerState::entriesChanged, this, &ExplorerView::syncList);
    connect(m_state, &ExplorerState::listingChanged, this, &ExplorerView::syncList);
    connect(m_state, &ExplorerState::creatingFolderChanged, this, &ExplorerView::syncNewFolderRow);
    connect(m_state, &ExplorerState::dropTargetedChanged, this, [this] {
        // The fade restarts from the outline's current opacity, so a reversal mid-fade carries on
        // instead of jumping; e.g. leaving at 0.6 fades from 0.6 to 0 over the full 150 ms.
        m_outlineFade->stop();
        m_outlineFade->setStartValue(static_cast<DropOutline *>(m_outline)->opacity());
        m_outlineFade->setEndValue(m_state->isDropTargeted() ? 1.0 : 0.0);
        m_outlineFade->start();
    });
    syncHeader();
    syncBanner();
    syncList();
    syncNewFolderRow();
}

void ExplorerView::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("explorerHeader"));
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);

    m_up = new UpButton(header);
    m_up->setObjectName(QStringLiteral("explorerUp"));
    m_up->setToolTip(QStringLiteral("Subir un nivel"));
    m_up->setAccessibleName(m_up->toolTip());
    connect(m_up, &QAbstractButton::clicked, m_state, &ExplorerState::goUp);
    row->addWidget(m_up);

    auto *folder = new QLabel(header);
    folder->setPixmap(SymbolIcon::pixmap(QStringLiteral("folder.fill"), 12,
                                            BaseStyle::secondary(this), devicePixelRatioF()));
    row->addWidget(folder);

    // Cut at the head, so its last folders stay readable; text() keeps the whole path.
    auto *path = new ElidedLabel(header, Qt::ElideLeft);
    path->setObjectName(QStringLiteral("explorerPath"));
    path->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    path->setFont(mono);
    // The ignored horizontal policy lets the label shrink below its text, so a long path never
    // widens the header.
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    path->setMinimumWidth(0);
    m_path = path;
    row->addWidget(path, 1);

    m_newFolder = new QPushButton(QStringLiteral("Nueva carpeta"), header);
    m_newFolder->setObjectName(QStringLiteral("explorerNewFolder"));
    m_newFolder->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("folder.badge.plus"), 11,
                                                     palette().color(QPalette::ButtonText), devicePixelRatioF())));
    m_newFolder->setFont(pixelFont(this, 11));
    m_newFolder->setToolTip(QStringLiteral("Crear una carpeta acá"));
    connect(m_newFolder, &QPushButton::clicked, m_state, &ExplorerState::beginNewFolder);
    row->addWidget(m_newFolder);

    auto *reveal = new QToolButton(header);
    reveal->setObjectName(QStringLiteral("explorerReveal"));
    reveal->setAutoRaise(true);
    reveal->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("arrow.up.right.square"), 12,
                                                palette().color(QPalette::WindowText), devicePixelRatioF())));
    reveal->setIconSize(QSize(12, 12));
    reveal->setToolTip(QStringLiteral("Mostrar en el gestor de archivos"));
    reveal->setAccessibleName(reveal->toolTip());
    connect(reveal, &QToolButton::clicked, m_state, &ExplorerState::revealCurrentFolder);
    m_reveal = reveal;
    row->addWidget(reveal);

    layout->addWidget(header);
    layout->addWidget(new Divider(this));

    m_newFolderRow = new ExplorerNewFolderRow(m_state, this);
    // Closed from the inside (Escape, "Cancelar"), the row hands the keyboard back to its button;
    // a folder it created takes it instead.
    Accessibility::returnFocusOnClose(m_newFolderRow, m_newFolder);
    // Installed after it, so seen first (eventFilter).
    m_newFolderRow->installEventFilter(this);
    connect(m_newFolderRow, &ExplorerNewFolderRow::created, this, [this](const FilePath &path) {
        // The folder is listed off the main thread: until its listing comes, the keyboard waits
        // in the closed row rather than pass through the list's old current item.
        m_newFolderRow->keepHeldFocus();
        // Runs at once if the state is not listing, else after the listing ends; if the path is
        // not listed, the held focus is simply released.
        whenListed([this, path] {
            if (const int row = m_list->rowOf(path); row >= 0)
                m_list->focusEntry(row);
            m_newFolderRow->releaseHeldFocus();
        });
    });
    layout->addWidget(m_newFolderRow);
    m_newFolderDivider = new Divider(this);
    layout->addWidget(m_newFolderDivider);

    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("explorerBanner"));
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setWordWrap(true);
    m_banner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_banner->setFont(pixelFont(this, 11));
    m_banner->setContentsMargins(12, 4, 12, 4);
    m_banner->setAutoFillBackground(true);
    QPalette bannerPalette = m_banner->palette();
    const QColor red = SystemColors::red();
    bannerPalette.setColor(QPalette::WindowText, red);
    // Opaque equivalent of red at 8 % over the window colour, so the banner needs no compositing.
    const QColor base = palette().color(QPalette::Window);
    // Each channel is 0.92 × window + 0.08 × red; e.g. a white window and pure red give (1.0,
    // 0.92, 0.92).
    bannerPalette.setColor(QPalette::Window,
                           QColor::fromRgbF(base.redF() * 0.92f + red.redF() * 0.08f,
                                            base.greenF() * 0.92f + red.greenF() * 0.08f,
                                            base.blueF() * 0.92f + red.blueF() * 0.08f));
    m_banner->setPalette(bannerPalette);
    // An error that appears after an action is an alert, and is said when it appears.
    Accessibility::setRole(m_banner, QAccessible::AlertMessage);
    layout->addWidget(m_banner);

    m_stack = new QStackedWidget(this);
    m_empty = new QLabel(QStringLiteral("Carpeta vacía"), m_stack);
    m_empty->setObjectName(QStringLiteral("explorerEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(pixelFont(this, 12));
    QPalette emptyPalette = m_empty->palette();
    emptyPalette.setColor(QPalette::WindowText, BaseStyle::secondary(this));
    m_empty->setPalette(emptyPalette);
    m_list = new ExplorerEntryList(m_state, m_stack);
    connect(m_list, &ExplorerEntryList::menuRequested, this, [this](const FileEntry &entry, const QPoint &at) {
        QMenu *menu = entryMenu(entry);
        // A menu is built for each request, and WA_DeleteOnClose frees it once it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);

    m_outline = new DropOutline(this);
    m_outlineFade = new QVariantAnimation(this);
    m_outlineFade->setDuration(150);
    m_outlineFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_outlineFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { static_cast<DropOutline *>(m_outline)->setOpacity(value.toReal()); });
}

void ExplorerView::syncHeader()
{
    static_cast<QLabel *>(m_path)->setText(m_state->displayPath());
    // Going up is disabled at the root.
    m_up->setEnabled(!m_state->isAtRoot());
}

void ExplorerView::syncBanner()
{
    m_banner->setText(m_state->errorMessage());
    m_banner->setAccessibleName(m_state->errorMessage());
    m_banner->setVisible(m_state->hasError());
    // The announcement is made only when an error is showing, not when it clears.
    if (m_state->hasError())
        Accessibility::announce(this, m_state->errorMessage());
}

void ExplorerView::syncList()
{
    // "Carpeta vacía" only once the folder was read: while it is, the list stays (blank for a
    // folder just entered), and so does the keyboard in it.
    const bool empty = m_state->entries().isEmpty() && !m_state->isListing();
    m_stack->setCurrentWidget(empty ? static_cast<QWidget *>(m_empty) : m_list);
    // std::exchange clears the step before running it, so a step that calls whenListed again is
    // neither lost nor run twice.
    if (m_whenListed && !m_state->isListing())
        std::exchange(m_whenListed, {})();
}

void ExplorerView::whenListed(std::function<void()> step)
{
    // A step still waiting is not dropped: it may hold the keyboard (a new folder's row).
    if (m_whenListed)
        std::exchange(m_whenListed, {})();
    // While listing, the step waits for syncList; otherwise it runs immediately.
    if (m_state->isListing())
        m_whenListed = std::move(step);
    else
        step();
}

void ExplorerView::syncNewFolderRow()
{
    // The row and its divider share the same visibility.
    m_newFolderRow->setVisible(m_state->creatingFolder());
    m_newFolderDivider->setVisible(m_state->creatingFolder());
}

// A modal warning; it returns true only when "Eliminar" was clicked. Escape maps to "Cancelar" and
// returns false, and "Eliminar" is the default button.
bool ExplorerView::confirmWithAlert(QWidget *parent, const QString &name)
{
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("¿Eliminar ") + name + QStringLiteral("?"),
                      QStringLiteral("¿Eliminar ") + name + QStringLiteral("?"), QMessageBox::NoButton, parent);
    alert.setTextFormat(Qt::PlainText);
    alert.setInformativeText(QStringLiteral("Se moverá a la Papelera. Podés recuperarlo desde ahí."));
    QPushButton *remove = alert.addButton(QStringLiteral("Eliminar"), QMessageBox::DestructiveRole);
    QPushButton *cancel = alert.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    alert.setDefaultButton(remove);
    alert.setEscapeButton(cancel);
    alert.exec();
    return alert.clickedButton() == remove;
}

void ExplorerView::confirmDelete(const FilePath &path)
{
    // Nothing happens without a confirm function or when it declines.
    if (!m_confirm || !m_confirm(this, path.displayName()))
        return;
    // The row is read before trashing, while the entry is still listed; e.g. trashing row 2 later
    // focuses the new row 2, the entry that followed, and focusEntry clamps when it was the last.
    const int row = m_list->rowOf(path);
    m_state->moveToTrash(path);
    // The keyboard goes on with the item that takes the trashed one's place.
    if (!m_state->hasError() && row >= 0)
        whenListed([this, row] { m_list->focusEntry(row); });
}

void ExplorerView::copyEntryPath(const FileEntry &entry)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard is cleared first, so no earlier formats remain beside the new data.
    clipboard->clear();
    auto *data = new QMimeData;
    data->setText(entry.path.toDisplayString());
    // Paths that are not valid UTF-8 also carry a URL, so the exact path travels alongside the
    // display text.
    if (!entry.path.isValidUtf8())
        data->setUrls({entry.path.toUrl()});
    // The clipboard takes ownership of the mime data.
    clipboard->setMimeData(data);
}

QMenu *ExplorerView::entryMenu(const FileEntry &entry)
{
    // Each action captures the entry by value, so it still works after the list changes beneath
    // the open menu.
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Mostrar en el gestor de archivos"), this,
                    [this, entry] { m_state->revealEntry(entry); });
    menu->addAction(QStringLiteral("Copiar ruta"), this, [this, entry] { copyEntryPath(entry); });
    // "Entrar" is offered only for folders.
    if (entry.isDirectory) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Entrar"), this, [this, entry] { m_state->enterFolder(entry); });
    }
    menu->addSeparator();
    MenuStyle::markDestructive(menu->addAction(QStringLiteral("Eliminar"), this, [this, entry] { confirmDelete(entry.path); }));
    return menu;
}

bool ExplorerView::eventFilter(QObject *watched, QEvent *event)
{
    // A row that closes on a folder it created holds the keyboard itself until the new folder
    // takes it (clearing it here would be heard as the hidden field).
    return QWidget::eventFilter(watched, event);
}

void ExplorerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a show the application causes, such as switching to the tab, reloads the folder; a
    // spontaneous one from the window system does not.
    if (!event->spontaneous())
        m_state->reload();
}

void ExplorerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The outline covers the whole view and is raised above the other children after each resize,
    // so it stays on top.
    m_outline->setGeometry(rect());
    m_outline->raise();
}

void ExplorerView::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags without URLs are not accepted, so they get no drop and no highlight.
    if (!event->mimeData()->hasUrls())
        return;
    // Always a copy: a "move" answer would let the source delete its originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_state->setDropTargeted(true);
}

void ExplorerView::dragMoveEvent(QDragMoveEvent *event)
{
    // Repeated on each move, so the proposed action stays a copy throughout the drag.
    if (!event->mimeData()->hasUrls())
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ExplorerView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    // Clears the highlight when the drag leaves without dropping.
    m_state->setDropTargeted(false);
}

void ExplorerView::dropEvent(QDropEvent *event)
{
    // The highlight is cleared before the URLs are handed to the state.
    m_state->setDropTargeted(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_state->handleDrop(urls);
}
