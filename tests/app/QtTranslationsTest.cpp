#include "app/AppStartup.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Qt's own texts (a text field's context menu, the file dialog) read in the UI's Spanish.
TEST(QtTranslations, QtsOwnTextsReadInSpanishOnceLoaded)
{
    ASSERT_TRUE(AppStartup::loadQtTranslations()) << "Qt's Spanish catalogues are not installed (qt6-translations-l10n)";
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Deshacer"));
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "Select All"), QStringLiteral("Seleccionar todo"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}
