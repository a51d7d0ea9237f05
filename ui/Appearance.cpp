#include "ui/Appearance.h"

#include "ui/BaseStyle.h"
#include "ui/MenuStyle.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// The edges that have to show on the dark surfaces (at least 3:1 against the window, the
// lists' base and a menu's surface): a menu's frame and its separators.
const QColor edgeColour(108, 108, 116);

// The keyboard focus ring: a rounded line `width` wide in the focus colour, just inside `rect`.
void drawFocusRing(QPainter *painter, const QRect &rect, qreal width)
{
    const qreal inset = width / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(BaseStyle::focusRing(), width));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), 3, 3);
    painter->restore();
}

// Fusion outlines fields, check boxes and combo boxes in the window colour made darker, which
// on a dark window is a line nobody can see. These are drawn as if on a lighter window, so the
// outline stands out from both the window and the field.
class OutlinedFusion : public QProxyStyle {
public:
    OutlinedFusion() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        switch (element) {
        case PE_FrameMenu:
            // Fusion's frame is the window colour made darker: on the dark window the menu had
            // no edge at all.
            painter->save();
            painter->setPen(QPen(edgeColour, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        case PE_FrameFocusRect:
            // The keyboard focus of tool buttons and check boxes, strong enough to be seen. A
            // click gives the focus too but shows no ring (Fusion's rule, kept).
            if (!(option->state & State_KeyboardFocusChange))
                return;
            drawFocusRing(painter, option->rect, 1.5);
            return;
        case PE_PanelButtonCommand:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
                drawFocusRing(painter, option->rect, 2);
            }
            return;
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
        case PE_PanelLineEdit:
        case PE_FrameLineEdit:
            if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
                QStyleOptionButton copy(*button);
                outlined(copy.palette);
                QProxyStyle::drawPrimitive(element, &copy, painter, widget);
                return;
            }
            if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option)) {
                QStyleOptionFrame copy(*frame);
                outlined(copy.palette);
                QProxyStyle::drawPrimitive(element, &copy, painter, widget);
                return;
            }
            {
                QStyleOption copy(*option);
                outlined(copy.palette);
                QProxyStyle::drawPrimitive(element, &copy, painter, widget);
            }
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // Fusion draws no menu frame at all; ours needs its pixel.
        if (metric == PM_MenuPanelWidth)
            return 1;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element == CE_MenuItem && item && item->menuItemType == QStyleOptionMenuItem::Separator
            && item->text.isEmpty()) {
            // Over Fusion's faint line, one that shows on the menu's surface.
            painter->save();
            painter->setPen(QPen(edgeColour, 1));
            const int y = item->rect.center().y();
            painter->drawLine(item->rect.left() + 6, y, item->rect.right() - 6, y);
            painter->restore();
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        if (control == CC_ComboBox) {
            if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
                QStyleOptionComboBox copy(*combo);
                outlined(copy.palette);
                QProxyStyle::drawComplexControl(control, &copy, painter, widget);
                return;
            }
        }
        if (control == CC_SpinBox) {
            if (const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option)) {
                QStyleOptionSpinBox copy(*spin);
                outlined(copy.palette);
                QProxyStyle::drawComplexControl(control, &copy, painter, widget);
                return;
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    static void outlined(QPalette &palette)
    {
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Window, QColor(152, 152, 162));
    }
};

} // namespace

namespace Appearance {

QPalette palette()
{
    const QColor window(20, 20, 22);
    const QColor base(16, 16, 18);
    const QColor text(232, 232, 232);
    const QColor button(40, 40, 44);
    const QColor disabledText(118, 118, 122);
    // Dark enough for white text on a selection, light enough to mark the active tab at 18 %.
    const QColor accent(38, 110, 200);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(26, 26, 29));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Light, QColor(64, 64, 70));
    p.setColor(QPalette::Midlight, QColor(50, 50, 55));
    p.setColor(QPalette::Mid, QColor(34, 34, 38));
    p.setColor(QPalette::Dark, QColor(10, 10, 12));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(170, 140, 240));
    p.setColor(QPalette::ToolTipBase, QColor(44, 44, 48));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(136, 136, 139));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(32, 32, 35));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(60, 60, 66));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return p;
}

void apply(QApplication &app)
{
    app.setStyle(new MenuStyle(new OutlinedFusion));
    app.setPalette(palette());
}

} // namespace Appearance
