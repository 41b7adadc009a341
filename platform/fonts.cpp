/*
 * Maps each Windows face the forms name onto metric-compatible substitutes, then makes the dialog
 * face at 8 pt the application's default font.
 */
#include "platform/fonts.h"

#include <QFont>
#include <QGuiApplication>
#include <QStringList>

namespace platform {

void useWindowsFonts()
{
    // Tried in order: Nimbus Sans serves only where Liberation Sans is missing too.
    const QStringList substitutes = {QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans")};
    for (const char *face : {"Segoe UI", "Segoe UI Symbol", "MS Shell Dlg 2", "Lucida Grande", "Arial"})
        QFont::insertSubstitutions(QString::fromLatin1(face), substitutes);
    QGuiApplication::setFont(QFont(QStringLiteral("MS Shell Dlg 2"), 8));
}

}  // namespace platform
