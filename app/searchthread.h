#pragma once
// The folder search: lists the PDF files of g_searchFolder (and, with the main window's subfolder
// switch, of every folder below it) into g_fileList on a thread of its own, then signals ShowTree().
#include <QDir>
#include <QPointer>
#include <QString>
#include <QThread>
#include <memory>
#include <set>
#include <utility>

#include "app/progresstick.h"

class MainWindow;

class SearchThread : public QThread {
    Q_OBJECT

public:
    // Folders deeper below the searched one are not entered: real trees are far shallower, and the
    // walk's stack stays small.
    static constexpr int kMaxDepth = 128;

    // Empties g_fileList. Construct on the GUI thread: the progress tick's timer lives there.
    SearchThread();
    ~SearchThread() override;

    // The PDF files of one folder, hidden ones included, in the file system's order.
    void searchFolder(QString folder);
    // Depth-first over the subfolders of `folder`: each folder's own files before those below it.
    void searchSubFolders(QString folder);

    // Receives ShowTree() and the progress tick; not owned. Set before start().
    QPointer<MainWindow> mainWindow;
    // The window's subfolder switch, handed over with mainWindow (the window keeps it private).
    bool searchSubFoldersFlag = false;

signals:
    void ShowTree();

protected:
    void run() override;
    // Appends one found path to g_fileList.
    virtual void found(const QString &path);

private:
    // Marks `folder` as entered; false when it was entered before or cannot be read.
    bool firstVisit(const QString &folder);

    // Identity of a folder on disk, so that one reached twice (bind mount, hard-linked tree) is
    // entered once.
    using FolderId = std::pair<unsigned long long, unsigned long long>;

    QDir m_dir;
    std::set<FolderId> m_visited;
    int m_depth = 0;
    std::unique_ptr<ProgressTick> m_tick;
};
