#pragma once

#include <QListView>

class ChangeListModel;
struct RepoInfo;

// The changed files of an open repository row, painted row by row. It is as tall as all its
// rows and never scrolls by itself: it is a part of the dashboard's scrolling column, whose
// wheel and scroll bar move it, and only the rows in sight are painted. The rows carry no
// action of their own; each one reads to assistive technology as its letter, name and folder.
class ChangeListView : public QListView {
    Q_OBJECT
public:
    explicit ChangeListView(QWidget *parent = nullptr);

    ChangeListModel *changeModel() const { return m_model; }
    void setRepo(const RepoInfo &repo);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    void fitHeight();

    ChangeListModel *m_model;
};
