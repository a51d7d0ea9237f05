#include "ui/SaveFailureLabel.h"

#include "ui/BaseStyle.h"

#include <QMetaMethod>
#include <QMetaProperty>

SaveFailureLabel::SaveFailureLabel(QObject *store, QWidget *parent) : QLabel(parent), m_store(store)
{
    setObjectName(QStringLiteral("saveFailure"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(8, 4, 8, 4);
    setFont(BaseStyle::subheadline());
    BaseStyle::setTextColor(this, BaseStyle::destructive());
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (store) {
        const QMetaObject *meta = store->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty("saveFailure"));
        if (property.hasNotifySignal())
            connect(store, property.notifySignal(), this,
                    metaObject()->method(metaObject()->indexOfSlot("follow()")));
    }
    follow();
}

void SaveFailureLabel::follow()
{
    const QString failure = m_store ? m_store->property("saveFailure").toString() : QString();
    setText(failure);
    setAccessibleName(failure);
    setVisible(!failure.isEmpty());
}
