#pragma once

#include <QProxyStyle>

class QAction;

// Draws a menu entry that removes something (its action marked destructive) in the destructive
// colour, so "Eliminar" never looks like an ordinary entry.
class MenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit MenuStyle(QStyle *base = nullptr);

    // Marks the entry and hands it back, so a menu can mark it where it adds it.
    static QAction *markDestructive(QAction *action);
    static bool isDestructive(const QAction *action);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};
