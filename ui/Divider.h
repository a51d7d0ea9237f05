#pragma once

#include <QFrame>

// A thin horizontal rule between sections: one pixel of the primary text colour at 15 %.
class Divider : public QFrame {
public:
    explicit Divider(QWidget *parent = nullptr);
};
