#include "ui/SaveFailureLabel.h"

#include "ui/BaseStyle.h"
#include "ui/ElidedLabel.h"

#include <QHBoxLayout>
#include <QMetaMethod>
#include <QMetaProperty>

SaveFailureLabel::SaveFailureLabel(QObject *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    m_label = new ElidedLabel(this, Qt::ElideMiddle);
    m_label->setObjectName(QStringLiteral("saveFailure"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(BaseStyle::subheadline());
    BaseStyle::setTextColor(m_label, BaseStyle::destructive());
    m_label->setColor(BaseStyle::destructive());
    layout->addWidget(m_label, 1);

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
    QString failure = m_store ? m_store->property("saveFailure").toString() : QString();
    // Once nothing fails, what a save kept aside (another program's version of the file).
    if (failure.isEmpty() && m_store)
        failure = m_store->property("documentNotice").toString();
    m_label->setText(failure);
    m_label->setToolTip(failure);
    setVisible(!failure.isEmpty());
}
