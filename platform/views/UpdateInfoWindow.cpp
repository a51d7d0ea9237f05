#include "platform/views/UpdateInfoWindow.h"

#include "platform/Updater.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UpdateInfoWindow::UpdateInfoWindow(const QString &version, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("updateInfoWindow"));
    setWindowTitle(QStringLiteral("Buscar actualizaciones"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    m_version = new QLabel(QStringLiteral("Corvenmoor %1").arg(version), this);
    m_version->setTextFormat(Qt::PlainText);
    QFont f = m_version->font();
    f.setWeight(QFont::DemiBold);
    f.setPixelSize(14);
    m_version->setFont(f);
    m_note = new QLabel(Updater::packageManagerNote(), this);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(m_version);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}
