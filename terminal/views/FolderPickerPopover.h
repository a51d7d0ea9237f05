#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

#include <QHash>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The terminal tab's folder picker: a search field, the home folder, the offered folders and
// "Elegir otra carpeta...". Shown below the folder button, over the widget it is made in, and
// closed as a popup is: by Escape, a press elsewhere or the window losing the focus. The list is
// one stop of Tab, the arrows move along its rows. Each folder keeps its
// row for as long as it is offered: a search only shows and hides rows, and new candidates
// add and remove only their own rows, so the list keeps its place.
class FolderPickerPopover : public QFrame {
    Q_OBJECT
public:
    FolderPickerPopover(QStringList candidates, std::function<void(const QString &)> onSelect,
                        std::function<void()> onPickOther, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Offers another list of folders, keeping the rows of those still offered.
    void setCandidates(const QStringList &candidates);
    // The row of a folder (the home row for the home folder); null when it has none.
    QAbstractButton *rowFor(const QString &path) const;
    // The folders the list shows right now, the home row first when it is shown.
    QStringList listedPaths() const;
    bool showsNoMatches() const;
    QString homePath() const { return m_home; }

    // Opens below `anchor` with an empty search and the focus in the search field.
    void popUp(QWidget *anchor);

Q_SIGNALS:
    void closed();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applySearch();
    QList<QWidget *> shownRows() const;
    // Up, Down, Home and End from a row (or Down from the search field); false for other keys.
    bool moveInList(QWidget *from, int key);
    QAbstractButton *makeRow(const QString &symbol, const QString &text, const QString &path);

    QStringList m_candidates;
    QHash<QString, QAbstractButton *> m_rows; // the candidates' rows, by path
    std::function<void(const QString &)> m_onSelect;
    std::function<void()> m_onPickOther;
    QString m_home;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QAbstractButton *m_homeRow = nullptr;
    QWidget *m_homeDivider = nullptr;
    QLabel *m_noMatches = nullptr;
    QWidget *m_other = nullptr;
    QPointer<QWidget> m_current; // the list's row last focused
};
