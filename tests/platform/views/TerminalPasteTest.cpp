#include "platform/views/TerminalScreen.h"
#include "platform/views/TerminalView.h"

#include <QApplication>
#include <QClipboard>

#include <gtest/gtest.h>

namespace {

// What a paste of `text` sends to the program, with or without bracketed paste.
QByteArray pasted(const QString &text, bool bracketed)
{
    TerminalScreen screen(5, 40);
    QByteArray sent;
    screen.onOutput = [&](const QByteArray &bytes) { sent += bytes; };
    if (bracketed)
        screen.write("\x1b[?2004h");
    screen.paste(text.toUtf8());
    return sent;
}

TEST(TerminalPasteTest, PastedTextKeepsNoControlsButTabAndLineBreaks)
{
    struct Case {
        QString text;
        QByteArray typed;
    };
    const QList<Case> cases{
        // A paste that would end bracketed paste early and run its second line at once.
        {QStringLiteral("echo SAFE\x1b[201~\ntouch X\n"), "echo SAFE[201~\rtouch X\r"},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b\x07" "c\x08" "d\x7f" "e\x1b" "f"), "abcdef"},
        {QStringLiteral("\x03\x04\x1a\x1c"), ""},                       // interrupt, end of file, suspend, quit
        {QStringLiteral("\x1b]0;title\x07"), "]0;title"},
        {QStringLiteral("col\tumn\r\nnext\rlast\n"), "col\tumn\rnext\rlast\r"},
        {QStringLiteral("\r") + QChar(0) + QStringLiteral("\n"), "\r"},  // still one line break
        {QStringLiteral("día 日本 ✓"), "d\xc3\xad" "a \xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pasted(c.text, false), c.typed) << c.text.toStdString();
        EXPECT_EQ(pasted(c.text, true), "\x1b[200~" + c.typed + "\x1b[201~") << c.text.toStdString();
    }

    // The screen's paste sifts bytes given to it directly as well.
    TerminalScreen screen(5, 40);
    QByteArray sent;
    screen.onOutput = [&](const QByteArray &bytes) { sent += bytes; };
    screen.paste(QByteArray("ok\x1b[201~\x00!", 10));
    EXPECT_EQ(sent, QByteArray("ok[201~!"));
}

TEST(TerminalPasteTest, TheViewsPasteSendsTheSiftedClipboard)
{
    TerminalView view;
    QByteArray sent;
    view.screen().onOutput = [&](const QByteArray &bytes) { sent += bytes; };
    view.screen().write("\x1b[?2004h");
    QApplication::clipboard()->setText(QStringLiteral("ls\x1b[201~\nrm -rf x\n"));
    view.paste();
    EXPECT_EQ(sent, QByteArray("\x1b[200~ls[201~\rrm -rf x\r\x1b[201~"));
}

} // namespace
