#pragma once
// Texts every window and dialog of the shell shares.
#include <QString>

inline const QString kProductName = QStringLiteral("Korvane Ulvarin Repair for PDF");
inline const QString kWindowIconPath = QStringLiteral(":/Images/redpdf.png");
