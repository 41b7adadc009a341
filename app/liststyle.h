#pragma once
// The style sheet shared by the file list, the repair list and the preview area: white header sections
// and the image-drawn scroll bars under ":/Images/ScrollBar/".
#include <QString>

QString listStyleSheet();
