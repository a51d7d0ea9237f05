#pragma once

#include "database/QueryResult.h"

#include <QTableView>

class ResultGridModel;

// A read-only grid of one result: numbered, zebra-striped rows of fixed size, empty and NULL
// cells dimmed, and "Copiar fila como TSV" on each data row's context menu.
class ResultGridView : public QTableView {
    Q_OBJECT
public:
    ResultGridView(const QueryResult &result, int columnWidth, int rowHeight, int rowNumberWidth,
                   QWidget *parent = nullptr);

    ResultGridModel *gridModel() const { return m_model; }
    // Shows another result in this grid, scrolled back to its start.
    void setResult(const QueryResult &result);
    // The actions the context menu offers at `pos` (viewport coordinates); none on the header.
    QList<QAction *> actionsAt(const QPoint &pos);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    ResultGridModel *m_model;
    int m_rowNumberWidth;
};
