#pragma once

#include "git/views/RepoRowModel.h"

#include <QWidget>

// The node drawn beside a commit of the recent history: a teal double circle for the commit
// HEAD points at, else a ring for a merge or a dot for any other commit.
class GraphNodeView : public QWidget {
    Q_OBJECT
public:
    explicit GraphNodeView(const RepoRowModel::GraphNode &node, QWidget *parent = nullptr);
    const RepoRowModel::GraphNode &node() const { return m_node; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RepoRowModel::GraphNode m_node;
};
