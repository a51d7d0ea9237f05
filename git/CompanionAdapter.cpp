#include "git/CompanionAdapter.h"

#include "common/NativePath.h"
#include "git/AppState.h"
#include "git/GitEngine.h"
#include "git/StationStore.h"

#include <QDateTime>

CompanionAdapter::CompanionAdapter(AppState &state, Git git, std::function<QString()> hostName)
    : m_state(state), m_git(std::move(git)), m_hostName(std::move(hostName))
{
}

ServerSnapshot CompanionAdapter::makeServerSnapshot() const
{
    ServerSnapshot snapshot;
    snapshot.stations = m_state.stationStore()->sortedStations();
    snapshot.activeStationId = m_state.stationStore()->activeStation().id;
    snapshot.repos = m_state.repos();
    snapshot.loading = m_state.loading();
    const QString host = m_hostName();
    snapshot.hostname = host.isEmpty() ? QStringLiteral("Mac") : host;
    snapshot.version = QStringLiteral("1.0.0");
    snapshot.generatedAt = QDateTime::currentDateTimeUtc();
    return snapshot;
}

QString CompanionAdapter::repoPathFromClient(const QString &sent) const
{
    if (!sent.contains(QChar::ReplacementCharacter))
        return sent;
    std::optional<QString> shownAsSent;
    for (const RepoInfo &info : m_state.repos()) {
        if (info.path == sent)
            return sent;
        if (!shownAsSent && NativePath::display(info.path) == sent)
            shownAsSent = info.path;
    }
    return shownAsSent.value_or(sent);
}

void CompanionAdapter::answerGit(QFuture<GitOutcome> outcome, ServerCoordinator::ActionDone done)
{
    // The state is the context: an answer that arrives after it is gone is dropped, and the
    // server then closes the connection without one.
    outcome.then(&m_state, [state = &m_state, done](const GitOutcome &result) {
        if (!result.ok()) {
            done(false, result.errorText());
            return;
        }
        state->refresh();
        done(true, std::nullopt);
    });
}

void CompanionAdapter::handleAction(const ActionRequest &request, ServerCoordinator::ActionDone done)
{
    using Kind = ActionRequest::Kind;
    // A present path goes to Git as sent, empty or not: the program works from "/", so an
    // empty or relative path cannot land in a repository the client did not name, and Git's
    // own refusal is the answer.
    auto answerOk = [done] { done(true, std::nullopt); };

    switch (request.kind) {
    case Kind::fetchAll:
        m_state.fetchAll().then(&m_state, answerOk);
        return;
    case Kind::pullAll:
        m_state.pullAll().then(&m_state, answerOk);
        return;
    case Kind::pushAll:
        m_state.pushAll().then(&m_state, answerOk);
        return;
    case Kind::fetchRepo:
    case Kind::pullRepo:
    case Kind::pushRepo:
    case Kind::undoCommit: {
        if (!request.repoPath) {
            done(false, QStringLiteral("missing repoPath"));
            return;
        }
        const QStringList args = request.kind == Kind::fetchRepo  ? GitEngine::fetchArgs()
                                 : request.kind == Kind::pullRepo ? GitEngine::pullArgs()
                                 : request.kind == Kind::pushRepo ? GitEngine::pushArgs()
                                                                  : GitEngine::undoLastCommitArgs();
        answerGit(m_git.run(repoPathFromClient(*request.repoPath), args), done);
        return;
    }
    case Kind::commitRepo:
        if (!request.repoPath || !request.message) {
            done(false, QStringLiteral("missing fields"));
            return;
        }
        // The companion's message goes to Git exactly as sent; the drafts are the dashboard's.
        answerGit(m_git.commit(repoPathFromClient(*request.repoPath), *request.message), done);
        return;
    case Kind::switchStation:
        if (!request.stationId) {
            done(false, QStringLiteral("missing stationId"));
            return;
        }
        m_state.switchStation(*request.stationId);
        done(true, std::nullopt);
        return;
    case Kind::refresh:
        m_state.refresh();
        done(true, std::nullopt);
        return;
    }
    done(false, QStringLiteral("missing fields"));
}
