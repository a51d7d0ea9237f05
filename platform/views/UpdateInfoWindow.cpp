/*
 * Builds a fixed information dialog: the version in a bold 14-pixel label, a wrapped note on how
 * this copy is updated, the update commands in the system's fixed-width font, and one OK button
 * that accepts and closes it. Nothing is checked or fetched; the dialog only shows the version it
 * is given and its constant texts.
 */
#include "platform/views/UpdateInfoWindow.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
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
    // Plain text, so the version string passed in is shown as given, never read as markup.
    m_version->setTextFormat(Qt::PlainText);
    QFont f = m_version->font();
    f.setWeight(QFont::DemiBold);
    f.setPixelSize(14);
    m_version->setFont(f);
    m_note = new QLabel(QStringLiteral("Corvenmoor no se actualiza solo ni por un paquete del sistema: esta copia "
                                       "se construyó desde su código fuente. Para actualizarla, cerrá el programa y "
                                       "ejecutá en la carpeta del código fuente (los pasos del README):"),
                        this);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_commands = new QLabel(QStringLiteral("git pull && bash scripts/run.sh\n"
                                           "cmake --install build --prefix ~/.local --strip"),
                            this);
    m_commands->setObjectName(QStringLiteral("updateCommands"));
    m_commands->setTextFormat(Qt::PlainText);
    m_commands->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Selectable by mouse and keyboard so the two commands, one per line, can be copied.
    m_commands->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(m_version);
    layout->addWidget(m_note);
    layout->addWidget(m_commands);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}
