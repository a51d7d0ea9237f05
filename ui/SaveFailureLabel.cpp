#include "ui/SaveFailureLabel.h"

#include "ui/BaseStyle.h"
#include "ui/ElidedLabel.h"

#include <QHBoxLayout>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QToolButton>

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
    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("✕"));
    m_close->setAccessibleName(QStringLiteral("Cerrar aviso"));
    m_close->setToolTip(QStringLiteral("Cerrar aviso"));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, &SaveFailureLabel::dismiss);
    layout->addWidget(m_close);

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
    // Once nothing fails, what a save kept aside (another program's version of the file), until
    // it is closed here.
    QString notice = failure.isEmpty() && m_store ? m_store->property("documentNotice").toString() : QString();
    if (notice.isEmpty() && failure.isEmpty())
        m_dismissed.clear();
    if (notice == m_dismissed)
        notice.clear();
    const QString shown = failure.isEmpty() ? notice : failure;
    m_label->setText(shown);
    m_label->setToolTip(shown);
    m_close->setVisible(!notice.isEmpty());
    m_close->setAccessibleDescription(notice); // which notice it closes
    setVisible(!shown.isEmpty());
}

void SaveFailureLabel::dismiss()
{
    // The notice hides with the keyboard on its close control: the application's keyboard
    // conventions hand it on to what follows the notice in the same view.
    m_dismissed = m_label->text();
    follow();
}
