/*
 * Builds the inline form that creates or edits a database profile (DBInstance), then hands the
 * result to the caller's onSave callback or calls onCancel. The constructor lays out labelled
 * fields, an engine choice drawn as segmented radio buttons and an SSL choice made of SslRow
 * widgets, then fills them from the optional initial profile. The chosen engine and SSL mode live
 * in m_engine and m_sslMode. setEngine and setSslMode update those values and resync the buttons,
 * and an engine change also updates placeholders, help lines and a default port. The save button
 * is enabled only while host and username are non-empty, and both its click and Ctrl+Return go
 * through save, which builds the profile from the fields.
 */
#include "database/views/InlineInstanceForm.h"

#include "database/views/DBStyle.h"
#include "ui/Accessibility.h"
#include "ui/SymbolIcon.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

using DBStyle::accent;
using DBStyle::secondary;

// True for Return with Control held; other modifiers held alongside still match, while the
// keypad's Enter is a different key and does not.
bool isSaveKey(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Return && (e->modifiers() & Qt::ControlModifier);
}

// Maps an SSL mode to its help text; any value other than the two tested ones, unknown modes
// included, gets the third text.
const QString sslDescription(const QString &mode)
{
    if (mode == QLatin1String("prefer"))
        return QStringLiteral("intenta SSL, fallback a plano (default)");
    if (mode == QLatin1String("require"))
        return QStringLiteral("obligatorio — falla sin SSL");
    return QStringLiteral("sin SSL (solo localhost)");
}

// One SSL mode: a radio button (its indicator is the symbol beside it) with the mode's
// description under it. The whole rectangle takes the click; the keyboard reaches the radio
// button, and the arrows move the choice between the modes as in any radio group.
class SslRow : public QWidget {
public:
    // The radio's own indicator is shrunk to zero by its style sheet, so the icon label at the
    // left is the only mark of the choice; showSelected swaps that icon and is driven from the
    // form's refreshSslRows, not by the radio itself.
    SslRow(const QString &mode, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sslRow-") + mode);
        setAttribute(Qt::WA_StyledBackground, false);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 3, 6, 3);
        row->setSpacing(6);
        m_icon = SymbolIcon::label(QStringLiteral("circle"), 12, secondary(this), this);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        m_radio = new QRadioButton(mode, this);
        m_radio->setObjectName(QStringLiteral("sslMode-") + mode);
        m_radio->setFont(DBStyle::font(this, 11));
        m_radio->setAccessibleDescription(sslDescription(mode));
        m_radio->setStyleSheet(QStringLiteral("QRadioButton { spacing: 0; padding: 0 2px; }"
                                              " QRadioButton::indicator { width: 0; height: 0; }"
                                              " QRadioButton:focus { color: %1; }")
                                   .arg(DBStyle::focusRing(this).name()));
        texts->addWidget(m_radio, 0, Qt::AlignLeft);
        texts->addWidget(DBStyle::label(this, sslDescription(mode), 9, QFont::Normal, secondary(this)));
        row->addLayout(texts);
        row->addStretch(1);
        // Repaint on toggle so the tinted background drawn in paintEvent follows the checked
        // state.
        connect(m_radio, &QRadioButton::toggled, this, [this] { update(); });
    }
    QRadioButton *radio() const { return m_radio; }
    // Restyles icon and text for the chosen state only; it does not check the radio, which
    // refreshSslRows does alongside it.
    void showSelected(bool selected)
    {
        SymbolIcon::setSymbol(m_icon, selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"), 12,
                              selected ? accent(this) : secondary(this));
        m_radio->setFont(DBStyle::font(this, 11, selected ? QFont::DemiBold : QFont::Normal));
        update();
    }

protected:
    // A left press on the row outside the radio clicks it, which emits clicked and so reaches the
    // form's setSslMode just as a press on the radio would; other buttons do nothing.
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            m_radio->click();
    }
    // Draws a faint accent fill while checked and, while the radio has focus, a ring inset by half
    // its 1.5 pen width so the stroke stays inside the widget.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_radio->isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent(this, 0.1));
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        if (m_radio->hasFocus()) {
            p.setPen(QPen(DBStyle::focusRing(this), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
    }
private:
    QLabel *m_icon;
    QRadioButton *m_radio;
};

} // namespace

InlineInstanceForm::InlineInstanceForm(std::optional<DBInstance> initial,
                                       std::function<void(const DBInstance &)> onSave,
                                       std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_initial(std::move(initial)), m_onSave(std::move(onSave)), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("instanceForm"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    QColor bg = pal.color(QPalette::Window);
    const QColor tint = accent(this);
    // The background is the window colour moved 6% toward the accent: with a window red of 1.0 and
    // an accent red of 0.0 the red becomes 0.94; auto-fill above makes the widget paint this
    // Window colour.
    bg = QColor::fromRgbF(bg.redF() * 0.94f + tint.redF() * 0.06f, bg.greenF() * 0.94f + tint.greenF() * 0.06f,
                          bg.blueF() * 0.94f + tint.blueF() * 0.06f);
    pal.setColor(QPalette::Window, bg);
    setPalette(pal);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 10, 12, 10);
    stack->setSpacing(10);

    // The title and the save button's text both tell creating, with no initial profile, from
    // editing.
    m_title = DBStyle::label(this, m_initial ? QStringLiteral("Editar instancia") : QStringLiteral("Nueva instancia"), 11,
                        QFont::Bold, secondary(this));
    m_title->setContentsMargins(0, 0, 0, 2);
    stack->addWidget(m_title);

    // Each control is named by its label: the label is a field's buddy, and a group of choices
    // carries the label as its name.
    auto group = [&](const QString &label, QWidget *control, QLabel *help = nullptr) {
        auto *g = new QVBoxLayout;
        g->setSpacing(2);
        auto *title = DBStyle::label(this, label, 11, QFont::DemiBold, secondary(this));
        if (qobject_cast<QLineEdit *>(control)) {
            title->setBuddy(control);
        } else {
            Accessibility::setRole(control, QAccessible::Grouping);
            control->setAccessibleName(label);
        }
        g->addWidget(title);
        g->addWidget(control);
        if (help)
            g->addWidget(help);
        stack->addLayout(g);
    };
    auto helpLabel = [&](const QString &text) {
        auto *l = DBStyle::label(this, text, 9, QFont::Normal, secondary(this, 0.7));
        l->setWordWrap(true);
        return l;
    };
    auto field = [&](const QString &name, const QString &placeholder) {
        auto *f = new QLineEdit(this);
        f->setObjectName(name);
        f->setPlaceholderText(placeholder);
        return f;
    };

    auto *engines = new QWidget(this);
    auto *engineRow = new QHBoxLayout(engines);
    engineRow->setContentsMargins(0, 0, 0, 0);
    engineRow->setSpacing(0);
    auto *engineGroup = new QButtonGroup(this);
    // The chosen segment is filled with the accent and the other stays dark, so the choice
    // stands out by more than 3:1; the keyboard's place is a light ring.
    const QString segment = QStringLiteral(
        "QRadioButton { background: rgb(28,28,31); color: %1; border: 1px solid rgb(88,88,96); padding: 3px 10px;"
        " spacing: 0; }"
        " QRadioButton::indicator { width: 0; height: 0; }"
        " QRadioButton:checked { background: %2; color: white; border-color: %2; }"
        " QRadioButton:focus { border: 2px solid %3; padding: 2px 9px; }"
        " QRadioButton#engine-postgres { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }"
        " QRadioButton#engine-mssql { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }");
    // The style sheet's placeholders take, in order, the window text colour for unchosen segments,
    // the accent for the chosen one and the focus ring colour; the outer segments are rounded
    // through object names built as "engine-" plus the engine's raw value.
    engines->setStyleSheet(segment.arg(palette().color(QPalette::WindowText).name(), accent(this).name(),
                                       DBStyle::focusRing(this).name()));
    // Radio buttons drawn as segments: assistive technology meets a choice of one among two.
    for (DBInstance::Engine e : DBInstance::allEngines()) {
        auto *b = new QRadioButton(DBInstance::displayName(e), engines);
        b->setObjectName(QStringLiteral("engine-") + DBInstance::rawValue(e));
        // Buttons are appended in allEngines order; setEngine relies on that order to match each
        // button to its engine.
        b->setChecked(e == m_engine);
        engineGroup->addButton(b);
        engineRow->addWidget(b);
        m_engineButtons << b;
        // clicked fires only on user action, not on setChecked, so setEngine's own setChecked
        // calls do not loop back here.
        connect(b, &QRadioButton::clicked, this, [this, e] { setEngine(e); });
    }
    group(QStringLiteral("Motor"), engines);

    m_name = field(QStringLiteral("name"), QStringLiteral("ej. Local dev, Producción réplica"));
    group(QStringLiteral("Nombre"), m_name, helpLabel(QStringLiteral("Etiqueta para identificar la conexión")));
    m_host = field(QStringLiteral("host"), QString());
    m_hostHelp = helpLabel(QString());
    group(QStringLiteral("Host"), m_host, m_hostHelp);
    // The port is free text; readPort parses it when saving and when the engine changes.
    m_port = field(QStringLiteral("port"), QString());
    m_portHelp = helpLabel(QString());
    group(QStringLiteral("Puerto"), m_port, m_portHelp);
    m_database = field(QStringLiteral("database"), QStringLiteral("quenbrook"));
    group(QStringLiteral("Database"), m_database,
          helpLabel(QStringLiteral("Dejá vacío para conectar a la default (postgres / master)")));
    m_username = field(QStringLiteral("username"), QStringLiteral("postgres / sa / ..."));
    group(QStringLiteral("Usuario"), m_username);
    m_password = field(QStringLiteral("password"), QString());
    m_password->setEchoMode(QLineEdit::Password);
    group(QStringLiteral("Contraseña"), m_password);

    auto *ssl = new QWidget(this);
    auto *sslStack = new QVBoxLayout(ssl);
    sslStack->setContentsMargins(0, 0, 0, 0);
    sslStack->setSpacing(2);
    m_sslGroup = new QButtonGroup(this);
    // Rows are built in sslModes order, so entry i of m_sslRows stands for sslModes.at(i), which
    // refreshSslRows relies on.
    for (const QString &mode : sslModes) {
        auto *row = new SslRow(mode, ssl);
        sslStack->addWidget(row);
        m_sslRows << row;
        m_sslGroup->addButton(row->radio());
        connect(row->radio(), &QRadioButton::clicked, this, [this, mode] { setSslMode(mode); });
    }
    group(QStringLiteral("SSL"), ssl, helpLabel(QStringLiteral("Cómo cifrar la conexión")));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(m_initial ? QStringLiteral("Guardar") : QStringLiteral("Crear"), this);
    m_save->setAutoDefault(false);
    m_save->setDefault(true); // drawn as the prominent button; outside a dialog Return does not press it
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_save, &QPushButton::clicked, this, &InlineInstanceForm::save);

    // Only host and username gate saving, so only their edits re-evaluate it; these connections
    // exist before populateFromInitial, so loaded text updates the button too.
    connect(m_host, &QLineEdit::textChanged, this, &InlineInstanceForm::updateSaveEnabled);
    connect(m_username, &QLineEdit::textChanged, this, &InlineInstanceForm::updateSaveEnabled);

    // Order matters: placeholders for the starting engine come first, populateFromInitial may
    // switch engine and load m_sslMode, refreshSslRows then shows that mode, and updateSaveEnabled
    // last covers a new form whose empty fields emit no textChanged.
    engineChanged(); // placeholders and help lines of the initial engine
    populateFromInitial();
    refreshSslRows();
    updateSaveEnabled();
}

// Accepts only an optional sign followed by decimal digits, so empty text, spaces or letters give
// nullopt; a number beyond qint64, such as twenty nines, fails toLongLong and also gives nullopt.
// There is no range check: "-1" yields -1 and "0080" yields 80.
std::optional<qint64> InlineInstanceForm::readPort(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

void InlineInstanceForm::populateFromInitial()
{
    // A new form starts with the default port of the engine selected at construction.
    if (!m_initial) {
        m_port->setText(QString::number(DBInstance::defaultPort(m_engine)));
        return;
    }
    m_name->setText(m_initial->name);
    m_host->setText(m_initial->host);
    // The port text is set before setEngine below, so applyEngineDefaultPort sees the stored port.
    m_port->setText(QString::number(m_initial->port));
    m_database->setText(m_initial->database);
    m_username->setText(m_initial->username);
    m_password->setText(m_initial->password);
    m_sslMode = m_initial->sslMode;
    // Loading the engine counts as an engine change: a stored default port follows it.
    if (m_initial->engine != m_engine)
        setEngine(m_initial->engine);
}

// Re-checks the buttons even when the engine is unchanged, so the segments stay consistent; only a
// real change touches the port and the help texts.
void InlineInstanceForm::setEngine(DBInstance::Engine engine)
{
    for (int i = 0; i < m_engineButtons.size(); ++i)
        m_engineButtons[i]->setChecked(DBInstance::allEngines().at(i) == engine);
    if (engine == m_engine)
        return;
    m_engine = engine;
    applyEngineDefaultPort();
    engineChanged();
}

// Replaces the port only when it reads as one of the two listed values: "5432" or "+05432" becomes
// the new engine's default, while "5433", empty or non-numeric text stays. Call it after m_engine
// has changed.
void InlineInstanceForm::applyEngineDefaultPort()
{
    const auto port = readPort(m_port->text());
    if (port && (*port == 1433 || *port == 5432))
        m_port->setText(QString::number(DBInstance::defaultPort(m_engine)));
}

// Updates only placeholders and help lines for m_engine; field values are left untouched.
void InlineInstanceForm::engineChanged()
{
    const QString port = QString::number(DBInstance::defaultPort(m_engine));
    const bool postgres = m_engine == DBInstance::Engine::postgres;
    m_host->setPlaceholderText(postgres ? QStringLiteral("localhost") : QStringLiteral("10.0.0.12\\NombreInstancia"));
    m_hostHelp->setText(postgres ? QStringLiteral("ej. localhost  ·  192.168.1.20  ·  db.example.com")
                                 : QStringLiteral("ej. 10.0.0.12\\SQLEXPRESS (named instance)  ·  192.168.1.30"));
    m_port->setPlaceholderText(port);
    m_portHelp->setText(QStringLiteral("Default ") + port + QStringLiteral(" — se ignora si Host tiene `\\instancia`"));
}

void InlineInstanceForm::setSslMode(const QString &mode)
{
    m_sslMode = mode;
    refreshSslRows();
}

void InlineInstanceForm::refreshSslRows()
{
    // A stored mode that is none of the three shows no choice: the group lets go of its
    // checked button only while it is not exclusive.
    m_sslGroup->setExclusive(false);
    // Entry i pairs with sslModes.at(i); the static_cast relies on every entry being an SslRow, as
    // the constructor builds them.
    for (int i = 0; i < m_sslRows.size(); ++i) {
        auto *row = static_cast<SslRow *>(m_sslRows[i]);
        const bool selected = sslModes.at(i) == m_sslMode;
        row->radio()->setChecked(selected);
        row->showSelected(selected);
    }
    m_sslGroup->setExclusive(true);
}

void InlineInstanceForm::updateSaveEnabled()
{
    // Text of only spaces counts as filled; the other fields may stay empty and fall back to
    // defaults when the profile is built.
    const bool enabled = !m_host->text().isEmpty() && !m_username->text().isEmpty();
    m_save->setEnabled(enabled);
}

// Editing keeps the initial id, while creating takes one from makeInstanceId. An empty name
// becomes the engine's display name plus " instance", and an unreadable port becomes the engine's
// default, so "abc" saves the default port.
DBInstance InlineInstanceForm::builtInstance() const
{
    DBInstance p;
    p.id = m_initial ? m_initial->id : makeInstanceId();
    p.name = m_name->text().isEmpty() ? DBInstance::displayName(m_engine) + QStringLiteral(" instance") : m_name->text();
    p.engine = m_engine;
    p.host = m_host->text();
    p.port = readPort(m_port->text()).value_or(DBInstance::defaultPort(m_engine));
    p.database = m_database->text();
    p.username = m_username->text();
    p.password = m_password->text();
    p.sslMode = m_sslMode;
    return p;
}

// The enabled check makes Ctrl+Return do nothing while host or username is empty; with no onSave
// callback nothing happens either.
void InlineInstanceForm::save()
{
    if (!m_save->isEnabled())
        return;
    if (m_onSave)
        m_onSave(builtInstance());
}

// Ctrl+Return inside the form belongs to the form, ahead of any shortcut of the window around
// it (the workbench runs its query on the same keys): two shortcuts on one key would cancel
// each other out. While the save button is disabled the key does nothing.
bool InlineInstanceForm::event(QEvent *event)
{
    // Accepting the override keeps the window's shortcut from firing, so the key is then delivered
    // as a key press, which keyPressEvent handles.
    if (event->type() == QEvent::ShortcutOverride && isSaveKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void InlineInstanceForm::keyPressEvent(QKeyEvent *event)
{
    // Any other key goes to QWidget's handling unchanged.
    if (isSaveKey(event)) {
        save();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
