#pragma once

#include "database/QueryResult.h"

#include <QWidget>

class DBService;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class ResultGridView;

// The workbench's result pane: a header with the last result's statistics and its copy
// button, then the body the service's state calls for (progress, error, grid or message).
// It follows the service on its own.
class DBResultPane : public QWidget {
    Q_OBJECT
public:
    explicit DBResultPane(DBService &service, QWidget *parent = nullptr);

    // "· 12ms · 3 filas".
    static QString statisticsText(const QueryResult &result);
    // Puts the whole result on the clipboard as tab-separated text.
    static void copyResultAsTSV(const QStringList &columns, const ResultRows &rows);

    QLabel *statisticsLabel() const { return m_statistics; }
    QToolButton *copyButton() const { return m_copyButton; }
    ResultGridView *grid() const { return m_grid; }
    // What the body shows now. Each page is made once and kept for the pane's life.
    QWidget *body() const;

private:
    void refresh();
    void announceOutcome();
    void showLastResultInGrid();

    DBService &m_service;
    QLabel *m_statistics = nullptr;
    QToolButton *m_copyButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_progressPage = nullptr;
    QScrollArea *m_errorPage = nullptr;
    QLabel *m_errorText = nullptr;
    ResultGridView *m_grid = nullptr;
    QLabel *m_message = nullptr;
};
