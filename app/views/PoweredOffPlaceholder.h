#pragma once

#include "statuspages/StatusPage.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// What a switched-off page's tab shows: the page's name and address, a note that its memory
// was freed, and "Encender".
class PoweredOffPlaceholder : public QWidget {
    Q_OBJECT
public:
    PoweredOffPlaceholder(const StatusPage &page, std::function<void()> powerOn, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *urlLabel() const { return m_url; }
    QLabel *noteLabel() const { return m_note; }
    QPushButton *powerOnButton() const { return m_button; }

private:
    QLabel *m_title = nullptr;
    QLabel *m_url = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_button = nullptr;
};
