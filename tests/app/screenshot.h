#pragma once
// Saves a picture of a widget into the build's screenshot folder, for review by eye.
#include <QDir>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

inline void picture(QWidget *w, const QString &name)
{
    QDir().mkpath(SCREENSHOT_DIR);
    const QString path = QString::fromLatin1(SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
}
