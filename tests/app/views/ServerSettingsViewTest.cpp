/*
 * Tests for the server settings window, in two parts. Static helpers (port sanitising, status text
 * and colour, IPv4 filtering of interface records) are checked against tables. A fixture then
 * wires a real HTTPServer, a temporary defaults file, a monitor with a fixed sample and an
 * injected address list into a ServerSettingsView. Fixture tests find widgets by object name,
 * drive them with clicks and keys, and wait on the server's state kind, because a start passes
 * through starting. The last test sends raw HTTP to the started server to check which token it
 * accepts.
 */
#include "app/PerformanceMonitor.h"
#include "ui/SystemColors.h"
#include "app/views/ServerSettingsView.h"
#include "ui/ViewStyle.h"
#include "platform/UserDefaults.h"

#include "FreePort.h"
#include "TempHome.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

using State = HTTPServer::State;
using Record = ServerSettingsView::InterfaceRecord;

TEST(ServerSettingsLogic, SanitizePort)
{
    // Only ASCII 0–9 are kept and everything else is dropped ("80a81" gives 8081, " 90 91 " gives
    // 9091). Empty input, no digits, or a value above 65535 falls back to 7878, while "0" is
    // returned as 0 and left for the server to reject.
    const std::pair<const char *, quint16> cases[] = {
        {"8080", 8080},
        {"80a81", 8081},
        {"70000", 7878},
        {"", 7878},
        {"abc", 7878},
        {"0", 0},
        {"0080", 80},
        {"65535", 65535},
        {"65536", 7878},
        {"99999999999999999999", 7878},
        {" 90 91 ", 9091},
        {"\xD9\xA3\xD9\xA3", 7878},      // Arabic-Indic digits are numbers, but not 0–9
        {"12\xC2\xBD", 7878},            // "½" is numeric too
        {"\xF0\x9D\x9F\x8E", 7878},      // a mathematical digit outside the BMP
    };
    for (const auto &[text, port] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ServerSettingsView::sanitizePort(QString::fromUtf8(text)), port);
    }
}

TEST(ServerSettingsLogic, StatusTextAndColour)
{
    // The failure message goes into the text unchanged, markup included, and each state kind has
    // its own colour.
    const struct {
        State state;
        QString text;
        QColor colour;
    } cases[] = {
        {State::running(8123), "Corriendo en puerto 8123", SystemColors::green()},
        {State::failed("Puerto inválido: 0"), "Error: Puerto inválido: 0", SystemColors::red()},
        {State::failed("<b>bind</b>"), "Error: <b>bind</b>", SystemColors::red()},
        {State::stopped(), "Detenido", ViewStyle::secondary()},
        {State::starting(), "Iniciando...", SystemColors::orange()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ServerSettingsView::serverStatusText(c.state), c.text);
        EXPECT_EQ(ServerSettingsView::serverStatusColor(c.state), c.colour);
    }
}

TEST(ServerSettingsLogic, IPv4Filter)
{
    struct Case {
        const char *name;
        QList<Record> records;
        QStringList addresses;
    };
    // Loopback and non-IPv4 records are dropped, a repeated address is kept only once and in its
    // first position, and a record with no family, an empty interface name or no address is
    // dropped.
    const Case cases[] = {
        {"loopback only", {{"lo", AF_INET, "127.0.0.1"}, {"lo", AF_INET6, "::1"}}, {}},
        {"same address twice",
         {{"eth0", AF_INET, "192.168.1.5"}, {"br0", AF_INET, "192.168.1.5"}},
         {"192.168.1.5"}},
        {"IPv6 and other families skipped, order kept",
         {{"tailscale0", AF_INET6, "fd7a::1"},
          {"tailscale0", AF_INET, "100.64.0.7"},
          {"eth0", AF_PACKET, std::nullopt},
          {"eth0", AF_INET, "10.0.0.2"}},
         {"100.64.0.7", "10.0.0.2"}},
        {"no address, no name, failed conversion",
         {{"eth1", std::nullopt, std::nullopt}, {"", AF_INET, "10.9.9.9"}, {"eth2", AF_INET, std::nullopt}},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerSettingsView::filterIPv4(c.records), c.addresses);
    }
    // Runs against the machine's real interfaces; only the absence of loopback is checked, since
    // the rest depends on the host.
    EXPECT_FALSE(ServerSettingsView::ipv4Addresses().contains("127.0.0.1"));
}

class ServerSettingsViewTest : public testing::Test {
protected:
    template <typename T> T *child(const char *name) const
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }
    QString stateText() const { return child<QLabel>("serverState")->text(); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    // Polls the state kind through waitUntil, because start and restart reach running or failed on
    // a later turn.
    bool waitForState(State::Kind kind) const
    {
        return waitUntil([&] { return server.state().kind() == kind; });
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.conf"))};
    // Every sample is 1 MiB (1 << 20 bytes) and one thread.
    PerformanceMonitor monitor{[] { return PerformanceMonitor::Sample{quint64(1) << 20, 1}; }, 60000};
    HTTPServer server;
    // Read through the lambda given to the view, so a test can change the list the view sees on
    // its next appearance.
    QStringList addresses{"10.0.0.5", "100.64.1.2"};
    // Declared last so that everything the view is given already exists when it is constructed.
    std::unique_ptr<ServerSettingsView> view = std::make_unique<ServerSettingsView>(
        nullptr, server, nullptr, &defaults, &monitor, [this] { return addresses; });
};

TEST_F(ServerSettingsViewTest, FollowsTheServerState)
{
    view->show();
    EXPECT_EQ(view->size(), QSize(480, 480));
    EXPECT_EQ(stateText(), "Detenido");
    EXPECT_EQ(button("startStop")->text(), "Iniciar");
    EXPECT_TRUE(child<QLineEdit>("port")->isEnabled());
    EXPECT_EQ(child<QLineEdit>("port")->text(), "7878");

    const quint16 port = freePort();
    // A port set on the server shows in the field at once.
    server.setPort(port);
    EXPECT_EQ(child<QLineEdit>("port")->text(), QString::number(port));
    button("startStop")->click();
    ASSERT_TRUE(waitForState(State::Kind::running));
    EXPECT_EQ(stateText(), "Corriendo en puerto " + QString::number(port));
    EXPECT_EQ(button("startStop")->text(), "Detener");
    EXPECT_FALSE(child<QLineEdit>("port")->isEnabled());

    // The running text keeps the port the server runs on.
    server.setPort(9);
    EXPECT_EQ(stateText(), "Corriendo en puerto " + QString::number(port));

    button("startStop")->click();
    EXPECT_EQ(stateText(), "Detenido");
    EXPECT_EQ(button("startStop")->text(), "Iniciar");
    EXPECT_TRUE(child<QLineEdit>("port")->isEnabled());

    // Port 0 is accepted by setPort but makes start fail with "Puerto inválido: 0", and the button
    // goes back to "Iniciar".
    server.setPort(0);
    button("startStop")->click();
    ASSERT_TRUE(waitForState(State::Kind::failed));
    EXPECT_EQ(stateText(), "Error: Puerto inválido: 0");
    EXPECT_EQ(button("startStop")->text(), "Iniciar");
}

TEST_F(ServerSettingsViewTest, PortFieldSetsThePortOnEveryEditAndTidiesUpAtTheEnd)
{
    view->show();
    QLineEdit *field = child<QLineEdit>("port");
    field->setFocus();
    field->selectAll();
    // Each keystroke re-sanitises the field and sets the server's port, while the field itself
    // keeps exactly what was typed.
    QTest::keyClicks(field, "80a81");
    EXPECT_EQ(server.port(), 8081);
    EXPECT_EQ(field->text(), "80a81");
    EXPECT_EQ(child<QLabel>("addressText")->text(), "http://10.0.0.5:8081");

    // Clearing the field does not jump back to a number while typing.
    field->selectAll();
    // An empty field sets the port to 7878, but the field is left empty and is not filled in while
    // editing.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(server.port(), 7878);
    EXPECT_EQ(field->text(), "");
    QTest::keyClicks(field, "9000");
    EXPECT_EQ(server.port(), 9000);

    // Return ends the edit: the field shows the port, and no dialog button is pressed.
    QSignalSpy closed(view.get(), &QDialog::finished);
    field->setText("x");
    // Return rewrites the field to the server's port ("x" becomes "9000"). No button is
    // autoDefault, which the loop below checks, so Return does not close the dialog.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "9000");
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(closed.count(), 0);
    for (QPushButton *b : view->findChildren<QPushButton *>())
        EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();

    // A port set elsewhere shows in the field.
    server.setPort(1234);
    EXPECT_EQ(field->text(), "1234");
}

TEST_F(ServerSettingsViewTest, RegenerateRestartsOnlyARunningOrStartingServer)
{
    view->show();
    QSignalSpy states(&server, &HTTPServer::stateChanged);

    const QString first = server.token();
    // With the server stopped, renewing gives a new 32-character token and emits no state change.
    button("renewToken")->click();
    EXPECT_NE(server.token(), first);
    EXPECT_EQ(child<QLabel>("token")->text(), server.token());
    EXPECT_EQ(server.token().size(), 32);
    EXPECT_EQ(server.state().kind(), State::Kind::stopped);
    EXPECT_EQ(states.count(), 0);

    server.setPort(freePort());
    server.start();
    ASSERT_TRUE(waitForState(State::Kind::running));
    states.clear();
    // When running, renewing restarts the server: the first two states seen are stopped and then
    // starting.
    button("renewToken")->click();
    ASSERT_TRUE(waitForState(State::Kind::running));
    QList<State::Kind> seen;
    for (const auto &args : states)
        seen.append(args.at(0).value<State>().kind());
    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen.at(0), State::Kind::stopped);
    EXPECT_EQ(seen.at(1), State::Kind::starting);

    // Pressed while still starting: restarted too, so the listener takes the new token.
    server.start();
    ASSERT_EQ(server.state().kind(), State::Kind::starting);
    states.clear();
    button("renewToken")->click();
    ASSERT_GE(states.count(), 1);
    EXPECT_EQ(states.at(0).at(0).value<State>().kind(), State::Kind::stopped);
    ASSERT_TRUE(waitForState(State::Kind::running));

    // A failed server stays as it is: only the token changes.
    server.setPort(0);
    server.start();
    ASSERT_TRUE(waitForState(State::Kind::failed));
    states.clear();
    const QString beforeFailed = server.token();
    // A failed server keeps its failed state and emits nothing, and only the token changes.
    button("renewToken")->click();
    EXPECT_NE(server.token(), beforeFailed);
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(server.state().kind(), State::Kind::failed);
}

TEST_F(ServerSettingsViewTest, CopyButtonsAndAddresses)
{
    view->show();
    const QList<QLabel *> rows = view->findChildren<QLabel *>("addressText");
    ASSERT_EQ(rows.size(), 2);
    // Rows made as the window appears take their place in the first layout pass.
    EXPECT_TRUE(rows.at(0)->isVisible());
    EXPECT_EQ(rows.at(0)->text(), "http://10.0.0.5:7878");
    EXPECT_EQ(rows.at(1)->text(), "http://100.64.1.2:7878");
    EXPECT_EQ(rows.at(0)->textFormat(), Qt::PlainText);
    EXPECT_EQ(child<QLabel>("noInterfaces"), nullptr);

    QClipboard *clipboard = QGuiApplication::clipboard();
    button("copyToken")->click();
    EXPECT_EQ(clipboard->text(), server.token());
    // Each row has its own copy button, which copies that row's URL.
    view->findChildren<QPushButton *>("copyAddress").at(1)->click();
    EXPECT_EQ(clipboard->text(), "http://100.64.1.2:7878");

    // The list is read when the window comes on screen, not while it stays open.
    addresses.clear();
    view->hide();
    view->show();
    EXPECT_TRUE(view->findChildren<QLabel *>("addressText").isEmpty());
    ASSERT_NE(child<QLabel>("noInterfaces"), nullptr);
    EXPECT_EQ(child<QLabel>("noInterfaces")->text(),
              "No se encontraron interfaces. Verifica tu conexión Tailscale.");
}

TEST_F(ServerSettingsViewTest, DockSwitchStoresAndApplies)
{
    QList<bool> applied;
    // The handler receives the new checkbox value on each click, after that value has been stored
    // in defaults.
    view->setDockPolicyHandler([&](bool hide) { applied.append(hide); });
    view->show();
    QCheckBox *box = child<QCheckBox>("hideDockIcon");
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(defaults.boolValue(ServerSettingsView::hideDockIconKey, false));
    box->click();
    EXPECT_FALSE(defaults.boolValue(ServerSettingsView::hideDockIconKey, true));
    EXPECT_EQ(applied, (QList<bool>{true, false}));

    // A change made elsewhere shows here without being applied twice.
    defaults.setValue(ServerSettingsView::hideDockIconKey, true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(applied.size(), 2);
}

// On Linux the texts name the Linux counterparts of macOS things, and what a screen reader reads
// is the text as shown: no Markdown marks.
TEST_F(ServerSettingsViewTest, TextsNameLinuxThingsAndAccessibleNamesCarryNoMarks)
{
    view->show();
    EXPECT_EQ(child<QCheckBox>("hideDockIcon")->text(),
              QStringLiteral("Ocultar ícono de la barra de tareas (solo bandeja del sistema)"));
    QStringList shown, names;
    // Collects the visible text of every label and button, plus each one's accessible name, so
    // both can be searched.
    for (QWidget *widget : view->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(widget))
            shown << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            shown << button->text();
        else
            continue;
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget))
            names << accessible->text(QAccessible::Name);
    }
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "Recomendado para máximo ahorro de recursos. Abrí la ventana desde la bandeja del sistema.")));
    EXPECT_TRUE(names.contains(QStringLiteral(
        "La RAM mostrada es RssAnon + swap — el mismo número que ves en el monitor del sistema. Si querés ver "
        "desglose de procesos hijos (motor web, etc.), abrí el monitor del sistema.")));
    EXPECT_TRUE(names.contains(
        QStringLiteral("Si la app crashea: cerrala, vuelve a abrirla y mandame previous-launch.log.")));
    for (const QString &text : shown + names) {
        SCOPED_TRACE(text.toStdString());
        // Neither shown text nor accessible names may contain any of these words, checked without
        // regard to case.
        for (const char *macOnly : {"Dock", "menubar", "barra de menús", "WebKit", "Finder", "Activity Monitor"})
            EXPECT_FALSE(text.contains(QLatin1String(macOnly), Qt::CaseInsensitive)) << macOnly;
    }
    // Accessible names must not carry backticks, which the shown text may still use.
    for (const QString &name : names)
        EXPECT_FALSE(name.contains(QLatin1Char('`'))) << name.toStdString();
}

TEST_F(ServerSettingsViewTest, EscapeClosesAndLeavesTheServerRunning)
{
    server.setPort(freePort());
    server.start();
    ASSERT_TRUE(waitForState(State::Kind::running));
    view->show();
    // While the dialog is shown it holds one monitor subscription.
    EXPECT_EQ(monitor.subscriberCount(), 1);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    // Escape rejects the dialog and drops the subscription, but the server keeps running; it is
    // stopped at the end to leave nothing listening.
    EXPECT_EQ(view->result(), QDialog::Rejected);
    EXPECT_EQ(monitor.subscriberCount(), 0);
    EXPECT_TRUE(server.state().isRunning());
    server.stop();
}

// A real client against the server started from the window.
int statusOf(quint16 port, const QString &token)
{
    // Connects to the local port and sends a minimal GET /health request, with the token header
    // only when a token is given. It reads until the status line has arrived and returns its
    // second space-separated field, so "HTTP/1.1 200 OK" gives 200; a failed connect or a short
    // answer gives -1.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return -1;
    QByteArray request = "GET /health HTTP/1.1\r\nHost: localhost\r\n";
    // A null QString sends no header at all, which is how the test checks the no-token case.
    if (!token.isNull())
        request += "x-station-token: " + token.toLatin1() + "\r\n";
    request += "\r\n";
    socket.write(request);
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    const QList<QByteArray> parts = answer.split(' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : -1;
}

TEST_F(ServerSettingsViewTest, EndToEndStartTokenAndRegenerate)
{
    view->show();
    const quint16 port = freePort();
    QLineEdit *field = child<QLineEdit>("port");
    field->setFocus();
    field->selectAll();
    // The port is typed into the field rather than set with setPort, so the whole path from
    // editing to starting the server is used.
    QTest::keyClicks(field, QString::number(port));
    button("startStop")->click();
    ASSERT_TRUE(waitForState(State::Kind::running));
    ASSERT_EQ(stateText(), "Corriendo en puerto " + QString::number(port));

    const QString shown = child<QLabel>("token")->text();
    EXPECT_EQ(statusOf(port, shown), 200);
    // The token shown in the window is accepted, and a request with no token gets 401.
    EXPECT_EQ(statusOf(port, QString()), 401);

    button("renewToken")->click();
    // After the restart the old token is refused and only the newly shown one is accepted.
    ASSERT_TRUE(waitForState(State::Kind::running));
    const QString renewed = child<QLabel>("token")->text();
    EXPECT_NE(renewed, shown);
    EXPECT_EQ(statusOf(port, shown), 401);
    EXPECT_EQ(statusOf(port, renewed), 200);
    server.stop();
}

} // namespace
