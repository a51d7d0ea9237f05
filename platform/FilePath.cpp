#include "platform/FilePath.h"

#include "common/NativePath.h"

#include <QFile>
#include <QList>

#include <unistd.h>

FilePath FilePath::fromText(const QString &text)
{
    // Text that came from a directory carries the bytes that are not UTF-8 as escapes; they
    // become those bytes again.
    return FilePath(NativePath::encode(text));
}

std::optional<FilePath> FilePath::fromUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // The encoded form keeps escapes that do not decode as UTF-8 ("%E9"), which the decoded
    // path would leave as literal text; decoding them here gives the bytes back.
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty())
        return std::nullopt;
    return FilePath(std::move(bytes));
}

bool FilePath::isRoot() const
{
    return !m_bytes.isEmpty() && cleaned().m_bytes == "/";
}

bool FilePath::isValidUtf8() const
{
    // Invalid sequences decode to U+FFFD, which encodes to other bytes.
    return QString::fromUtf8(m_bytes).toUtf8() == m_bytes;
}

QString FilePath::toDisplayString() const
{
    return QString::fromUtf8(m_bytes);
}

QUrl FilePath::toUrl() const
{
    return QUrl::fromEncoded("file://" + m_bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

QByteArray FilePath::fileName() const
{
    qsizetype end = m_bytes.size();
    while (end > 1 && m_bytes.at(end - 1) == '/')
        --end;
    if (end == 1 && m_bytes.at(0) == '/')
        return QByteArrayLiteral("/");
    const qsizetype slash = m_bytes.lastIndexOf('/', end - 1);
    return m_bytes.mid(slash + 1, end - slash - 1);
}

QString FilePath::displayName() const
{
    return QString::fromUtf8(fileName());
}

FilePath FilePath::parent() const
{
    if (m_bytes.isEmpty())
        return {};
    const QByteArray clean = cleaned().m_bytes;
    if (clean == "/")
        return {};
    const qsizetype slash = clean.lastIndexOf('/');
    return FilePath(slash <= 0 ? QByteArrayLiteral("/") : clean.left(slash));
}

FilePath FilePath::child(const QByteArray &name) const
{
    if (m_bytes.endsWith('/'))
        return FilePath(m_bytes + name);
    return FilePath(m_bytes + '/' + name);
}

FilePath FilePath::cleaned() const
{
    if (m_bytes.isEmpty())
        return {};
    QByteArray absolute = m_bytes;
    if (!isAbsolute()) {
        QByteArray cwd(4096, '\0');
        if (::getcwd(cwd.data(), size_t(cwd.size())))
            absolute = QByteArray(cwd.constData()) + '/' + m_bytes;
    }
    QList<QByteArray> parts;
    for (const QByteArray &part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QByteArray out;
    for (const QByteArray &part : parts)
        out += '/' + part;
    return FilePath(out.isEmpty() ? QByteArrayLiteral("/") : out);
}

bool FilePath::contains(const FilePath &other) const
{
    const QByteArray folder = m_bytes.endsWith('/') ? m_bytes : m_bytes + '/';
    return other.m_bytes.size() > folder.size() && other.m_bytes.startsWith(folder);
}
