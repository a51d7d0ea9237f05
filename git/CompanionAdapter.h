#pragma once

#include "companion/ServerCoordinator.h"
#include "git/GitError.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>

class AppState;

// The companion server's side of the workspace: the snapshot is read from the application
// state's published values, and each action runs through the state's own operations, with
// the companion's rules (a failed single-repository action answers Git's text and does not
// rescan; a commit message goes to Git exactly as sent). Main thread only; owned by the
// state, which stays the server's coordinator and hands both calls on to this.
class CompanionAdapter {
public:
    struct Git {
        std::function<QFuture<GitOutcome>(const QString &repoPath, const QStringList &args)> run;
        std::function<QFuture<GitOutcome>(const QString &repoPath, const QString &message)> commit;
    };

    CompanionAdapter(AppState &state, Git git, std::function<QString()> hostName);

    ServerSnapshot makeServerSnapshot() const;
    void handleAction(const ActionRequest &request, ServerCoordinator::ActionDone done);

private:
    // The repository path a client means: the snapshot writes the bytes of a folder name that
    // is not UTF-8 as U+FFFD, so a client sends that text back for the listed repository it
    // read. Any other path is used as sent.
    QString repoPathFromClient(const QString &sent) const;
    void answerGit(QFuture<GitOutcome> outcome, ServerCoordinator::ActionDone done);

    AppState &m_state;
    Git m_git;
    std::function<QString()> m_hostName;
};
