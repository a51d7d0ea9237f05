/*
 * Swaps a folder for an empty plain file of that name; restore(), which the destructor also runs,
 * swaps it back once.
 */
#include "BlockedFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

BlockedFolder::BlockedFolder(const QString &folder) : m_folder(folder), m_aside(folder + QStringLiteral(".aside"))
{
    // Made first, so the rename has a folder to move.
    QDir().mkpath(folder);
    EXPECT_TRUE(QDir().rename(m_folder, m_aside));
    QFile blocker(m_folder);
    EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
    m_blocked = true;
}

BlockedFolder::~BlockedFolder()
{
    restore();
}

void BlockedFolder::restore()
{
    if (!m_blocked)
        return;
    m_blocked = false;
    EXPECT_TRUE(QFile::remove(m_folder));
    EXPECT_TRUE(QDir().rename(m_aside, m_folder));
}
