/*
 * Builds the "Ajustes" dialog once in its constructor (a header with a close button over a
 * scrolling column holding the performance panel, the tray switch, the server's state, port and
 * token, and the reachable addresses) and then keeps it in step through signals. The server's
 * stateChanged, tokenChanged and portChanged drive the refresh methods, and the defaults' changed
 * signal keeps the switch in line with other writers. Addresses come from the injected source on
 * each non-spontaneous show and are rebuilt into rows, and every rebuild clears the old rows
 * first. Static helpers turn typed text into a port, map a server state to its wording and colour,
 * and reduce the interface list to IPv4 addresses.
 */
#include "app/views/ServerSettingsView.h"

#include "app/PerformanceMonitor.h"
#include "ui/Accessibility.h"
#include "ui/Divider.h"
#include "ui/SystemColors.h"
#include "app/views/PerformancePanel.h"
#include "git/AppState.h"
#include "ui/SymbolIcon.h"
#include "ui/ViewStyle.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// Every static text of the dialog goes through here, so all of it gets ViewStyle's plain look with
// the font it is given.
QLabel *plain(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    ViewStyle::makePlain(label);
    label->setFont(font);
    return label;
}

// Plain-text format keeps a token or URL from being read as rich text, and keyboard selection lets
// it be copied without the mouse.
QLabel *selectable(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(font);
    return label;
}

// Always writes to the default clipboard mode, for the token and for the address URLs alike.
void copyToClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

quint16 ServerSettingsView::sanitizePort(const QString &text)
{
    // Numeric characters of any script are kept, as they are numbers to the user; only plain
    // ASCII digits can be read, so anything else among them makes the text unusable.
    QList<char32_t> kept;
    // toUcs4 yields whole code points, so a numeric character outside the BMP is one entry rather
    // than two surrogate halves.
    for (char32_t c : text.toUcs4()) {
        if (QChar::isNumber(c))
            kept.append(c);
    }
    // Text without any numeric character, the empty string included, gives 7878.
    if (kept.isEmpty())
        return fallbackPort;
    // Worked cases: "80a" keeps 8 and 0 and gives 80, while "８０" (fullwidth digits) are numeric
    // but not ASCII and give 7878.
    quint32 value = 0;
    for (char32_t c : kept) {
        if (c < U'0' || c > U'9')
            return fallbackPort;
        value = value * 10 + quint32(c - U'0');
        // Checking after each digit caps value at 655359 before the next multiply, so the quint32
        // never overflows; "65536" gives 7878 on its fifth digit.
        if (value > 65535)
            return fallbackPort;
    }
    // "0" and "0080" both pass, as 0 and 80.
    return quint16(value);
}

QString ServerSettingsView::serverStatusText(const HTTPServer::State &state)
{
    // Each of the four kinds has its own text; the empty string is reached only for a value
    // outside the enumerators.
    switch (state.kind()) {
    case HTTPServer::State::Kind::running:
        return QStringLiteral("Corriendo en puerto ") + QString::number(state.port());
    case HTTPServer::State::Kind::failed:
        return QStringLiteral("Error: ") + state.message();
    case HTTPServer::State::Kind::stopped:
        return QStringLiteral("Detenido");
    case HTTPServer::State::Kind::starting:
        return QStringLiteral("Iniciando...");
    }
    return {};
}

QColor ServerSettingsView::serverStatusColor(const HTTPServer::State &state)
{
    // Running is green, failed red, starting orange, and stopped uses the secondary text colour,
    // the same colour as the fallback.
    switch (state.kind()) {
    case HTTPServer::State::Kind::running:
        return SystemColors::green();
    case HTTPServer::State::Kind::failed:
        return SystemColors::red();
    case HTTPServer::State::Kind::stopped:
        return ViewStyle::secondary();
    case HTTPServer::State::Kind::starting:
        return SystemColors::orange();
    }
    return ViewStyle::secondary();
}

QStringList ServerSettingsView::filterIPv4(const QList<InterfaceRecord> &records)
{
    QStringList result;
    for (const InterfaceRecord &record : records) {
        // Records without a name or without an address are dropped before the family test, as are
        // all non-IPv4 families.
        if (record.name.isEmpty() || !record.family || *record.family != AF_INET)
            continue;
        // Any name starting with "lo" is treated as loopback, and so is a record whose address
        // could not be converted.
        if (record.name.startsWith(QLatin1String("lo")) || !record.numericHost)
            continue;
        if (!result.contains(*record.numericHost))
            result.append(*record.numericHost);
    }
    return result;
}

QStringList ServerSettingsView::ipv4Addresses()
{
    ifaddrs *list = nullptr;
    // A failed call gives an empty list, which the dialog shows as the "no interfaces" notice.
    if (getifaddrs(&list) != 0 || !list)
        return {};
    QList<InterfaceRecord> records;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        InterfaceRecord record;
        // A missing name becomes an empty string, which filterIPv4 then drops.
        record.name = entry->ifa_name ? QString::fromLocal8Bit(entry->ifa_name) : QString();
        if (entry->ifa_addr) {
            record.family = entry->ifa_addr->sa_family;
            // Only IPv4 entries are converted; the filter drops the rest anyway.
            if (*record.family == AF_INET) {
                char host[1025] = {};
                // The family was just checked as AF_INET, so sockaddr_in is the right length;
                // NI_NUMERICHOST yields the dotted address without any name lookup.
                if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr,
                                0, NI_NUMERICHOST) == 0)
                    record.numericHost = QString::fromLatin1(host);
            }
        }
        records.append(record);
    }
    // The list is freed only after every name and host was copied into a QString, so the records
    // do not point into it.
    freeifaddrs(list);
    return filterIPv4(records);
}

// m_defaults binds to the given object or to the shared one for the dialog's whole life;
// m_localIPs stays empty until the first show, so the construction-time rebuild shows the notice.
ServerSettingsView::ServerSettingsView(AppState *app, HTTPServer &server, QWidget *parent,
                                       UserDefaults *defaults, PerformanceMonitor *monitor,
                                       std::function<QStringList()> addresses)
    : QDialog(parent),
      m_app(app),
      m_server(server),
      m_defaults(defaults ? *defaults : UserDefaults::shared()),
      m_addressSource(addresses ? std::move(addresses) : std::function<QStringList()>(ipv4Addresses))
{
    setWindowTitle(QStringLiteral("Ajustes"));
    setFixedSize(480, 480);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    headerRow->addWidget(plain(QStringLiteral("Ajustes"), ViewStyle::title3(), header));
    headerRow->addStretch(1);
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), 18, ViewStyle::secondary()));
    close->setIconSize(QSize(18, 18));
    close->setToolTip(QStringLiteral("Cerrar (Esc)"));
    close->setAccessibleName(QStringLiteral("Cerrar"));
    // Closing only rejects the dialog, and nothing here stops or changes the server.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close);
    outer->addWidget(header);
    outer->addWidget(new Divider(this));

    // The scrolling column.
    auto *scroll = new QScrollArea(this);
    // Kept so that showEvent can send the column back to the top.
    m_scroll = scroll;
    // Its controls take the focus and are scrolled to it; the area itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable content follows the viewport's width, so wrapped captions are laid out for the
    // visible width.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown: the indicator tells that the column scrolls, and a bar that came and went
    // would change the width the wrapped texts are laid out for.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    column->addWidget(new PerformancePanel(monitor ? *monitor : PerformanceMonitor::shared(), content));
    column->addWidget(new Divider(content));

    column->addWidget(plain(QStringLiteral("Apariencia"), ViewStyle::headline(), content));
    m_hideDock = new QCheckBox(QStringLiteral("Ocultar ícono de la barra de tareas (solo bandeja del sistema)"), content);
    m_hideDock->setObjectName(QStringLiteral("hideDockIcon"));
    // The stored value, or false when none is stored, sets the starting state before toggled is
    // connected.
    m_hideDock->setChecked(m_defaults.boolValue(hideDockIconKey, false));
    connect(m_hideDock, &QCheckBox::toggled, this, &ServerSettingsView::setHideDockIcon);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key != hideDockIconKey)
            return;
        // Blocking toggled stops an outside change from being written back to the defaults and
        // from running the dock policy a second time.
        const QSignalBlocker block(m_hideDock);
        m_hideDock->setChecked(m_defaults.boolValue(hideDockIconKey, false));
    });
    column->addWidget(m_hideDock);
    auto *dockCaption = plain(
        QStringLiteral("Recomendado para máximo ahorro de recursos. Abrí la ventana desde la bandeja del sistema."),
        ViewStyle::caption(), content);
    dockCaption->setWordWrap(true);
    ViewStyle::setTextColor(dockCaption, ViewStyle::secondary());
    column->addWidget(dockCaption);
    column->addWidget(new Divider(content));

    column->addWidget(plain(QStringLiteral("Servidor para iOS / Tailscale"), ViewStyle::headline(), content));

    auto *stateRow = new QHBoxLayout;
    stateRow->addWidget(plain(QStringLiteral("Estado:"), ViewStyle::body(), content));
    m_stateText = plain(QString(), ViewStyle::body(), content);
    m_stateText->setObjectName(QStringLiteral("serverState"));
    stateRow->addWidget(m_stateText);
    stateRow->addStretch(1);
    m_startStop = new QPushButton(content);
    m_startStop->setObjectName(QStringLiteral("startStop"));
    connect(m_startStop, &QPushButton::clicked, this, [this] {
        // The choice follows the server's state at the moment of the press, not the button's
        // label.
        if (m_server.state().isRunning())
            m_server.stop();
        else
            m_server.start();
    });
    stateRow->addWidget(m_startStop);
    column->addLayout(stateRow);

    auto *portRow = new QHBoxLayout;
    QLabel *portLabel = plain(QStringLiteral("Puerto:"), ViewStyle::body(), content);
    portRow->addWidget(portLabel);
    m_port = new QLineEdit(content);
    Accessibility::nameByLabel(portLabel, m_port);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setPlaceholderText(QStringLiteral("Puerto"));
    m_port->setFixedWidth(80);
    // Every edit sets the port; the field's own text is rewritten only when editing ends, so
    // it can be cleared and retyped.
    connect(m_port, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_server.setPort(sanitizePort(text)); });
    // Ending the edit rewrites the field with the port the server holds, e.g. "abc" becomes
    // "7878".
    connect(m_port, &QLineEdit::editingFinished, this, &ServerSettingsView::refreshPortField);
    portRow->addWidget(m_port);
    portRow->addStretch(1);
    column->addLayout(portRow);

    auto *tokenRow = new QHBoxLayout;
    tokenRow->addWidget(plain(QStringLiteral("Token:"), ViewStyle::body(), content), 0, Qt::AlignBaseline);
    m_token = selectable(ViewStyle::monospaced(10), content);
    m_token->setObjectName(QStringLiteral("token"));
    tokenRow->addWidget(m_token, 0, Qt::AlignBaseline);
    auto *copyToken = new QPushButton(QStringLiteral("Copiar"), content);
    copyToken->setObjectName(QStringLiteral("copyToken"));
    // Several buttons read "Copiar": each is named by what it copies.
    copyToken->setAccessibleName(QStringLiteral("Copiar token"));
    // Copies the server's current token, not the label's text.
    connect(copyToken, &QPushButton::clicked, this, [this] { copyToClipboard(m_server.token()); });
    auto *renew = new QPushButton(QStringLiteral("Regenerar"), content);
    renew->setObjectName(QStringLiteral("renewToken"));
    // A server that is running or still starting is restarted so that the token shown here
    // is the one it checks.
    connect(renew, &QPushButton::clicked, this, [this] {
        // tokenChanged then refreshes the label through the connection made below.
        m_server.renewToken();
        Accessibility::announce(this, QStringLiteral("Token regenerado"));
    });
    tokenRow->addWidget(copyToken, 0, Qt::AlignBaseline);
    tokenRow->addWidget(renew, 0, Qt::AlignBaseline);
    tokenRow->addStretch(1);
    column->addLayout(tokenRow);
    column->addWidget(new Divider(content));

    auto *addressesTitle = plain(QStringLiteral("Direcciones donde la app móvil puede conectarse:"),
                                 ViewStyle::subheadline(), content);
    ViewStyle::setTextColor(addressesTitle, ViewStyle::secondary());
    column->addWidget(addressesTitle);
    m_addressBox = new QWidget(content);
    // The box's layout holds nothing but address rows or the notice, so rebuildAddresses can empty
    // it completely.
    m_addressRows = new QVBoxLayout(m_addressBox);
    m_addressRows->setContentsMargins(0, 0, 0, 0);
    m_addressRows->setSpacing(6);
    column->addWidget(m_addressBox);
    column->addStretch(1);

    connect(&m_server, &HTTPServer::stateChanged, this, &ServerSettingsView::refreshState);
    connect(&m_server, &HTTPServer::tokenChanged, this, &ServerSettingsView::refreshToken);
    connect(&m_server, &HTTPServer::portChanged, this, [this](quint16 port) {
        // The field's own edits leave its text alone; a port set elsewhere is shown.
        if (sanitizePort(m_port->text()) != port)
            refreshPortField();
        // Every URL row includes the port, so the rows are rebuilt on each port change.
        rebuildAddresses();
    });
    // Fills every control from the server's present state before the dialog is shown.
    refreshState();
    refreshToken();
    refreshPortField();
    rebuildAddresses();
    // Runs last so that it reaches every button built above.
    noDefaultButtons();
}

void ServerSettingsView::noDefaultButtons()
{
    // Return in the port field ends the edit; it must not press a dialog button (the first
    // one would open the launch log).
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void ServerSettingsView::setHideDockIcon(bool hide)
{
    // The value is stored before the policy runs, and with no handler set only the stored value
    // changes.
    m_defaults.setValue(hideDockIconKey, hide);
    if (m_dockPolicy)
        m_dockPolicy(hide);
}

void ServerSettingsView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Read once per appearance; not refreshed while the window stays open.
    if (!event->spontaneous()) {
        m_localIPs = m_addressSource();
        rebuildAddresses();
        // Every appearance starts at the top, with the performance figures, wherever the
        // column was left.
        m_scroll->verticalScrollBar()->setValue(0);
    }
}

void ServerSettingsView::refreshState()
{
    // One snapshot of the state feeds the text, the colour, the button and the field, so they
    // cannot disagree.
    const HTTPServer::State state = m_server.state();
    m_stateText->setText(serverStatusText(state));
    ViewStyle::setTextColor(m_stateText, serverStatusColor(state));
    m_startStop->setText(state.isRunning() ? QStringLiteral("Detener") : QStringLiteral("Iniciar"));
    // The port can be edited only while the server is not running.
    m_port->setEnabled(!state.isRunning());
    // A start that fails is said once (the focus stays on "Iniciar", which reads the same).
    const bool failed = state.kind() == HTTPServer::State::Kind::failed;
    if (failed && !m_failureSaid)
        Accessibility::announce(this, serverStatusText(state));
    // Any state other than failed clears the flag, so a later failure is announced again.
    m_failureSaid = failed;
}

void ServerSettingsView::refreshToken()
{
    m_token->setText(m_server.token());
}

void ServerSettingsView::refreshPortField()
{
    m_port->setText(QString::number(m_server.port()));
}

void ServerSettingsView::rebuildAddresses()
{
    // Deleting each row's widget also deletes its copy button and, with it, the button's click
    // connection.
    while (QLayoutItem *item = m_addressRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The notice takes the place of the rows and is shown at once, for the same reason as the rows
    // below.
    if (m_localIPs.isEmpty()) {
        auto *notice = plain(
            QStringLiteral("No se encontraron interfaces. Verifica tu conexión Tailscale."),
            ViewStyle::caption(), m_addressBox);
        notice->setObjectName(QStringLiteral("noInterfaces"));
        ViewStyle::setTextColor(notice, SystemColors::orange());
        m_addressRows->addWidget(notice);
        notice->show();
        return;
    }
    for (const QString &address : m_localIPs) {
        auto *row = new QWidget(m_addressBox);
        row->setObjectName(QStringLiteral("addressRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *url = selectable(ViewStyle::monospaced(13), row);
        url->setObjectName(QStringLiteral("addressText"));
        url->setText(QStringLiteral("http://") + address + QLatin1Char(':')
                     + QString::number(m_server.port()));
        auto *copy = new QPushButton(QStringLiteral("Copiar"), row);
        copy->setObjectName(QStringLiteral("copyAddress"));
        copy->setAccessibleName(QStringLiteral("Copiar ") + url->text());
        // The address is captured by value and the port is read at click time, so the copied URL
        // uses the port the server holds at that moment.
        connect(copy, &QPushButton::clicked, this, [this, address] {
            copyToClipboard(QStringLiteral("http://") + address + QLatin1Char(':')
                            + QString::number(m_server.port()));
        });
        layout->addWidget(url);
        layout->addWidget(copy);
        layout->addStretch(1);
        m_addressRows->addWidget(row);
        // Shown at once: a layout shows new children of a visible window only later, and the
        // column would meanwhile be laid out without them, overlapping its sections.
        row->show();
    }
    // The copy buttons were created after the constructor's pass, so they must also lose their
    // default role.
    noDefaultButtons();
}
