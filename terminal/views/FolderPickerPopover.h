#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// The terminal tab's folder picker: a search field, the home folder, the offered folders and
// "Elegir otra carpeta...". Shown as a popup below the folder button.
class FolderPickerPopover : public QFrame {
    Q_OBJECT
public:
    FolderPickerPopover(QStringList candidates, std::function<void(const QString &)> onSelect,
                        std::function<void()> onPickOther, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    // The folders the list shows right now, the home row first when it is shown.
    QStringList listedPaths() const;
    bool showsNoMatches() const;
    QString homePath() const { return m_home; }

    // Opens below `anchor` with an empty search and the focus in the search field.
    void popUp(QWidget *anchor);

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildList();
    QWidget *makeRow(const QString &symbol, const QString &text, const QString &path);

    QStringList m_candidates;
    std::function<void(const QString &)> m_onSelect;
    std::function<void()> m_onPickOther;
    QString m_home;
    QLineEdit *m_search = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
};
