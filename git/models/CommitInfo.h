#pragma once

#include <QList>
#include <QString>

// One commit of a repository's recent history, as one line of `git log` gives it.
struct CommitInfo {
    enum class RefKind { head, branchLocal, branchRemote, tag };

    // One name pointing at the commit, as shown beside it.
    struct Ref {
        QString label;
        RefKind kind = RefKind::branchLocal;

        // The kind's name, a colon and the label: "branchRemote:origin/main".
        QString id() const;
        friend bool operator==(const Ref &a, const Ref &b) = default;
    };

    QString hash;
    QString hashShort;
    QString message;
    QString author;
    QString dateRelative;
    QString refs; // git's raw decoration text (%D), often empty
    bool isMerge = false;

    const QString &id() const { return hash; }

    // `refs` parsed into names; computed on every call.
    QList<Ref> parsedRefs() const { return parseRefs(refs); }
    // HEAD or a local branch points here and no remote branch does.
    bool isLocalOnly() const;

    // "head", "branchLocal", "branchRemote", "tag".
    static QString kindName(RefKind kind);
    // Splits a decoration text at commas and classifies each name. A name is told apart as
    // remote only by a "/", so "feature/login" counts as a remote branch.
    static QList<Ref> parseRefs(const QString &decoration);

    friend bool operator==(const CommitInfo &a, const CommitInfo &b) = default;
};

size_t qHash(const CommitInfo::Ref &ref, size_t seed = 0);
size_t qHash(const CommitInfo &commit, size_t seed = 0);
